/*
 * Runs a thread's message loop and lets other threads hand it work. post puts the work in a queue
 * and wakes the loop with a message to a hidden window, whose procedure drains the queue and runs
 * the batch on the loop thread. The window's user data points back to the loop object, and close
 * cuts that link before the window goes.
 */
#include "shell/webview2/event_loop_win32.hpp"

#include "platform/win32/win32_support.hpp"

namespace tolvane {

namespace {

constexpr wchar_t CLASS_NAME[] = L"tolvane-event-loop";
constexpr UINT WM_RUN_POSTED = WM_APP + 1;

} // namespace

Result<std::unique_ptr<Win32EventLoop>> Win32EventLoop::create()
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = CLASS_NAME;
    // The class outlives any single loop, so a later loop in the same process finds it registered
    // and uses it.
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(win32::last_os_error("RegisterClassExW"));

    // HWND_MESSAGE: never shown, never enumerated, only receives what is posted.
    const HWND window = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (!window)
        return fail(win32::last_os_error("CreateWindowExW"));
    std::unique_ptr<Win32EventLoop> loop(new Win32EventLoop(window));
    // Set before anything can be posted, so every wake-up finds the loop.
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(loop.get()));
    return loop;
}

// Has to run on the loop thread, since DestroyWindow works only on the thread that made the
// window.
Win32EventLoop::~Win32EventLoop()
{
    close();
}

void Win32EventLoop::post(std::function<void()> work)
{
    // One message per batch: the window drains everything queued by then. A
    // message that cannot be posted leaves the next post to try again.
    std::lock_guard lock(m_window_mutex);
    if (m_work.post(std::move(work)) && (!m_window || !PostMessageW(m_window, WM_RUN_POSTED, 0, 0)))
        m_work.wake_failed();
}

LRESULT CALLBACK Win32EventLoop::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_RUN_POSTED) {
        // The pointer is null once close has cleared it, and a late wake-up then does nothing.
        if (auto* loop = reinterpret_cast<Win32EventLoop*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            run_batch(loop->m_work.drain());
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

int Win32EventLoop::run()
{
    MSG message {};
    BOOL got = 0;
    while ((got = GetMessageW(&message, nullptr, 0, 0)) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // GetMessageW gives 0 for WM_QUIT, whose wParam is the status passed to quit, and -1 for an
    // error, which becomes status 1.
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

bool Win32EventLoop::run_until(const std::function<bool()>& done)
{
    MSG message {};
    // done is checked only between messages and GetMessageW blocks, so whatever makes it true must
    // come with a message, such as posted work.
    while (!done()) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            if (got == 0)
                PostQuitMessage(static_cast<int>(message.wParam));
            return false;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return true;
}

void Win32EventLoop::close()
{
    // The queue closes first, so that no new work gets in while the window is taken down. The
    // pointer is then taken under the lock, and a second call finds null and skips the rest.
    m_work.close();
    HWND window = nullptr;
    {
        std::lock_guard lock(m_window_mutex);
        window = std::exchange(m_window, nullptr);
    }
    if (window) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
}

} // namespace tolvane
