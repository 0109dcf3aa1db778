#pragma once

// The assembly of the application on a shell: the start-up order, the setup
// hook and the main window's event hook. Shared by the platform entries.

#include "app/single_instance.hpp"
#include "shell/runtime.hpp"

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

// What a platform's entry point supplies for the start-up: its command line
// and the OS mechanisms the portable start-up calls.
struct PlatformEntry {
    // The process's command line (program path first): the deep link of a
    // start and the hand-off to a running instance.
    std::vector<std::string> arguments;
    RegisterUrlScheme register_url_scheme;
    // The OS side of the single-instance facility (a lock and socket on
    // Linux, a named mutex and message window on Windows).
    std::function<SingleInstanceOutcome(const ApplicationConfig&, const std::vector<std::string>&, HandOffHandler)>
        install_single_instance;
    // Starts a thread with the given stack size and waits for it.
    std::function<Result<void>(std::size_t stack_size, std::function<void()> work)> run_on_thread_with_stack;
    // Tells the user why the program could not start, beyond the line on
    // standard error (which a program started from a desktop menu lacks).
    std::function<void(std::string_view reason)> report_start_failure = {};
};

// Starts a thread with the given stack size and waits for it (platform code).
Result<void> run_on_thread_with_stack(std::size_t stack_size, std::function<void()> work);

// The whole start-up; returns the process exit status. Fatal messages go to
// standard error and to report_start_failure.
int run_application(ShellRuntime& runtime, const PlatformEntry& entry);

} // namespace tolvane
