#pragma once

// What the desktop shells' windows have in common beyond Window: one webview
// each, with the page bridge of its current document. The built-in commands
// and the page-call routing work on this; each shell's window type adds what
// only its toolkit can answer.

#include "shell/bridge.hpp"
#include "shell/shell.hpp"

#include <functional>
#include <memory>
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

class WebWindow : public Window {
public:
    // Event-loop thread: false once the native window is gone.
    [[nodiscard]] virtual bool is_open() const = 0;
    // Event-loop thread: hands an event to the current page's hook.
    virtual void deliver_event(const std::string& event, const std::string& payload_json) = 0;
    // Moves the window where a page asks for it.
    virtual Result<void> set_position(LogicalPosition position) = 0;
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
