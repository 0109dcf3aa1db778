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
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(win32::last_os_error("RegisterClassExW"));

    auto queue = std::make_shared<Queue>();
    // HWND_MESSAGE: never shown, never enumerated, only receives what is posted.
    const HWND window = CreateWindowExW(0, CLASS_NAME, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    if (!window)
        return fail(win32::last_os_error("CreateWindowExW"));
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
    {
        std::lock_guard lock(queue->mutex);
        queue->window = window;
    }
    return std::unique_ptr<Win32EventLoop>(new Win32EventLoop(std::move(queue)));
}

Win32EventLoop::~Win32EventLoop()
{
    close();
}

void Win32EventLoop::post(std::function<void()> work)
{
    std::lock_guard lock(m_queue->mutex);
    if (m_queue->closed)
        return;
    m_queue->work.push_back(std::move(work));
    // One message per batch: the window drains everything queued by then.
    // Posted under the lock, so close() cannot destroy the window in between.
    if (!m_queue->scheduled && m_queue->window)
        m_queue->scheduled = PostMessageW(m_queue->window, WM_RUN_POSTED, 0, 0) != 0;
}

void Win32EventLoop::drain(Queue& queue)
{
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard lock(queue.mutex);
        batch.swap(queue.work);
        queue.scheduled = false;
    }
    for (auto& work : batch) {
        work();
        work = nullptr;
    }
}

LRESULT CALLBACK Win32EventLoop::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_RUN_POSTED) {
        if (auto* queue = reinterpret_cast<Queue*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
            drain(*queue);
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
    return got == 0 ? static_cast<int>(message.wParam) : 1;
}

bool Win32EventLoop::run_until(const std::function<bool()>& done)
{
    MSG message {};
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
    std::deque<std::function<void()>> dropped;
    HWND window = nullptr;
    {
        std::lock_guard lock(m_queue->mutex);
        m_queue->closed = true;
        dropped.swap(m_queue->work);
        window = std::exchange(m_queue->window, nullptr);
    }
    if (window) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        DestroyWindow(window);
    }
    // Dropping the work breaks the promises of callers waiting on the loop:
    // they get an error instead of hanging.
}

} // namespace tolvane
