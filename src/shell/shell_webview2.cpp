/*
 * Runs the application's desktop shell on WebView2: it creates the windows, loads their pages and
 * carries calls and events between pages and commands. Start-up is one path on one thread: the
 * install calls record what is wanted, build makes the event loop, the single-instance check and
 * the WebView2 environment, and run creates the windows, waits for their webviews, calls setup and
 * pumps messages until a quit. A page's call enters at handle_call, is checked and routed, and its
 * answer goes out on the event loop. Other threads reach the windows through posted work.
 */
#include "shell/shell_webview2.hpp"

#include "app/deep_links.hpp"
#include "app/single_instance.hpp"
#include "commands/dispatch.hpp"
#include "config/permissions.hpp"
#include "core/win32_support.hpp"
#include "platform/win32/webview2_handler.hpp"
#include "platform/win32/webview2_loader.hpp"
#include "platform/win32/webview2_strings.hpp"
#include "shell/builtins_win32.hpp"
#include "shell/event_loop_win32.hpp"
#include "shell/webview2_window.hpp"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace tolvane {

namespace {

// Must be owned by a shared_ptr: posted work holds the shell through shared_from_this, which
// throws without an owner. The callbacks given to windows hold weak pointers instead, because the
// shell owns the windows and a strong pointer back would be a cycle.
class Webview2Shell final : public Shell, public ShellRuntime, public std::enable_shared_from_this<Webview2Shell> {
public:
    Webview2Shell(PlatformServices platform, Webview2ShellOptions options)
        : m_platform(std::move(platform))
        , m_options(std::move(options))
    {
    }

    // run tears down on each of its ways out. After a build that failed or ended early, this is
    // where the loop and COM are released, since build itself undoes nothing.
    ~Webview2Shell() override
    {
        // Windows and COM objects belong to the event-loop thread. Anywhere
        // else (a task let go of the shell last) they were released at the
        // end of run already, or are left to the process's exit.
        if (on_event_loop_thread())
            teardown();
    }

    // ShellRuntime
    void install_single_instance() override { m_single_instance_wanted = true; }
    // Takes effect when run passes the script to each new window, so it must be set before run.
    void install_opener(std::string link_click_script) override { m_link_click_script = std::move(link_click_script); }
    void install_deep_link() override { m_deep_link_wanted = true; }

    // Answers an error, a status to end with, or an empty optional to go on to run. A status of 0
    // after a hand-off is a value, so it is not the same as empty.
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
        if (m_single_instance_wanted) {
            std::weak_ptr<Webview2Shell> weak = weak_from_this();
            auto outcome = tolvane::install_single_instance(m_config, m_options.arguments, [weak](HandOff hand_off) {
                // On the event-loop thread, inside the message window.
                if (auto self = weak.lock())
                    on_second_instance(*self, self->m_deep_links, hand_off.arguments);
                return true;
            });
            // Leaves before COM or WebView2 is touched. The guard, if any, goes with the outcome.
            if (outcome.exit_status)
                return std::optional<int>(*outcome.exit_status);
            m_single_instance = std::move(outcome.guard);
        }
        // Comes after the check above, so a second start that handed over never gets here: its
        // arguments travelled with the hand-off.
        if (m_deep_link_wanted) {
            if (auto link = links_from_command_line(m_options.arguments, m_config.deep_link_schemes)) {
                // No page exists yet: pages ask for it with get_current.
                m_deep_links.replace({ link->serialize() });
            }
        }

        // WebView2 objects live in a single-threaded apartment: this thread's.
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        // S_FALSE, COM already initialised on this thread, counts as success and still needs its
        // own CoUninitialize, hence the flag below. A thread already in the multithreaded
        // apartment fails here.
        if (FAILED(com))
            return fail(win32::hresult_error("CoInitializeEx", com));
        m_com_initialized = true;

        auto loader = webview2::Loader::load_beside_executable();
        if (!loader)
            return fail(loader.error());
        m_loader.emplace(std::move(*loader));
        auto folder = webview2::user_data_folder(win32::wide(m_config.identifier));
        if (!folder)
            return fail(folder.error().with_context("WebView2 user data folder: "));
        // WebView2 delivers its completion through this thread's message queue, so a plain
        // blocking wait would never end. The callback pumps the loop until the loader says it is
        // done.
        auto environment = m_loader->create_environment(
            *folder, [this](const std::function<bool()>& done) { return m_loop->run_until(done); });
        if (!environment)
            return fail(environment.error());
        m_environment = std::move(*environment);
        return std::optional<int>();
    }

    Result<int> run(std::function<Result<void>(Shell&)> setup) override
    {
        // Set before the first window exists, so that an exit request or the closing of the last
        // window during start-up already ends the loop.
        m_loop_running = true;
        for (const auto& spec : m_config.windows) {
            auto window = Webview2Window::create(*this, spec, make_window_callbacks(spec.label),
                Webview2WindowSetup { m_link_click_script, m_options.developer_tools });
            if (!window)
                return abandon(window.error());
            std::lock_guard lock(m_windows_mutex);
            m_windows[spec.label] = *window;
        }

        // Every webview is ready for its first page before any page loads and
        // before the setup hook runs.
        struct Creation {
            std::size_t pending = 0;
            std::optional<Error> failure;
        };
        // Shared with the callbacks, which may fire after run has left on a failure and must not
        // write to a dead stack frame.
        auto creation = std::make_shared<Creation>();
        for (auto& window : all_windows()) {
            // Counted before the call, so a callback that fires at once takes pending from 1 to 0;
            // counted after, the unsigned number would wrap below zero.
            ++creation->pending;
            window->attach_webview(m_environment.Get(), [creation, label = window->label()](Result<void> ready) {
                --creation->pending;
                if (!ready && !creation->failure)
                    creation->failure = ready.error().with_context("create window " + label + ": ");
            });
        }
        // With two windows pending goes 2, 1, 0 and the wait ends; a failure ends it sooner,
        // whatever is still pending. False is treated as an exit asked for meanwhile: a normal end
        // with the status set so far, not an error.
        if (!m_loop->run_until([&] { return creation->pending == 0 || creation->failure.has_value(); })) {
            teardown();
            return m_exit_status;
        }
        if (creation->failure)
            return abandon(*creation->failure);

        // Looked up again by label, because a window may have closed while the webviews were being
        // made; such a window is skipped.
        for (const auto& spec : m_config.windows)
            if (auto window = webview_window(spec.label))
                window->start(m_config.page_url(spec.page_path), spec.visible);
        if (auto ready = setup(*this); !ready)
            return abandon(ready.error());

        m_loop->run();
        teardown();
        return m_exit_status;
    }

    // Shell
    [[nodiscard]] const ApplicationConfig& config() const override { return m_config; }

    std::shared_ptr<Window> window(std::string_view label) override { return webview_window(label); }

    // The payload becomes text once, on the caller's thread, so the posted work keeps no reference
    // to it. The windows are listed when the work runs, so one closed in between gets nothing.
    void emit(std::string_view event, const Json& payload) override
    {
        post_to_event_loop([self = shared_from_this(), event = std::string(event), text = to_json_text(payload)] {
            for (auto& window : self->all_windows())
                window->deliver_event(event, text);
        });
    }

    // Before build there is no loop and the work is destroyed unrun. call_on_event_loop then gets
    // an error instead of a hang, because its promise dies with the work. teardown closes m_loop
    // without resetting it, so tasks can still read the pointer.
    void post_to_event_loop(std::function<void()> work) override
    {
        if (m_loop)
            m_loop->post(std::move(work));
    }

    [[nodiscard]] bool on_event_loop_thread() const override { return std::this_thread::get_id() == m_loop_thread; }

    TaskPool& tasks() override { return m_tasks; }

    [[nodiscard]] const PlatformServices& platform() const override { return m_platform; }

    // True means the request was posted. The status is written on the loop thread, and the
    // exchange lets one quit through when the request and the closing of the last window meet.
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
            if (auto main = self->webview_window(MAIN_WINDOW_LABEL)) {
                (void)main->show();
                (void)main->unminimize();
                (void)main->set_focus();
            }
        });
    }

private:
    // The result shares ownership, so a window object stays valid for its caller even after
    // window_destroyed takes it out of the map.
    std::shared_ptr<Webview2Window> webview_window(std::string_view label)
    {
        std::lock_guard lock(m_windows_mutex);
        auto it = m_windows.find(label);
        return it == m_windows.end() ? nullptr : it->second;
    }

    // Returns a copy so that callers loop without holding the mutex: a window being destroyed can
    // then call window_destroyed, which locks it and erases from the map.
    std::vector<std::shared_ptr<Webview2Window>> all_windows()
    {
        std::lock_guard lock(m_windows_mutex);
        std::vector<std::shared_ptr<Webview2Window>> out;
        for (auto& [label, window] : m_windows)
            out.push_back(window);
        return out;
    }

    Webview2WindowCallbacks make_window_callbacks(const std::string& label)
    {
        Webview2WindowCallbacks callbacks;
        std::weak_ptr<Webview2Shell> weak = weak_from_this();
        callbacks.on_call = [weak, label](std::string page_uri, BridgeRequest request, BridgeAnswer answer) {
            if (auto self = weak.lock())
                self->handle_call(label, page_uri, std::move(request), std::move(answer));
        };
        callbacks.on_destroyed = [weak, label] {
            if (auto self = weak.lock())
                self->window_destroyed(label);
        };
        return callbacks;
    }

    // One call from a page, on the event-loop thread; the window has checked
    // the token already. The permission check uses the address WebView2
    // reports for the document that sent this very message.
    void handle_call(const std::string& label, const std::string& page_uri, BridgeRequest request, BridgeAnswer answer)
    {
        // Comes before any routing, so a refused command reaches no handler. This is the loop
        // thread, so the refusal can go out directly.
        if (auto allowed = check_page_permission(m_config, request.command, label, page_uri); !allowed)
            return answer(bridge_error_reply(allowed.error().message));

        // Answers may come from a task thread; the webview is only touched on
        // the event loop.
        std::weak_ptr<Webview2Shell> weak = weak_from_this();
        auto shared_answer = std::make_shared<BridgeAnswer>(std::move(answer));
        // The reply is built on the answering thread and posted as a finished string. If the shell
        // is gone, the answer is dropped.
        auto answer_later = [weak, shared_answer](bool resolved, std::string text) {
            if (auto self = weak.lock())
                self->post_to_event_loop(
                    [shared_answer, reply = bridge_reply(resolved, text)] { (*shared_answer)(reply); });
        };

        // answer_later expects JSON text, so a plain error message is wrapped as a JSON string
        // first.
        if (request.command == OPEN_EXTERNAL_COMMAND) {
            return open_external_target_in_background(m_tasks, request.arguments, [answer_later](Result<Json> opened) {
                if (opened)
                    answer_later(true, to_json_text(*opened));
                else
                    answer_later(false, to_json_text(Json(opened.error().message)));
            });
        }
        // Answered directly, since the outcome is known here on the loop thread. Both outcomes
        // return, so a plugin: command never falls through to dispatch_command.
        if (request.command.starts_with("plugin:")) {
            auto self = shared_from_this();
            Win32BuiltinContext context { *this, label,
                [self](std::string_view name) { return self->webview_window(name); },
                [self] { return self->all_windows(); }, [self] { return self->m_deep_links.current(); },
                [self] { return self->runtime_version(); } };
            auto outcome = run_win32_builtin_command(context, request.command, request.arguments);
            if (outcome)
                return (*shared_answer)(bridge_reply(true, to_json_text(*outcome)));
            return (*shared_answer)(bridge_error_reply(outcome.error().message));
        }

        Responder responder(answer_later);
        // The arguments and the responder move into the invocation, so a rejection below has to go
        // through the invocation's responder.
        CommandInvocation invocation { request.command, std::move(request.arguments), shared_from_this(), label,
            std::move(responder) };
        if (!dispatch_command(invocation))
            invocation.responder.reject(not_found_text(invocation.command));
    }

    std::string runtime_version() const
    {
        webview2::RuntimeString version;
        if (!m_environment || FAILED(m_environment->get_BrowserVersionString(version.put())))
            return "unknown";
        return win32::narrow(version.get());
    }

    // With two windows open, closing one leaves an entry and the loop goes on; closing the other
    // empties the map and quits. teardown clears m_loop_running first, so the windows it destroys
    // post no quit.
    void window_destroyed(const std::string& label)
    {
        bool last = false;
        {
            std::lock_guard lock(m_windows_mutex);
            m_windows.erase(label);
            last = m_windows.empty();
        }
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
        for (auto& window : all_windows())
            window->destroy();
        {
            std::lock_guard lock(m_windows_mutex);
            m_windows.clear();
        }
        // A COM object, so it must be released before CoUninitialize below.
        m_environment.Reset();
        m_single_instance.reset();
        if (m_loop)
            m_loop->close();
        // teardown can run at the end of run and again in the destructor; the exchange keeps this
        // to one call for the one successful CoInitializeEx.
        if (std::exchange(m_com_initialized, false))
            CoUninitialize();
    }

    PlatformServices m_platform;
    Webview2ShellOptions m_options;
    // Taken at construction, so the shell must be made on the thread that later calls build and
    // run.
    std::thread::id m_loop_thread = std::this_thread::get_id();
    ApplicationConfig m_config;
    bool m_single_instance_wanted = false;
    bool m_deep_link_wanted = false;
    std::string m_link_click_script;
    std::unique_ptr<Win32EventLoop> m_loop;
    bool m_com_initialized = false;
    std::unique_ptr<SingleInstanceGuard> m_single_instance;
    DeepLinkState m_deep_links;
    // The loader outlives everything the runtime gave us.
    std::optional<webview2::Loader> m_loader;
    Microsoft::WRL::ComPtr<ICoreWebView2Environment> m_environment;
    std::mutex m_windows_mutex;
    // std::less<> lets find take a string_view without building a string.
    std::map<std::string, std::shared_ptr<Webview2Window>, std::less<>> m_windows;
    // Atomic because request_exit reads it on the caller's thread.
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
