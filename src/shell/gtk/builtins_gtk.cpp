/*
 * Answers page commands about windows, monitors, the pointer, the theme and the webview by asking
 * GTK, GDK and WebKitGTK directly. The command table maps a name to a handler that takes the
 * call's context and JSON arguments and returns JSON or an error. Handlers that concern one window
 * go through query or action, which pass the target GtkWebWindow to an inner lambda; those about
 * the display, the theme or an external address use neither. The handlers keep no state between
 * calls: each answer is read from the toolkit at that moment. They call GTK without locking, so
 * they must run on the event-loop thread.
 */
#include "shell/gtk/builtins_gtk.hpp"

#include "shell/gtk/gtk_window.hpp"

#include <gdk/gdkx.h>

namespace tolvane {

namespace {

// Describes a monitor in device pixels, while GDK reports geometry in application pixels. Position
// and size are therefore both multiplied by the scale: a 1920x1080 area at x 1920 with scale 2
// becomes 3840x2160 at x 3840. gtk_monitor_info does the same sum for MonitorInfo, so the two must
// change together.
Json monitor_json(GdkMonitor* monitor)
{
    // Callers hand over GDK's answer unchecked, so having no monitor becomes JSON null here
    // instead of an error.
    if (!monitor)
        return nullptr;
    GdkRectangle geometry {};
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = gdk_monitor_get_scale_factor(monitor);
    const char* model = gdk_monitor_get_model(monitor);
    Json out = Json::object();
    // GDK may know no model name. Both arms are made Json explicitly, so a null pointer is never
    // read as a string.
    out["name"] = model ? Json(model) : Json(nullptr);
    out["position"] = position_json(geometry.x * scale, geometry.y * scale);
    out["size"] = size_json(geometry.width * scale, geometry.height * scale);
    out["scaleFactor"] = scale;
    return out;
}

// A window query: the live GtkWindow of the target, or its error.
template <typename Fn> Result<Json> query(BuiltinContext& context, const Json& args, Fn fn)
{
    return query_window<GtkWebWindow>(context, args, fn);
}

// The counterpart of query for commands that change something: fn returns Result<void>, and
// act_on_window supplies the JSON of the answer.
template <typename Fn> Result<Json> action(BuiltinContext& context, const Json& args, Fn fn)
{
    return act_on_window<GtkWebWindow>(context, args, fn);
}

// The window with its frame, in root-window coordinates; empty before the
// window is realised.
GdkRectangle frame_extents(GtkWebWindow& window)
{
    GdkRectangle frame {};
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk())))
        gdk_window_get_frame_extents(gdk_window, &frame);
    return frame;
}

// Before the window is realised there is no GdkWindow and the state is zero, so flag tests such as
// fullscreen and always-on-top answer false rather than fail.
GdkWindowState window_state(GtkWebWindow& window)
{
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk()));
    return gdk_window ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
}

} // namespace

std::string webkit_version_text()
{
    // The version functions ask the library loaded at run time; the header macros would give the
    // version compiled against.
    return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version())
        + "." + std::to_string(webkit_get_micro_version());
}

const BuiltinTable& gtk_builtin_commands()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The handlers capture nothing; what they need comes in through the context and the
    // arguments.
    static const BuiltinTable table = {
        // window queries
        { "plugin:window|scale_factor",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk())));
                });
            } },
        { "plugin:window|inner_position",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    // The zeros are the answer for a window not yet realised. Otherwise this is
                    // the origin of the window's own area in root coordinates, without a frame the
                    // window manager adds: under a 30-pixel title bar, an outer y of 100 gives an
                    // inner y of 130.
                    int x = 0, y = 0;
                    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk())))
                        gdk_window_get_origin(g, &x, &y);
                    return position_json(x, y);
                });
            } },
        { "plugin:window|outer_position",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    const GdkRectangle frame = frame_extents(w);
                    return position_json(frame.x, frame.y);
                });
            } },
        { "plugin:window|inner_size",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    int width = 0, height = 0;
                    // Unlike the outer size this needs no GdkWindow, so a window not yet shown
                    // still answers with a usable size. Window manager decorations are not
                    // counted.
                    gtk_window_get_size(w.gtk(), &width, &height);
                    return size_json(width, height);
                });
            } },
        { "plugin:window|outer_size",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    const GdkRectangle frame = frame_extents(w);
                    return size_json(frame.width, frame.height);
                });
            } },
        { "plugin:window|is_fullscreen",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    return Json((window_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
                });
            } },
        { "plugin:window|is_maximized",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    // GTK's gboolean is an int; the cast makes the answer a JSON boolean instead
                    // of a number. The handlers below cast for the same reason.
                    return Json(static_cast<bool>(gtk_window_is_maximized(w.gtk())));
                });
            } },
        { "plugin:window|is_focused",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    return Json(static_cast<bool>(gtk_window_is_active(w.gtk())));
                });
            } },
        { "plugin:window|is_decorated",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    return Json(static_cast<bool>(gtk_window_get_decorated(w.gtk())));
                });
            } },
        { "plugin:window|is_resizable",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    return Json(static_cast<bool>(gtk_window_get_resizable(w.gtk())));
                });
            } },
        { "plugin:window|is_maximizable",
            [](BuiltinContext& c, const Json& a) {
                // The answer is constant, but going through query still gives an error when the
                // target window does not exist.
                return query(c, a, [](GtkWebWindow&) -> Result<Json> { return Json(true); });
            } },
        { "plugin:window|is_minimizable",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow&) -> Result<Json> { return Json(true); });
            } },
        { "plugin:window|is_closable",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    // The same flag GtkWebWindow::create sets from the description's closable.
                    return Json(static_cast<bool>(gtk_window_get_deletable(w.gtk())));
                });
            } },
        { "plugin:window|is_enabled",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    return Json(static_cast<bool>(gtk_widget_is_sensitive(GTK_WIDGET(w.gtk()))));
                });
            } },
        { "plugin:window|title",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    const char* title = gtk_window_get_title(w.gtk());
                    // GTK returns null when no title was set; the page then gets an empty string.
                    return Json(title ? title : "");
                });
            } },
        { "plugin:window|current_monitor",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk()));
                    // An unrealised window is on no monitor yet: the answer is null, not an error.
                    if (!g)
                        return Json(nullptr);
                    return monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), g));
                });
            } },
        { "plugin:window|primary_monitor",
            [](BuiltinContext&, const Json&) -> Result<Json> {
                // GDK returns null when no primary monitor is configured, which monitor_json
                // passes on as JSON null.
                return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
            } },
        { "plugin:window|monitor_from_point",
            [](BuiltinContext&, const Json& args) -> Result<Json> {
                // A missing or malformed position ends the call here with its error. The casts
                // below drop fractions, so 1919.9 is looked up as 1919.
                auto point = TRY(position_arg(args));
                return monitor_json(gdk_display_get_monitor_at_point(
                    gdk_display_get_default(), static_cast<int>(point.x), static_cast<int>(point.y)));
            } },
        { "plugin:window|available_monitors",
            [](BuiltinContext&, const Json&) -> Result<Json> {
                // Starts as an array, so a display without monitors answers with an empty list and
                // not null.
                Json monitors = Json::array();
                GdkDisplay* display = gdk_display_get_default();
                for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                    monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
                return monitors;
            } },
        { "plugin:window|cursor_position",
            [](BuiltinContext&, const Json&) -> Result<Json> {
                int x = 0, y = 0;
                GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                // Without a seat or a pointer the position stays 0, 0; start_dragging treats the
                // same case as an error.
                if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
                    gdk_device_get_position(pointer, nullptr, &x, &y);
                return position_json(x, y);
            } },
        { "plugin:window|theme",
            [](BuiltinContext&, const Json&) -> Result<Json> {
                gboolean dark = FALSE;
                // Reads the application-wide dark preference, so no window is looked up. The
                // variable must be a gboolean, because g_object_get writes through an untyped
                // pointer, and the null ends its argument list.
                g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
                return Json(dark ? "dark" : "light");
            } },
        { "plugin:window|is_always_on_top",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    // This is the state the window system reports, not the hint last asked for, so
                    // a keep-above request shows only once it is honoured.
                    return Json((window_state(w) & GDK_WINDOW_STATE_ABOVE) != 0);
                });
            } },
        { "plugin:window|internal_toggle_maximize",
            [](BuiltinContext& c, const Json& a) {
                return action(c, a, [](GtkWebWindow& w) -> Result<void> {
                    // Both calls are requests to the window manager, so is_maximized may still
                    // give the old state right after.
                    if (gtk_window_is_maximized(w.gtk()))
                        gtk_window_unmaximize(w.gtk());
                    else
                        gtk_window_maximize(w.gtk());
                    return {};
                });
            } },
        { "plugin:window|start_dragging",
            [](BuiltinContext& c, const Json& a) {
                return action(c, a, [](GtkWebWindow& w) -> Result<void> {
                    int x = 0, y = 0;
                    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
                    if (!pointer)
                        return fail("no pointer to drag with");
                    gdk_device_get_position(pointer, nullptr, &x, &y);
                    // Button 1 is the primary mouse button, the one taken to be held during the
                    // drag. The start point must be in root coordinates, which is what
                    // gdk_device_get_position gives.
                    gtk_window_begin_move_drag(w.gtk(), 1, x, y, GDK_CURRENT_TIME);
                    return {};
                });
            } },
        // webview
        { "plugin:webview|webview_size",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    // on_destroy clears the view together with the window; the check keeps a null
                    // widget from reaching GTK.
                    if (!w.view())
                        return fail("the window has been closed");
                    return size_json(gtk_widget_get_allocated_width(GTK_WIDGET(w.view())),
                        gtk_widget_get_allocated_height(GTK_WIDGET(w.view())));
                });
            } },
        { "plugin:webview|internal_toggle_devtools",
            [](BuiltinContext& c, const Json& a) {
                return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                    WebKitSettings* settings = webkit_web_view_get_settings(w.view());
                    // GtkWebWindow::create sets this from the developer_tools flag, so the setting
                    // also tells whether the tools may be opened.
                    if (!webkit_settings_get_enable_developer_extras(settings))
                        return fail("developer tools are not part of this build");
                    WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view());
                    // An inspector in a window of its own is not attached but has a web view;
                    // testing both finds it open either way.
                    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
                        webkit_web_inspector_close(inspector);
                    else
                        webkit_web_inspector_show(inspector);
                    return Json(nullptr);
                });
            } },
        // external addresses: the target check, then the desktop's default
        // handler through GIO; never a command line.
        { "plugin:shell|open",
            [](BuiltinContext&, const Json& args) -> Result<Json> {
                auto target = TRY(open_target(args));
                g_autoptr(GError) error = nullptr;
                // GIO fills the error only on failure. Its message is copied into the result
                // before g_autoptr frees it on return.
                if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error))
                    return fail(std::string("shell open: ") + (error ? error->message : "no handler"));
                return Json(nullptr);
            } },
    };
    return table;
}

} // namespace tolvane
