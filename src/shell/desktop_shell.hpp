#pragma once

// The desktop shell every toolkit shares: configuration, the window list,
// the start-up order (single instance, toolkit, windows, setup, loop), page
// calls and the built-in commands, events, exit and the end of the program
// when the last window goes. A toolkit supplies only what is its own: its
// event loop, its windows and the desktop queries (DesktopToolkit).

#include "shell/runtime.hpp"
#include "shell/web_window.hpp"
#include "shell/window_list.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tolvane {

class DesktopToolkit : public Desktop {
public:
    // Called once by the shell that owns the toolkit; the shell outlives it.
    void bind(Shell& shell) { m_shell = &shell; }

    // Any thread: queues work for the event-loop thread, which runs it soon.
    virtual void post(std::function<void()> work) = 0;
    [[nodiscard]] virtual bool on_event_loop_thread() const = 0;

    // Start-up, in this order. The event loop exists before the
    // single-instance check, so a second start's hand-off can reach it; the
    // display and the webview engine come after, so a second start shows
    // and loads nothing.
    virtual Result<void> open_event_loop() { return {}; }
    virtual Result<void> open(const ApplicationConfig& config) = 0;
    // A window from its description, not yet showing any page.
    virtual Result<std::shared_ptr<WebWindow>> create_window(
        const WindowSpec& spec, WebWindowCallbacks callbacks, WebWindowSetup setup)
        = 0;
    // Readies every window for its first page. False when the event loop
    // ended meanwhile (the program is asked to exit).
    virtual Result<bool> prepare_windows(const std::vector<std::shared_ptr<WebWindow>>& windows)
    {
        (void)windows;
        return true;
    }
    // Runs the event loop until quit_event_loop.
    virtual void run_event_loop() = 0;
    virtual void quit_event_loop(int status) = 0;

    // Teardown on the event-loop thread, after every window is destroyed:
    // the webview engine first, then (after the single-instance guard went)
    // the loop.
    virtual void close_engine() { }
    virtual void close_event_loop() = 0;
    // The shell is destroyed on another thread: whatever can safely be
    // dropped from there (queued work) goes.
    virtual void abandon() { }

protected:
    [[nodiscard]] Shell& shell() const { return *m_shell; }

private:
    Shell* m_shell = nullptr;
};

class DesktopShell final : public Shell,
                           public ShellRuntime,
                           public WebWindowOwner,
                           public std::enable_shared_from_this<DesktopShell> {
public:
    DesktopShell(PlatformServices platform, std::unique_ptr<DesktopToolkit> toolkit, bool developer_tools);
    ~DesktopShell() override;

    // ShellRuntime
    void install_single_instance(SingleInstanceCheck check) override { m_single_instance_check = std::move(check); }
    void install_opener(std::string link_click_script) override { m_link_click_script = std::move(link_click_script); }
    void install_deep_link(CurrentDeepLinks current) override { m_current_deep_links = std::move(current); }
    void install_command_handler(PageCallRouter route) override { m_route_page_call = std::move(route); }
    Result<std::optional<int>> build(const ApplicationConfig& config) override;
    Result<int> run(std::function<Result<void>(Shell&)> setup) override;

    // Shell
    [[nodiscard]] const ApplicationConfig& config() const override { return m_config; }
    std::shared_ptr<Window> window(std::string_view label) override { return m_windows.find(label); }
    void emit(std::string_view event, const Json& payload) override;
    void post_to_event_loop(std::function<void()> work) override { m_toolkit->post(std::move(work)); }
    [[nodiscard]] bool on_event_loop_thread() const override { return m_toolkit->on_event_loop_thread(); }
    TaskPool& tasks() override { return m_tasks; }
    [[nodiscard]] const PlatformServices& platform() const override { return m_platform; }
    bool request_exit(int status) override;
    void focus_main_window() override;

private:
    // WebWindowOwner
    void handle_page_call(PageCall call) override;
    void window_destroyed(const std::string& label) override;

    // Event-loop thread: closes what belongs to it, in dependency order.
    void teardown();
    // A start-up step after the windows exist failed: nothing stays open.
    unexpected<Error> abandon(Error error);

    PlatformServices m_platform;
    bool m_developer_tools;
    ApplicationConfig m_config;
    SingleInstanceCheck m_single_instance_check;
    CurrentDeepLinks m_current_deep_links;
    PageCallRouter m_route_page_call;
    std::string m_link_click_script;
    std::unique_ptr<DesktopToolkit> m_toolkit;
    std::unique_ptr<SingleInstanceGuard> m_single_instance;
    // Windows go before the toolkit that made them.
    WindowList<WebWindow> m_windows;
    std::atomic<bool> m_loop_running { false };
    int m_exit_status = 0;
    TaskPool m_tasks; // last: its workers stop before the rest goes
};

} // namespace tolvane
