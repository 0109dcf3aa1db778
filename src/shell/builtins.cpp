#include "shell/builtins.hpp"

#include "config/permissions.hpp"

#include <cstdint>

namespace tolvane {

namespace {

// A window action through the window interface; it answers null.
template <typename Fn> Result<Json> action(BuiltinContext& context, const Json& args, Fn fn)
{
    return act_on_window<WebWindow>(context, args, fn);
}

template <typename Fn> Result<Json> flag(BuiltinContext& context, const Json& args, Fn fn)
{
    return query_window<WebWindow>(context, args, [&fn](WebWindow& w) -> Result<Json> {
        auto value = TRY(fn(w));
        return Json(value);
    });
}

// An event's payload: null when the page sent none. It is written out to
// every listening page, so it keeps to the depth any JSON we read keeps to.
Result<Json> payload_arg(const Json& args)
{
    if (!args.contains("payload"))
        return Json(nullptr);
    if (json_depth(args["payload"]) > MAX_JSON_DEPTH)
        return fail(json_too_deep_error("event payload"));
    return args["payload"];
}

const BuiltinTable& common_commands()
{
    static const BuiltinTable table = {
        // app
        { "plugin:app|version",
            [](BuiltinContext& c, const Json&) -> Result<Json> { return Json(c.shell.config().version); } },
        { "plugin:app|name",
            [](BuiltinContext& c, const Json&) -> Result<Json> { return Json(c.shell.config().product_name); } },
        { "plugin:app|identifier",
            [](BuiltinContext& c, const Json&) -> Result<Json> { return Json(c.shell.config().identifier); } },
        { "plugin:app|bundle_type", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:app|register_listener", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:app|remove_listener", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:app|supports_multiple_windows",
            [](BuiltinContext&, const Json&) -> Result<Json> { return Json(true); } },
        { "plugin:app|shell_version",
            [](BuiltinContext& c, const Json&) -> Result<Json> { return c.shell_version(); } },
        // event: listening is local to the page's hook; the shell broadcasts.
        { "plugin:event|listen",
            [](BuiltinContext&, const Json& args) -> Result<Json> {
                static std::uint64_t next_id = 1;
                TRY(string_arg(args, "event"));
                return Json(next_id++);
            } },
        { "plugin:event|unlisten", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:event|emit",
            [](BuiltinContext& c, const Json& args) -> Result<Json> {
                auto event = TRY(string_arg(args, "event"));
                auto payload = TRY(payload_arg(args));
                c.shell.emit(event, payload);
                return Json(nullptr);
            } },
        { "plugin:event|emit_to",
            [](BuiltinContext& c, const Json& args) -> Result<Json> {
                auto event = string_arg(args, "event");
                auto target = string_arg(args, "target");
                if (!event)
                    return fail(event.error());
                if (!target)
                    return fail(target.error());
                auto payload = TRY(payload_arg(args));
                if (auto window = c.windows.find_web_window(*target))
                    window->deliver_event(*event, to_json_text(payload));
                return Json(nullptr);
            } },
        // window queries
        { "plugin:window|get_all_windows",
            [](BuiltinContext& c, const Json&) -> Result<Json> {
                Json labels = Json::array();
                for (auto& window : c.windows.all_web_windows())
                    labels.push_back(window->label());
                return labels;
            } },
        { "plugin:window|is_minimized",
            [](BuiltinContext& c, const Json& a) {
                return flag(c, a, [](WebWindow& w) { return w.is_minimized(); });
            } },
        { "plugin:window|is_visible",
            [](BuiltinContext& c, const Json& a) { return flag(c, a, [](WebWindow& w) { return w.is_visible(); }); } },
        { "plugin:window|activity_name", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:window|scene_identifier",
            [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        // window actions
        { "plugin:window|show",
            [](BuiltinContext& c, const Json& a) { return action(c, a, [](WebWindow& w) { return w.show(); }); } },
        { "plugin:window|hide",
            [](BuiltinContext& c, const Json& a) { return action(c, a, [](WebWindow& w) { return w.hide(); }); } },
        { "plugin:window|set_focus",
            [](BuiltinContext& c, const Json& a) { return action(c, a, [](WebWindow& w) { return w.set_focus(); }); } },
        { "plugin:window|unminimize",
            [](BuiltinContext& c, const Json& a) {
                return action(c, a, [](WebWindow& w) { return w.unminimize(); });
            } },
        { "plugin:window|set_size",
            [](BuiltinContext& c, const Json& a) {
                return action(c, a, [&a](WebWindow& w) -> Result<void> {
                    auto size = TRY(size_arg(a));
                    return w.set_size(size);
                });
            } },
        { "plugin:window|set_position",
            [](BuiltinContext& c, const Json& a) {
                return action(c, a, [&a](WebWindow& w) -> Result<void> {
                    auto position = TRY(position_arg(a));
                    return w.set_position(position);
                });
            } },
        { "plugin:window|set_always_on_top",
            [](BuiltinContext& c, const Json& a) {
                return action(c, a, [&a](WebWindow& w) -> Result<void> {
                    auto it = a.find("value");
                    if (it == a.end() || !it->is_boolean())
                        return fail("missing boolean argument `value`");
                    return w.set_always_on_top(it->get<bool>());
                });
            } },
        // webview: one per window, filling it
        { "plugin:webview|get_all_webviews",
            [](BuiltinContext& c, const Json&) -> Result<Json> {
                Json views = Json::array();
                for (auto& window : c.windows.all_web_windows())
                    views.push_back(Json { { "label", window->label() }, { "windowLabel", window->label() } });
                return views;
            } },
        { "plugin:webview|webview_position",
            [](BuiltinContext& c, const Json& a) {
                return query_window<WebWindow>(c, a, [](WebWindow&) -> Result<Json> { return position_json(0, 0); });
            } },
        // deep links
        { "plugin:deep-link|get_current",
            [](BuiltinContext& c, const Json&) -> Result<Json> { return c.current_deep_links(); } },
    };
    return table;
}

} // namespace

const Json& arguments_object(const CommandArguments& arguments)
{
    static const Json EMPTY = Json::object();
    if (auto* json = std::get_if<Json>(&arguments); json && json->is_object())
        return *json;
    return EMPTY;
}

Result<std::string> string_arg(const Json& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return fail(std::string("missing string argument `") + key + "`");
    return it->get<std::string>();
}

Result<double> number_arg(const Json& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_number())
        return fail(std::string("missing number argument `") + key + "`");
    return it->get<double>();
}

Result<LogicalPosition> position_arg(const Json& args)
{
    auto x = TRY(number_arg(args, "x"));
    auto y = TRY(number_arg(args, "y"));
    return LogicalPosition { x, y };
}

Result<LogicalSize> size_arg(const Json& args)
{
    auto width = TRY(number_arg(args, "width"));
    auto height = TRY(number_arg(args, "height"));
    return LogicalSize { width, height };
}

Json position_json(long x, long y)
{
    return Json { { "x", x }, { "y", y } };
}

Json size_json(long width, long height)
{
    return Json { { "width", width }, { "height", height } };
}

Result<std::shared_ptr<WebWindow>> target_window(BuiltinContext& context, const Json& args)
{
    std::string label = context.caller_label;
    if (auto it = args.find("label"); it != args.end() && it->is_string())
        label = it->get<std::string>();
    auto window = context.windows.find_web_window(label);
    if (!window || !window->is_open())
        return fail("window not found: " + label);
    return window;
}

Result<std::string> open_target(const Json& args)
{
    auto target = TRY(string_arg(args, "path"));
    if (!is_allowed_open_target(target))
        return fail("shell open: the target must match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    return target;
}

Result<Json> run_builtin_command(BuiltinContext& context, const BuiltinTable& shell_commands, const std::string& name,
    const CommandArguments& arguments)
{
    const Json& args = arguments_object(arguments);
    if (auto it = common_commands().find(name); it != common_commands().end())
        return it->second(context, args);
    if (auto it = shell_commands.find(name); it != shell_commands.end())
        return it->second(context, args);
    // Allowed by the page permissions but not offered by this shell.
    return fail(name + ": not supported by this shell");
}

} // namespace tolvane
