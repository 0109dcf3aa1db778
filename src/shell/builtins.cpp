/*
 * Answers built-in commands from a table that maps a command name to a small function taking the
 * shell context and the JSON arguments. run_builtin_command reduces the arguments to an object,
 * finds the name and calls its entry, whose value or error goes back as a Result. Entries that act
 * on or ask about one window pick it through target_window before doing their own work. Opening an
 * external address has no table entry: open_external_target handles it, because its answer arrives
 * through a callback. The state that outlives a call is the table, one empty argument object and
 * the counter of listener ids.
 */
#include "shell/builtins.hpp"

#include "config/permissions.hpp"

#include <cstdint>
#include <map>

namespace tolvane {

namespace {

using BuiltinHandler = Result<Json> (*)(BuiltinContext&, const Json& args);
using BuiltinTable = std::map<std::string, BuiltinHandler, std::less<>>;

// A missing key and a key holding another kind of value give the same error, so {"event": 5} is
// answered like {}.
Result<std::string> string_arg(const Json& args, const char* key)
{
    auto it = args.find(key);
    // The end test has to come first, since the end iterator must not be dereferenced.
    if (it == args.end() || !it->is_string())
        return fail(std::string("missing string argument `") + key + "`");
    return it->get<std::string>();
}

// Whole and fractional numbers both pass and come out as double: {"x": 10} gives 10.0, while {"x":
// "10"} is refused.
Result<double> number_arg(const Json& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_number())
        return fail(std::string("missing number argument `") + key + "`");
    return it->get<double>();
}

// x is read first and TRY leaves at the first failure, so when both are missing the error names x
// alone.
Result<LogicalPosition> position_arg(const Json& args)
{
    auto x = TRY(number_arg(args, "x"));
    auto y = TRY(number_arg(args, "y"));
    return LogicalPosition { x, y };
}

// Width is read before height, so an empty object fails with the message about width.
Result<LogicalSize> size_arg(const Json& args)
{
    auto width = TRY(number_arg(args, "width"));
    auto height = TRY(number_arg(args, "height"));
    return LogicalSize { width, height };
}

// Uses the key names that position_arg reads, so a page sees one shape for positions in both
// directions.
Json position_json(ScreenPoint point)
{
    return Json { { "x", point.x }, { "y", point.y } };
}

Json size_json(ScreenSize size)
{
    return Json { { "width", size.width }, { "height", size.height } };
}

// Takes an optional so that a lookup that found no monitor becomes JSON null instead of an error.
Json monitor_json(const std::optional<MonitorInfo>& monitor)
{
    if (!monitor)
        return nullptr;
    Json out = Json::object();
    // Both branches are spelled as Json because the two sides of ?: need a common type. A monitor
    // without a name keeps the key, with null as its value.
    out["name"] = monitor->name ? Json(*monitor->name) : Json(nullptr);
    out["position"] = position_json(monitor->position);
    out["size"] = size_json(monitor->size);
    out["scaleFactor"] = monitor->scale_factor;
    return out;
}

// The open window a command acts on.
Result<std::shared_ptr<WebWindow>> target_window(BuiltinContext& context, const Json& args)
{
    // The caller's label is the fallback, and it also stands when "label" is present but is not a
    // string: {"label": 5} acts on the calling window.
    std::string label = context.caller_label;
    if (auto it = args.find("label"); it != args.end() && it->is_string())
        label = it->get<std::string>();
    auto window = context.windows.find_web_window(label);
    // Finding the object is not enough: a window that is found but no longer open gets the same
    // error as an unknown label.
    if (!window || !window->is_open())
        return fail("window not found: " + label);
    // The shared pointer keeps the object alive while the command runs, even if the shell lets go
    // of it meanwhile.
    return window;
}

// A query of the target window; its answer as JSON.
template <typename Fn> Result<Json> query(BuiltinContext& context, const Json& args, Fn fn)
{
    auto window = TRY(target_window(context, args));
    // fn gives a plain value that Json can be built from. A question that can itself fail does not
    // fit here, which is why is_minimized and is_visible are written out in the table.
    return Json(fn(*window));
}

// An action on the target window; it answers null.
template <typename Fn> Result<Json> action(BuiltinContext& context, const Json& args, Fn fn)
{
    auto window = TRY(target_window(context, args));
    // fn reports only success or failure. Without TRY here a failed show or hide would be answered
    // with null, as if it had worked.
    TRY(fn(*window));
    return Json(nullptr);
}

// An event's payload: null when the page sent none. It is written out to
// every listening page, so it keeps to the depth any JSON we read keeps to.
Result<Json> payload_arg(const Json& args)
{
    // args is const, so indexing cannot add a missing key; this test has to come before both uses
    // below.
    if (!args.contains("payload"))
        return Json(nullptr);
    // A depth equal to MAX_JSON_DEPTH still passes, one level more is refused. The sender gets the
    // error before any window sees the event.
    if (json_depth(args["payload"]) > MAX_JSON_DEPTH)
        return fail(json_too_deep_error("event payload"));
    return args["payload"];
}

// Lets an entry be a single expression: a string, bool, null or Json converts to the parameter,
// and the lambda's return type becomes the Result<Json> that the table's function pointer needs.
Result<Json> constant(Json value)
{
    return value;
}

// Every built-in a desktop shell answers, once. A name the permission table
// allows but this table lacks answers "not supported by this shell".
const BuiltinTable& builtin_commands()
{
    using C = BuiltinContext;
    using W = WebWindow;
    // Built on the first call and kept until the program ends. The lambdas capture nothing, as
    // they must to become plain function pointers, so what they know of the shell comes through
    // the context.
    static const BuiltinTable table = {
        // app
        { "plugin:app|version", [](C& c, const Json&) { return constant(c.shell.config().version); } },
        { "plugin:app|name", [](C& c, const Json&) { return constant(c.shell.config().product_name); } },
        { "plugin:app|identifier", [](C& c, const Json&) { return constant(c.shell.config().identifier); } },
        { "plugin:app|bundle_type", [](C&, const Json&) { return constant(nullptr); } },
        { "plugin:app|register_listener", [](C&, const Json&) { return constant(nullptr); } },
        { "plugin:app|remove_listener", [](C&, const Json&) { return constant(nullptr); } },
        { "plugin:app|supports_multiple_windows", [](C&, const Json&) { return constant(true); } },
        { "plugin:app|shell_version", [](C& c, const Json&) { return constant(c.desktop.engine_version()); } },
        // event: listening is local to the page's hook; the shell broadcasts.
        { "plugin:event|listen",
            [](C&, const Json& args) -> Result<Json> {
                // One counter serves all windows and starts at 1. It has no lock and relies on
                // commands running on the event-loop thread.
                static std::uint64_t next_id = 1;
                // Checks that a name was sent but does not store it. A refused request leaves
                // here, before an id is used up.
                TRY(string_arg(args, "event"));
                return Json(next_id++);
            } },
        { "plugin:event|unlisten", [](C&, const Json&) { return constant(nullptr); } },
        { "plugin:event|emit",
            [](C& c, const Json& args) -> Result<Json> {
                auto event = TRY(string_arg(args, "event"));
                // Checked before emit, so a refused payload reaches no page.
                auto payload = TRY(payload_arg(args));
                c.shell.emit(event, payload);
                return Json(nullptr);
            } },
        { "plugin:event|emit_to",
            [](C& c, const Json& args) -> Result<Json> {
                // Both arguments are read before either is tested; if both are bad, the error
                // about event is the one reported.
                auto event = string_arg(args, "event");
                auto target = string_arg(args, "target");
                if (!event)
                    return fail(event.error());
                if (!target)
                    return fail(target.error());
                auto payload = TRY(payload_arg(args));
                // The lookup uses target alone, with no fallback to the caller. An unknown label
                // is not an error: nothing is delivered and the answer is still null.
                if (auto window = c.windows.find_web_window(*target))
                    window->deliver_event(*event, to_json_text(payload));
                return Json(nullptr);
            } },
        // window queries
        { "plugin:window|get_all_windows",
            [](C& c, const Json&) -> Result<Json> {
                Json labels = Json::array();
                for (auto& window : c.windows.all_web_windows())
                    labels.push_back(window->label());
                return labels;
            } },
        { "plugin:window|is_minimized",
            [](C& c, const Json& a) -> Result<Json> {
                auto window = TRY(target_window(c, a));
                // is_minimized returns a Result, so a second TRY is needed: the first covers
                // finding the window, this one the question itself.
                return Json(TRY(window->is_minimized()));
            } },
        { "plugin:window|is_visible",
            [](C& c, const Json& a) -> Result<Json> {
                auto window = TRY(target_window(c, a));
                return Json(TRY(window->is_visible()));
            } },
        { "plugin:window|activity_name", [](C&, const Json&) { return constant(nullptr); } },
        { "plugin:window|scene_identifier", [](C&, const Json&) { return constant(nullptr); } },
        { "plugin:window|scale_factor", [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.scale_factor(); }); } },
        { "plugin:window|inner_position",
            [](C& c, const Json& a) { return query(c, a, [](W& w) { return position_json(w.inner_position()); }); } },
        { "plugin:window|outer_position",
            [](C& c, const Json& a) { return query(c, a, [](W& w) { return position_json(w.outer_position()); }); } },
        { "plugin:window|inner_size",
            [](C& c, const Json& a) { return query(c, a, [](W& w) { return size_json(w.inner_size()); }); } },
        { "plugin:window|outer_size",
            [](C& c, const Json& a) { return query(c, a, [](W& w) { return size_json(w.outer_size()); }); } },
        { "plugin:window|is_fullscreen", [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_fullscreen(); }); } },
        { "plugin:window|is_maximized", [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_maximized(); }); } },
        { "plugin:window|is_focused", [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_focused(); }); } },
        { "plugin:window|is_decorated", [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_decorated(); }); } },
        { "plugin:window|is_resizable", [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_resizable(); }); } },
        { "plugin:window|is_maximizable",
            [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_maximizable(); }); } },
        { "plugin:window|is_minimizable",
            [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_minimizable(); }); } },
        { "plugin:window|is_closable", [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_closable(); }); } },
        { "plugin:window|is_enabled", [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_enabled(); }); } },
        { "plugin:window|is_always_on_top",
            [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.is_always_on_top(); }); } },
        { "plugin:window|title", [](C& c, const Json& a) { return query(c, a, [](W& w) { return w.title(); }); } },
        { "plugin:window|current_monitor",
            [](C& c, const Json& a) { return query(c, a, [](W& w) { return monitor_json(w.current_monitor()); }); } },
        { "plugin:window|primary_monitor",
            [](C& c, const Json&) { return constant(monitor_json(c.desktop.primary_monitor())); } },
        { "plugin:window|monitor_from_point",
            [](C& c, const Json& args) -> Result<Json> {
                auto point = TRY(position_arg(args));
                // The casts cut toward zero, so x 1919.9 asks about 1919. If no monitor is found,
                // monitor_json makes the answer null.
                return monitor_json(c.desktop.monitor_at({ static_cast<long>(point.x), static_cast<long>(point.y) }));
            } },
        { "plugin:window|available_monitors",
            [](C& c, const Json&) -> Result<Json> {
                Json monitors = Json::array();
                for (const auto& monitor : c.desktop.monitors())
                    monitors.push_back(monitor_json(monitor));
                return monitors;
            } },
        { "plugin:window|cursor_position",
            [](C& c, const Json&) -> Result<Json> { return position_json(TRY(c.desktop.cursor_position())); } },
        { "plugin:window|theme",
            [](C& c, const Json&) { return constant(c.desktop.prefers_dark_theme() ? "dark" : "light"); } },
        // window actions
        { "plugin:window|show", [](C& c, const Json& a) { return action(c, a, [](W& w) { return w.show(); }); } },
        { "plugin:window|hide", [](C& c, const Json& a) { return action(c, a, [](W& w) { return w.hide(); }); } },
        { "plugin:window|set_focus", [](C& c, const Json& a) { return action(c, a, [](W& w) { return w.set_focus(); }); } },
        { "plugin:window|unminimize",
            [](C& c, const Json& a) { return action(c, a, [](W& w) { return w.unminimize(); }); } },
        { "plugin:window|set_size",
            [](C& c, const Json& a) {
                // Holding a by reference works because action runs the lambda before it returns.
                // The window is looked up first, so {"label": "gone"} fails with "window not
                // found: gone" although width is missing too.
                return action(c, a, [&a](W& w) -> Result<void> { return w.set_size(TRY(size_arg(a))); });
            } },
        { "plugin:window|set_position",
            [](C& c, const Json& a) {
                // The return type is written out because the error path of TRY and the result of
                // set_position have to leave through the same type.
                return action(c, a, [&a](W& w) -> Result<void> { return w.set_position(TRY(position_arg(a))); });
            } },
        { "plugin:window|set_always_on_top",
            [](C& c, const Json& a) {
                return action(c, a, [&a](W& w) -> Result<void> {
                    auto it = a.find("value");
                    // Only true and false count; 1 or "true" is refused, not converted.
                    if (it == a.end() || !it->is_boolean())
                        return fail("missing boolean argument `value`");
                    return w.set_always_on_top(it->get<bool>());
                });
            } },
        { "plugin:window|internal_toggle_maximize",
            [](C& c, const Json& a) { return action(c, a, [](W& w) { return w.toggle_maximize(); }); } },
        { "plugin:window|start_dragging",
            [](C& c, const Json& a) { return action(c, a, [](W& w) { return w.start_dragging(); }); } },
        // webview: one per window, filling it
        { "plugin:webview|get_all_webviews",
            [](C& c, const Json&) -> Result<Json> {
                Json views = Json::array();
                // Both keys carry the window's label, since the webview has no name of its own.
                for (auto& window : c.windows.all_web_windows())
                    views.push_back(Json { { "label", window->label() }, { "windowLabel", window->label() } });
                return views;
            } },
        { "plugin:webview|webview_position",
            [](C& c, const Json& a) { return query(c, a, [](W&) { return position_json({ 0, 0 }); }); } },
        { "plugin:webview|webview_size",
            [](C& c, const Json& a) { return query(c, a, [](W& w) { return size_json(w.webview_size()); }); } },
        { "plugin:webview|internal_toggle_devtools",
            [](C& c, const Json& a) { return action(c, a, [](W& w) { return w.toggle_developer_tools(); }); } },
        // deep links
        { "plugin:deep-link|get_current", [](C& c, const Json&) { return constant(c.current_deep_links()); } },
    };
    return table;
}

} // namespace

// The reference points either into arguments or at EMPTY, so the caller has to keep arguments
// alive while using it.
const Json& arguments_object(const CommandArguments& arguments)
{
    // Static because a reference to it leaves the function; an ordinary local would be gone by
    // then.
    static const Json EMPTY = Json::object();
    // get_if gives null when the variant holds something else, so json is tested before is_object.
    // An array such as [1, 2] also falls through to EMPTY.
    if (auto* json = std::get_if<Json>(&arguments); json && json->is_object())
        return *json;
    return EMPTY;
}

// There are two refusals: a missing or non-string path gets the message of string_arg, and a
// string that fails the check gets the pattern.
Result<std::string> open_target(const Json& args)
{
    auto target = TRY(string_arg(args, "path"));
    if (!is_allowed_open_target(target))
        return fail("shell open: the target must match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    return target;
}

void open_external_target(Desktop& desktop, const CommandArguments& arguments, std::function<void(Result<Json>)> done)
{
    // open_target returns its own string, so what the desktop receives does not point into
    // arguments.
    auto target = open_target(arguments_object(arguments));
    // The refusal is settled here, while done is still usable; the next step moves it away.
    if (!target)
        return done(fail(target.error()));
    // The callback can run after this function has returned, so it owns done. Capturing it by
    // reference would leave it dangling.
    desktop.open_external(std::move(*target), [done = std::move(done)](Result<void> opened) {
        if (opened)
            done(Json(nullptr));
        else
            done(fail(opened.error()));
    });
}

// OPEN_EXTERNAL_COMMAND is not in the table, so sent here it would get the "not supported" answer;
// it belongs to open_external_target.
Result<Json> run_builtin_command(BuiltinContext& context, const std::string& name, const CommandArguments& arguments)
{
    const Json& args = arguments_object(arguments);
    // Both calls return the same static map, so the iterators from find and end can be compared.
    if (auto it = builtin_commands().find(name); it != builtin_commands().end())
        return it->second(context, args);
    // Allowed by the page permissions but not offered by this shell.
    return fail(name + ": not supported by this shell");
}

} // namespace tolvane
