/*
 * Answers built-in commands by calling GTK, GDK, WebKitGTK and GIO directly. run_builtin_command
 * looks the name up in one static table and passes the arguments on as a JSON object. Handlers for
 * one window go through query or action, which find the window, stop with an error if it is gone,
 * and otherwise run a small lambda on it. Here plugin:shell|open is a table entry too and is
 * answered before the call returns. GTK is not thread-safe, so calls have to come from the thread
 * that runs its main loop.
 */
#include "shell/builtins_gtk.hpp"

#include "config/permissions.hpp"

#include <gdk/gdkx.h>

#include <map>

namespace tolvane {

namespace {

using Handler = Result<Json> (*)(BuiltinContext&, const Json& args);

// The reference points into arguments or at EMPTY, so arguments must outlive its use. Raw bytes,
// arrays and null all read as an object with no keys.
const Json& object_or_empty(const CommandArguments& arguments)
{
    // Static, since callers go on using the reference after the return.
    static const Json EMPTY = Json::object();
    if (auto* json = std::get_if<Json>(&arguments); json && json->is_object())
        return *json;
    return EMPTY;
}

// The string is copied out, so the result does not depend on args staying alive. {"path": 7} and
// {} get the same message.
Result<std::string> string_arg(const Json& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_string())
        return fail(std::string("missing string argument `") + key + "`");
    return it->get<std::string>();
}

// Integers and fractions are both accepted. Handlers that need whole pixels cast afterwards, as
// monitor_from_point and set_position do.
Result<double> number_arg(const Json& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_number())
        return fail(std::string("missing number argument `") + key + "`");
    return it->get<double>();
}

// query and action both start here, so the rule for choosing a window is the same for both.
Result<std::shared_ptr<GtkWebWindow>> target_window(BuiltinContext& context, const Json& args)
{
    // Starts from the calling window and is replaced only by a string: {"label": null} still means
    // the caller.
    std::string label = context.caller_label;
    if (auto it = args.find("label"); it != args.end() && it->is_string())
        label = it->get<std::string>();
    auto window = context.find_window(label);
    // An object without its GtkWindow is treated like an unknown label. Past this test the
    // handlers use w.gtk() without testing it again.
    if (!window || !window->gtk())
        return fail("window not found: " + label);
    return window;
}

// Accepts null, so the results of GDK lookups can be passed straight in and "no monitor" becomes
// JSON null. The monitor stays GDK's property; nothing is released here.
Json monitor_json(GdkMonitor* monitor)
{
    if (!monitor)
        return nullptr;
    GdkRectangle geometry {};
    gdk_monitor_get_geometry(monitor, &geometry);
    int scale = gdk_monitor_get_scale_factor(monitor);
    // GDK may know no model name and then gives null. The string belongs to the monitor, and Json
    // takes a copy.
    const char* model = gdk_monitor_get_model(monitor);
    Json out = Json::object();
    out["name"] = model ? Json(model) : Json(nullptr);
    // GDK reports geometry in units already divided by the scale, so multiplying gives device
    // pixels. At scale 2 a monitor at x 1920 that is 1280 wide is answered as x 3840 and width
    // 2560.
    out["position"] = Json { { "x", geometry.x * scale }, { "y", geometry.y * scale } };
    out["size"] = Json { { "width", geometry.width * scale }, { "height", geometry.height * scale } };
    out["scaleFactor"] = scale;
    return out;
}

// A window query: the live GtkWindow of the target, or its error.
template <typename Fn>
Result<Json> query(BuiltinContext& context, const Json& args, Fn fn)
{
    // fn returns a Result<Json>, so a query can also fail by itself after the window was found, as
    // webview_size does.
    auto window = target_window(context, args);
    if (!window)
        return fail(window.error());
    // The first star opens the Result, the second the shared pointer. window stays in scope until
    // fn is done, which keeps the object alive that long.
    return fn(**window);
}

// For work that yields only success or failure: fn returns Result<void>, and success is answered
// with null.
template <typename Fn>
Result<Json> action(BuiltinContext& context, const Json& args, Fn fn)
{
    auto window = target_window(context, args);
    if (!window)
        return fail(window.error());
    // The error of fn is passed on in a Result<Json>, the type the table's handlers return.
    if (auto done = fn(**window); !done)
        return fail(done.error());
    return Json(nullptr);
}

// Gives GDK's state bits for the window; callers mask out the one they need.
GdkWindowState window_state(GtkWebWindow& window)
{
    // A widget has no GdkWindow until it is realized, so this can be null for a window that was
    // never shown.
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window.gtk()));
    // Without a GdkWindow no bit is set, so fullscreen and always-on-top read as false. The cast
    // is needed because C++ does not turn an integer into an enum by itself.
    return gdk_window ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
}

// The values are ints, so the page gets whole numbers.
Json xy(int x, int y) { return Json { { "x", x }, { "y", y } }; }
Json wh(int width, int height) { return Json { { "width", width }, { "height", height } }; }

// The map is built on the first call and shared from then on. Handlers are plain function
// pointers, so the lambdas in it capture nothing and work from the context and arguments; the
// inner lambdas given to query and action may capture.
const std::map<std::string, Handler, std::less<>>& handlers()
{
    static const std::map<std::string, Handler, std::less<>> table = {
        // app
        { "plugin:app|version", [](BuiltinContext& c, const Json&) -> Result<Json> { return Json(c.config.version); } },
        { "plugin:app|name", [](BuiltinContext& c, const Json&) -> Result<Json> { return Json(c.config.product_name); } },
        { "plugin:app|identifier",
          [](BuiltinContext& c, const Json&) -> Result<Json> { return Json(c.config.identifier); } },
        { "plugin:app|bundle_type", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:app|register_listener", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:app|remove_listener", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:app|supports_multiple_windows",
          [](BuiltinContext&, const Json&) -> Result<Json> { return Json(true); } },
        { "plugin:app|shell_version",
          [](BuiltinContext&, const Json&) -> Result<Json> {
              // These functions ask the library loaded at run time, so the answer follows the
              // installed WebKitGTK and not the headers used for the build.
              return Json("WebKitGTK " + std::to_string(webkit_get_major_version()) + "."
                          + std::to_string(webkit_get_minor_version()) + "."
                          + std::to_string(webkit_get_micro_version()));
          } },
        // event: listening is local to the page's hook; the shell broadcasts.
        { "plugin:event|listen",
          [](BuiltinContext&, const Json& args) -> Result<Json> {
              // Shared by all windows and counted from 1. There is no lock, so listens must come
              // from one thread.
              static std::uint64_t next_id = 1;
              // The name must be a string but is not kept. Testing it first means a refused
              // request uses up no id.
              if (auto event = string_arg(args, "event"); !event)
                  return fail(event.error());
              return Json(next_id++);
          } },
        { "plugin:event|unlisten", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:event|emit",
          [](BuiltinContext& c, const Json& args) -> Result<Json> {
              auto event = string_arg(args, "event");
              if (!event)
                  return fail(event.error());
              // args is const and cannot gain the key by indexing, so contains guards it. A page
              // that sends no payload causes an event with null.
              c.shell.emit(*event, args.contains("payload") ? args["payload"] : Json(nullptr));
              return Json(nullptr);
          } },
        { "plugin:event|emit_to",
          [](BuiltinContext& c, const Json& args) -> Result<Json> {
              // Both are read first, then tested in order, so {} is answered with the error about
              // event.
              auto event = string_arg(args, "event");
              auto target = string_arg(args, "target");
              if (!event)
                  return fail(event.error());
              if (!target)
                  return fail(target.error());
              // A label that matches no window is not an error; the event goes nowhere and the
              // page gets null as usual.
              if (auto window = c.find_window(*target))
                  window->deliver_event(*event,
                                        to_json_text(args.contains("payload") ? args["payload"] : Json(nullptr)));
              return Json(nullptr);
          } },
        // window queries
        { "plugin:window|get_all_windows",
          [](BuiltinContext& c, const Json&) -> Result<Json> {
              // Starts as an array so that having no windows answers [] and not null.
              Json labels = Json::array();
              for (auto& window : c.all_windows())
                  labels.push_back(window->label());
              return labels;
          } },
        { "plugin:window|scale_factor",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  // GTK gives the scale as an int, so a page sees 1 or 2 here, not a fraction such
                  // as 1.5.
                  return Json(gtk_widget_get_scale_factor(GTK_WIDGET(w.gtk())));
              });
          } },
        { "plugin:window|inner_position",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  // These zeros are the answer when the window has no GdkWindow yet.
                  int x = 0, y = 0;
                  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk())))
                      gdk_window_get_origin(g, &x, &y);
                  return xy(x, y);
              });
          } },
        { "plugin:window|outer_position",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  // Zeroed first, so an unrealized window answers 0, 0 and not leftover memory.
                  GdkRectangle frame {};
                  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk())))
                      gdk_window_get_frame_extents(g, &frame);
                  return xy(frame.x, frame.y);
              });
          } },
        { "plugin:window|inner_size",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  int width = 0, height = 0;
                  // Works without a GdkWindow, so no guard is needed. The window manager's frame
                  // is not part of this size.
                  gtk_window_get_size(w.gtk(), &width, &height);
                  return wh(width, height);
              });
          } },
        { "plugin:window|outer_size",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  GdkRectangle frame {};
                  // The same extents as outer_position, this time for their width and height; an
                  // unrealized window answers 0 by 0.
                  if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk())))
                      gdk_window_get_frame_extents(g, &frame);
                  return wh(frame.width, frame.height);
              });
          } },
        { "plugin:window|is_fullscreen",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  // Comparing with 0 makes the answer a JSON true or false. A window both
                  // maximized (4) and fullscreen (16) has state 20, and 20 & 16 is 16, which would
                  // otherwise go out as a number.
                  return Json((window_state(w) & GDK_WINDOW_STATE_FULLSCREEN) != 0);
              });
          } },
        { "plugin:window|is_minimized",
          [](BuiltinContext& c, const Json& a) {
              // Asks the window object itself, not the state bits that is_fullscreen reads.
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> { return Json(w.iconified()); });
          } },
        { "plugin:window|is_maximized",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  // GTK's gboolean is an int, so without the cast the page would get 1 or 0
                  // instead of true or false. The other yes-or-no queries cast for the same
                  // reason.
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
              // The answer is fixed, yet it still goes through query so that an unknown label is
              // an error here as well.
              return query(c, a, [](GtkWebWindow&) -> Result<Json> { return Json(true); });
          } },
        { "plugin:window|is_minimizable",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow&) -> Result<Json> { return Json(true); });
          } },
        { "plugin:window|is_closable",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  // GTK's word for this is deletable: whether the window asks for a close button.
                  return Json(static_cast<bool>(gtk_window_get_deletable(w.gtk())));
              });
          } },
        { "plugin:window|is_visible",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  // This is the widget's own visible flag. A minimized or covered window still
                  // counts as visible.
                  return Json(static_cast<bool>(gtk_widget_get_visible(GTK_WIDGET(w.gtk()))));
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
                  // Null when no title was ever set; Json must not be built from a null char
                  // pointer, so an empty string stands in.
                  const char* title = gtk_window_get_title(w.gtk());
                  return Json(title ? title : "");
              });
          } },
        { "plugin:window|current_monitor",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(w.gtk()));
                  // An unrealized window is on no monitor yet, and GDK must not be asked about a
                  // null window.
                  if (!g)
                      return Json(nullptr);
                  return monitor_json(gdk_display_get_monitor_at_window(gdk_display_get_default(), g));
              });
          } },
        { "plugin:window|primary_monitor",
          [](BuiltinContext&, const Json&) -> Result<Json> {
              // A display can have no monitor marked as primary; GDK then gives null and so does
              // the answer.
              return monitor_json(gdk_display_get_primary_monitor(gdk_display_get_default()));
          } },
        { "plugin:window|monitor_from_point",
          [](BuiltinContext&, const Json& args) -> Result<Json> {
              auto x = number_arg(args, "x");
              auto y = number_arg(args, "y");
              if (!x)
                  return fail(x.error());
              if (!y)
                  return fail(y.error());
              // The casts cut toward zero, so 99.9 becomes 99. For a point outside all monitors
              // GDK picks a nearby one, so a far-off point can still get a monitor.
              return monitor_json(
                  gdk_display_get_monitor_at_point(gdk_display_get_default(), static_cast<int>(*x), static_cast<int>(*y)));
          } },
        { "plugin:window|available_monitors",
          [](BuiltinContext&, const Json&) -> Result<Json> {
              Json monitors = Json::array();
              GdkDisplay* display = gdk_display_get_default();
              // Valid indexes run from 0 to the count minus one: with two monitors the loop asks
              // for 0 and 1.
              for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
                  monitors.push_back(monitor_json(gdk_display_get_monitor(display, i)));
              return monitors;
          } },
        { "plugin:window|cursor_position",
          [](BuiltinContext&, const Json&) -> Result<Json> {
              int x = 0, y = 0;
              GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
              // The seat or its pointer may be absent; then the position stays 0, 0 and no error
              // is given, unlike in start_dragging.
              if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
                  gdk_device_get_position(pointer, nullptr, &x, &y);
              return xy(x, y);
          } },
        { "plugin:window|theme",
          [](BuiltinContext&, const Json&) -> Result<Json> {
              // Has to be a gboolean and not a bool, since g_object_get writes an int-sized value
              // through the pointer.
              gboolean dark = FALSE;
              // The list of properties must end with a null pointer. What is read is the
              // application's preference for dark, not the name of the theme.
              g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
              return Json(dark ? "dark" : "light");
          } },
        { "plugin:window|is_always_on_top",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  // Reads the bit the window manager has set, so right after set_always_on_top it
                  // can still show the earlier state.
                  return Json((window_state(w) & GDK_WINDOW_STATE_ABOVE) != 0);
              });
          } },
        { "plugin:window|activity_name", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:window|scene_identifier", [](BuiltinContext&, const Json&) -> Result<Json> { return Json(nullptr); } },
        { "plugin:window|internal_toggle_maximize",
          [](BuiltinContext& c, const Json& a) {
              return action(c, a, [](GtkWebWindow& w) -> Result<void> {
                  // Both branches only send a request; the state changes once the window manager
                  // has acted. is_maximized asked straight afterwards can still give the old
                  // value.
                  if (gtk_window_is_maximized(w.gtk()))
                      gtk_window_unmaximize(w.gtk());
                  else
                      gtk_window_maximize(w.gtk());
                  return {};
              });
          } },
        // window actions
        { "plugin:window|show",
          [](BuiltinContext& c, const Json& a) { return action(c, a, [](GtkWebWindow& w) { return w.show(); }); } },
        { "plugin:window|hide",
          [](BuiltinContext& c, const Json& a) { return action(c, a, [](GtkWebWindow& w) { return w.hide(); }); } },
        { "plugin:window|set_focus",
          [](BuiltinContext& c, const Json& a) { return action(c, a, [](GtkWebWindow& w) { return w.set_focus(); }); } },
        { "plugin:window|unminimize",
          [](BuiltinContext& c, const Json& a) {
              return action(c, a, [](GtkWebWindow& w) { return w.unminimize(); });
          } },
        { "plugin:window|set_size",
          [](BuiltinContext& c, const Json& a) {
              // a is held by reference, which is sound because action calls the lambda before
              // returning. The window is looked up before the numbers, so a bad label is reported
              // first.
              return action(c, a, [&a](GtkWebWindow& w) -> Result<void> {
                  auto width = number_arg(a, "width");
                  auto height = number_arg(a, "height");
                  // Both numbers are read already; this order decides that width is named when
                  // both are missing.
                  if (!width)
                      return fail(width.error());
                  if (!height)
                      return fail(height.error());
                  // The doubles are passed on uncut, while set_position below casts its pair to
                  // int.
                  return w.set_size(LogicalSize { *width, *height });
              });
          } },
        { "plugin:window|set_position",
          [](BuiltinContext& c, const Json& a) {
              return action(c, a, [&a](GtkWebWindow& w) -> Result<void> {
                  auto x = number_arg(a, "x");
                  auto y = number_arg(a, "y");
                  if (!x)
                      return fail(x.error());
                  if (!y)
                      return fail(y.error());
                  // Fractions are dropped toward zero: 10.7 becomes 10 and -10.7 becomes -10.
                  return w.set_position(static_cast<int>(*x), static_cast<int>(*y));
              });
          } },
        { "plugin:window|set_always_on_top",
          [](BuiltinContext& c, const Json& a) {
              return action(c, a, [&a](GtkWebWindow& w) -> Result<void> {
                  auto it = a.find("value");
                  // A number or string is refused and not converted, so the window stays as it is
                  // when the page sends 1 for true.
                  if (it == a.end() || !it->is_boolean())
                      return fail("missing boolean argument `value`");
                  return w.set_always_on_top(it->get<bool>());
              });
          } },
        { "plugin:window|start_dragging",
          [](BuiltinContext& c, const Json& a) {
              return action(c, a, [](GtkWebWindow& w) -> Result<void> {
                  int x = 0, y = 0;
                  GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
                  // Without a pointer there is nothing to drag from, so this is an error and no
                  // drag is started at 0, 0.
                  if (!pointer)
                      return fail("no pointer to drag with");
                  // Read just before the drag because the window manager measures the movement
                  // from this root position.
                  gdk_device_get_position(pointer, nullptr, &x, &y);
                  // Button 1 is the primary mouse button, the one the drag belongs to. No event is
                  // at hand to take a time from, so GDK_CURRENT_TIME stands in for it.
                  gtk_window_begin_move_drag(w.gtk(), 1, x, y, GDK_CURRENT_TIME);
                  return {};
              });
          } },
        // webview
        { "plugin:webview|get_all_webviews",
          [](BuiltinContext& c, const Json&) -> Result<Json> {
              Json views = Json::array();
              // Each window stands for one webview, so its label fills both keys.
              for (auto& window : c.all_windows())
                  views.push_back(Json { { "label", window->label() }, { "windowLabel", window->label() } });
              return views;
          } },
        { "plugin:webview|webview_position",
          [](BuiltinContext& c, const Json& a) {
              // The view starts at the window's own corner, so the answer is constant, but query
              // still refuses a window that is gone.
              return query(c, a, [](GtkWebWindow&) -> Result<Json> { return xy(0, 0); });
          } },
        { "plugin:webview|webview_size",
          [](BuiltinContext& c, const Json& a) {
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  // target_window has tested gtk() but not the view, so the view gets its own test
                  // before GTK is asked for its size.
                  if (!w.view())
                      return fail("the window has been closed");
                  // This is the size given at the last layout, so straight after set_size it can
                  // still be the earlier one.
                  return wh(gtk_widget_get_allocated_width(GTK_WIDGET(w.view())),
                            gtk_widget_get_allocated_height(GTK_WIDGET(w.view())));
              });
          } },
        { "plugin:webview|internal_toggle_devtools",
          [](BuiltinContext& c, const Json& a) {
              // Uses query although it changes something: the lambda builds the null answer
              // itself.
              return query(c, a, [](GtkWebWindow& w) -> Result<Json> {
                  WebKitSettings* settings = webkit_web_view_get_settings(w.view());
                  // WebKit offers its inspector only with this setting on, so the page gets a
                  // clear error and not a toggle with no effect.
                  if (!webkit_settings_get_enable_developer_extras(settings))
                      return fail("developer tools are not part of this build");
                  WebKitWebInspector* inspector = webkit_web_view_get_inspector(w.view());
                  // Two signs of an open inspector are tested because one in its own window is not
                  // attached but does have a web view. Either one means close; otherwise it is
                  // shown.
                  if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
                      webkit_web_inspector_close(inspector);
                  else
                      webkit_web_inspector_show(inspector);
                  return Json(nullptr);
              });
          } },
        // deep links
        { "plugin:deep-link|get_current",
          [](BuiltinContext& c, const Json&) -> Result<Json> { return c.current_deep_links(); } },
        // external addresses: the target check, then the desktop's default
        // handler through GIO; never a command line.
        { "plugin:shell|open",
          [](BuiltinContext&, const Json& args) -> Result<Json> {
              // A missing path is told apart from a refused one: the first gets the message of
              // string_arg, the second the pattern.
              auto target = string_arg(args, "path");
              if (!target)
                  return fail(target.error());
              // This test has to stay ahead of the launch, since the string is handed to GIO
              // unchanged after it.
              if (!is_allowed_open_target(*target))
                  return fail("shell open: the target must match ^((mailto:\\w+)|(tel:\\w+)|(https?://\\w+)).+");
              // GLib expects the error pointer to be null before the call and fills it only on
              // failure.
              GError* error = nullptr;
              if (!g_app_info_launch_default_for_uri(target->c_str(), nullptr, &error)) {
                  // The message is copied before g_clear_error frees it; reading it afterwards
                  // would touch freed memory.
                  std::string why = error ? error->message : "no handler";
                  g_clear_error(&error);
                  return fail("shell open: " + why);
              }
              return Json(nullptr);
          } },
    };
    return table;
}

} // namespace

// A name without an entry is answered with an error that carries the name, so the page can tell it
// from a command that ran and failed.
Result<Json> run_builtin_command(BuiltinContext& context, const std::string& name, const CommandArguments& arguments)
{
    const auto& table = handlers();
    // The handler gets a reference that stays valid for the whole call, because arguments belongs
    // to the caller. The handlers keep no reference to it afterwards.
    if (auto it = table.find(name); it != table.end())
        return it->second(context, object_or_empty(arguments));
    // Allowed by the page permissions but not offered by this shell.
    return fail(name + ": not supported by this shell");
}

} // namespace tolvane
