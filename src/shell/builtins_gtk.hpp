#pragma once

// The shell's built-in facilities behind the "plugin:" command names.

#include "shell/gtk_window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tolvane {

struct BuiltinContext {
    Shell& shell;
    std::string caller_label;
    const ApplicationConfig& config;
    std::function<std::shared_ptr<GtkWebWindow>(std::string_view label)> find_window;
    std::function<std::vector<std::shared_ptr<GtkWebWindow>>()> all_windows;
    std::function<Json()> current_deep_links;
};

// Runs one built-in command on the event-loop thread. Window commands act on
// the window named by a "label" argument, else on the calling window.
Result<Json> run_builtin_command(BuiltinContext& context, const std::string& name, const CommandArguments& arguments);

} // namespace tolvane
