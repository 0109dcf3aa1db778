/*
 * Runs the desktop shell on GTK and WebKitGTK: the factory at the end hands a toolkit to
 * DesktopShell, which drives it through the DesktopToolkit interface. The toolkit's open must
 * succeed before a window is created, since it initialises GTK and makes the one web context that
 * its windows are created with. Work from other threads goes into a shared queue and is run by an
 * idle callback on the GTK main loop. That queue is shared with the pending callbacks, so it can
 * outlive the toolkit.
 */
#include "shell/gtk/shell_gtk.hpp"

#include "core/log.hpp"
#include "core/work_queue.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/shared_call.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <thread>

namespace tolvane {

namespace {

// The idle callback holds its own reference to the queue, so a wake-up that
// runs after the shell is gone finds the queue closed and empty.
gboolean drain_posted_work(gpointer data)
{
    // drain hands over what is queued as one batch, so a single wake-up can run several posted
    // items, and a later one may find nothing left.
    run_batch((*static_cast<std::shared_ptr<WorkQueue>*>(data))->drain());
    // One-shot: removing the source makes GLib call delete_posted_work_ref, which frees the
    // reference this wake-up held.
    return G_SOURCE_REMOVE;
}

// Deletes the heap-allocated shared_ptr, not the queue itself; the queue goes with its last owner.
// As the source's destroy notify it also runs if the source is removed before it was dispatched.
void delete_posted_work_ref(gpointer data)
{
    delete static_cast<std::shared_ptr<WorkQueue>*>(data);
}

// The folder of the bridge's web-process extension, beside the program;
// empty when it is not there (large calls then go as request bodies).
std::string web_extension_folder()
{
    // Read from the link rather than from argv or the working directory, so the answer does not
    // depend on how the program was started.
    g_autofree char* program = g_file_read_link("/proc/self/exe", nullptr);
    if (!program)
        return {};
    g_autofree char* folder = g_path_get_dirname(program);
    g_autofree char* extensions = g_build_filename(folder, WEB_EXTENSION_FOLDER, nullptr);
    g_autofree char* module = g_build_filename(extensions, WEB_EXTENSION_MODULE, nullptr);
    // The module is tested, not just its folder, so an empty folder counts as no extension. The
    // returned string copies the path before g_autofree releases it.
    return g_file_test(module, G_FILE_TEST_IS_REGULAR) ? extensions : std::string {};
}

class GtkToolkit final : public DesktopToolkit {
public:
    // The constructing thread is recorded as the event-loop thread, so construct this on the
    // thread that will call run_event_loop.
    explicit GtkToolkit(GtkShellOptions options)
        : m_options(std::move(options))
        , m_loop_thread(std::this_thread::get_id())
    {
    }

    ~GtkToolkit() override { m_posted->close(); }

    void post(std::function<void()> work) override
    {
        // g_idle_add_full may be called from any thread, which is what lets post be. It is called
        // only when the queue's post returns true. G_PRIORITY_DEFAULT puts the work level with
        // ordinary events; the usual idle priority would let a busy loop hold it back.
        if (m_posted->post(std::move(work)))
            g_idle_add_full(G_PRIORITY_DEFAULT, drain_posted_work, new std::shared_ptr<WorkQueue>(m_posted),
                delete_posted_work_ref);
    }

    [[nodiscard]] bool on_event_loop_thread() const override { return std::this_thread::get_id() == m_loop_thread; }

    Result<void> open(const ApplicationConfig&) override
    {
        // gtk_init_check reports a missing display as a result, where gtk_init would end the
        // process.
        if (!gtk_init_check(nullptr, nullptr))
            return fail("cannot open the display (is DISPLAY set?)");
        m_context = webkit_web_context_new();
        // WebKit reads this directory when it starts a web process, so it is set here, before a
        // window can load a page.
        if (auto folder = web_extension_folder(); !folder.empty())
            webkit_web_context_set_web_extensions_directory(m_context, folder.c_str());
        else
            log_line("bridge: no web-process extension beside the program; large calls go as request bodies");
        // The route for large calls (see bridge.hpp). Secure, so https pages
        // may reach it, and open to their fetch requests.
        webkit_web_context_register_uri_scheme(m_context, BRIDGE_BODY_SCHEME.data(), on_body_call, nullptr, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(m_context);
        webkit_security_manager_register_uri_scheme_as_secure(security, BRIDGE_BODY_SCHEME.data());
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, BRIDGE_BODY_SCHEME.data());
        // Without a configured file, certificate checks stay as WebKit has them. With one, the
        // exception covers this certificate on the listed hosts only, and an unreadable file fails
        // the whole open.
        if (!m_options.dev_certificate_file.empty()) {
            g_autoptr(GError) error = nullptr;
            g_autoptr(GTlsCertificate) certificate
                = g_tls_certificate_new_from_file(m_options.dev_certificate_file.c_str(), &error);
            if (!certificate)
                return fail("development certificate " + m_options.dev_certificate_file + ": "
                    + (error ? error->message : "unreadable"));
            for (const auto& host : m_options.dev_certificate_hosts)
                webkit_web_context_allow_tls_certificate_for_host(m_context, certificate, host.c_str());
        }
        return {};
    }

    Result<std::shared_ptr<WebWindow>> create_window(
        const WindowSpec& spec, WebWindowCallbacks callbacks, WebWindowSetup setup) override
    {
        return TRY(GtkWebWindow::create(shell(), spec, m_context, std::move(callbacks), std::move(setup)));
    }

    void run_event_loop() override { gtk_main(); }
    void quit_event_loop(int) override { gtk_main_quit(); }
    void close_event_loop() override { m_posted->close(); }
    void abandon() override { m_posted->close(); }

    // Desktop
    std::optional<MonitorInfo> primary_monitor() override
    {
        return gtk_monitor_info(gdk_display_get_primary_monitor(gdk_display_get_default()));
    }

    // None for a point on no monitor (GDK itself answers the nearest one).
    std::optional<MonitorInfo> monitor_at(ScreenPoint point) override
    {
        // Right and bottom edges are exclusive, so a point on a shared border matches one monitor:
        // with 1920-wide monitors at x = 0 and x = 1920, x = 1919 is on the first and x = 1920 on
        // the second.
        for (auto& monitor : monitors()) {
            if (point.x >= monitor.position.x && point.y >= monitor.position.y
                && point.x < monitor.position.x + monitor.size.width
                && point.y < monitor.position.y + monitor.size.height)
                return std::move(monitor);
        }
        return std::nullopt;
    }

    std::vector<MonitorInfo> monitors() override
    {
        std::vector<MonitorInfo> out;
        GdkDisplay* display = gdk_display_get_default();
        // Monitors without information are skipped, so a position in the result need not equal
        // GDK's monitor index.
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i)
            if (auto monitor = gtk_monitor_info(gdk_display_get_monitor(display, i)))
                out.push_back(std::move(*monitor));
        return out;
    }

    Result<ScreenPoint> cursor_position() override
    {
        // These zeros are the answer when there is no seat or pointer; that case is not reported
        // as a failure.
        int x = 0, y = 0;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        if (GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr)
            gdk_device_get_position(pointer, nullptr, &x, &y);
        return ScreenPoint { x, y };
    }

    bool prefers_dark_theme() override
    {
        // Must be a gboolean: g_object_get writes an int-sized value through the pointer, which
        // would overrun a bool.
        gboolean dark = FALSE;
        g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", &dark, nullptr);
        return dark;
    }

    std::string engine_version() override
    {
        // These functions report the library loaded at run time, unlike the WEBKIT_*_VERSION
        // macros, which are fixed at build time.
        return "WebKitGTK " + std::to_string(webkit_get_major_version()) + "."
            + std::to_string(webkit_get_minor_version()) + "." + std::to_string(webkit_get_micro_version());
    }

    // The target check was made; the desktop's default handler through GIO,
    // never a command line.
    void open_external(std::string target, std::function<void(Result<void>)> done) override
    {
        g_autoptr(GError) error = nullptr;
        // done is called exactly once, before open_external returns. Success means the handler was
        // launched, not that it managed to open the target.
        if (!g_app_info_launch_default_for_uri(target.c_str(), nullptr, &error))
            return done(fail(std::string("shell open: ") + (error ? error->message : "no handler")));
        done({});
    }

private:
    static void on_body_call(WebKitURISchemeRequest* request, gpointer) { GtkWebWindow::handle_body_call(request); }

    GtkShellOptions m_options;
    std::thread::id m_loop_thread;
    WebKitWebContext* m_context = nullptr;
    std::shared_ptr<WorkQueue> m_posted = std::make_shared<WorkQueue>();
};

} // namespace

std::shared_ptr<ShellRuntime> make_gtk_runtime(PlatformServices platform, GtkShellOptions options)
{
    // Read before options is moved from: argument evaluation order is unspecified, so reading it
    // inside the call could see the moved-from object.
    const bool developer_tools = options.developer_tools;
    return std::make_shared<DesktopShell>(
        std::move(platform), std::make_unique<GtkToolkit>(std::move(options)), developer_tools);
}

} // namespace tolvane
