#include "shell/gtk/gtk_window.hpp"

#include "config/permissions.hpp"
#include "platform/posix/unique_fd.hpp"
#include "shell/shared_call.hpp"
#include "shell/offline_page.hpp"
#include "shell/window_icon.hpp"

#include <gdk/gdkx.h>
#include <gio/gunixfdlist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tolvane {

namespace {

// X11 limits window sides to 16 bits; GTK wants at least one pixel.
constexpr double MAX_WINDOW_SIDE = 32767;

int clamp_side(double value)
{
    return static_cast<int>(std::clamp(value, 1.0, MAX_WINDOW_SIDE));
}

constexpr std::string_view WINDOW_GONE = "the window has been closed";

// The offline page's own address: no front-end page, so no command access.
constexpr const char* OFFLINE_PAGE_ADDRESS = "about:blank";

std::string current_uri(WebKitWebView* view)
{
    const char* uri = webkit_web_view_get_uri(view);
    return uri ? uri : "";
}

// The bounding box of the display's monitors, in the same units as window
// sizes; zero when no monitor is reported.
LogicalSize desktop_size(GtkWindow* window)
{
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkRectangle box {};
    for (int i = 0, count = gdk_display_get_n_monitors(display); i < count; ++i) {
        GdkRectangle area {};
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        gdk_rectangle_union(&box, &area, &box);
    }
    return { static_cast<double>(box.width), static_cast<double>(box.height) };
}

// Holds what is needed to answer one page call. WebKit objects may only be
// released on the event loop; a holder dropped elsewhere (the loop has ended,
// the process is exiting) leaks them on purpose.
struct PendingReply {
    Shell& shell;
    WebKitScriptMessageReply* reply;
    JSCContext* context;

    PendingReply(Shell& owner, WebKitScriptMessageReply* message_reply, JSCContext* js_context)
        : shell(owner)
        , reply(webkit_script_message_reply_ref(message_reply))
        , context(JSC_CONTEXT(g_object_ref(js_context)))
    {
    }
    ~PendingReply()
    {
        if (shell.on_event_loop_thread()) {
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        }
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
};

// The same for a call that came as a request body. A request never answered
// (the asking document went away) still gets its end, so WebKit frees it.
struct PendingBodyCall {
    Shell& shell;
    WebKitURISchemeRequest* request;
    bool answered = false;

    PendingBodyCall(Shell& owner, WebKitURISchemeRequest* scheme_request)
        : shell(owner)
        , request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(scheme_request)))
    {
    }
    ~PendingBodyCall()
    {
        if (!shell.on_event_loop_thread())
            return;
        if (!answered)
            finish_with_error(request, "the calling document has gone");
        g_object_unref(request);
    }
    PendingBodyCall(const PendingBodyCall&) = delete;
    PendingBodyCall& operator=(const PendingBodyCall&) = delete;

    static void finish_with_error(WebKitURISchemeRequest* request, const char* text)
    {
        g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text);
        webkit_uri_scheme_request_finish_error(request, error);
    }

    // The reply envelope as the response body. Any origin may read it: the
    // replies a page gets without the token are only refusals.
    void answer(const std::string& text)
    {
        answered = true;
        g_autoptr(GBytes) bytes = g_bytes_new(text.data(), text.size());
        g_autoptr(GInputStream) body = g_memory_input_stream_new_from_bytes(bytes);
        g_autoptr(WebKitURISchemeResponse) response
            = webkit_uri_scheme_response_new(body, static_cast<gint64>(text.size()));
        webkit_uri_scheme_response_set_content_type(response, "application/json");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        const char* origin = nullptr;
        if (SoupMessageHeaders* asked = webkit_uri_scheme_request_get_http_headers(request))
            origin = soup_message_headers_get_one(asked, "Origin");
        soup_message_headers_append(headers, "Access-Control-Allow-Origin", origin ? origin : "*");
        soup_message_headers_append(headers, "Cache-Control", "no-store");
        webkit_uri_scheme_response_set_http_headers(response, headers); // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
    }
};

// The whole body of a request into text, read straight into it in steps
// that double: a 4 MB call took 65 reads through a 64 KiB buffer, each copied
// again by an append. WebKit hands the body over already in memory, but
// declares no length, and its stream can tell none.
Result<void> read_request_body(WebKitURISchemeRequest* request, std::string& text)
{
    text.clear();
    g_autoptr(GInputStream) body = webkit_uri_scheme_request_get_http_body(request);
    if (!body)
        return {};
    std::size_t step = BRIDGE_BODY_FROM * 2;
    for (;;) {
        const std::size_t size = text.size();
        text.resize(size + step);
        gsize got = 0;
        g_autoptr(GError) error = nullptr;
        if (!g_input_stream_read_all(body, text.data() + size, step, &got, nullptr, &error))
            return fail(std::string("bridge: cannot read the call: ") + (error ? error->message : "read failed"));
        text.resize(size + got);
        if (got < step)
            return {};
        step = text.size();
    }
}

// The same for a call that came from the web-process extension. One never
// answered still gets a reply (a refusal), so the extension takes back its
// memory and the asking document's promise settles.
struct PendingUserMessage {
    Shell& shell;
    WebKitUserMessage* message;
    bool answered = false;

    PendingUserMessage(Shell& owner, WebKitUserMessage* user_message)
        : shell(owner)
        , message(WEBKIT_USER_MESSAGE(g_object_ref(user_message)))
    {
    }
    ~PendingUserMessage()
    {
        if (!shell.on_event_loop_thread())
            return;
        if (!answered)
            answer(bridge_error_reply("bridge: the calling document has gone"));
        g_object_unref(message);
    }
    PendingUserMessage(const PendingUserMessage&) = delete;
    PendingUserMessage& operator=(const PendingUserMessage&) = delete;

    void answer(const std::string& text)
    {
        answered = true;
        webkit_user_message_send_reply(
            message, webkit_user_message_new(CALL_ANSWER_MESSAGE, g_variant_new_string(text.c_str())));
    }
};

// More than a page's engine can make of one string; a larger length is not
// allocated, whatever the file says.
constexpr std::uint64_t MAX_SHARED_CALL = std::uint64_t { 1 } << 31;

// A call's text from the memory file the extension sent: its parameter is
// the length, the file holds the text from its start.
Result<void> read_shared_call(WebKitUserMessage* message, std::string& text)
{
    text.clear();
    GVariant* parameters = webkit_user_message_get_parameters(message);
    GUnixFDList* fds = webkit_user_message_get_fd_list(message);
    if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE_UINT64) || !fds
        || g_unix_fd_list_get_length(fds) != 1)
        return fail("bridge: malformed message");
    const std::uint64_t length = g_variant_get_uint64(parameters);
    // The descriptor arrives as the list's own copy; this one is ours.
    UniqueFd fd { g_unix_fd_list_get(fds, 0, nullptr) };
    struct stat about {};
    if (!fd || fstat(fd.get(), &about) != 0 || !S_ISREG(about.st_mode)
        || static_cast<std::uint64_t>(about.st_size) < length)
        return fail("bridge: malformed message");
    if (length > MAX_SHARED_CALL)
        return fail("bridge: the call is too large");
    text.resize(static_cast<std::size_t>(length));
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t got = pread(fd.get(), text.data() + done, text.size() - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return fail("bridge: cannot read the call");
        done += static_cast<std::size_t>(got);
    }
    return {};
}

// The most memory a window keeps for reading large calls between them.
constexpr std::size_t KEPT_CALL_BODY = std::size_t { 16 } << 20;

constexpr const char* WEB_WINDOW_KEY = "tolvane-web-window";

void delete_window_ref(gpointer data)
{
    delete static_cast<std::weak_ptr<GtkWebWindow>*>(data);
}

GdkPixbuf* make_icon()
{
    // The pixbuf borrows the static pixel array: no copy, nothing to free.
    return gdk_pixbuf_new_from_data(WINDOW_ICON_RGBA.data(), GDK_COLORSPACE_RGB, TRUE, 8, WINDOW_ICON_SIZE,
        WINDOW_ICON_SIZE, WINDOW_ICON_SIZE * 4, nullptr, nullptr);
}

} // namespace

template <typename T, typename Op> Result<T> GtkWebWindow::on_loop(Op op)
{
    auto self = shared_from_this();
    return call_on_event_loop(m_shell, [self, op]() -> Result<T> {
        if (!self->m_window)
            return fail(std::string(WINDOW_GONE));
        return op(self->m_window);
    });
}

Result<std::shared_ptr<GtkWebWindow>> GtkWebWindow::create(
    Shell& shell, const WindowSpec& spec, WebKitWebContext* context, WebWindowCallbacks callbacks, WebWindowSetup setup)
{
    std::shared_ptr<GtkWebWindow> self(new GtkWebWindow(shell, spec.label, std::move(callbacks), std::move(setup)));
    GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (!widget)
        return fail("cannot create window " + spec.label);
    self->m_window = GTK_WINDOW(widget);
    GtkWindow* window = self->m_window;

    gtk_window_set_title(window, spec.title.c_str());
    gtk_window_set_default_size(window, clamp_side(spec.inner_size.width), clamp_side(spec.inner_size.height));
    if (spec.min_inner_size || spec.max_inner_size) {
        GdkGeometry geometry {};
        int hints = 0;
        if (spec.min_inner_size) {
            geometry.min_width = clamp_side(spec.min_inner_size->width);
            geometry.min_height = clamp_side(spec.min_inner_size->height);
            hints |= GDK_HINT_MIN_SIZE;
        }
        if (spec.max_inner_size) {
            geometry.max_width = clamp_side(spec.max_inner_size->width);
            geometry.max_height = clamp_side(spec.max_inner_size->height);
            hints |= GDK_HINT_MAX_SIZE;
        }
        gtk_window_set_geometry_hints(window, nullptr, &geometry, static_cast<GdkWindowHints>(hints));
    }
    if (spec.position)
        gtk_window_move(window, static_cast<int>(spec.position->x), static_cast<int>(spec.position->y));
    gtk_window_set_decorated(window, spec.decorations);
    gtk_window_set_resizable(window, spec.resizable);
    gtk_window_set_keep_above(window, spec.always_on_top);
    gtk_window_set_keep_below(window, spec.always_on_bottom);
    gtk_window_set_skip_taskbar_hint(window, spec.skip_taskbar);
    gtk_window_set_skip_pager_hint(window, spec.skip_taskbar);
    gtk_window_set_accept_focus(window, spec.focus);
    gtk_window_set_focus_on_map(window, spec.focus);
    gtk_window_set_deletable(window, spec.closable);
    g_autoptr(GdkPixbuf) icon = make_icon();
    if (icon)
        gtk_window_set_icon(window, icon);
    if (spec.transparent) {
        if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
            gtk_widget_set_visual(widget, visual);
        gtk_widget_set_app_paintable(widget, TRUE);
    }

    self->m_content = webkit_user_content_manager_new();
    g_signal_connect(
        self->m_content, "script-message-with-reply-received::tolvane", G_CALLBACK(on_script_message), self.get());
    if (!webkit_user_content_manager_register_script_message_handler_with_reply(
            self->m_content, BRIDGE_HANDLER_NAME.data(), nullptr))
        return fail("cannot register the page bridge");

    GtkWidget* view_widget = GTK_WIDGET(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", self->m_content, nullptr));
    self->m_view = WEBKIT_WEB_VIEW(view_widget);
    // Calls that come as request bodies find their window through the view.
    g_object_set_data_full(
        G_OBJECT(self->m_view), WEB_WINDOW_KEY, new std::weak_ptr<GtkWebWindow>(self), delete_window_ref);
    WebKitSettings* settings = webkit_web_view_get_settings(self->m_view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, self->m_setup.developer_tools);
    if (spec.transparent) {
        GdkRGBA clear { 0, 0, 0, 0 };
        webkit_web_view_set_background_color(self->m_view, &clear);
    }
    g_signal_connect(self->m_view, "load-changed", G_CALLBACK(on_load_changed), self.get());
    g_signal_connect(self->m_view, "notify::uri", G_CALLBACK(on_uri_changed), self.get());
    g_signal_connect(self->m_view, "load-failed", G_CALLBACK(on_load_failed), self.get());
    g_signal_connect(self->m_view, "load-failed-with-tls-errors", G_CALLBACK(on_load_failed_tls), self.get());
    // A window showing the offline page loads the front end again once the
    // network returns.
    g_signal_connect(g_network_monitor_get_default(), "network-changed", G_CALLBACK(on_network_changed), self.get());
    g_signal_connect(self->m_view, "create", G_CALLBACK(on_create), self.get());
    g_signal_connect(self->m_view, "decide-policy", G_CALLBACK(on_decide_policy), self.get());
    g_signal_connect(self->m_view, "user-message-received", G_CALLBACK(on_user_message), self.get());
    gtk_container_add(GTK_CONTAINER(window), view_widget);
    gtk_widget_show(view_widget);

    g_signal_connect(widget, "delete-event", G_CALLBACK(on_delete), self.get());
    g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), self.get());
    g_signal_connect(widget, "window-state-event", G_CALLBACK(on_window_state), self.get());
    return self;
}

GtkWebWindow::~GtkWebWindow()
{
    g_signal_handlers_disconnect_by_data(g_network_monitor_get_default(), this);
    if (m_content) {
        g_signal_handlers_disconnect_by_data(m_content, this);
        g_object_unref(m_content);
    }
}

void GtkWebWindow::start(const std::string& url, bool visible)
{
    install_page_scripts();
    webkit_web_view_load_uri(m_view, url.c_str());
    if (visible && m_window)
        gtk_widget_show(GTK_WIDGET(m_window));
}

// Every page load gets a new token. The hook of the new document carries it;
// calls are accepted only with the token of the committed document, so a
// frame, a leftover document or a page guessing at the channel gets nothing.
void GtkWebWindow::install_page_scripts()
{
    const std::string& token = m_identity.begin_load();
    webkit_user_content_manager_remove_all_scripts(m_content);
    for (const std::string& source : { bridge_hook_script(token), m_setup.link_click_script }) {
        if (source.empty())
            continue;
        g_autoptr(WebKitUserScript) script = webkit_user_script_new(source.c_str(),
            WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(m_content, script);
    }
}

void GtkWebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<GtkWebWindow*>(data);
    if (event == WEBKIT_LOAD_STARTED)
        self->install_page_scripts();
    else if (event == WEBKIT_LOAD_COMMITTED) {
        std::string address = current_uri(self->m_view);
        if (address != OFFLINE_PAGE_ADDRESS)
            self->m_offline_address.clear();
        self->m_identity.commit(std::move(address));
    }
}

// A front-end page that cannot be loaded is replaced by the program's own
// page (not the toolkit's bare error line); other addresses keep WebKit's.
bool GtkWebWindow::show_offline_page(const char* failing_uri, LoadFailure failure)
{
    if (!m_view || !failing_uri || !is_own_page(m_shell.config(), failing_uri))
        return false;
    m_offline_address = failing_uri;
    webkit_web_view_load_html(m_view, offline_page_html(failure, m_offline_address).c_str(), OFFLINE_PAGE_ADDRESS);
    return true;
}

gboolean GtkWebWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar* failing_uri, GError* error, gpointer data)
{
    // A load the user or the program stopped, or one handed elsewhere, is no
    // failure to show.
    if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)
        || g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
        return FALSE;
    const LoadFailure failure = error && (error->domain == G_IO_ERROR || error->domain == G_RESOLVER_ERROR
                                             || error->domain == WEBKIT_NETWORK_ERROR)
        ? LoadFailure::Unreachable
        : LoadFailure::Other;
    return static_cast<GtkWebWindow*>(data)->show_offline_page(failing_uri, failure);
}

gboolean GtkWebWindow::on_load_failed_tls(
    WebKitWebView*, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags, gpointer data)
{
    return static_cast<GtkWebWindow*>(data)->show_offline_page(failing_uri, LoadFailure::Insecure);
}

void GtkWebWindow::on_network_changed(GNetworkMonitor*, gboolean available, gpointer data)
{
    auto* self = static_cast<GtkWebWindow*>(data);
    if (available && self->m_view && !self->m_offline_address.empty())
        webkit_web_view_load_uri(self->m_view, self->m_offline_address.c_str());
}

// The webview's address changes when a navigation starts (to the pending
// document's) and when the committed document moves within itself; the
// identity takes only the latter.
void GtkWebWindow::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data)
{
    static_cast<GtkWebWindow*>(data)->m_identity.moved_within_document(current_uri(view));
}

gboolean GtkWebWindow::on_script_message(
    WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply, gpointer data)
{
    static_cast<GtkWebWindow*>(data)->handle_message(value, reply);
    return TRUE;
}

void GtkWebWindow::handle_message(JSCValue* value, WebKitScriptMessageReply* reply)
{
    auto pending = std::make_shared<PendingReply>(m_shell, reply, jsc_value_get_context(value));
    auto send = [pending](const std::string& text) {
        g_autoptr(JSCValue) reply_value = jsc_value_new_string(pending->context, text.c_str());
        webkit_script_message_reply_return_value(pending->reply, reply_value);
    };
    if (!jsc_value_is_string(value))
        return send(bridge_error_reply("bridge: malformed message"));
    g_autofree char* text = jsc_value_to_string(value);
    handle_call(text ? text : "", std::move(send));
}

void GtkWebWindow::handle_body_call(WebKitURISchemeRequest* request)
{
    WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
    auto* owner = view ? static_cast<std::weak_ptr<GtkWebWindow>*>(g_object_get_data(G_OBJECT(view), WEB_WINDOW_KEY))
                       : nullptr;
    auto self = owner ? owner->lock() : nullptr;
    const char* method = webkit_uri_scheme_request_get_http_method(request);
    // Only the hook's POST is a call; a navigation or a link to the address
    // gets nothing.
    if (!self || !method || std::string_view(method) != "POST")
        return PendingBodyCall::finish_with_error(request, "not a call");
    auto pending = std::make_shared<PendingBodyCall>(self->m_shell, request);
    self->handle_large_call([request](std::string& text) { return read_request_body(request, text); },
        [pending](const std::string& text) { pending->answer(text); });
}

// The window keeps the memory of its last large call for the next one: pages
// of fresh memory cost far more to touch than the copy into them (about 13 ms
// for 4 MB against 0.3 ms on a virtual machine), and the text is needed only
// until it is read (arguments are built as copies).
void GtkWebWindow::handle_large_call(
    const std::function<Result<void>(std::string&)>& read, std::function<void(const std::string&)> send)
{
    std::string text = std::move(m_call_body);
    auto got = read(text);
    if (!got)
        send(bridge_error_reply(got.error().message));
    else
        handle_call(text, std::move(send));
    if (text.capacity() <= KEPT_CALL_BODY) {
        text.clear();
        m_call_body = std::move(text);
    }
}

gboolean GtkWebWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data)
{
    if (g_strcmp0(webkit_user_message_get_name(message), CALL_MESSAGE) != 0)
        return FALSE;
    static_cast<GtkWebWindow*>(data)->handle_shared_call(message);
    return TRUE;
}

// A large call the web-process extension wrote into a memory file (see
// web_extension.cpp): read at once, so the extension may reuse the file as
// soon as the call has its answer.
void GtkWebWindow::handle_shared_call(WebKitUserMessage* message)
{
    auto pending = std::make_shared<PendingUserMessage>(m_shell, message);
    handle_large_call([message](std::string& text) { return read_shared_call(message, text); },
        [pending](const std::string& text) { pending->answer(text); });
}

void GtkWebWindow::handle_call(std::string_view text, std::function<void(const std::string&)> send)
{
    // Any frame of any origin can post here: the token is compared before
    // the arguments are built (an empty committed token matches nothing).
    auto request = parse_bridge_request(text, m_identity.committed_key());
    if (!request)
        return send(bridge_error_reply(request.error().message));
    // Judged by the address the sending document committed at, not by what
    // the webview shows while a later navigation is still pending.
    auto address = m_identity.sender_address(request->token);
    if (!address)
        return send(bridge_error_reply(BRIDGE_FOREIGN_CALL_ERROR));
    // The answer reaches the document that asked, or nobody.
    BridgeAnswer answer = [weak = weak_from_this(), key = request->token, send](std::string text) {
        auto self = weak.lock();
        if (self && self->m_identity.answer_for(key) == Delivery::Send)
            send(text);
    };
    if (m_callbacks.on_call)
        m_callbacks.on_call(std::move(*address), std::move(*request), std::move(answer));
}

void GtkWebWindow::deliver_event(const std::string& event, const std::string& payload_json)
{
    // Only documents that may listen hear events (a foreign page in a window
    // never hears a deep link).
    if (!m_view || m_identity.event_for(m_shell.config(), m_label) != Delivery::Send)
        return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "token", "s", m_identity.committed_key().c_str());
    g_variant_dict_insert(&arguments, "name", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    auto body = bridge_event_delivery_body();
    // Event name and payload travel as arguments, never as script text.
    webkit_web_view_call_async_javascript_function(m_view, body.data(), static_cast<gssize>(body.size()),
        g_variant_dict_end(&arguments), nullptr, nullptr, nullptr, nullptr, nullptr);
}

void GtkWebWindow::destroy()
{
    if (m_window)
        gtk_widget_destroy(GTK_WIDGET(m_window));
}

gboolean GtkWebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<GtkWebWindow*>(data);
    auto keep = self->shared_from_this();
    if (self->m_hook)
        self->m_hook(WindowEvent::CloseRequested);
    return FALSE; // never veto: the window closes
}

void GtkWebWindow::on_destroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<GtkWebWindow*>(data);
    auto keep = self->shared_from_this();
    self->m_window = nullptr;
    self->m_view = nullptr;
    if (self->m_hook)
        self->m_hook(WindowEvent::Destroyed);
    if (self->m_callbacks.on_destroyed)
        self->m_callbacks.on_destroyed();
}

gboolean GtkWebWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data)
{
    auto* self = static_cast<GtkWebWindow*>(data);
    self->m_iconified = (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
}

GtkWidget* GtkWebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer)
{
    return nullptr; // pages never open windows; _blank links go to the desktop's browser
}

gboolean GtkWebWindow::on_decide_policy(
    WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer)
{
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

Result<void> GtkWebWindow::show()
{
    return on_loop<void>([](GtkWindow* window) -> Result<void> {
        gtk_widget_show(GTK_WIDGET(window));
        return {};
    });
}

Result<void> GtkWebWindow::hide()
{
    return on_loop<void>([](GtkWindow* window) -> Result<void> {
        gtk_widget_hide(GTK_WIDGET(window));
        return {};
    });
}

Result<void> GtkWebWindow::minimize()
{
    return on_loop<void>([](GtkWindow* window) -> Result<void> {
        gtk_window_iconify(window);
        return {};
    });
}

Result<void> GtkWebWindow::unminimize()
{
    return on_loop<void>([](GtkWindow* window) -> Result<void> {
        gtk_window_deiconify(window);
        return {};
    });
}

Result<void> GtkWebWindow::set_focus()
{
    return on_loop<void>([](GtkWindow* window) -> Result<void> {
        // A real server timestamp: window managers ignore focus requests
        // that carry none.
        guint32 timestamp = GDK_CURRENT_TIME;
        GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
        if (gdk_window && GDK_IS_X11_WINDOW(gdk_window))
            timestamp = gdk_x11_get_server_time(gdk_window);
        gtk_window_present_with_time(window, timestamp);
        return {};
    });
}

Result<bool> GtkWebWindow::is_visible()
{
    return on_loop<bool>([](GtkWindow* window) -> Result<bool> { return gtk_widget_get_visible(GTK_WIDGET(window)); });
}

Result<bool> GtkWebWindow::is_minimized()
{
    auto self = shared_from_this();
    return on_loop<bool>([self](GtkWindow*) -> Result<bool> { return self->m_iconified; });
}

Result<void> GtkWebWindow::set_size(LogicalSize size)
{
    return on_loop<void>([size](GtkWindow* window) -> Result<void> {
        const LogicalSize limited = limit_to_desktop(size, desktop_size(window));
        gtk_window_resize(window, clamp_side(limited.width), clamp_side(limited.height));
        return {};
    });
}

Result<void> GtkWebWindow::set_position(LogicalPosition position)
{
    return on_loop<void>([position](GtkWindow* window) -> Result<void> {
        gtk_window_move(window, static_cast<int>(position.x), static_cast<int>(position.y));
        return {};
    });
}

Result<void> GtkWebWindow::set_decorations(bool on)
{
    return on_loop<void>([on](GtkWindow* window) -> Result<void> {
        gtk_window_set_decorated(window, on);
        return {};
    });
}

Result<void> GtkWebWindow::set_resizable(bool on)
{
    return on_loop<void>([on](GtkWindow* window) -> Result<void> {
        gtk_window_set_resizable(window, on);
        return {};
    });
}

Result<void> GtkWebWindow::set_skip_taskbar(bool skip)
{
    return on_loop<void>([skip](GtkWindow* window) -> Result<void> {
        gtk_window_set_skip_taskbar_hint(window, skip);
        gtk_window_set_skip_pager_hint(window, skip);
        return {};
    });
}

Result<void> GtkWebWindow::set_always_on_top(bool on)
{
    return on_loop<void>([on](GtkWindow* window) -> Result<void> {
        gtk_window_set_keep_above(window, on);
        return {};
    });
}

Result<void> GtkWebWindow::navigate(const Url& url)
{
    auto self = shared_from_this();
    std::string address = url.serialize();
    return on_loop<void>([self, address](GtkWindow*) -> Result<void> {
        webkit_web_view_load_uri(self->m_view, address.c_str());
        return {};
    });
}

Result<void> GtkWebWindow::close()
{
    auto self = shared_from_this();
    return on_loop<void>([self](GtkWindow* window) -> Result<void> {
        if (gtk_widget_get_realized(GTK_WIDGET(window))) {
            gtk_window_close(window);
            return {};
        }
        // A window that was never shown has no GdkWindow, and GTK drops the
        // delete event it would send it: the close request is heard here and
        // the window goes at once, as a shown one would.
        if (self->m_hook)
            self->m_hook(WindowEvent::CloseRequested);
        gtk_widget_destroy(GTK_WIDGET(window));
        return {};
    });
}

std::optional<MonitorInfo> gtk_monitor_info(GdkMonitor* monitor)
{
    if (!monitor)
        return std::nullopt;
    GdkRectangle geometry {};
    gdk_monitor_get_geometry(monitor, &geometry);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    MonitorInfo info;
    if (const char* model = gdk_monitor_get_model(monitor))
        info.name = model;
    info.position = { static_cast<long>(geometry.x) * scale, static_cast<long>(geometry.y) * scale };
    info.size = { static_cast<long>(geometry.width) * scale, static_cast<long>(geometry.height) * scale };
    info.scale_factor = scale;
    return info;
}

namespace {

// The window with its frame, in root-window coordinates; empty before the
// window is realised.
GdkRectangle frame_extents(GtkWindow* window)
{
    GdkRectangle frame {};
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window)))
        gdk_window_get_frame_extents(gdk_window, &frame);
    return frame;
}

GdkWindowState window_state(GtkWindow* window)
{
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk_window ? gdk_window_get_state(gdk_window) : static_cast<GdkWindowState>(0);
}

} // namespace

double GtkWebWindow::scale_factor()
{
    return gtk_widget_get_scale_factor(GTK_WIDGET(m_window));
}

ScreenPoint GtkWebWindow::inner_position()
{
    int x = 0, y = 0;
    if (GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window)))
        gdk_window_get_origin(gdk_window, &x, &y);
    return { x, y };
}

ScreenPoint GtkWebWindow::outer_position()
{
    const GdkRectangle frame = frame_extents(m_window);
    return { frame.x, frame.y };
}

ScreenSize GtkWebWindow::inner_size()
{
    int width = 0, height = 0;
    gtk_window_get_size(m_window, &width, &height);
    return { width, height };
}

ScreenSize GtkWebWindow::outer_size()
{
    const GdkRectangle frame = frame_extents(m_window);
    return { frame.width, frame.height };
}

ScreenSize GtkWebWindow::webview_size()
{
    return { gtk_widget_get_allocated_width(GTK_WIDGET(m_view)), gtk_widget_get_allocated_height(GTK_WIDGET(m_view)) };
}

bool GtkWebWindow::is_fullscreen()
{
    return (window_state(m_window) & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

bool GtkWebWindow::is_maximized()
{
    return gtk_window_is_maximized(m_window);
}

bool GtkWebWindow::is_focused()
{
    return gtk_window_is_active(m_window);
}

bool GtkWebWindow::is_decorated()
{
    return gtk_window_get_decorated(m_window);
}

bool GtkWebWindow::is_resizable()
{
    return gtk_window_get_resizable(m_window);
}

bool GtkWebWindow::is_closable()
{
    return gtk_window_get_deletable(m_window);
}

bool GtkWebWindow::is_enabled()
{
    return gtk_widget_is_sensitive(GTK_WIDGET(m_window));
}

bool GtkWebWindow::is_always_on_top()
{
    return (window_state(m_window) & GDK_WINDOW_STATE_ABOVE) != 0;
}

std::string GtkWebWindow::title()
{
    const char* title = gtk_window_get_title(m_window);
    return title ? title : "";
}

std::optional<MonitorInfo> GtkWebWindow::current_monitor()
{
    GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(m_window));
    if (!gdk_window)
        return std::nullopt;
    return gtk_monitor_info(gdk_display_get_monitor_at_window(gdk_display_get_default(), gdk_window));
}

Result<void> GtkWebWindow::toggle_maximize()
{
    if (gtk_window_is_maximized(m_window))
        gtk_window_unmaximize(m_window);
    else
        gtk_window_maximize(m_window);
    return {};
}

Result<void> GtkWebWindow::start_dragging()
{
    int x = 0, y = 0;
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return fail("no pointer to drag with");
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(m_window, 1, x, y, GDK_CURRENT_TIME);
    return {};
}

Result<void> GtkWebWindow::toggle_developer_tools()
{
    if (!m_setup.developer_tools)
        return fail("developer tools are not part of this build");
    WebKitWebInspector* inspector = webkit_web_view_get_inspector(m_view);
    if (webkit_web_inspector_is_attached(inspector) || webkit_web_inspector_get_web_view(inspector))
        webkit_web_inspector_close(inspector);
    else
        webkit_web_inspector_show(inspector);
    return {};
}

void GtkWebWindow::set_event_hook(std::function<void(WindowEvent)> hook)
{
    auto self = shared_from_this();
    (void)call_on_event_loop(m_shell, [self, hook = std::move(hook)]() mutable -> Result<void> {
        self->m_hook = std::move(hook);
        return {};
    });
}

} // namespace tolvane
