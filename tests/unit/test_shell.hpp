/*
 * Lets a test send commands through the real dispatcher and then look at what they did. A call is
 * posted to the queue, dispatched on the loop thread and answered through a promise that the test
 * waits on. Window operations are also carried out through the event loop, where they are logged
 * in the shell and applied to the state of the fake window. One mutex in the shell guards the
 * windows, events and log, and each window guards its own state with another. The shell must be
 * owned by a shared_ptr, because each invocation keeps a reference to it.
 */
#pragma once

// A shell for unit tests: an event loop on its own thread, the real task pool,
// and windows that record the operations applied to them.

#include "commands/dispatch.hpp"
#include "shell/event_queue.hpp"
#include "shell/shell.hpp"

#include <chrono>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace tolvane::testing {

// The time is taken when the command answers, not when the test reads the future, so a late reader
// does not distort it.
struct Outcome {
    bool resolved = false;
    std::string json_text;
    std::chrono::steady_clock::time_point at;
};

// FakeWindow needs the name for its reference; op, query and close call into the shell and are
// therefore defined below it.
class TestShell;

class FakeWindow final : public Window {
public:
    FakeWindow(TestShell& shell, std::string label, bool visible) : m_shell(shell), m_label(std::move(label))
    {
        m_state.visible = visible;
    }

    // Only visible is set by the constructor; a new window otherwise starts with these values.
    struct State {
        bool visible = false;
        bool minimized = false;
        bool focused = false;
        bool decorations = true;
        bool resizable = false;
        bool skip_taskbar = false;
        bool always_on_top = false;
        LogicalSize size { 0, 0 };
        std::string url;
    };

    [[nodiscard]] std::string label() const override { return m_label; }
    Result<void> show() override
    {
        return op("show", [](State& s) { s.visible = true; });
    }
    Result<void> hide() override
    {
        return op("hide", [](State& s) { s.visible = false; });
    }
    Result<void> minimize() override
    {
        return op("minimize", [](State& s) { s.minimized = true; });
    }
    Result<void> unminimize() override
    {
        return op("unminimize", [](State& s) { s.minimized = false; });
    }
    Result<void> set_focus() override
    {
        return op("set_focus", [](State& s) { s.focused = true; });
    }
    Result<bool> is_visible() override { return query("is_visible", &State::visible); }
    Result<bool> is_minimized() override { return query("is_minimized", &State::minimized); }
    Result<void> set_size(LogicalSize size) override
    {
        // The log entry drops fractions while the state keeps them: 800.5 x 600 is logged as
        // set_size 800x600.
        return op("set_size " + std::to_string(static_cast<long long>(size.width)) + "x"
                      + std::to_string(static_cast<long long>(size.height)),
                  [size](State& s) { s.size = size; });
    }
    Result<void> set_decorations(bool on) override
    {
        // The first word is also the key for fail_operation, so this one fails under
        // "decorations", not "set_decorations".
        return op(on ? "decorations on" : "decorations off", [on](State& s) { s.decorations = on; });
    }
    Result<void> set_resizable(bool on) override
    {
        return op(on ? "resizable on" : "resizable off", [on](State& s) { s.resizable = on; });
    }
    Result<void> set_skip_taskbar(bool skip) override
    {
        return op(skip ? "skip_taskbar on" : "skip_taskbar off", [skip](State& s) { s.skip_taskbar = skip; });
    }
    Result<void> set_always_on_top(bool on) override
    {
        return op(on ? "always_on_top on" : "always_on_top off", [on](State& s) { s.always_on_top = on; });
    }
    Result<void> navigate(const Url& url) override
    {
        return op("navigate " + url.serialize(), [url](State& s) { s.url = url.serialize(); });
    }
    Result<void> close() override;
    void set_event_hook(std::function<void(WindowEvent)> hook) override { m_hook = std::move(hook); }
    std::function<void(WindowEvent)> m_hook;

    // Makes the named operation fail with this text.
    void fail_operation(const std::string& name, const std::string& text)
    {
        std::lock_guard lock(m_mutex);
        // The failure stays in force for later calls too, and even an empty text makes the
        // operation fail. The name must have no argument: "set_size", not "set_size 800x600".
        m_failures[name] = text;
    }
    State state()
    {
        // Returns a copy made under the lock, since the loop thread may be changing the state
        // while the test reads it.
        std::lock_guard lock(m_mutex);
        return m_state;
    }
    void set_state(const State& state)
    {
        std::lock_guard lock(m_mutex);
        m_state = state;
    }

private:
    template <typename Apply>
    Result<void> op(const std::string& name, Apply apply);
    Result<bool> query(const std::string& name, bool State::*field);

    // The shell owns its windows, so this is a plain reference; a window must not be used after
    // its shell is gone.
    TestShell& m_shell;
    std::string m_label;
    std::mutex m_mutex;
    State m_state;
    std::map<std::string, std::string> m_failures;
};

class TestShell final : public Shell, public std::enable_shared_from_this<TestShell> {
public:
    static std::shared_ptr<TestShell> create(ApplicationConfig config)
    {
        // The constructor is private, which rules out make_shared. The shared_ptr must exist
        // before the first invoke, which calls shared_from_this.
        auto shell = std::shared_ptr<TestShell>(new TestShell(std::move(config)));
        shell->add_window(std::string(MAIN_WINDOW_LABEL), true);
        shell->add_window(std::string(OVERLAY_WINDOW_LABEL), false);
        return shell;
    }
    ~TestShell() override { stop(); }

    // Ends the loop thread. A later call, such as the one from the destructor, does nothing,
    // because a joined or detached thread is no longer joinable.
    void stop()
    {
        if (m_loop.joinable()) {
            *m_stop = true;
            // The flag is set first, so that the loop finds it when it wakes; a loop waiting for
            // work would otherwise not look at it.
            m_queue->wake();
            // The last reference may go on the loop thread itself.
            if (m_loop.get_id() == std::this_thread::get_id())
                m_loop.detach();
            else
                m_loop.join();
            m_queue->close();
        }
    }

    [[nodiscard]] const ApplicationConfig& config() const override { return m_config; }
    std::shared_ptr<Window> window(std::string_view label) override
    {
        // The caller gets its own reference, so the window outlives its removal from the map. An
        // unknown label gives null.
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(std::string(label));
        return it == m_windows.end() ? nullptr : it->second;
    }
    std::shared_ptr<FakeWindow> fake(std::string_view label)
    {
        std::lock_guard lock(m_mutex);
        auto it = m_windows.find(std::string(label));
        return it == m_windows.end() ? nullptr : it->second;
    }
    void emit(std::string_view event, const Json& payload) override
    {
        std::lock_guard lock(m_mutex);
        // The payload is kept as JSON text, so tests compare events as plain strings.
        m_events.emplace_back(std::string(event), to_json_text(payload));
    }
    void post_to_event_loop(std::function<void()> work) override { m_queue->post(std::move(work)); }
    [[nodiscard]] bool on_event_loop_thread() const override { return m_queue->is_owner(); }
    TaskPool& tasks() override { return m_tasks; }
    [[nodiscard]] const PlatformServices& platform() const override { return m_platform; }
    // Tests plug fake facilities in before sending calls.
    PlatformServices& mutable_platform() { return m_platform; }
    bool request_exit(int status) override
    {
        // Only stores the status; the loop keeps running and the test can go on sending calls.
        m_exit_status = status;
        return true;
    }

    std::vector<std::pair<std::string, std::string>> events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    void remove_window(const std::string& label)
    {
        std::lock_guard lock(m_mutex);
        m_windows.erase(label);
    }
    void record(const std::string& entry)
    {
        std::lock_guard lock(m_mutex);
        m_log.push_back(entry);
    }
    std::vector<std::string> log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }
    void clear_log()
    {
        std::lock_guard lock(m_mutex);
        m_log.clear();
    }

    // Sends one call as a page of the front end would, from the event loop.
    std::future<Outcome> invoke(std::string command, CommandArguments arguments, std::string label = "main")
    {
        // A promise cannot be copied, so the lambda shares it; this also keeps it alive until the
        // command answers, however late that is.
        auto promise = std::make_shared<std::promise<Outcome>>();
        auto future = promise->get_future();
        Responder responder([promise](bool resolved, std::string text) {
            promise->set_value(Outcome { resolved, std::move(text), std::chrono::steady_clock::now() });
        });
        // Holds the shell alive until the command is done with it, so the last reference may be
        // dropped on another thread than the test's. It is shared because the posted std::function
        // must be copyable.
        auto invocation = std::make_shared<CommandInvocation>(CommandInvocation {
            std::move(command), std::move(arguments), shared_from_this(), std::move(label), std::move(responder) });
        // An unknown command is rejected here, so the future becomes ready in that case as well.
        post_to_event_loop([invocation] {
            if (!dispatch_command(*invocation))
                invocation->responder.reject(not_found_text(invocation->command));
        });
        return future;
    }
    Outcome call(std::string command, CommandArguments arguments = Json::object())
    {
        // Blocks until the answer is there. It must not be called on the loop thread, which would
        // then wait for work that only it can run.
        return invoke(std::move(command), std::move(arguments)).get();
    }

private:
    explicit TestShell(ApplicationConfig config) : m_config(std::move(config))
    {
        // The thread captures the queue and the flag, not this: after a detach it still uses both
        // while the shell is being destroyed. It starts in the body, when the members declared
        // after it exist too.
        m_loop = std::thread([queue = m_queue, stop = m_stop] { queue->run_until([stop] { return stop->load(); }); });
    }
    void add_window(std::string label, bool visible)
    {
        m_windows[label] = std::make_shared<FakeWindow>(*this, label, visible);
    }

    ApplicationConfig m_config;
    PlatformServices m_platform;
    std::mutex m_mutex;
    std::map<std::string, std::shared_ptr<FakeWindow>> m_windows;
    std::vector<std::pair<std::string, std::string>> m_events;
    std::vector<std::string> m_log;
    std::shared_ptr<std::atomic<bool>> m_stop = std::make_shared<std::atomic<bool>>(false);
    std::atomic<int> m_exit_status { -1 };
    std::shared_ptr<EventQueue> m_queue = std::make_shared<EventQueue>();
    std::thread m_loop;
    // Declared last and so destroyed first, while the members that running tasks may reach through
    // the shell still exist.
    TaskPool m_tasks { 2 };
};

template <typename Apply>
Result<void> FakeWindow::op(const std::string& name, Apply apply)
{
    return call_on_event_loop(m_shell, [this, name, apply]() -> Result<void> {
        // Logged before the failure check, so a failed operation shows up in the log as well. The
        // shell's mutex is released again before the window's own is taken, so the two are never
        // held together here.
        m_shell.record(m_label + "." + name);
        std::lock_guard lock(m_mutex);
        // Cuts off the argument: "set_size 800x600" gives "set_size". Without a space find returns
        // npos and the whole name is the key, as with "show".
        std::string key = name.substr(0, name.find(' '));
        if (auto it = m_failures.find(key); it != m_failures.end())
            return fail(it->second);
        // Reached only without a scripted failure, so a failed operation leaves the state as it
        // was.
        apply(m_state);
        return {};
    });
}

inline Result<bool> FakeWindow::query(const std::string& name, bool State::*field)
{
    // Works like op, but query names carry no argument, so the whole name is the key.
    return call_on_event_loop(m_shell, [this, name, field]() -> Result<bool> {
        m_shell.record(m_label + "." + name);
        std::lock_guard lock(m_mutex);
        if (auto it = m_failures.find(name); it != m_failures.end())
            return fail(it->second);
        return m_state.*field;
    });
}

inline Result<void> FakeWindow::close()
{
    // Runs on the calling thread and bypasses op, so fail_operation has no effect on it. The hook
    // comes first, while the shell can still find the window by its label.
    if (m_hook)
        m_hook(WindowEvent::CloseRequested);
    m_shell.record(m_label + ".close");
    // This may drop the last reference to the window, so no member is used after it.
    m_shell.remove_window(m_label);
    return {};
}

} // namespace tolvane::testing
