/*
 * Answers the page's "plugin:" commands on Windows by looking the command name up in one table of
 * handlers and returning JSON or an error. A window handler goes through query or action, which
 * both resolve the window with target_window first, so a bad label fails before any Win32 call is
 * made on it. Handlers keep no state of their own apart from the listener counter, and read
 * windows, configuration and links through the context they are given. Opening an external address
 * takes a separate path: the target is checked, then handed to the system on a pool thread,
 * because starting the handler can block.
 */
#include "shell/builtins_win32.hpp"

#include "config/permissions.hpp"
#include "core/win32_support.hpp"
#include "platform/win32/webview2_strings.hpp"

#include <shellapi.h>
#include <shellscalingapi.h>

#include <map>

namespace tolvane {

namespace {

using Handler = Result<Json> (*)(Win32BuiltinContext&, const Json& args);

// Arguments that are not a JSON object count as an empty one, so a handler can search for keys at
// once and reports a missing argument instead of a type error.
const Json& object_or_empty(const CommandArguments& arguments)
{
    // Static because the function returns a reference: a local object would be gone by the time
    // the handler reads it.
    static const Json EMPTY = Json::object();
    if (auto* json = std::get_if<Json>(&arguments); json && json->is_object())
        return *json;
    return EMPTY;
}

// Does no conversion: a value of another type under the key, such as the number 5, gives the same
// "missing" error as an absent key.
Result<std::string> string_arg(const Json& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return fail(std::string("missing string argument `") + key + "`");
    return it->get<std::string>();
}

// Accepts integers and fractions alike and widens them to double; a numeric string such as "800"
// is refused.
Result<double> number_arg(const Json& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_number())
        return fail(std::string("missing number argument `") + key + "`");
    return it->get<double>();
}

// Takes long because the Win32 POINT and RECT fields are LONG, which spares the callers a cast.
Json xy(long x, long y)
{
    return Json { { "x", x }, { "y", y } };
}
Json wh(long width, long height)
{
    return Json { { "width", width }, { "height", height } };
}

// The default screen DPI is 96, so a dpi of 144 gives 1.5 and 96 gives 1.0. The cast comes before
// the division; in integers 144 / 96 would be 1.
double scale_of(UINT dpi)
{
    return static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
}

// Returns JSON null for a null handle or a monitor that can't be queried, so callers pass on a
// MonitorFrom... result unchecked and the page sees "no monitor" and not an error.
Json monitor_json(HMONITOR monitor)
{
    MONITORINFOEXW info {};
    // The size tells GetMonitorInfoW that it was given the larger EX structure; with the size of
    // the plain MONITORINFO the device name would not be filled in.
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        return nullptr;
    // Both values start at the default so that the scale is defined whatever the query below does.
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
    UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
    // The call needs both outputs, but only the horizontal value is used; Windows reports the same
    // number for both axes. On failure the scale falls back to 1.0.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)))
        dpi_x = USER_DEFAULT_SCREEN_DPI;
    // The full monitor rectangle, taskbar included, in virtual-screen coordinates. A second screen
    // spanning 1920 to 3840 gives x 1920 and width 1920; one placed left of the primary has a
    // negative x.
    const RECT& area = info.rcMonitor;
    Json out = Json::object();
    out["name"] = win32::narrow(info.szDevice);
    out["position"] = xy(area.left, area.top);
    out["size"] = wh(area.right - area.left, area.bottom - area.top);
    out["scaleFactor"] = scale_of(dpi_x);
    return out;
}

// Finds the window a command acts on. A "label" that is present but not a string is ignored, so
// the command then falls on the calling window.
Result<std::shared_ptr<Webview2Window>> target_window(Win32BuiltinContext& context, const Json& args)
{
    std::string label = context.caller_label;
    if (auto it = args.find("label"); it != args.end() && it->is_string())
        label = it->get<std::string>();
    // A window object can exist without a frame. Refusing that case here is what lets query,
    // action and the handlers dereference frame() without a check of their own.
    auto window = context.find_window(label);
    if (!window || !window->frame())
        return fail("window not found: " + label);
    return window;
}

// A query of the target window's live frame.
template <typename Fn> Result<Json> query(Win32BuiltinContext& context, const Json& args, Fn fn)
{
    auto window = target_window(context, args);
    if (!window)
        return fail(window.error());
    // The local shared pointer keeps the window object alive while fn runs. The handle is passed
    // along for the queries that ask Win32 directly.
    return fn(**window, (*window)->frame()->handle());
}

// The counterpart of query for commands that change a window: fn returns Result<void>, its error
// is passed on, and success becomes JSON null.
template <typename Fn> Result<Json> action(Win32BuiltinContext& context, const Json& args, Fn fn)
{
    auto window = target_window(context, args);
    if (!window)
        return fail(window.error());
    if (auto done = fn(**window); !done)
        return fail(done.error());
    return Json(nullptr);
}

// The whole window in screen coordinates, title bar and borders included. If the call fails the
// rectangle stays all zero, so the callers report zeros and no error.
RECT window_rect(HWND window)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    return rect;
}

bool light_theme()
{
    // Preset to 1 because the result of the read is not checked: when the registry value is
    // missing, this preset is the answer.
    DWORD value = 1;
    DWORD size = sizeof value;
    // Absent on systems without a dark mode: light.
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value != 0;
}

// Receives the address of the JSON array through data, as passed by available_monitors; both sides
// must agree on that type. Returning TRUE continues the enumeration, FALSE would end it early.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    reinterpret_cast<Json*>(data)->push_back(monitor_json(monitor));
    return TRUE;
}

// Built once, on the first call, and constant afterwards. The outer lambdas must stay free of
// captures, since only then do they convert to the plain function pointer in Handler; what they
// need arrives as parameters.
const std::map<std::string, Handler, std::less<>>& handlers()
{
    static const std::map<std::string, Handler, std::less<>> table = {
        // app
        { "plugin:app|version",
            [](Win32BuiltinContext& c, const Json&) -> Result<Json> { return Json(c.shell.config().version); } },
        { "plugin:app|name",
            [](Win32BuiltinContext& c, const Json&) -> Result<Json> { return Json(c.shell.config().product_name); } },
        { "plugin:app|identifier",
            [](Win32BuiltinContext& c, const Json&) -> Result<Json> { return Json(c.shell.config().identifier); } },
        { "plugin:app|bundle_type", [](Win32BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:app|register_listener",
            [](Win32BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:app|remove_listener",
            [](Win32BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:app|supports_multiple_windows",
            [](Win32BuiltinContext&, const Json&) -> Result<Json> { return Json(true); } },
        { "plugin:app|shell_version",
            [](Win32BuiltinContext& c, const Json&) -> Result<Json> {
                // The runtime version is asked for on each call through the context, not stored
                // here.
                return Json("WebView2 " + c.runtime_version());
            } },
        // event: listening is local to the page's hook; the shell broadcasts.
        { "plugin:event|listen",
            [](Win32BuiltinContext&, const Json& args) -> Result<Json> {
                // One counter for all windows, so ids start at 1 and do not repeat between pages.
                // It is a plain integer, which relies on commands running on the event-loop thread
                // only.
                static std::uint64_t next_id = 1;
                // The name is required but not recorded: the call only checks it and hands out an
                // id.
                if (auto event = string_arg(args, "event"); !event)
                    return fail(event.error());
                return Json(next_id++);
            } },
        { "plugin:event|unlisten", [](Win32BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:event|emit",
            [](Win32BuiltinContext& c, const Json& args) -> Result<Json> {
                auto event = string_arg(args, "event");
                if (!event)
                    return fail(event.error());
                // An absent payload is sent as null. The contains test has to come first because
                // args is const, and indexing a const object by a missing key is not allowed.
                c.shell.emit(*event, args.contains("payload") ? args["payload"] : Json(nullptr));
                return Json(nullptr);
            } },
        { "plugin:event|emit_to",
            [](Win32BuiltinContext& c, const Json& args) -> Result<Json> {
                auto event = string_arg(args, "event");
                auto target = string_arg(args, "target");
                if (!event)
                    return fail(event.error());
                if (!target)
                    return fail(target.error());
                // An unknown target is not an error: the event is dropped and the caller still
                // gets null. Unlike the window commands, there is no fallback to the calling
                // window.
                if (auto window = c.find_window(*target))
                    window->deliver_event(
                        *event, to_json_text(args.contains("payload") ? args["payload"] : Json(nullptr)));
                return Json(nullptr);
            } },
        // window queries
        { "plugin:window|get_all_windows",
            [](Win32BuiltinContext& c, const Json&) -> Result<Json> {
                // Labels come in the order in which all_windows returns the windows; with none the
                // answer is an empty array.
                Json labels = Json::array();
                for (auto& window : c.all_windows())
                    labels.push_back(window->label());
                return labels;
            } },
        { "plugin:window|scale_factor",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return scale_of(w.frame()->dpi()); });
            } },
        { "plugin:window|inner_position",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    // The zeroed point is the top-left corner of the client area; ClientToScreen
                    // rewrites it in place as screen coordinates, which leaves out the title bar
                    // and borders.
                    POINT origin {};
                    ClientToScreen(h, &origin);
                    return xy(origin.x, origin.y);
                });
            } },
        { "plugin:window|outer_position",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    const RECT rect = window_rect(h);
                    return xy(rect.left, rect.top);
                });
            } },
        { "plugin:window|inner_size",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> {
                    // The client area only, taken as right minus left and bottom minus top, and
                    // not divided by the scale factor.
                    const RECT rect = w.frame()->client_rect();
                    return wh(rect.right - rect.left, rect.bottom - rect.top);
                });
            } },
        { "plugin:window|outer_size",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    const RECT rect = window_rect(h);
                    return wh(rect.right - rect.left, rect.bottom - rect.top);
                });
            } },
        { "plugin:window|is_fullscreen",
            [](Win32BuiltinContext& c, const Json& a) {
                // The shell never makes a window fullscreen.
                return query(c, a, [](Webview2Window&, HWND) -> Result<Json> { return false; });
            } },
        { "plugin:window|is_minimized",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.frame()->is_minimized(); });
            } },
        { "plugin:window|is_maximized",
            [](Win32BuiltinContext& c, const Json& a) {
                // The comparison turns the Win32 BOOL, an int, into a real bool, so the page
                // receives true or false and not a number.
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> { return IsZoomed(h) != FALSE; });
            } },
        { "plugin:window|is_focused",
            [](Win32BuiltinContext& c, const Json& a) {
                // Compares top-level windows, so the answer is still true when the keyboard focus
                // is in a child window of the frame, such as the webview's.
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> { return GetForegroundWindow() == h; });
            } },
        { "plugin:window|is_decorated",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.frame()->is_decorated(); });
            } },
        { "plugin:window|is_resizable",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.frame()->is_resizable(); });
            } },
        { "plugin:window|is_maximizable",
            [](Win32BuiltinContext& c, const Json& a) {
                // Answers from the window's spec, not from the live frame, as do the minimizable
                // and closable queries below.
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.spec().maximizable; });
            } },
        { "plugin:window|is_minimizable",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.spec().minimizable; });
            } },
        { "plugin:window|is_closable",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.spec().closable; });
            } },
        { "plugin:window|is_visible",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.frame()->is_visible(); });
            } },
        { "plugin:window|is_enabled",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> { return IsWindowEnabled(h) != FALSE; });
            } },
        { "plugin:window|title",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    // The extra character is room for the terminator that GetWindowTextW writes.
                    // For "Notes" the length is 5, the buffer 6 and the copied count 5, so the
                    // resize drops the terminator again; an empty title ends as an empty string.
                    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
                    title.resize(
                        static_cast<std::size_t>(GetWindowTextW(h, title.data(), static_cast<int>(title.size()))));
                    return win32::narrow(title);
                });
            } },
        { "plugin:window|current_monitor",
            [](Win32BuiltinContext& c, const Json& a) {
                // With the nearest-monitor flag, a window moved entirely off the screens still
                // gets a monitor.
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    return monitor_json(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST));
                });
            } },
        { "plugin:window|primary_monitor",
            [](Win32BuiltinContext&, const Json&) -> Result<Json> {
                // The primary monitor has its top-left corner at the origin of the virtual screen,
                // so the point (0, 0) finds it.
                return monitor_json(MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY));
            } },
        { "plugin:window|monitor_from_point",
            [](Win32BuiltinContext&, const Json& args) -> Result<Json> {
                // Both arguments are read before either is checked; if both are missing, the error
                // names x.
                auto x = number_arg(args, "x");
                auto y = number_arg(args, "y");
                if (!x)
                    return fail(x.error());
                if (!y)
                    return fail(y.error());
                // The casts cut off the fraction, so 1919.8 becomes 1919. A point on no monitor
                // gives a null handle, which monitor_json turns into JSON null.
                return monitor_json(
                    MonitorFromPoint(POINT { static_cast<LONG>(*x), static_cast<LONG>(*y) }, MONITOR_DEFAULTTONULL));
            } },
        { "plugin:window|available_monitors",
            [](Win32BuiltinContext&, const Json&) -> Result<Json> {
                Json monitors = Json::array();
                // The enumeration finishes before the call returns, so passing the address of a
                // local array is valid.
                EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
                return monitors;
            } },
        { "plugin:window|cursor_position",
            [](Win32BuiltinContext&, const Json&) -> Result<Json> {
                POINT point {};
                if (!GetCursorPos(&point))
                    return fail(win32::last_os_error("GetCursorPos"));
                return xy(point.x, point.y);
            } },
        { "plugin:window|theme",
            [](Win32BuiltinContext&, const Json&) -> Result<Json> { return Json(light_theme() ? "light" : "dark"); } },
        { "plugin:window|is_always_on_top",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(
                    c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.frame()->is_always_on_top(); });
            } },
        { "plugin:window|activity_name",
            [](Win32BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:window|scene_identifier",
            [](Win32BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:window|internal_toggle_maximize",
            [](Win32BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) -> Result<void> {
                    // The state is read from the window at the moment of the call, so the toggle
                    // also follows a change the user made with the title bar. ShowWindow's result
                    // tells the earlier visibility, not success, and is therefore not checked.
                    const HWND h = w.frame()->handle();
                    ShowWindow(h, IsZoomed(h) ? SW_RESTORE : SW_MAXIMIZE);
                    return {};
                });
            } },
        // window actions
        { "plugin:window|show",
            [](Win32BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) { return w.show(); });
            } },
        { "plugin:window|hide",
            [](Win32BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) { return w.hide(); });
            } },
        { "plugin:window|set_focus",
            [](Win32BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) { return w.set_focus(); });
            } },
        { "plugin:window|unminimize",
            [](Win32BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) { return w.unminimize(); });
            } },
        { "plugin:window|set_size",
            [](Win32BuiltinContext& c, const Json& a) {
                // Capturing the arguments by reference is fine because action runs the lambda
                // before it returns; it must not be kept for later.
                return action(c, a, [&a](Webview2Window& w) -> Result<void> {
                    auto width = number_arg(a, "width");
                    auto height = number_arg(a, "height");
                    if (!width)
                        return fail(width.error());
                    if (!height)
                        return fail(height.error());
                    // The numbers go on as a logical size, while the size queries above report
                    // rectangles as Windows gives them. A page that feeds one into the other has
                    // to account for scale_factor.
                    return w.set_size(LogicalSize { *width, *height });
                });
            } },
        { "plugin:window|set_position",
            [](Win32BuiltinContext& c, const Json& a) {
                return action(c, a, [&a](Webview2Window& w) -> Result<void> {
                    auto x = number_arg(a, "x");
                    auto y = number_arg(a, "y");
                    if (!x)
                        return fail(x.error());
                    if (!y)
                        return fail(y.error());
                    // Logical units here too, and fractions are kept, unlike in
                    // monitor_from_point.
                    return w.set_position(LogicalPosition { *x, *y });
                });
            } },
        { "plugin:window|set_always_on_top",
            [](Win32BuiltinContext& c, const Json& a) {
                return action(c, a, [&a](Webview2Window& w) -> Result<void> {
                    auto it = a.find("value");
                    // Only a JSON boolean will do; 1 or "true" is refused, and the window is left
                    // unchanged.
                    if (it == a.end() || !it->is_boolean())
                        return fail("missing boolean argument `value`");
                    return w.set_always_on_top(it->get<bool>());
                });
            } },
        { "plugin:window|start_dragging",
            [](Win32BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) -> Result<void> {
                    // The system's own move loop, as a press on the title bar
                    // starts it; it runs until the button is released.
                    ReleaseCapture();
                    // Sent, not posted, so the call returns only after the move has ended and the
                    // page gets its answer then. HTCAPTION makes the press count as one on the
                    // title bar wherever the pointer is.
                    SendMessageW(w.frame()->handle(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
                    return {};
                });
            } },
        // webview
        { "plugin:webview|get_all_webviews",
            [](Win32BuiltinContext& c, const Json&) -> Result<Json> {
                // Each window is listed as one webview that shares the window's label, so both
                // fields carry the same text.
                Json views = Json::array();
                for (auto& window : c.all_windows())
                    views.push_back(Json { { "label", window->label() }, { "windowLabel", window->label() } });
                return views;
            } },
        { "plugin:webview|webview_position",
            [](Win32BuiltinContext& c, const Json& a) {
                // The position is a constant, but it still goes through query so that an unknown
                // label fails as it does for the other commands.
                return query(c, a, [](Webview2Window&, HWND) -> Result<Json> { return xy(0, 0); });
            } },
        { "plugin:webview|webview_size",
            [](Win32BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> {
                    const RECT rect = w.frame()->client_rect();
                    return wh(rect.right - rect.left, rect.bottom - rect.top);
                });
            } },
        { "plugin:webview|internal_toggle_devtools",
            [](Win32BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) { return w.open_developer_tools(); });
            } },
        // deep links
        { "plugin:deep-link|get_current",
            [](Win32BuiltinContext& c, const Json&) -> Result<Json> { return c.current_deep_links(); } },
    };
    return table;
}

} // namespace

// Makes the check itself, before anything reaches the system, so a direct caller gets the same
// refusal as one coming through the background function.
Result<Json> open_external_target(std::string_view target)
{
    if (!is_allowed_open_target(target))
        return fail("shell open: the target must match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
    // The address goes to the handler registered for its scheme; it is never
    // part of a command line we build.
    const std::wstring file = win32::wide(target);
    // Zeroed first, so the fields not set below, such as the parameters and the working directory,
    // are null.
    SHELLEXECUTEINFOW execute {};
    execute.cbSize = sizeof execute;
    // NOASYNC: the calling thread may end right after the call.
    execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = file.c_str();
    execute.nShow = SW_SHOWNORMAL;
    // With the system's error dialogs turned off by the flags, this result is the only sign of a
    // failure, such as no program being registered for the scheme.
    if (!ShellExecuteExW(&execute))
        return fail(win32::last_os_error("ShellExecuteExW").with_context("shell open: "));
    return Json(nullptr);
}

// A missing path or a refused target calls done on the calling thread before this function
// returns, so done must cope with running there as well as later on a worker.
void open_external_target_in_background(
    TaskPool& tasks, const CommandArguments& arguments, std::function<void(Result<Json>)> done)
{
    auto target = string_arg(object_or_empty(arguments), "path");
    if (!target)
        return done(fail(target.error()));
    // Calls the opening function only for its error text; the same check fails there first, so
    // nothing is opened.
    if (!is_allowed_open_target(*target))
        return done(open_external_target(*target)); // the refusal, without a thread
    // The target is moved into the task because the arguments are held by reference and may be
    // gone when the pool runs it.
    tasks.spawn_blocking<Json>(
        [target = std::move(*target)]() -> Result<Json> {
            // The shell's handlers expect a single-threaded apartment.
            const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            // Opened even when COM could not be initialized, for example because the pool thread
            // already uses another apartment model.
            auto opened = open_external_target(target);
            // Only a successful initialization is undone. That includes S_FALSE, returned when the
            // thread was already initialized, since it also adds to the count that CoUninitialize
            // lowers.
            if (SUCCEEDED(com))
                CoUninitialize();
            return opened;
        },
        std::move(done));
}

// The name must match a table key exactly. "plugin:shell|open" is not in the table, so the caller
// has to route it to open_external_target_in_background; arriving here it gets the "not supported"
// error.
Result<Json> run_win32_builtin_command(
    Win32BuiltinContext& context, const std::string& name, const CommandArguments& arguments)
{
    const auto& table = handlers();
    if (auto it = table.find(name); it != table.end())
        return it->second(context, object_or_empty(arguments));
    // Allowed by the page permissions but not offered by this shell.
    return fail(name + ": not supported by this shell");
}

} // namespace tolvane
