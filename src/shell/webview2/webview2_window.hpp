#pragma once

// One window of the Windows shell: a native frame holding one WebView2
// controller, and the page bridge of its current document.

#include "platform/win32/webview2_abi.hpp"
#include "shell/page_identity.hpp"
#include "shell/webview2/frame_window_win32.hpp"
#include "shell/web_window.hpp"

#include <wrl/client.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tolvane {

// WebView2 posts answers and events to whichever document is current, and
// tells when a navigation starts but (in what we use of it) not when the next
// document commits: each document's hook announces itself with its own key
// as it starts, so answers and events reach only the document they are for.
class Webview2Window final : public WebWindow, public std::enable_shared_from_this<Webview2Window> {
public:
    // Event-loop thread: the native frame, hidden, without a webview yet.
    static Result<std::shared_ptr<Webview2Window>> create(
        Shell& shell, const WindowSpec& spec, WebWindowCallbacks callbacks, WebWindowSetup setup);
    ~Webview2Window() override;

    // Event-loop thread: creates the webview in the frame; done runs once the
    // webview is ready for its first page (document script in place) or
    // with the error that stopped it.
    void attach_webview(ICoreWebView2Environment* environment, std::function<void(Result<void>)> done);
    void start(const std::string& url, bool visible) override;
    void deliver_event(const std::string& event, const std::string& payload_json) override;
    void destroy() override;

    // Event-loop thread only; null once the window is gone.
    [[nodiscard]] FrameWindow* frame() const { return m_frame && m_frame->handle() ? m_frame.get() : nullptr; }
    [[nodiscard]] const WindowSpec& spec() const { return m_spec; }
    [[nodiscard]] bool is_open() const override { return frame() != nullptr; }

    [[nodiscard]] std::string label() const override { return m_spec.label; }
    Result<void> show() override;
    Result<void> hide() override;
    Result<void> minimize() override;
    Result<void> unminimize() override;
    Result<void> set_focus() override;
    Result<bool> is_visible() override;
    Result<bool> is_minimized() override;
    Result<void> set_size(LogicalSize size) override;
    Result<void> set_decorations(bool on) override;
    Result<void> set_resizable(bool on) override;
    Result<void> set_skip_taskbar(bool skip) override;
    Result<void> set_always_on_top(bool on) override;
    Result<void> navigate(const Url& url) override;
    Result<void> close() override;
    void set_event_hook(std::function<void(WindowEvent)> hook) override;
    Result<void> set_position(LogicalPosition position) override;

    double scale_factor() override;
    ScreenPoint inner_position() override;
    ScreenPoint outer_position() override;
    ScreenSize inner_size() override;
    ScreenSize outer_size() override;
    ScreenSize webview_size() override { return inner_size(); }
    bool is_fullscreen() override { return false; } // the shell never makes a window fullscreen
    bool is_maximized() override;
    bool is_focused() override;
    bool is_decorated() override { return m_frame->is_decorated(); }
    bool is_resizable() override { return m_frame->is_resizable(); }
    bool is_maximizable() override { return m_spec.maximizable; }
    bool is_minimizable() override { return m_spec.minimizable; }
    bool is_closable() override { return m_spec.closable; }
    bool is_enabled() override;
    bool is_always_on_top() override { return m_frame->is_always_on_top(); }
    std::string title() override;
    std::optional<MonitorInfo> current_monitor() override;
    Result<void> toggle_maximize() override;
    Result<void> start_dragging() override;
    // Opens the developer tools when the build has them.
    Result<void> toggle_developer_tools() override;

    // Runs op on the event loop with the live frame, or fails when it is gone.
    template <typename T, typename Op> Result<T> on_loop(Op op);

private:
    Webview2Window(Shell& shell, const WindowSpec& spec, WebWindowCallbacks callbacks, WebWindowSetup setup);

    FrameCallbacks frame_callbacks();
    Result<void> configure_webview(std::function<void(Result<void>)> done);
    void handle_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    // A message for the document with this key: posted, held while a
    // navigation may replace it, or dropped.
    void send_to_document(const std::string& key, std::string message);
    void post_message(const std::string& json);
    void release_webview();

    Shell& m_shell;
    WindowSpec m_spec;
    WebWindowCallbacks m_callbacks;
    WebWindowSetup m_setup;
    std::unique_ptr<FrameWindow> m_frame;
    Microsoft::WRL::ComPtr<ICoreWebView2Controller> m_controller;
    Microsoft::WRL::ComPtr<ICoreWebView2> m_webview;
    std::function<void(WindowEvent)> m_hook;
    // Known only to this window and the hook in its documents.
    std::string m_token;
    PageIdentity m_identity { PageIdentity::Answers::ToCurrentDocument };
    // Answers for the current document that came while a navigation was
    // starting, with its key.
    std::vector<std::pair<std::string, std::string>> m_held;
};

template <typename T, typename Op> Result<T> Webview2Window::on_loop(Op op)
{
    auto self = shared_from_this();
    return call_on_event_loop(m_shell, [self, op]() -> Result<T> {
        if (!self->frame())
            return fail("the window has been closed");
        return op(*self->m_frame);
    });
}

} // namespace tolvane
