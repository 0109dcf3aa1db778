#pragma once

// The shells' built-in facilities behind the "plugin:" command names. The
// commands every desktop shell answers alike live here; each shell adds a
// table of the ones only its toolkit and system can answer.

#include "shell/bridge.hpp"
#include "shell/web_window.hpp"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// What a built-in command sees of the shell it runs in.
struct BuiltinContext {
    Shell& shell;
    std::string caller_label;
    const WebWindows& windows;
    std::function<Json()> current_deep_links;
    // The webview engine and its version, as "plugin:app|shell_version" tells it.
    std::function<std::string()> shell_version;
};

using BuiltinHandler = Result<Json> (*)(BuiltinContext&, const Json& args);
using BuiltinTable = std::map<std::string, BuiltinHandler, std::less<>>;

// Runs one built-in command on the event-loop thread: a command every shell
// answers alike, else one from the shell's own table. Window commands act on
// the window named by a "label" argument, else on the calling window.
Result<Json> run_builtin_command(BuiltinContext& context, const BuiltinTable& shell_commands, const std::string& name,
    const CommandArguments& arguments);

// For the shells' own commands. The arguments as an object: anything else
// (raw bytes, a JSON value of another kind) reads as no arguments.
const Json& arguments_object(const CommandArguments& arguments);
Result<std::string> string_arg(const Json& args, const char* key);
Result<double> number_arg(const Json& args, const char* key);
// The "x" and "y" arguments.
Result<LogicalPosition> position_arg(const Json& args);
// The "width" and "height" arguments.
Result<LogicalSize> size_arg(const Json& args);
Json position_json(long x, long y);
Json size_json(long width, long height);

// The open window a command acts on.
Result<std::shared_ptr<WebWindow>> target_window(BuiltinContext& context, const Json& args);

// The checked address of "plugin:shell|open" ({"path": target}), or the
// answer that refuses it.
Result<std::string> open_target(const Json& args);

// A shell's own query of the target window, as the shell's window type: every
// window a shell finds is one of its own.
template <typename ShellWindow, typename Fn> Result<Json> query_window(BuiltinContext& context, const Json& args, Fn fn)
{
    auto window = TRY(target_window(context, args));
    return fn(static_cast<ShellWindow&>(*window));
}

// A shell's own action on the target window; it answers null.
template <typename ShellWindow, typename Fn>
Result<Json> act_on_window(BuiltinContext& context, const Json& args, Fn fn)
{
    auto window = TRY(target_window(context, args));
    TRY(fn(static_cast<ShellWindow&>(*window)));
    return Json(nullptr);
}

} // namespace tolvane
