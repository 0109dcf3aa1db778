#pragma once

// The built-in "plugin:" commands only Win32 and WebView2 can answer.

#include "shell/builtins.hpp"
#include "shell/webview2/webview2_window.hpp"

#include <functional>
#include <string_view>

namespace tolvane {

// Event-loop thread; every window the context finds is a Webview2Window.
const BuiltinTable& win32_builtin_commands();

// The name of the one built-in command that answers later, from a blocking
// thread, through open_external_target_in_background.
inline constexpr std::string_view OPEN_EXTERNAL_COMMAND = "plugin:shell|open";

// "plugin:shell|open" with its arguments ({"path": target}): a refused
// target is answered at once, anything else is opened in the system's default
// handler for the address (ShellExecuteExW with the "open" verb) on a
// blocking thread of the pool, and done gets the outcome on a worker.
void open_external_target_in_background(
    TaskPool& tasks, const CommandArguments& arguments, std::function<void(Result<Json>)> done);

} // namespace tolvane
