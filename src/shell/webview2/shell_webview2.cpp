#include "shell/webview2/shell_webview2.hpp"

#include "platform/win32/win32_support.hpp"
#include "platform/win32/webview2_handler.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "shell/webview2/builtins_win32.hpp"
#include "shell/webview2/event_loop_win32.hpp"
#include "commands/page_calls.hpp"
#include "shell/webview2/webview2_window.hpp"
#include "shell/window_list.hpp"

#include <atomic>
#include <optional>
#include <thread>

namespace tolvane {

namespace {

class Webview2Shell final : public Shell,
                            public ShellRuntime,
                            public WebWindowOwner,
                            public std::enable_shared_from_this<Webview2Shell> {
public:
    Webview2Shell(PlatformServices platform, Webview2ShellOptions options)
        : m_platform(std::move(platform))
        , m_options(std::move(options))
    {
    }

    ~Webview2Shell() override
    {
        // Windows and COM objects belong to the event-loop thread. Anywhere
        // else (a task let go of the shell last) they were released at the
        // end of run already, or are left to the process's exit.
        if (on_event_loop_thread())
            teardown();
    }

    // ShellRuntime
    void install_single_instance(SingleInstanceCheck check) override { m_single_instance_check = std::move(check); }
    void install_opener(std::string link_click_script) override { m_link_click_script = std::move(link_click_script); }
    void install_deep_link(CurrentDeepLinks current) override { m_current_deep_links = std::move(current); }
    void install_command_handler(PageCallRouter route) override { m_route_page_call = std::move(route); }

    Result<std::optional<int>> build(const ApplicationConfig& config) override
    {
        m_config = config;
        auto loop = Win32EventLoop::create();
        if (!loop)
            return fail(loop.error().with_context("event loop: "));
        m_loop = std::move(*loop);

        // The facilities in the order they were installed: the single-instance
        // check first, before any window or the webview runtime, so a second
        // start hands over without showing anything.
        if (m_single_instance_check) {
            auto outcome = m_single_instance_check(m_config, weak_from_this());
            if (outcome.exit_status)
                return std::optional<int>(*outcome.exit_status);
            m_single_instance = std::move(outcome.guard);
        }

        // WebView2 objects live in a single-threaded apartment: this thread's.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        if (FAILED(com))
            return fail(win32::hresult_error("CoInitializeEx", com));
        m_com_initialized = true;

        auto loader = TRY(webview2::Loader::load_beside_executable());
        m_loader.emplace(std::move(loader));
        auto folder = webview2::user_data_folder(win32::wide(m_config.identifier));
        if (!folder)
            return fail(folder.error().with_context("WebView2 user data folder: "));
        auto environment = TRY(m_loader->create_environment(
            *folder, [this](const std::function<bool()>& done) { return m_loop->run_until(done); }));
        m_environment = std::move(environment);
        return std::optional<int>();
    }

    Result<int> run(std::function<Result<void>(Shell&)> setup) override
    {
        m_loop_running = true;
        for (const auto& spec : m_config.windows) {
            auto window = Webview2Window::create(*this, spec, window_callbacks(weak_from_this(), spec.label),
                WebWindowSetup { m_link_click_script, m_options.developer_tools });
            if (!window)
                return abandon(window.error());
            m_windows.add(spec.label, *window);
        }

        // Every webview is ready for its first page before any page loads and
        // before the setup hook runs.
        struct Creation {
            std::size_t pending = 0;
            std::optional<Error> failure;
        };
        auto creation = std::make_shared<Creation>();
        for (auto& window : m_windows.all()) {
            ++creation->pending;
            window->attach_webview(m_environment.Get(), [creation, label = window->label()](Result<void> ready) {
                --creation->pending;
                if (!ready && !creation->failure)
                    creation->failure = ready.error().with_context("create window " + label + ": ");
            });
        }
        if (!m_loop->run_until([&] { return creation->pending == 0 || creation->failure.has_value(); })) {
            teardown();
            return m_exit_status;
        }
        if (creation->failure)
            return abandon(*creation->failure);

        for (const auto& spec : m_config.windows)
            if (auto window = m_windows.find(spec.label))
                window->start(m_config.page_url(spec.page_path), spec.visible);
        if (auto ready = setup(*this); !ready)
            return abandon(ready.error());

        m_loop->run();
        teardown();
        return m_exit_status;
    }

    // Shell
    [[nodiscard]] const ApplicationConfig& config() const override { return m_config; }

    std::shared_ptr<Window> window(std::string_view label) override { return m_windows.find(label); }

    void emit(std::string_view event, const Json& payload) override
    {
        post_to_event_loop([self = shared_from_this(), event = std::string(event), text = to_json_text(payload)] {
            for (auto& window : self->m_windows.all())
                window->deliver_event(event, text);
        });
    }

    void post_to_event_loop(std::function<void()> work) override
    {
        if (m_loop)
            m_loop->post(std::move(work));
    }

    [[nodiscard]] bool on_event_loop_thread() const override { return std::this_thread::get_id() == m_loop_thread; }

    TaskPool& tasks() override { return m_tasks; }

    [[nodiscard]] const PlatformServices& platform() const override { return m_platform; }

    bool request_exit(int status) override
    {
        if (!m_loop_running)
            return false;
        post_to_event_loop([self = shared_from_this(), status] {
            self->m_exit_status = status;
            if (self->m_loop_running.exchange(false))
                Win32EventLoop::quit(status);
        });
        return true;
    }

    void focus_main_window() override
    {
        post_to_event_loop([self = shared_from_this()] {
            if (auto main = self->m_windows.find(MAIN_WINDOW_LABEL))
                bring_forward(*main);
        });
    }

private:
    // WebWindowOwner
    void handle_page_call(PageCall call) override
    {
        auto self = shared_from_this();
        PageCallRoutes routes;
        routes.builtin = [self](const std::string& label, const BridgeRequest& request) {
            BuiltinContext context { *self, label, self->m_windows, self->m_current_deep_links,
                [self] { return "WebView2 " + self->runtime_version(); } };
            return run_builtin_command(context, win32_builtin_commands(), request.command, request.arguments);
        };
        routes.later_command = OPEN_EXTERNAL_COMMAND;
        routes.run_later = [self](const CommandArguments& arguments, std::function<void(Result<Json>)> done) {
            open_external_target_in_background(self->m_tasks, arguments, std::move(done));
        };
        m_route_page_call(self, std::move(call), routes);
    }

    std::string runtime_version() const
    {
        webview2::RuntimeString version;
        if (!m_environment || FAILED(m_environment->get_BrowserVersionString(version.put())))
            return "unknown";
        return win32::narrow(version.get());
    }

    void window_destroyed(const std::string& label) override
    {
        const bool last = m_windows.remove(label);
        // With no window left the application ends, with status 0 unless an
        // exit was requested with another.
        if (last && m_loop_running.exchange(false))
            Win32EventLoop::quit(m_exit_status);
    }

    // A start-up step after the windows exist failed: nothing stays open.
    unexpected<Error> abandon(Error error)
    {
        teardown();
        return fail(std::move(error));
    }

    // Event-loop thread: closes what belongs to it, in dependency order.
    void teardown()
    {
        m_loop_running = false;
        for (auto& window : m_windows.all())
            window->destroy();
        m_windows.clear();
        m_environment.Reset();
        m_single_instance.reset();
        if (m_loop)
            m_loop->close();
        if (std::exchange(m_com_initialized, false))
            CoUninitialize();
    }

    PlatformServices m_platform;
    Webview2ShellOptions m_options;
    std::thread::id m_loop_thread = std::this_thread::get_id();
    ApplicationConfig m_config;
    SingleInstanceCheck m_single_instance_check;
    CurrentDeepLinks m_current_deep_links;
    PageCallRouter m_route_page_call;
    std::string m_link_click_script;
    std::unique_ptr<Win32EventLoop> m_loop;
    bool m_com_initialized = false;
    std::unique_ptr<SingleInstanceGuard> m_single_instance;
    // The loader outlives everything the runtime gave us.
    std::optional<webview2::Loader> m_loader;
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
    WindowList<Webview2Window> m_windows;
    std::atomic<bool> m_loop_running { false };
    int m_exit_status = 0;
    TaskPool m_tasks; // last: its workers stop before the rest goes
};

} // namespace

std::shared_ptr<ShellRuntime> make_webview2_runtime(PlatformServices platform, Webview2ShellOptions options)
{
    return std::make_shared<Webview2Shell>(std::move(platform), std::move(options));
}

} // namespace tolvane
