#pragma once

// What the desktop shells' windows have in common beyond Window: one webview
// each, with the page bridge of its current document. The built-in commands
// and the page-call routing work on this; each shell's window type adds what
// only its toolkit can answer.

#include "shell/bridge.hpp"
#include "shell/shell.hpp"

#include <functional>
#include <string>

namespace tolvane {

struct WebWindowCallbacks {
    // A call that carries the token of the window's page, with the address of
    // the page that sent it, as it was when the call arrived.
    std::function<void(std::string page_uri, BridgeRequest request, BridgeAnswer answer)> on_call;
    std::function<void()> on_destroyed;
};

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
    // Also used by the built-in window commands.
    virtual Result<void> set_position(LogicalPosition position) = 0;
};

} // namespace tolvane
