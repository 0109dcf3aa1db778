#include "commands/run_headless.hpp"

#include "commands/dispatch.hpp"

#include <optional>
#include <utility>

namespace tolvane {

HeadlessOutcome run_headless(const std::shared_ptr<HeadlessShell>& shell, std::string name, Json arguments)
{
    std::optional<HeadlessOutcome> outcome;
    // The answer may come from any thread (a task's); it is handed to the
    // loop thread, which alone touches `outcome`. The shell is held weakly:
    // a late answer after the shell is gone is dropped.
    Responder responder([shell_ref = std::weak_ptr<HeadlessShell>(shell), &outcome](bool resolved, std::string text) {
        if (auto owner = shell_ref.lock())
            owner->post_to_event_loop([&outcome, resolved, text = std::move(text)] {
                outcome = HeadlessOutcome { HeadlessOutcome::End::Answered, resolved, text };
            });
    });
    CommandInvocation invocation { name, std::move(arguments), shell, "", std::move(responder) };
    bool dispatched = false;
    bool handled = false;
    shell->post_to_event_loop([&] {
        handled = dispatch_command(invocation);
        dispatched = true;
    });
    shell->run_until([&] { return outcome.has_value() || (dispatched && !handled); });
    if (dispatched && !handled) {
        invocation.responder.reject(not_found_text(name));
        return { HeadlessOutcome::End::NotFound, false, not_found_text(name) };
    }
    if (!outcome)
        return { HeadlessOutcome::End::Exited, false, {} };
    return std::move(*outcome);
}

} // namespace tolvane
