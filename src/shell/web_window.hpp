#pragma once

// What the desktop shells' windows have in common beyond Window: one webview
// each, with the page bridge of its current document. The built-in commands
// and the page-call routing work on this; each shell's window type adds what
// only its toolkit can answer.

#include "shell/bridge.hpp"
#include "shell/shell.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct WebWindowCallbacks {
    // A call that carries the token of the window's page, with the address of
    // the page that sent it, as it was when the call arrived.
    std::function<void(std::string page_uri, BridgeRequest request, BridgeAnswer answer)> on_call;
    std::function<void()> on_destroyed;
};

// A size a page asks for, limited to what the desktop can show (its
// monitors' bounding box, same units): a window far larger than any screen
// only costs the display server memory and time. At least one unit a side.
LogicalSize limit_to_desktop(LogicalSize requested, LogicalSize desktop);

struct WebWindowSetup {
    std::string link_click_script;
    bool developer_tools = false;
};

// Screen coordinates and sizes in the display's own pixels.
struct ScreenPoint {
    long x = 0;
    long y = 0;
};

struct ScreenSize {
    long width = 0;
    long height = 0;
};

struct MonitorInfo {
    std::optional<std::string> name;
    ScreenPoint position;
    ScreenSize size;
    double scale_factor = 1;
};

// Everything the built-in commands ask of one window. Each toolkit's window
// answers every query itself, so a query one toolkit lacks fails to compile
// instead of answering "not supported" at run time. The queries and the
// actions below Window's run on the event-loop thread, on an open window.
class WebWindow : public Window {
public:
    // Event-loop thread: loads the first page and shows the window if asked.
    virtual void start(const std::string& url, bool visible) = 0;
    // Event-loop thread: destroys the window without a close request.
    virtual void destroy() = 0;
    // Event-loop thread: false once the native window is gone.
    [[nodiscard]] virtual bool is_open() const = 0;
    // Event-loop thread: hands an event to the current document's hook when
    // that document may listen; otherwise it is dropped.
    virtual void deliver_event(const std::string& event, const std::string& payload_json) = 0;
    // Moves the window where a page asks for it.
    virtual Result<void> set_position(LogicalPosition position) = 0;

    virtual double scale_factor() = 0;
    virtual ScreenPoint inner_position() = 0;
    virtual ScreenPoint outer_position() = 0;
    virtual ScreenSize inner_size() = 0;
    virtual ScreenSize outer_size() = 0;
    virtual ScreenSize webview_size() = 0;
    virtual bool is_fullscreen() = 0;
    virtual bool is_maximized() = 0;
    virtual bool is_focused() = 0;
    virtual bool is_decorated() = 0;
    virtual bool is_resizable() = 0;
    virtual bool is_maximizable() = 0;
    virtual bool is_minimizable() = 0;
    virtual bool is_closable() = 0;
    virtual bool is_enabled() = 0;
    virtual bool is_always_on_top() = 0;
    virtual std::string title() = 0;
    // None when the window is on no monitor the system reports.
    virtual std::optional<MonitorInfo> current_monitor() = 0;
    virtual Result<void> toggle_maximize() = 0;
    // Moves the window with the pointer while its button is held.
    virtual Result<void> start_dragging() = 0;
    virtual Result<void> toggle_developer_tools() = 0;
};

// What the built-in commands ask of the desktop beyond one window; event-loop
// thread.
class Desktop {
public:
    virtual ~Desktop() = default;
    [[nodiscard]] virtual std::optional<MonitorInfo> primary_monitor() = 0;
    [[nodiscard]] virtual std::optional<MonitorInfo> monitor_at(ScreenPoint point) = 0;
    [[nodiscard]] virtual std::vector<MonitorInfo> monitors() = 0;
    [[nodiscard]] virtual Result<ScreenPoint> cursor_position() = 0;
    [[nodiscard]] virtual bool prefers_dark_theme() = 0;
    // The webview engine and its version, as "plugin:app|shell_version" tells it.
    [[nodiscard]] virtual std::string engine_version() = 0;
    // Hands a checked address to the desktop's default handler for it; done
    // gets the outcome, at once or later from another thread.
    virtual void open_external(std::string target, std::function<void(Result<void>)> done) = 0;
};

// The windows of one shell, as the built-in commands look them up; any thread.
class WebWindows {
public:
    virtual ~WebWindows() = default;
    // Null once the window was closed (or never existed).
    [[nodiscard]] virtual std::shared_ptr<WebWindow> find_web_window(std::string_view label) const = 0;
    // In label order.
    [[nodiscard]] virtual std::vector<std::shared_ptr<WebWindow>> all_web_windows() const = 0;
};

// What a second launch does to the main window: restored, shown and focused.
// Failures are the window's own business: the launch has handed over.
inline void bring_forward(Window& window)
{
    (void)window.show();
    (void)window.unminimize();
    (void)window.set_focus();
}

} // namespace tolvane
