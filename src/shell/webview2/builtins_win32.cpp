/*
 * Answers the "plugin:" commands that need Win32 itself: a window's geometry, state and title, the
 * monitors, the cursor, the theme, and opening an external address. The table maps each command
 * name to a captureless lambda. Commands about a window go through query or action, which look the
 * window up by the call's arguments, while monitor, cursor and theme commands ask the system
 * directly. Positions and sizes are passed on as Win32 reports them, with no division by the scale
 * factor. Opening an address stands outside the table, because it blocks and so runs on the task
 * pool.
 */
#include "shell/webview2/builtins_win32.hpp"

#include "platform/win32/win32_support.hpp"

#include <shellapi.h>
#include <shellscalingapi.h>

namespace tolvane {

namespace {

// USER_DEFAULT_SCREEN_DPI is 96, so 96 dpi gives 1.0 and 144 dpi gives 1.5.
double scale_of(UINT dpi)
{
    return static_cast<double>(dpi) / USER_DEFAULT_SCREEN_DPI;
}

// Gives JSON null, not an error, when there is no monitor or it can't be read, for example because
// it was unplugged after its handle was obtained. Callers can therefore pass on whatever handle
// the system returned.
Json monitor_json(HMONITOR monitor)
{
    MONITORINFOEXW info {};
    // The size of the EX structure is what tells GetMonitorInfoW to fill in szDevice as well.
    info.cbSize = sizeof info;
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        return nullptr;
    UINT dpi_x = USER_DEFAULT_SCREEN_DPI;
    UINT dpi_y = USER_DEFAULT_SCREEN_DPI;
    // A failed DPI query still yields an entry, with scale factor 1. Only the horizontal value is
    // reported.
    if (FAILED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y)))
        dpi_x = USER_DEFAULT_SCREEN_DPI;
    const RECT& area = info.rcMonitor;
    Json out = Json::object();
    out["name"] = win32::narrow(info.szDevice);
    // Coordinates are on the virtual screen, so a monitor left of or above the primary one has
    // negative values.
    out["position"] = position_json(area.left, area.top);
    out["size"] = size_json(area.right - area.left, area.bottom - area.top);
    out["scaleFactor"] = scale_of(dpi_x);
    return out;
}

// A query of the target window's live frame.
template <typename Fn> Result<Json> query(BuiltinContext& context, const Json& args, Fn fn)
{
    // Hands fn the raw HWND next to the window, so that a query can call Win32 without fetching
    // the handle itself.
    return query_window<Webview2Window>(
        context, args, [&fn](Webview2Window& window) { return fn(window, window.frame()->handle()); });
}

// The counterpart of query for commands that change something: fn gets only the window and returns
// Result<void>, so there is success or an error but no value.
template <typename Fn> Result<Json> action(BuiltinContext& context, const Json& args, Fn fn)
{
    return act_on_window<Webview2Window>(context, args, fn);
}

// The outer rectangle in screen coordinates, frame included. The result of the call is not
// checked; rect starts zeroed.
RECT window_rect(HWND window)
{
    RECT rect {};
    GetWindowRect(window, &rect);
    return rect;
}

bool light_theme()
{
    // Starts as light, because the result of the registry read is not checked and a failed read
    // must leave a usable answer.
    DWORD value = 1;
    DWORD size = sizeof value;
    // Absent on systems without a dark mode: light.
    RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
        L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
    return value != 0;
}

// EnumDisplayMonitors calls this once per monitor; data is the address of the caller's JSON array.
// Returning TRUE keeps the enumeration going, and an unreadable monitor becomes a null entry
// instead of ending it.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data)
{
    reinterpret_cast<Json*>(data)->push_back(monitor_json(monitor));
    return TRUE;
}

// The address goes to the handler registered for its scheme; it is never
// part of a command line we build. Blocks: starting the handler can take its
// time.
Result<Json> open_external_target(std::string_view target)
{
    // Must be a named variable: lpFile only points into it, so the text has to live until
    // ShellExecuteExW returns.
    const std::wstring file = win32::wide(target);
    SHELLEXECUTEINFOW execute {};
    execute.cbSize = sizeof execute;
    // NOASYNC: the calling thread may end right after the call.
    execute.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
    execute.lpVerb = L"open";
    execute.lpFile = file.c_str();
    execute.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&execute))
        return fail(win32::last_os_error("ShellExecuteExW").with_context("shell open: "));
    return Json(nullptr);
}

} // namespace

// The table is built on the first call and lives until the program ends, so the returned reference
// stays valid.
const BuiltinTable& win32_builtin_commands()
{
    static const BuiltinTable table = {
        // window queries
        { "plugin:window|scale_factor",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return scale_of(w.frame()->dpi()); });
            } },
        { "plugin:window|inner_position",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    // The client area's own origin (0, 0) mapped to the screen. On a framed window
                    // this lies inside the outer position by the border and title bar.
                    POINT origin {};
                    ClientToScreen(h, &origin);
                    return position_json(origin.x, origin.y);
                });
            } },
        { "plugin:window|outer_position",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    const RECT rect = window_rect(h);
                    return position_json(rect.left, rect.top);
                });
            } },
        { "plugin:window|inner_size",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> {
                    const RECT rect = w.frame()->client_rect();
                    return size_json(rect.right - rect.left, rect.bottom - rect.top);
                });
            } },
        { "plugin:window|outer_size",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    const RECT rect = window_rect(h);
                    return size_json(rect.right - rect.left, rect.bottom - rect.top);
                });
            } },
        { "plugin:window|is_fullscreen",
            [](BuiltinContext& c, const Json& a) {
                // The shell never makes a window fullscreen.
                return query(c, a, [](Webview2Window&, HWND) -> Result<Json> { return false; });
            } },
        { "plugin:window|is_maximized",
            [](BuiltinContext& c, const Json& a) {
                // IsZoomed returns a BOOL, which is an int; the comparison makes the answer a JSON
                // true or false instead of a number.
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> { return IsZoomed(h) != FALSE; });
            } },
        { "plugin:window|is_focused",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> { return GetForegroundWindow() == h; });
            } },
        { "plugin:window|is_decorated",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.frame()->is_decorated(); });
            } },
        { "plugin:window|is_resizable",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.frame()->is_resizable(); });
            } },
        { "plugin:window|is_maximizable",
            [](BuiltinContext& c, const Json& a) {
                // Maximizable, minimizable and closable are read from the window's spec, not from
                // the live style bits.
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.spec().maximizable; });
            } },
        { "plugin:window|is_minimizable",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.spec().minimizable; });
            } },
        { "plugin:window|is_closable",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.spec().closable; });
            } },
        { "plugin:window|is_enabled",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> { return IsWindowEnabled(h) != FALSE; });
            } },
        { "plugin:window|title",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    // One extra character for the terminating null, which the resize then cuts
                    // off. For "abc" the buffer has 4 characters, GetWindowTextW returns 3 and the
                    // string ends with 3; an empty title goes from 1 to 0.
                    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(h)) + 1, L'\0');
                    title.resize(
                        static_cast<std::size_t>(GetWindowTextW(h, title.data(), static_cast<int>(title.size()))));
                    return win32::narrow(title);
                });
            } },
        { "plugin:window|current_monitor",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window&, HWND h) -> Result<Json> {
                    // NEAREST gives a monitor even when the window lies wholly off screen.
                    return monitor_json(MonitorFromWindow(h, MONITOR_DEFAULTTONEAREST));
                });
            } },
        { "plugin:window|primary_monitor",
            [](BuiltinContext&, const Json&) -> Result<Json> {
                // The primary monitor's top left corner is the origin of the virtual screen, so
                // this point finds it.
                return monitor_json(MonitorFromPoint(POINT { 0, 0 }, MONITOR_DEFAULTTOPRIMARY));
            } },
        { "plugin:window|monitor_from_point",
            [](BuiltinContext&, const Json& args) -> Result<Json> {
                auto point = TRY(position_arg(args));
                // With DEFAULTTONULL a point outside every monitor gives no handle, and the page
                // gets null instead of the nearest monitor.
                return monitor_json(MonitorFromPoint(
                    POINT { static_cast<LONG>(point.x), static_cast<LONG>(point.y) }, MONITOR_DEFAULTTONULL));
            } },
        { "plugin:window|available_monitors",
            [](BuiltinContext&, const Json&) -> Result<Json> {
                Json monitors = Json::array();
                // The enumeration finishes before the call returns, so handing it the address of a
                // local is enough.
                EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&monitors));
                return monitors;
            } },
        { "plugin:window|cursor_position",
            [](BuiltinContext&, const Json&) -> Result<Json> {
                POINT point {};
                if (!GetCursorPos(&point))
                    return fail(win32::last_os_error("GetCursorPos"));
                return position_json(point.x, point.y);
            } },
        { "plugin:window|theme",
            [](BuiltinContext&, const Json&) -> Result<Json> { return Json(light_theme() ? "light" : "dark"); } },
        { "plugin:window|is_always_on_top",
            [](BuiltinContext& c, const Json& a) {
                return query(
                    c, a, [](Webview2Window& w, HWND) -> Result<Json> { return w.frame()->is_always_on_top(); });
            } },
        { "plugin:window|internal_toggle_maximize",
            [](BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) -> Result<void> {
                    const HWND h = w.frame()->handle();
                    // Reads the live state, so a window the user maximized by hand is restored
                    // here too.
                    ShowWindow(h, IsZoomed(h) ? SW_RESTORE : SW_MAXIMIZE);
                    return {};
                });
            } },
        { "plugin:window|start_dragging",
            [](BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) -> Result<void> {
                    // The system's own move loop, as a press on the title bar
                    // starts it; it runs until the button is released.
                    ReleaseCapture();
                    // Sent, not posted, so the command is answered only after the move has ended.
                    // The frame's procedure leaves this message to DefWindowProcW, which runs the
                    // loop.
                    SendMessageW(w.frame()->handle(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
                    return {};
                });
            } },
        // webview
        { "plugin:webview|webview_size",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](Webview2Window& w, HWND) -> Result<Json> {
                    // The webview's size is answered as the frame's whole client area, the same
                    // figures as inner_size.
                    const RECT rect = w.frame()->client_rect();
                    return size_json(rect.right - rect.left, rect.bottom - rect.top);
                });
            } },
        { "plugin:webview|internal_toggle_devtools",
            [](BuiltinContext& c, const Json& a) {
                return action(c, a, [](Webview2Window& w) { return w.open_developer_tools(); });
            } },
    };
    return table;
}

// Checks the target on the calling thread, then moves it into the task, which runs after this
// function may have returned. Exactly one path takes done: the refusal calls it inline, before
// this function returns, otherwise the pool gets it.
void open_external_target_in_background(
    TaskPool& tasks, const CommandArguments& arguments, std::function<void(Result<Json>)> done)
{
    auto target = open_target(arguments_object(arguments));
    if (!target)
        return done(fail(target.error())); // a refusal needs no thread
    tasks.spawn_blocking<Json>(
        [target = std::move(*target)]() -> Result<Json> {
            // The shell's handlers expect a single-threaded apartment.
            const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            auto opened = open_external_target(target);
            // Each successful CoInitializeEx, S_FALSE included, needs its own CoUninitialize. A
            // failure, such as a thread already in another apartment model, must not be balanced,
            // or it would undo someone else's initialization.
            if (SUCCEEDED(com))
                CoUninitialize();
            return opened;
        },
        std::move(done));
}

} // namespace tolvane
