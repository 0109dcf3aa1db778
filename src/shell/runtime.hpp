#pragma once

// What a platform's desktop shell does for the application's start-up. The
// application supplies the plug-in facilities' work (single instance, deep
// links, the route of a page's call); the shell runs them at its fixed
// points, so a shell never depends on the application that assembles it.

#include "shell/page_call.hpp"
#include "shell/shell.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tolvane {

// Held by a first instance for its life; the shell releases it on its
// event-loop thread when it tears down.
class SingleInstanceGuard {
public:
    virtual ~SingleInstanceGuard() = default;
};

struct SingleInstanceOutcome {
    // Held for the life of a first instance (released at exit).
    std::unique_ptr<SingleInstanceGuard> guard;
    // Set when this process must end now: 0 after a hand-off, non-zero
    // when the running instance did not answer in time.
    std::optional<int> exit_status;
};

// The single-instance check, run by the shell before the display or any
// window exists. Later starts reach the running instance through `running`.
using SingleInstanceCheck
    = std::function<SingleInstanceOutcome(const ApplicationConfig& config, std::weak_ptr<Shell> running)>;

// The current deep links, as "plugin:deep-link|get_current" answers them.
using CurrentDeepLinks = std::function<Json()>;

class ShellRuntime {
public:
    virtual ~ShellRuntime() = default;
    // Step 2: the plug-in facilities, in order, then the command handler.
    virtual void install_single_instance(SingleInstanceCheck check) = 0;
    virtual void install_opener(std::string link_click_script) = 0;
    virtual void install_deep_link(CurrentDeepLinks current) = 0;
    virtual void install_command_handler(PageCallRouter route) = 0;
    // Step 5: apply the configuration and initialise the facilities in order.
    // A value means this process ends now with that status (a second start
    // handed over to the running instance).
    virtual Result<std::optional<int>> build(const ApplicationConfig& config) = 0;
    // Step 6: create the windows, call setup, run the loop; returns the exit
    // status. A failed setup returns its error instead.
    virtual Result<int> run(std::function<Result<void>(Shell&)> setup) = 0;
};

} // namespace tolvane
