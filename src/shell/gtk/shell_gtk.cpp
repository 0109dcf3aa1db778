#include "shell/gtk/shell_gtk.hpp"

#include "shell/gtk/builtins_gtk.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "commands/page_calls.hpp"
#include "shell/window_list.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

namespace tolvane {

namespace {

// Work posted from any thread to the GTK main loop. Shared with the idle
// callback so a late post after the shell is gone is simply dropped.
struct PostQueue {
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    bool scheduled = false;
    bool closed = false;
};

gboolean drain_post_queue(gpointer data)
{
    auto* queue = static_cast<std::shared_ptr<PostQueue>*>(data);
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock((*queue)->mutex);
        batch.swap((*queue)->work);
        (*queue)->scheduled = false;
    }
    for (auto& work : batch) {
        work();
        work = nullptr;
    }
    return G_SOURCE_REMOVE;
}

void delete_post_queue_ref(gpointer data)
{
    delete static_cast<std::shared_ptr<PostQueue>*>(data);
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
        bool schedule = false;
        {
            std::lock_guard lock(m_posted->mutex);
            if (m_posted->closed)
                return;
            m_posted->work.push_back(std::move(work));
            schedule = !m_posted->scheduled;
            m_posted->scheduled = true;
        }
        if (schedule)
            g_idle_add_full(
                G_PRIORITY_DEFAULT, drain_post_queue, new std::shared_ptr<PostQueue>(m_posted), delete_post_queue_ref);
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
            BuiltinContext context { *self, label, self->m_windows, self->m_current_deep_links,
                webkit_version_text };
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

    void close_post_queue()
    {
        std::deque<std::function<void()>> dropped;
        {
            std::lock_guard lock(m_posted->mutex);
            m_posted->closed = true;
            dropped.swap(m_posted->work);
        }
        // Dropping the work breaks the promises of callers waiting on the
        // event loop: they get an error instead of hanging.
    }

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
    std::shared_ptr<PostQueue> m_posted = std::make_shared<PostQueue>();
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
