/*
 * Checks a page's call against the permissions, then sends it down one of three paths: the
 * configured later command, a built-in "plugin:" command or the command table. The permission
 * check comes first, so a refused call reaches none of them. Deferred answers are posted to the
 * event loop, while refusals and built-ins are answered directly on this thread.
 */
#include "commands/page_calls.hpp"

#include "commands/dispatch.hpp"
#include "config/permissions.hpp"

namespace tolvane {

void route_page_call(const std::shared_ptr<Shell>& shell, PageCall call, const PageCallRoutes& routes)
{
    BridgeRequest& request = call.request;
    if (auto allowed = check_page_permission(shell->config(), request.command, call.window_label, call.page_uri);
        !allowed)
        return call.answer(bridge_error_reply(allowed.error().message));

    // The answer may come from a task thread; the webview is only touched on
    // the event loop.
    std::weak_ptr<Shell> weak = shell;
    // From here call.answer is moved from, and every path must answer through shared_answer.
    // Sharing it lets answer_later be copied into several callbacks.
    auto shared_answer = std::make_shared<BridgeAnswer>(std::move(call.answer));
    auto answer_later = [weak, shared_answer](bool resolved, std::string text) {
        if (auto self = weak.lock())
            self->post_to_event_loop(
                [shared_answer, reply = bridge_reply(resolved, text)] { (*shared_answer)(reply); });
    };

    if (routes.run_later && request.command == routes.later_command) {
        return routes.run_later(request.arguments, [answer_later](Result<Json> outcome) {
            if (outcome)
                answer_later(true, to_json_text(*outcome));
            else
                answer_later(false, to_json_text(Json(outcome.error().message)));
        });
    }
    if (request.command.starts_with("plugin:")) {
        auto outcome = routes.builtin(call.window_label, request);
        if (outcome)
            return (*shared_answer)(bridge_reply(true, to_json_text(*outcome)));
        return (*shared_answer)(bridge_error_reply(outcome.error().message));
    }

    CommandInvocation invocation { request.command, std::move(request.arguments), shell, call.window_label,
        Responder(answer_later) };
    // On false the invocation has not been moved, so its name and responder are still usable.
    if (!dispatch_command(invocation))
        invocation.responder.reject(not_found_text(invocation.command));
}

} // namespace tolvane
