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

// "plugin:shell|open": the target check, then the system's default handler
// for the address (ShellExecuteExW with the "open" verb).
Result<Json> open_external_target(std::string_view target);

} // namespace tolvane
