#pragma once

// The desktop shells' built-in facilities behind the "plugin:" command names:
// one table for every toolkit. What differs between toolkits is behind the
// window's queries and the desktop's (web_window.hpp).

#include "shell/bridge.hpp"
#include "shell/web_window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

// What a built-in command sees of the shell it runs in.
struct BuiltinContext {
    Shell& shell;
    Desktop& desktop;
    std::string caller_label;
    const WebWindows& windows;
    std::function<Json()> current_deep_links;
};

// The one built-in command that answers later, from another thread: opening
// an address in the desktop's handler can take its time.
inline constexpr std::string_view OPEN_EXTERNAL_COMMAND = "plugin:shell|open";

// Runs one built-in command on the event-loop thread. Window commands act on
// the window named by a "label" argument, else on the calling window.
Result<Json> run_builtin_command(BuiltinContext& context, const std::string& name, const CommandArguments& arguments);

// "plugin:shell|open" ({"path": target}): a refused target is answered at
// once, anything else goes to the desktop's handler and done gets the outcome.
void open_external_target(Desktop& desktop, const CommandArguments& arguments, std::function<void(Result<Json>)> done);

// The arguments as an object: anything else (raw bytes, a JSON value of
// another kind) reads as no arguments.
const Json& arguments_object(const CommandArguments& arguments);

// The checked address of "plugin:shell|open" ({"path": target}), or the
// answer that refuses it.
Result<std::string> open_target(const Json& args);

} // namespace tolvane
