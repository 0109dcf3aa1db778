#pragma once

// The Win32 event loop of the desktop shell: the thread's message loop, and a
// message-only window through which any thread hands work to it.

#include "core/result.hpp"
#include "core/work_queue.hpp"

#include <windows.h>

#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace tolvane {

class Win32EventLoop {
public:
    // On the thread that will run the loop: makes the message-only window.
    static Result<std::unique_ptr<Win32EventLoop>> create();
    ~Win32EventLoop();
    Win32EventLoop(const Win32EventLoop&) = delete;
    Win32EventLoop& operator=(const Win32EventLoop&) = delete;

    // Any thread: runs work on the loop thread, soon, never inline. Dropped
    // once the loop is closed (a caller waiting on it gets a broken promise).
    void post(std::function<void()> work);
    [[nodiscard]] bool on_loop_thread() const { return std::this_thread::get_id() == m_thread; }

    // Loop thread: dispatches messages until WM_QUIT; returns its status.
    int run();
    // Loop thread: dispatches messages until done() holds; false when a
    // WM_QUIT came first (it stays queued for run).
    bool run_until(const std::function<bool()>& done);
    // Loop thread: ends run with this status.
    static void quit(int status) { PostQuitMessage(status); }

    // Loop thread: refuses new work and drops what is queued.
    void close();

private:
    explicit Win32EventLoop(HWND window)
        : m_window(window)
    {
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    WorkQueue m_work;
    // Guards m_window: a wake-up is posted under it, so close() cannot
    // destroy the window in between.
    std::mutex m_window_mutex;
    HWND m_window = nullptr;
    std::thread::id m_thread = std::this_thread::get_id();
};

} // namespace tolvane
