#pragma once

// One GTK window holding one WebKitGTK webview, with the bridge hook of its
// current page.

#include "shell/offline_page.hpp"
#include "shell/page_identity.hpp"
#include "shell/web_window.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

// A monitor as the built-in commands describe it; none for a null monitor.
std::optional<MonitorInfo> gtk_monitor_info(GdkMonitor* monitor);

class GtkWebWindow final : public WebWindow, public std::enable_shared_from_this<GtkWebWindow> {
public:
    // A call posted as the body of a request to the bridge scheme, whichever
    // window's page made it; event-loop thread.
    static void handle_body_call(WebKitURISchemeRequest* request);

    static Result<std::shared_ptr<GtkWebWindow>> create(Shell& shell, const WindowSpec& spec, WebKitWebContext* context,
        WebWindowCallbacks callbacks, WebWindowSetup setup);
    ~GtkWebWindow() override;

    void start(const std::string& url, bool visible) override;
    void deliver_event(const std::string& event, const std::string& payload_json) override;
    void destroy() override;

    // Event-loop thread only; null once the window is gone.
    [[nodiscard]] GtkWindow* gtk() const { return m_window; }
    [[nodiscard]] WebKitWebView* view() const { return m_view; }
    [[nodiscard]] bool is_open() const override { return m_window != nullptr; }

    [[nodiscard]] std::string label() const override { return m_label; }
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
    ScreenSize webview_size() override;
    bool is_fullscreen() override;
    bool is_maximized() override;
    bool is_focused() override;
    bool is_decorated() override;
    bool is_resizable() override;
    bool is_maximizable() override { return true; }
    bool is_minimizable() override { return true; }
    bool is_closable() override;
    bool is_enabled() override;
    bool is_always_on_top() override;
    std::string title() override;
    std::optional<MonitorInfo> current_monitor() override;
    Result<void> toggle_maximize() override;
    Result<void> start_dragging() override;
    Result<void> toggle_developer_tools() override;

private:
    GtkWebWindow(Shell& shell, std::string label, WebWindowCallbacks callbacks, WebWindowSetup setup)
        : m_shell(shell)
        , m_label(std::move(label))
        , m_callbacks(std::move(callbacks))
        , m_setup(std::move(setup))
    {
    }

    // Runs op on the event loop with the live window, or fails when it is gone.
    template <typename T, typename Op> Result<T> on_loop(Op op);

    void install_page_scripts();
    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);
    // One call's text from either route, answered through send.
    void handle_call(std::string_view text, std::function<void(const std::string&)> send);

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static void on_uri_changed(WebKitWebView* view, GParamSpec* spec, gpointer data);
    static gboolean on_load_failed(
        WebKitWebView* view, WebKitLoadEvent event, gchar* failing_uri, GError* error, gpointer data);
    static gboolean on_load_failed_tls(WebKitWebView* view, gchar* failing_uri, GTlsCertificate* certificate,
        GTlsCertificateFlags errors, gpointer data);
    static void on_network_changed(GNetworkMonitor* monitor, gboolean available, gpointer data);
    bool show_offline_page(const char* failing_uri, LoadFailure failure);
    static gboolean on_script_message(
        WebKitUserContentManager* manager, JSCValue* value, WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_user_message(WebKitWebView* view, WebKitUserMessage* message, gpointer self);
    void handle_shared_call(WebKitUserMessage* message);
    // A large call from either route: read into memory the window keeps, then
    // handled as any call.
    void handle_large_call(
        const std::function<Result<void>(std::string&)>& read, std::function<void(const std::string&)> send);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean on_decide_policy(
        WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer self);

    Shell& m_shell;
    std::string m_label;
    WebWindowCallbacks m_callbacks;
    WebWindowSetup m_setup;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    std::function<void(WindowEvent)> m_hook;
    PageIdentity m_identity;
    // The front-end address the offline page stands in for; empty otherwise.
    std::string m_offline_address;
    // Memory for reading the next large call (a request body or shared memory).
    std::string m_call_body;
    bool m_iconified = false;
};

} // namespace tolvane
