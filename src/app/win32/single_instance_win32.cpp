// Windows form of the single-instance check: a named mutex in the session's
// namespace marks the first instance, and a hidden message window of that
// instance receives the second start's directory and arguments as
// WM_COPYDATA.

#include "app/single_instance.hpp"

#include "app/win32_hand_off.hpp"
#include "core/log.hpp"
#include "core/utf16.hpp"
#include "platform/win32/win32_support.hpp"

#include <windows.h>

#include <string>

namespace tolvane {

using win32::wide;

namespace {

// A responsive instance answers at once; one that does not within this time
// is treated as hung, so a second start never waits forever.
constexpr UINT HAND_OFF_TIMEOUT_MS = 10000;

struct HandOffContext {
    HandOffHandler handler;
};

LRESULT CALLBACK message_window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_CREATE: {
        const auto* creation = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
        return 0;
    }
    case WM_COPYDATA: {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        auto* context = reinterpret_cast<HandOffContext*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!data || data->dwData != HAND_OFF_TAG || !context)
            return 1;
        // The sender's memory is only valid during this message: the payload
        // is parsed (copied) before anything else runs, and never read past
        // cbData.
        std::optional<HandOff> hand_off;
        if (data->lpData || data->cbData == 0)
            hand_off = hand_off_from_copy_data(
                std::string_view(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0));
        if (hand_off && context->handler)
            context->handler(std::move(*hand_off));
        return 1;
    }
    case WM_DESTROY:
        // The context belongs to the guard, which outlives the window.
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

class Win32SingleInstance final : public SingleInstanceGuard {
public:
    Win32SingleInstance(HANDLE mutex, std::wstring class_name, HandOffHandler handler)
        : m_mutex(mutex)
        , m_class_name(std::move(class_name))
        , m_context(std::make_unique<HandOffContext>())
    {
        m_context->handler = std::move(handler);
    }

    ~Win32SingleInstance() override
    {
        // Destroyed on the thread that created the window (start-up's, which
        // runs the event loop), as DestroyWindow requires.
        if (m_window)
            DestroyWindow(m_window);
        UnregisterClassW(m_class_name.c_str(), GetModuleHandleW(nullptr));
        ReleaseMutex(m_mutex.get());
    }

    HandOffContext* context() { return m_context.get(); }
    void set_window(HWND window) { m_window = window; }

private:
    win32::UniqueKernelHandle m_mutex;
    std::wstring m_class_name;
    std::unique_ptr<HandOffContext> m_context;
    HWND m_window = nullptr;
};

std::string current_directory()
{
    const DWORD length = GetCurrentDirectoryW(0, nullptr);
    if (length == 0)
        return {};
    std::wstring buffer(length, L'\0');
    const DWORD written = GetCurrentDirectoryW(length, buffer.data());
    auto text = utf8_from_utf16(std::u16string_view(reinterpret_cast<const char16_t*>(buffer.data()), written));
    // A directory that cannot be expressed as text is sent empty.
    return text ? std::move(*text) : std::string();
}

int hand_off(HWND window, const std::vector<std::string>& arguments)
{
    const std::string payload = build_hand_off_payload(current_directory(), arguments);
    COPYDATASTRUCT data {};
    data.dwData = HAND_OFF_TAG;
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = const_cast<char*>(payload.data());
    DWORD_PTR answer = 0;
    // The user just started this process, so it may take the foreground; the
    // running instance brings its main window forward while it handles the
    // message, which Windows only allows when we pass that right on.
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != 0)
        AllowSetForegroundWindow(owner);
    if (SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG | SMTO_BLOCK,
            HAND_OFF_TIMEOUT_MS, &answer)
        == 0) {
        log_line("tolvane: the running instance did not answer within " + std::to_string(HAND_OFF_TIMEOUT_MS / 1000)
            + " s; it may be hung. Close it and start tolvane again.");
        return 1;
    }
    return 0;
}

} // namespace

SingleInstanceOutcome install_single_instance(
    const ApplicationConfig& config, const std::vector<std::string>& arguments, HandOffHandler on_hand_off)
{
    const InstanceMarkers markers = instance_markers(config.identifier);
    const std::wstring mutex_name = wide(markers.mutex_name);
    const std::wstring class_name = wide(markers.window_class);
    const std::wstring window_title = wide(markers.window_title);

    const HANDLE mutex = CreateMutexW(nullptr, TRUE, mutex_name.c_str());
    const DWORD mutex_error = GetLastError();
    // A first instance running elevated made the mutex with rights this
    // process lacks: access denied means it is running too.
    if (!mutex && mutex_error != ERROR_ACCESS_DENIED) {
        log_line("tolvane: single-instance check skipped: " + win32::os_error("CreateMutexW", mutex_error).message);
        return {};
    }
    if (!mutex || mutex_error == ERROR_ALREADY_EXISTS) {
        win32::UniqueKernelHandle not_ours(mutex);
        if (const HWND window = FindWindowW(class_name.c_str(), window_title.c_str()))
            return SingleInstanceOutcome { nullptr, hand_off(window, arguments) };
        // The holder has no message window (yet, or ever): run as an ordinary
        // instance that cannot receive hand-offs.
        return {};
    }

    auto guard = std::make_unique<Win32SingleInstance>(mutex, class_name, std::move(on_hand_off));
    const HINSTANCE module = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.style = 0;
    window_class.lpfnWndProc = message_window_procedure;
    window_class.hInstance = module;
    window_class.lpszClassName = class_name.c_str();
    if (!RegisterClassExW(&window_class)) {
        log_line(
            "tolvane: second starts cannot reach this instance: " + win32::last_os_error("RegisterClassExW").message);
        return SingleInstanceOutcome { std::move(guard), std::nullopt };
    }
    // Zero-sized, transparent and never activated, but a visible top-level
    // window, so FindWindowW in a later process finds it.
    const HWND window = CreateWindowExW(WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TOOLWINDOW | WS_EX_TRANSPARENT,
        class_name.c_str(), window_title.c_str(), 0, 0, 0, 0, 0, nullptr, nullptr, module, guard->context());
    if (!window) {
        log_line(
            "tolvane: second starts cannot reach this instance: " + win32::last_os_error("CreateWindowExW").message);
        return SingleInstanceOutcome { std::move(guard), std::nullopt };
    }
    guard->set_window(window);
    // An elevated instance still takes hand-offs from a normal second start:
    // Windows drops messages sent up to it unless let through.
    if (!ChangeWindowMessageFilterEx(window, WM_COPYDATA, MSGFLT_ALLOW, nullptr))
        log_line("tolvane: second starts with fewer rights cannot reach this instance: "
            + win32::last_os_error("ChangeWindowMessageFilterEx").message);
    SetWindowLongPtrW(window, GWL_STYLE, static_cast<LONG_PTR>(WS_POPUP | WS_VISIBLE));
    return SingleInstanceOutcome { std::move(guard), std::nullopt };
}

} // namespace tolvane
