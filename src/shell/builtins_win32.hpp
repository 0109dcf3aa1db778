#pragma once

// The Windows shell's built-in facilities behind the "plugin:" command names.

#include "shell/webview2_window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

struct Win32BuiltinContext {
    Shell& shell;
    std::string caller_label;
    std::function<std::shared_ptr<Webview2Window>(std::string_view label)> find_window;
    std::function<std::vector<std::shared_ptr<Webview2Window>>()> all_windows;
    std::function<Json()> current_deep_links;
    // The WebView2 runtime's version.
    std::function<std::string()> runtime_version;
};

// Runs one built-in command on the event-loop thread. Window commands act on
// the window named by a "label" argument, else on the calling window.
Result<Json> run_win32_builtin_command(
    Win32BuiltinContext& context, const std::string& name, const CommandArguments& arguments);

// The name of the one built-in command that answers later, from a blocking
// thread, through open_external_target_in_background.
inline constexpr std::string_view OPEN_EXTERNAL_COMMAND = "plugin:shell|open";

// The target check, then the system's default handler for the address
// (ShellExecuteExW with the "open" verb). Blocks: starting the handler can
// take its time.
Result<Json> open_external_target(std::string_view target);

// "plugin:shell|open" with its arguments ({"path": target}): a refused
// target is answered at once, anything else is opened on a blocking thread
// of the pool, and done gets the outcome on a worker.
void open_external_target_in_background(
    TaskPool& tasks, const CommandArguments& arguments, std::function<void(Result<Json>)> done);

} // namespace tolvane
