/*
 * Joins a native frame to a WebView2 webview and carries calls, answers and events between page
 * and shell. create makes the frame, attach_webview adds the webview asynchronously, and start
 * loads the first page once the document script is in place. Page messages arrive in
 * handle_message, which ties each to a document through m_identity, so that an answer reaches only
 * the document that asked or waits in m_held. Callbacks hold weak pointers and may outlive the
 * window. The webview is released when the frame is destroyed, or at the latest in the destructor.
 */
#include "shell/webview2/webview2_window.hpp"

#include "platform/win32/win32_support.hpp"
#include "platform/win32/webview2_handler.hpp"
#include "shell/webview2/bridge_webview2.hpp"
#include "shell/webview2/monitors_win32.hpp"

namespace tolvane {

using Microsoft::WRL::ComPtr;
using webview2::make_handler;
using webview2::RuntimeString;

// No native window exists yet; create adds it. The token is made once per window:
// configure_webview puts it in the document script and handle_message compares incoming calls with
// it.
Webview2Window::Webview2Window(Shell& shell, const WindowSpec& spec, WebWindowCallbacks callbacks, WebWindowSetup setup)
    : m_shell(shell)
    , m_spec(spec)
    , m_callbacks(std::move(callbacks))
    , m_setup(std::move(setup))
    , m_token(new_bridge_token())
{
}

Result<std::shared_ptr<Webview2Window>> Webview2Window::create(
    Shell& shell, const WindowSpec& spec, WebWindowCallbacks callbacks, WebWindowSetup setup)
{
    // The shared_ptr has to own the object before frame_callbacks runs: until then weak_from_this
    // yields an empty pointer and the callbacks would do nothing.
    std::shared_ptr<Webview2Window> self(new Webview2Window(shell, spec, std::move(callbacks), std::move(setup)));
    auto frame = FrameWindow::create(spec, self->frame_callbacks());
    if (!frame)
        return fail(frame.error().with_context("create window " + spec.label + ": "));
    self->m_frame = std::move(*frame);
    return self;
}

Webview2Window::~Webview2Window()
{
    // Does nothing more if on_destroyed already released the webview, as both pointers are then
    // null.
    release_webview();
}

FrameCallbacks Webview2Window::frame_callbacks()
{
    // The window owns the frame and the frame owns these callbacks, so a strong pointer here would
    // be a cycle that keeps both alive.
    std::weak_ptr<Webview2Window> weak = weak_from_this();
    FrameCallbacks callbacks;
    callbacks.on_close_requested = [weak] {
        if (auto self = weak.lock(); self && self->m_hook)
            self->m_hook(WindowEvent::CloseRequested);
    };
    callbacks.on_destroyed = [weak] {
        auto self = weak.lock(); // kept alive until the shell has let go
        if (!self)
            return;
        // The webview goes first, so the hook and the shell's callback already see a window that
        // can no longer post to its page.
        self->release_webview();
        if (self->m_hook)
            self->m_hook(WindowEvent::Destroyed);
        if (self->m_callbacks.on_destroyed)
            self->m_callbacks.on_destroyed();
    };
    callbacks.on_resized = [weak](RECT client) {
        auto self = weak.lock();
        if (!self || !self->m_controller)
            return;
        // A minimised window's webview stops rendering until it is back.
        const bool minimized = self->frame() && self->m_frame->is_minimized();
        // Bounds are left alone while minimised, since the client area is then empty. The resize
        // on restoring makes the webview visible again and sets the real bounds.
        self->m_controller->put_IsVisible(minimized ? FALSE : TRUE);
        if (!minimized)
            self->m_controller->put_Bounds(client);
    };
    callbacks.on_moved = [weak] {
        // The webview is not told by Windows when its parent window moves, and some of its dialogs
        // and accessibility support depend on the screen position.
        if (auto self = weak.lock(); self && self->m_controller)
            self->m_controller->NotifyParentWindowPositionChanged();
    };
    callbacks.on_focused = [weak] {
        // Keyboard focus lands on the frame; without handing it on, typing would not reach the
        // page.
        if (auto self = weak.lock(); self && self->m_controller)
            self->m_controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    };
    return callbacks;
}

// Reports through done, either later from the completion handler or, if creation cannot even
// start, before this method returns. A caller that counts pending windows must therefore count
// this one before the call.
void Webview2Window::attach_webview(ICoreWebView2Environment* environment, std::function<void(Result<void>)> done)
{
    std::weak_ptr<Webview2Window> weak = weak_from_this();
    auto handler = make_handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
        [weak, done](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
            auto self = weak.lock();
            if (!self || !self->frame()) {
                // The frame went away while the runtime was working. Nobody will own this
                // controller, so it is closed here. The check comes before the result is looked
                // at, so a closed window is reported as such even if creation failed too.
                if (controller)
                    controller->Close();
                done(fail("the window was closed while its webview was being created"));
                return S_OK;
            }
            if (FAILED(result) || !controller) {
                // A success code with a null controller would make an error that reads as success,
                // so E_POINTER stands in for it.
                done(fail(win32::hresult_error("CreateCoreWebView2Controller", FAILED(result) ? result : E_POINTER)));
                return S_OK;
            }
            self->m_controller = controller;
            // Success is not reported here: configure_webview passes done on to the script
            // handler. Only an error returned directly is reported at this point, which keeps done
            // to one call.
            if (auto configured = self->configure_webview(done); !configured)
                done(fail(configured.error()));
            return S_OK;
        });
    const HRESULT started = environment->CreateCoreWebView2Controller(m_frame->handle(), handler.Get());
    if (FAILED(started))
        done(fail(win32::hresult_error("CreateCoreWebView2Controller", started)));
}

// Sets the webview up in the order it needs: size, settings, event handlers, then the document
// script, whose completion calls done. On a returned error done has not been called; that is left
// to the caller.
Result<void> Webview2Window::configure_webview(std::function<void(Result<void>)> done)
{
    if (m_spec.transparent) {
        // The page's own transparent pixels show what lies under the window.
        ComPtr<ICoreWebView2Controller2> controller2;
        // A runtime without this interface is no error: the webview then keeps its default
        // background.
        if (SUCCEEDED(m_controller.As(&controller2)))
            controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR { 0, 0, 0, 0 });
    }
    // Resizes that came before the controller existed were ignored by on_resized, so the current
    // client area is applied now.
    m_controller->put_Bounds(m_frame->client_rect());
    if (HRESULT got = m_controller->get_CoreWebView2(m_webview.ReleaseAndGetAddressOf()); FAILED(got) || !m_webview)
        return fail(win32::hresult_error("get_CoreWebView2", FAILED(got) ? got : E_POINTER));

    ComPtr<ICoreWebView2Settings> settings;
    if (HRESULT got = m_webview->get_Settings(&settings); FAILED(got) || !settings)
        return fail(win32::hresult_error("get_Settings", FAILED(got) ? got : E_POINTER));
    // The bridge rests on this setting: without it the page's postMessage calls do not arrive.
    settings->put_IsWebMessageEnabled(TRUE);
    settings->put_AreDevToolsEnabled(m_setup.developer_tools ? TRUE : FALSE);
    settings->put_IsZoomControlEnabled(FALSE);

    std::weak_ptr<Webview2Window> weak = weak_from_this();
    // Each registration below overwrites this token. Nothing here removes a handler by it; the
    // handlers stay for the life of the webview.
    EventRegistrationToken registration {};
    auto on_message = make_handler<ICoreWebView2WebMessageReceivedEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            if (auto self = weak.lock(); self && args)
                self->handle_message(args);
            return S_OK;
        });
    if (HRESULT added = m_webview->add_WebMessageReceived(on_message.Get(), &registration); FAILED(added))
        return fail(win32::hresult_error("add_WebMessageReceived", added));
    // Pages never open windows: _blank links go to the system's browser
    // through the link-click script, everything else is dropped.
    auto on_new_window = make_handler<ICoreWebView2NewWindowRequestedEventHandler>(
        [](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) -> HRESULT {
            if (args)
                args->put_Handled(TRUE);
            return S_OK;
        });
    if (HRESULT added = m_webview->add_NewWindowRequested(on_new_window.Get(), &registration); FAILED(added))
        return fail(win32::hresult_error("add_NewWindowRequested", added));
    // From here until the next document announces itself, answers for the
    // current one wait: it may be leaving.
    auto on_navigation = make_handler<ICoreWebView2NavigationStartingEventHandler>(
        [weak](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*) -> HRESULT {
            if (auto self = weak.lock())
                self->m_identity.begin_load();
            return S_OK;
        });
    if (HRESULT added = m_webview->add_NavigationStarting(on_navigation.Get(), &registration); FAILED(added))
        return fail(win32::hresult_error("add_NavigationStarting", added));

    // The first page may load only once the script is in place.
    auto on_script_added = make_handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
        [done](HRESULT result, LPCWSTR) -> HRESULT {
            if (FAILED(result))
                done(fail(win32::hresult_error("AddScriptToExecuteOnDocumentCreated", result)));
            else
                done({});
            return S_OK;
        });
    const std::wstring script = win32::wide(webview2_document_script(m_token, m_setup.link_click_script));
    if (HRESULT added = m_webview->AddScriptToExecuteOnDocumentCreated(script.c_str(), on_script_added.Get());
        FAILED(added))
        return fail(win32::hresult_error("AddScriptToExecuteOnDocumentCreated", added));
    return {};
}

// Sorts a page message in stages: not a call, a document's announcement, a message from an unknown
// document, or a call to be parsed and passed on. The identity steps come before parsing because
// even an error reply needs a document to go to.
void Webview2Window::handle_message(ICoreWebView2WebMessageReceivedEventArgs* args)
{
    // A message that is no string (the page's own postMessage of an object)
    // or carries no call id of ours is not a call: nothing to answer.
    RuntimeString message;
    if (FAILED(args->TryGetWebMessageAsString(message.put())))
        return;
    const std::string text = win32::narrow(message.get());
    const auto id = webview2_call_id(text);
    if (!id)
        return;
    // The sending document's own address: WebView2 reports it with every
    // message, and only top-level documents can send.
    RuntimeString source;
    if (FAILED(args->get_Source(source.put())))
        return;
    // The call id contains the key of the document that sent it, which is how calls from one page
    // are told from those of the next.
    const std::string key(webview2_document_key(*id));
    if (is_document_announcement(text)) {
        // A new document: nothing held for the one before reaches it.
        m_identity.commit(key, win32::narrow(source.get()));
        m_held.clear();
        return;
    }
    // Only the window's document speaks; anything else (a document that
    // never announced itself) gets no answer, which could only reach
    // whatever document is current.
    if (!m_identity.sender_address(key))
        return;
    if (m_identity.provisional()) {
        // The document is still there after a navigation started (it may
        // have been cancelled): what was held for it goes now.
        m_identity.confirm(key);
        // The list is emptied before anything is posted, and entries under another key are
        // discarded. With answers held for A, A and B, a message from A sends the first two in
        // order and drops the third.
        for (auto& [held_key, held] : std::exchange(m_held, {}))
            if (held_key == key)
                post_message(held);
    }
    m_identity.moved_within_document(win32::narrow(source.get()));

    std::weak_ptr<Webview2Window> weak = weak_from_this();
    // The answer may come long after this method returns, so it copies the key and id and holds
    // the window weakly. If the window is gone by then, the reply is dropped.
    BridgeAnswer answer = [weak, key, id = std::string(*id)](std::string reply) {
        if (auto self = weak.lock())
            self->send_to_document(key, webview2_reply_message(id, reply));
    };
    // The token is compared before any argument is built.
    auto call = parse_webview2_call(text, m_token);
    if (!call)
        return answer(bridge_error_reply(call.error().message));
    if (m_callbacks.on_call)
        m_callbacks.on_call(*m_identity.sender_address(key), std::move(call->request), std::move(answer));
}

// Decides at the moment of answering, not of calling, as the page may have changed in between. A
// held message leaves m_held when its document speaks again, or is discarded when a new one
// announces itself.
void Webview2Window::send_to_document(const std::string& key, std::string message)
{
    switch (m_identity.answer_for(key)) {
    case Delivery::Send:
        post_message(message);
        break;
    case Delivery::Hold:
        m_held.emplace_back(key, std::move(message));
        break;
    case Delivery::Drop:
        break;
    }
}

// Takes complete JSON text. After release_webview the message is silently dropped.
void Webview2Window::post_message(const std::string& json)
{
    if (m_webview)
        m_webview->PostWebMessageAsJson(win32::wide(json).c_str());
}

void Webview2Window::deliver_event(const std::string& event, const std::string& payload_json)
{
    // Only a document that may listen hears events, and only its own.
    if (m_identity.event_for(m_shell.config(), m_spec.label) == Delivery::Send)
        post_message(webview2_event_message(m_identity.committed_key(), event, payload_json));
}

// Call after attach_webview has reported success; before that there is no webview to navigate and
// only the frame would be shown.
void Webview2Window::start(const std::string& url, bool visible)
{
    if (m_webview)
        m_webview->Navigate(win32::wide(url).c_str());
    if (visible && frame())
        (void)m_frame->show(m_spec.focus);
}

void Webview2Window::destroy()
{
    if (frame())
        m_frame->destroy();
}

// Can be called repeatedly. Close ends the webview itself, whatever references remain, so it comes
// before the controller pointer is dropped.
void Webview2Window::release_webview()
{
    m_webview.Reset();
    if (m_controller)
        m_controller->Close();
    m_controller.Reset();
}

Result<void> Webview2Window::show()
{
    // The frame belongs to the event-loop thread, so the operations reach it through on_loop. This
    // show activates the window, while start follows the focus setting.
    return on_loop<void>([](FrameWindow& frame) { return frame.show(); });
}

Result<void> Webview2Window::hide()
{
    return on_loop<void>([](FrameWindow& frame) { return frame.hide(); });
}

Result<void> Webview2Window::minimize()
{
    return on_loop<void>([](FrameWindow& frame) { return frame.minimize(); });
}

Result<void> Webview2Window::unminimize()
{
    return on_loop<void>([](FrameWindow& frame) { return frame.unminimize(); });
}

Result<void> Webview2Window::set_focus()
{
    return on_loop<void>([](FrameWindow& frame) { return frame.set_focus(); });
}

Result<bool> Webview2Window::is_visible()
{
    // The return type is spelled out because the frame gives a plain bool and on_loop needs a
    // Result.
    return on_loop<bool>([](FrameWindow& frame) -> Result<bool> { return frame.is_visible(); });
}

Result<bool> Webview2Window::is_minimized()
{
    return on_loop<bool>([](FrameWindow& frame) -> Result<bool> { return frame.is_minimized(); });
}

Result<void> Webview2Window::set_size(LogicalSize size)
{
    return on_loop<void>([size](FrameWindow& frame) { return frame.set_size(size); });
}

Result<void> Webview2Window::set_position(LogicalPosition position)
{
    return on_loop<void>([position](FrameWindow& frame) { return frame.set_position(position); });
}

Result<void> Webview2Window::toggle_developer_tools()
{
    if (!m_setup.developer_tools)
        return fail("developer tools are not part of this build");
    // True before the controller arrives and again after release_webview.
    if (!m_webview)
        return fail("the window's webview is not ready");
    if (HRESULT opened = m_webview->OpenDevToolsWindow(); FAILED(opened))
        return fail(win32::hresult_error("OpenDevToolsWindow", opened));
    return {};
}

Result<void> Webview2Window::set_decorations(bool on)
{
    return on_loop<void>([on](FrameWindow& frame) { return frame.set_decorations(on); });
}

Result<void> Webview2Window::set_resizable(bool on)
{
    return on_loop<void>([on](FrameWindow& frame) { return frame.set_resizable(on); });
}

Result<void> Webview2Window::set_skip_taskbar(bool skip)
{
    return on_loop<void>([skip](FrameWindow& frame) { return frame.set_skip_taskbar(skip); });
}

Result<void> Webview2Window::set_always_on_top(bool on)
{
    return on_loop<void>([on](FrameWindow& frame) { return frame.set_always_on_top(on); });
}

Result<void> Webview2Window::navigate(const Url& url)
{
    // The lambda is given only the frame, so it captures the window itself to reach m_webview.
    // Success means the navigation was accepted, not that the page has loaded.
    auto self = shared_from_this();
    return on_loop<void>([self, address = win32::wide(url.serialize())](FrameWindow&) -> Result<void> {
        if (!self->m_webview)
            return fail("the window's webview is not ready");
        if (HRESULT navigated = self->m_webview->Navigate(address.c_str()); FAILED(navigated))
            return fail(win32::hresult_error("Navigate", navigated));
        return {};
    });
}

Result<void> Webview2Window::close()
{
    return on_loop<void>([](FrameWindow& frame) { return frame.close(); });
}

// 120 DPI gives 1.25. This and the readers below use m_frame without on_loop, so they need an
// existing frame and the event-loop thread.
double Webview2Window::scale_factor()
{
    return static_cast<double>(m_frame->dpi()) / USER_DEFAULT_SCREEN_DPI;
}

ScreenPoint Webview2Window::inner_position()
{
    // Client point 0, 0 converted to screen coordinates: the corner of the page area, inside any
    // title bar and border.
    POINT origin {};
    ClientToScreen(m_frame->handle(), &origin);
    return { origin.x, origin.y };
}

ScreenPoint Webview2Window::outer_position()
{
    RECT rect {};
    GetWindowRect(m_frame->handle(), &rect);
    return { rect.left, rect.top };
}

ScreenSize Webview2Window::inner_size()
{
    const RECT rect = m_frame->client_rect();
    return { rect.right - rect.left, rect.bottom - rect.top };
}

ScreenSize Webview2Window::outer_size()
{
    RECT rect {};
    GetWindowRect(m_frame->handle(), &rect);
    return { rect.right - rect.left, rect.bottom - rect.top };
}

bool Webview2Window::is_maximized()
{
    return IsZoomed(m_frame->handle()) != FALSE;
}

bool Webview2Window::is_focused()
{
    // The foreground window is a top-level one, so this holds even while keyboard focus is in the
    // webview inside the frame.
    return GetForegroundWindow() == m_frame->handle();
}

bool Webview2Window::is_enabled()
{
    return IsWindowEnabled(m_frame->handle()) != FALSE;
}

std::string Webview2Window::title()
{
    const HWND window = m_frame->handle();
    // One extra character for the terminating null, which the copy writes but does not count. For
    // "Notes" the buffer is 6 long, the copy returns 5 and the resize cuts the null off.
    std::wstring title(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    title.resize(static_cast<std::size_t>(GetWindowTextW(window, title.data(), static_cast<int>(title.size()))));
    return win32::narrow(title);
}

std::optional<MonitorInfo> Webview2Window::current_monitor()
{
    // A window lying outside every screen still gets the closest monitor.
    return win32_monitor_info(MonitorFromWindow(m_frame->handle(), MONITOR_DEFAULTTONEAREST));
}

Result<void> Webview2Window::toggle_maximize()
{
    const HWND window = m_frame->handle();
    // The result of ShowWindow is the earlier visibility, not success, so it is not turned into an
    // error.
    ShowWindow(window, IsZoomed(window) ? SW_RESTORE : SW_MAXIMIZE);
    return {};
}

Result<void> Webview2Window::start_dragging()
{
    // The system's own move loop, as a press on the title bar starts it, runs
    // until the button is released. Not inside the runtime's message handler
    // (it would stall every other callback until then): the call is answered
    // first and the loop starts from the event loop afterwards, only while
    // the button is still down (else the window would stick to the cursor).
    std::weak_ptr<Webview2Window> weak = weak_from_this();
    m_shell.post_to_event_loop([weak] {
        auto self = weak.lock();
        if (!self || !self->frame())
            return;
        // GetAsyncKeyState reads the physical buttons, so with swapped buttons the primary one is
        // the right.
        const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
        // The high bit is set while the button is down.
        if ((GetAsyncKeyState(primary) & 0x8000) == 0)
            return;
        // Whoever captured the mouse on the press would otherwise keep its messages from the move
        // loop.
        ReleaseCapture();
        SendMessageW(self->m_frame->handle(), WM_NCLBUTTONDOWN, HTCAPTION, 0);
    });
    return {};
}

void Webview2Window::set_event_hook(std::function<void(WindowEvent)> hook)
{
    auto self = shared_from_this();
    (void)call_on_event_loop(m_shell, [self, hook = std::move(hook)]() mutable -> Result<void> {
        // Replaced on the event loop, where the frame callbacks read it.
        self->m_hook = std::move(hook);
        return {};
    });
}

} // namespace tolvane
