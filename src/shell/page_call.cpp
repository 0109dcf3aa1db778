/*
 * Connects a window's callbacks to its owner, adding the window's label to each report.
 */
#include "shell/page_call.hpp"

namespace tolvane {

WebWindowCallbacks window_callbacks(const std::weak_ptr<WebWindowOwner>& owner, const std::string& label)
{
    WebWindowCallbacks callbacks;
    // Captures copies, since the callbacks outlive the reference parameters; lock() keeps the
    // owner alive until the handler returns.
    callbacks.on_call = [owner, label](std::string page_uri, BridgeRequest request, BridgeAnswer answer) {
        if (auto self = owner.lock())
            self->handle_page_call(PageCall { label, std::move(page_uri), std::move(request), std::move(answer) });
    };
    callbacks.on_destroyed = [owner, label] {
        if (auto self = owner.lock())
            self->window_destroyed(label);
    };
    return callbacks;
}

} // namespace tolvane
