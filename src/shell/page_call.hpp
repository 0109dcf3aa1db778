#pragma once

// A call from one of a desktop shell's pages, once the window has checked the
// page token, and the routes the shell offers for it. The application
// supplies the router (permission check, built-ins, command table).

#include "shell/builtins.hpp"
#include "shell/web_window.hpp"

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tolvane {

struct PageCall {
    std::string window_label;
    // The calling page's address when the call arrived.
    std::string page_uri;
    BridgeRequest request;
    BridgeAnswer answer;
};

struct PageCallRoutes {
    // The shell's built-in commands, answered at once on the event loop.
    std::function<Result<Json>(const std::string& window_label, const BridgeRequest& request)> builtin;
    // A built-in command the shell answers later, from any thread, through
    // done; none when run_later is empty.
    std::string_view later_command;
    std::function<void(const CommandArguments& arguments, std::function<void(Result<Json>)> done)> run_later;
};

// Event-loop thread. Answers from other threads reach the page through the
// shell's event loop, and nowhere once the shell is gone.
using PageCallRouter
    = std::function<void(const std::shared_ptr<Shell>& shell, PageCall call, const PageCallRoutes& routes)>;

// A desktop shell as its windows see it; event-loop thread.
class WebWindowOwner {
public:
    virtual ~WebWindowOwner() = default;
    virtual void handle_page_call(PageCall call) = 0;
    virtual void window_destroyed(const std::string& label) = 0;
};

// The callbacks of the window with this label. A window never keeps its
// shell alive: calls and ends after the shell has gone are dropped.
WebWindowCallbacks window_callbacks(const std::weak_ptr<WebWindowOwner>& owner, const std::string& label);

} // namespace tolvane
