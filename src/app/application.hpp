#pragma once

// The assembly of the application on a shell: the start-up order, the setup
// hook and the main window's event hook. Shared by the platform entries.

#include "shell/shell.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

inline constexpr std::size_t CONFIG_BUILD_STACK_SIZE = 8 * 1024 * 1024;
inline constexpr int EXIT_CONFIG_BUILD_FAILED = 101;

// Registers the program as the handler of one URL scheme (the deep-link
// facility's work); platforms without it pass an empty function.
using RegisterUrlScheme = std::function<Result<void>(const ApplicationConfig&, std::string_view scheme)>;

// Runs once the windows exist: registers the URL schemes, ties the overlay's
// life to the main window and points the overlay at its page.
Result<void> setup_application(Shell& shell, const RegisterUrlScheme& register_url_scheme);

// The main window's event hook: a close request closes the overlay too.
void on_main_window_event(Shell& shell, WindowEvent event);

// What a platform's webview shell does for run_application.
class ShellRuntime {
public:
    virtual ~ShellRuntime() = default;
    // Step 2: the plug-in facilities, in order. Each may end the process (a
    // second launch hands over and exits inside install_single_instance).
    virtual void install_single_instance() = 0;
    virtual void install_opener(std::string link_click_script) = 0;
    virtual void install_deep_link() = 0;
    // Step 5: apply the configuration and initialise the facilities in order.
    // A value means this process ends now with that status (a second start
    // handed over to the running instance).
    virtual Result<std::optional<int>> build(const ApplicationConfig& config) = 0;
    // Step 6: create the windows, call setup, run the loop; returns the exit
    // status. A failed setup returns its error instead.
    virtual Result<int> run(std::function<Result<void>(Shell&)> setup) = 0;
};

// Starts a thread with the given stack size and waits for it (platform code).
Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work);

// The whole start-up; returns the process exit status. Fatal messages go to
// standard error.
int run_application(ShellRuntime& runtime, const RegisterUrlScheme& register_url_scheme);

} // namespace tolvane
