#pragma once

// One GTK window holding one WebKitGTK webview, with the bridge hook of its
// current page.

#include "shell/bridge.hpp"
#include "shell/shell.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>

namespace tolvane {

// Sends one reply envelope to the page that made the call; event-loop thread
// only, once.
using BridgeAnswer = std::function<void(std::string reply_json)>;

struct GtkWindowCallbacks {
    // A call whose token matched the window's current page, with that page's
    // address at the moment the call arrived.
    std::function<void(std::string page_uri, BridgeRequest request, BridgeAnswer answer)> on_call;
    std::function<void()> on_destroyed;
};

struct GtkWindowSetup {
    std::string link_click_script;
    bool developer_tools = false;
};

class GtkWebWindow final : public Window, public std::enable_shared_from_this<GtkWebWindow> {
public:
    static Result<std::shared_ptr<GtkWebWindow>> create(Shell& shell, const WindowSpec& spec,
                                                        WebKitWebContext* context, GtkWindowCallbacks callbacks,
                                                        GtkWindowSetup setup);
    ~GtkWebWindow() override;

    // Event-loop thread: loads the first page and shows the window if asked.
    void start(const std::string& url, bool visible);
    // Event-loop thread: hands an event to the current page's hook.
    void deliver_event(const std::string& event, const std::string& payload_json);
    // Event-loop thread: destroys the window without a close request.
    void destroy();

    // Event-loop thread only; null once the window is gone.
    [[nodiscard]] GtkWindow* gtk() const { return m_window; }
    [[nodiscard]] WebKitWebView* view() const { return m_view; }
    [[nodiscard]] bool iconified() const { return m_iconified; }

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

    // Also used by the built-in window commands.
    Result<void> set_position(int x, int y);

private:
    GtkWebWindow(Shell& shell, std::string label, GtkWindowCallbacks callbacks, GtkWindowSetup setup)
        : m_shell(shell), m_label(std::move(label)), m_callbacks(std::move(callbacks)), m_setup(std::move(setup))
    {
    }

    // Runs op on the event loop with the live window, or fails when it is gone.
    template <typename T, typename Op>
    Result<T> on_loop(Op op);

    void install_page_scripts();
    void handle_message(JSCValue* value, WebKitScriptMessageReply* reply);

    static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
    static gboolean on_script_message(WebKitUserContentManager* manager, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self);
    static gboolean on_delete(GtkWidget* widget, GdkEvent* event, gpointer self);
    static void on_destroy(GtkWidget* widget, gpointer self);
    static gboolean on_window_state(GtkWidget* widget, GdkEventWindowState* event, gpointer self);
    static GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer self);
    static gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer self);

    Shell& m_shell;
    std::string m_label;
    GtkWindowCallbacks m_callbacks;
    GtkWindowSetup m_setup;
    GtkWindow* m_window = nullptr;
    WebKitWebView* m_view = nullptr;
    WebKitUserContentManager* m_content = nullptr;
    std::function<void(WindowEvent)> m_hook;
    std::string m_pending_token;
    std::string m_committed_token;
    bool m_iconified = false;
};

} // namespace tolvane
