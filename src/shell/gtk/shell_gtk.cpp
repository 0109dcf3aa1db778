#include "shell/gtk/shell_gtk.hpp"

#include "commands/page_calls.hpp"
#include "core/work_queue.hpp"
#include "shell/gtk/builtins_gtk.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/window_list.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <future>
#include <thread>

namespace tolvane {

namespace {

// The idle callback holds its own reference to the queue, so a wake-up that
// runs after the shell is gone finds the queue closed and empty.
gboolean drain_posted_work(gpointer data)
{
    run_batch((*static_cast<std::shared_ptr<WorkQueue>*>(data))->drain());
    return G_SOURCE_REMOVE;
}

void delete_posted_work_ref(gpointer data)
{
    delete static_cast<std::shared_ptr<WorkQueue>*>(data);
}

class GtkShell final : public Shell,
                       public ShellRuntime,
                       public WebWindowOwner,
                       public std::enable_shared_from_this<GtkShell> {
public:
    GtkShell(PlatformServices platform, GtkShellOptions options)
        : m_platform(std::move(platform))
        , m_options(std::move(options))
        , m_loop_thread(std::this_thread::get_id())
    {
    }

    ~GtkShell() override { close_post_queue(); }

    // ShellRuntime
    void install_single_instance(SingleInstanceCheck check) override { m_single_instance_check = std::move(check); }
    void install_opener(std::string link_click_script) override { m_link_click_script = std::move(link_click_script); }
    void install_deep_link(CurrentDeepLinks current) override { m_current_deep_links = std::move(current); }
    void install_command_handler(PageCallRouter route) override { m_route_page_call = std::move(route); }

    Result<std::optional<int>> build(const ApplicationConfig& config) override
    {
        m_config = config;
        // The facilities in the order they were installed: the single-instance
        // check first, before any window or even the display, so a second
        // start hands over without showing anything.
        if (m_single_instance_check) {
            auto outcome = m_single_instance_check(m_config, weak_from_this());
            if (outcome.exit_status)
                return std::optional<int>(*outcome.exit_status);
            m_single_instance = std::move(outcome.guard);
        }
        if (!gtk_init_check(nullptr, nullptr))
            return fail("cannot open the display (is DISPLAY set?)");
        m_context = webkit_web_context_new();
        if (!m_options.dev_certificate_file.empty()) {
            GError* error = nullptr;
            GTlsCertificate* certificate
                = g_tls_certificate_new_from_file(m_options.dev_certificate_file.c_str(), &error);
            if (!certificate) {
                std::string why = error ? error->message : "unreadable";
                g_clear_error(&error);
                return fail("development certificate " + m_options.dev_certificate_file + ": " + why);
            }
            for (const auto& host : m_options.dev_certificate_hosts)
                webkit_web_context_allow_tls_certificate_for_host(m_context, certificate, host.c_str());
            g_object_unref(certificate);
        }
        return std::optional<int>();
    }

    Result<int> run(std::function<Result<void>(Shell&)> setup) override
    {
        m_loop_running = true;
        for (const auto& spec : m_config.windows) {
            auto window = GtkWebWindow::create(*this, spec, m_context, window_callbacks(weak_from_this(), spec.label),
                WebWindowSetup { m_link_click_script, m_options.developer_tools });
            if (!window) {
                m_loop_running = false;
                return fail(window.error());
            }
            m_windows.add(spec.label, *window);
        }
        for (const auto& spec : m_config.windows)
            if (auto window = m_windows.find(spec.label))
                window->start(m_config.page_url(spec.page_path), spec.visible);

        if (auto ready = setup(*this); !ready) {
            m_loop_running = false;
            destroy_all_windows();
            return fail(ready.error());
        }
        gtk_main();
        m_loop_running = false;
        close_post_queue();
        destroy_all_windows();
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
        if (m_posted->post(std::move(work)))
            g_idle_add_full(G_PRIORITY_DEFAULT, drain_posted_work, new std::shared_ptr<WorkQueue>(m_posted),
                delete_posted_work_ref);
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
            if (self->m_loop_running) {
                self->m_loop_running = false;
                gtk_main_quit();
            }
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
            BuiltinContext context { *self, label, self->m_windows, self->m_current_deep_links, webkit_version_text };
            return run_builtin_command(context, gtk_builtin_commands(), request.command, request.arguments);
        };
        m_route_page_call(self, std::move(call), routes);
    }

    void window_destroyed(const std::string& label) override
    {
        const bool last = m_windows.remove(label);
        // With no window left the application ends, with status 0 unless an
        // exit was requested with another.
        if (last && m_loop_running) {
            m_loop_running = false;
            gtk_main_quit();
        }
    }

    void destroy_all_windows()
    {
        for (auto& window : m_windows.all())
            window->destroy();
        m_windows.clear();
    }

    void close_post_queue() { m_posted->close(); }

    PlatformServices m_platform;
    GtkShellOptions m_options;
    std::thread::id m_loop_thread;
    ApplicationConfig m_config;
    WebKitWebContext* m_context = nullptr;
    SingleInstanceCheck m_single_instance_check;
    CurrentDeepLinks m_current_deep_links;
    PageCallRouter m_route_page_call;
    std::unique_ptr<SingleInstanceGuard> m_single_instance;
    std::string m_link_click_script;
    WindowList<GtkWebWindow> m_windows;
    std::shared_ptr<WorkQueue> m_posted = std::make_shared<WorkQueue>();
    std::atomic<bool> m_loop_running { false };
    int m_exit_status = 0;

    TaskPool m_tasks; // last: its workers stop before the rest goes
};

} // namespace

std::shared_ptr<ShellRuntime> make_gtk_runtime(PlatformServices platform, GtkShellOptions options)
{
    return std::make_shared<GtkShell>(std::move(platform), std::move(options));
}

} // namespace tolvane
