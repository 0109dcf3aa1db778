#pragma once

// What the commands need from a desktop shell. The GTK/WebKitGTK shell, the
// WebView2 shell, the headless shell of tolvane-cmd and the unit tests' shell
// all implement it, so the commands never see a platform type.

#include "config/application_config.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/task_pool.hpp"
#include "core/url.hpp"
#include "shell/platform.hpp"

#include <functional>
#include <future>
#include <memory>
#include <string_view>

namespace tolvane {

enum class WindowEvent {
    CloseRequested, // the user (or a close call) asks the window to close
    Destroyed,
};

// One webview window, found by label. Every operation may be called from any
// thread: off the event loop the shell carries it to the event-loop thread
// and waits for the answer. Each returns success or the shell's error text.
class Window {
public:
    virtual ~Window() = default;

    [[nodiscard]] virtual std::string label() const = 0;

    virtual Result<void> show() = 0;
    virtual Result<void> hide() = 0;
    virtual Result<void> minimize() = 0;
    virtual Result<void> unminimize() = 0;
    virtual Result<void> set_focus() = 0;
    virtual Result<bool> is_visible() = 0;
    virtual Result<bool> is_minimized() = 0;
    virtual Result<void> set_size(LogicalSize size) = 0;
    virtual Result<void> set_decorations(bool on) = 0;
    virtual Result<void> set_resizable(bool on) = 0;
    virtual Result<void> set_skip_taskbar(bool skip) = 0;
    virtual Result<void> set_always_on_top(bool on) = 0;
    virtual Result<void> navigate(const Url& url) = 0;
    virtual Result<void> close() = 0;

    // Called on the event-loop thread for each event of this window.
    virtual void set_event_hook(std::function<void(WindowEvent)> hook) = 0;
};

class Shell {
public:
    virtual ~Shell() = default;

    [[nodiscard]] virtual const ApplicationConfig& config() const = 0;

    // The window with this label, or null once it was closed (or never existed).
    virtual std::shared_ptr<Window> window(std::string_view label) = 0;

    // Sends an event with a JSON payload to every page.
    virtual void emit(std::string_view event, const Json& payload) = 0;

    // Runs the function on the event-loop thread, soon; never runs it inline.
    virtual void post_to_event_loop(std::function<void()> work) = 0;
    [[nodiscard]] virtual bool on_event_loop_thread() const = 0;

    virtual TaskPool& tasks() = 0;

    // The OS facilities the capture, OCR and installer commands use.
    [[nodiscard]] virtual const PlatformServices& platform() const = 0;

    // Asks the event loop to end and the process to exit with this status.
    // False when the loop is already gone and the request cannot be delivered.
    virtual bool request_exit(int status) = 0;

    // Brings the main window forward for a second launch (restore, show, focus).
    // Shells without windows do nothing.
    virtual void focus_main_window() {}
};

// The application handle: cheap to copy, keeps the shell alive for tasks.
using AppHandle = std::shared_ptr<Shell>;

// Runs fn (which returns a Result) on the event-loop thread and returns its
// result: inline when already there, else posted and waited for. For window
// operations called from tasks. When the event loop has ended and drops the
// work, the answer is an error instead of a hang.
template <typename Fn>
auto call_on_event_loop(Shell& shell, Fn&& fn) -> decltype(fn())
{
    using R = decltype(fn());
    if (shell.on_event_loop_thread())
        return fn();
    auto promise = std::make_shared<std::promise<R>>();
    auto future = promise->get_future();
    shell.post_to_event_loop([promise, fn = std::forward<Fn>(fn)]() mutable { promise->set_value(fn()); });
    try {
        return future.get();
    } catch (const std::future_error&) {
        return fail("the event loop has ended");
    }
}

} // namespace tolvane
