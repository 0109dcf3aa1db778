#include "shell/webview2/frame_window_win32.hpp"

#include "platform/win32/win32_support.hpp"
#include "shell/web_window.hpp"

#include <algorithm>
#include <cmath>
#include <string>

namespace tolvane {

namespace {

constexpr wchar_t CLASS_NAME[] = L"tolvane-webview-window";
// The icon the resource script gives the executable first.
constexpr WORD APPLICATION_ICON_ID = 1;
constexpr UINT BASE_DPI = USER_DEFAULT_SCREEN_DPI;
// Window sides are 16-bit in places; nothing larger is meaningful.
constexpr double MAX_PIXELS = 32767;

// Styles the window's state owns and a settings change must keep.
constexpr DWORD STATE_STYLES = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED;

int physical(double logical, UINT dpi)
{
    return static_cast<int>(std::lround(std::clamp(logical * dpi / BASE_DPI, -MAX_PIXELS, MAX_PIXELS)));
}

Result<void> register_class_once(HINSTANCE module, WNDPROC procedure)
{
    WNDCLASSEXW existing {};
    if (GetClassInfoExW(module, CLASS_NAME, &existing))
        return {};
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.style = CS_HREDRAW | CS_VREDRAW;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = module;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    // Shared icons belong to the system: nothing to destroy. A program
    // without the resource (a test) gets the default icon.
    window_class.hIcon = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(APPLICATION_ICON_ID), IMAGE_ICON,
        GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), LR_SHARED));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(module, MAKEINTRESOURCEW(APPLICATION_ICON_ID), IMAGE_ICON,
        GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    window_class.lpszClassName = CLASS_NAME;
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail(win32::last_os_error("RegisterClassExW"));
    return {};
}

// What the window procedure finds for a window of ours.
FrameWindow* frame_of(HWND window)
{
    return reinterpret_cast<FrameWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
}

} // namespace

FrameStyles frame_styles(const WindowSpec& spec)
{
    FrameStyles styles;
    styles.style = WS_CLIPCHILDREN;
    if (spec.decorations) {
        styles.style |= WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU;
        if (spec.resizable)
            styles.style |= WS_THICKFRAME;
        if (spec.resizable && spec.maximizable)
            styles.style |= WS_MAXIMIZEBOX;
    } else {
        // FIXME: a borderless window has no resize edges and no drop shadow
        // (DWM shadows framed windows only; extending the frame into the
        // client area would give one, but not with a transparent background).
        styles.style |= WS_POPUP;
    }
    if (spec.minimizable)
        styles.style |= WS_MINIMIZEBOX;
    styles.ex_style = spec.skip_taskbar ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
    if (spec.always_on_top)
        styles.ex_style |= WS_EX_TOPMOST;
    if (spec.transparent)
        styles.ex_style |= WS_EX_NOREDIRECTIONBITMAP;
    return styles;
}

Result<std::unique_ptr<FrameWindow>> FrameWindow::create(const WindowSpec& spec, FrameCallbacks callbacks)
{
    const HINSTANCE module = GetModuleHandleW(nullptr);
    TRY(register_class_once(module, procedure));

    std::unique_ptr<FrameWindow> frame(new FrameWindow(spec, std::move(callbacks)));
    const FrameStyles styles = frame_styles(spec);
    // The window's own DPI is known once it exists; the system DPI (the
    // primary monitor's) is the first guess, corrected right after.
    const UINT guess = GetDpiForSystem();
    RECT outer { 0, 0, physical(spec.inner_size.width, guess), physical(spec.inner_size.height, guess) };
    AdjustWindowRectExForDpi(&outer, styles.style, FALSE, styles.ex_style, guess);
    const int x = spec.position ? physical(spec.position->x, guess) : CW_USEDEFAULT;
    const int y = spec.position ? physical(spec.position->y, guess) : CW_USEDEFAULT;

    const HWND window = CreateWindowExW(styles.ex_style, CLASS_NAME, win32::wide(spec.title).c_str(), styles.style, x,
        y, outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr, module, frame.get());
    if (!window)
        return fail(win32::last_os_error("CreateWindowExW"));

    // Also on the window itself, where other programs (the task switcher)
    // ask for it with WM_GETICON.
    for (const WPARAM which : { WPARAM(ICON_BIG), WPARAM(ICON_SMALL) }) {
        const auto icon = GetClassLongPtrW(window, which == ICON_BIG ? GCLP_HICON : GCLP_HICONSM);
        if (icon)
            SendMessageW(window, WM_SETICON, which, static_cast<LPARAM>(icon));
    }

    const UINT dpi = frame->dpi();
    if (dpi != guess) {
        const SIZE size = frame->outer_size(spec.inner_size);
        UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
        if (!spec.position)
            flags |= SWP_NOMOVE;
        const int left = spec.position ? physical(spec.position->x, dpi) : 0;
        const int top = spec.position ? physical(spec.position->y, dpi) : 0;
        SetWindowPos(window, nullptr, left, top, size.cx, size.cy, flags);
    }
    return frame;
}

FrameWindow::~FrameWindow()
{
    destroy();
}

UINT FrameWindow::dpi() const
{
    const UINT dpi = m_window ? GetDpiForWindow(m_window) : 0;
    return dpi ? dpi : BASE_DPI;
}

RECT FrameWindow::client_rect() const
{
    RECT rect {};
    if (m_window)
        GetClientRect(m_window, &rect);
    return rect;
}

SIZE FrameWindow::outer_size(LogicalSize inner) const
{
    const UINT dpi = this->dpi();
    RECT rect { 0, 0, physical(inner.width, dpi), physical(inner.height, dpi) };
    const DWORD style
        = m_window ? static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE)) : frame_styles(m_spec).style;
    const DWORD ex_style
        = m_window ? static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_EXSTYLE)) : frame_styles(m_spec).ex_style;
    AdjustWindowRectExForDpi(&rect, style, FALSE, ex_style, dpi);
    return { rect.right - rect.left, rect.bottom - rect.top };
}

LRESULT CALLBACK FrameWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_NCCREATE) {
        auto* frame = static_cast<FrameWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        frame->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(frame));
    }
    // Messages before WM_NCCREATE (WM_GETMINMAXINFO) and after WM_DESTROY
    // find no frame.
    if (FrameWindow* frame = frame_of(window))
        return frame->handle(message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT FrameWindow::handle(UINT message, WPARAM wparam, LPARAM lparam)
{
    const HWND window = m_window;
    switch (message) {
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        if (m_spec.min_inner_size) {
            const SIZE size = outer_size(*m_spec.min_inner_size);
            limits->ptMinTrackSize = { size.cx, size.cy };
        }
        if (m_spec.max_inner_size) {
            const SIZE size = outer_size(*m_spec.max_inner_size);
            limits->ptMaxTrackSize = { size.cx, size.cy };
        }
        return 0;
    }
    case WM_DPICHANGED: {
        // The window moved to a monitor of another scale: take the size the
        // system suggests, which keeps the logical size.
        const auto* suggested = reinterpret_cast<const RECT*>(lparam);
        SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
            suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SIZE:
        if (m_callbacks.on_resized)
            m_callbacks.on_resized(client_rect());
        return 0;
    case WM_MOVE:
        if (m_callbacks.on_moved)
            m_callbacks.on_moved();
        return 0;
    case WM_SETFOCUS:
        if (m_callbacks.on_focused)
            m_callbacks.on_focused();
        return 0;
    case WM_ERASEBKGND:
        // A transparent window paints nothing of its own; others show the
        // system's window colour until the page paints.
        if (!m_spec.transparent) {
            RECT rect = client_rect();
            FillRect(reinterpret_cast<HDC>(wparam), &rect, GetSysColorBrush(COLOR_WINDOW));
        }
        return 1;
    case WM_CLOSE: {
        // Never vetoed. The request's hook may close other windows; this
        // object is not touched once the window is on its way out.
        auto on_close_requested = m_callbacks.on_close_requested;
        if (on_close_requested)
            on_close_requested();
        DestroyWindow(window);
        return 0;
    }
    case WM_DESTROY: {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        m_window = nullptr;
        // Last: the owner may let go of this frame from inside the call.
        auto on_destroyed = std::move(m_callbacks.on_destroyed);
        m_callbacks = {};
        if (on_destroyed)
            on_destroyed();
        return 0;
    }
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

Result<void> FrameWindow::show(bool activate)
{
    ShowWindow(m_window, activate ? SW_SHOW : SW_SHOWNA);
    return {};
}

Result<void> FrameWindow::hide()
{
    ShowWindow(m_window, SW_HIDE);
    return {};
}

Result<void> FrameWindow::minimize()
{
    ShowWindow(m_window, SW_MINIMIZE);
    return {};
}

Result<void> FrameWindow::unminimize()
{
    if (IsIconic(m_window))
        ShowWindow(m_window, SW_RESTORE);
    return {};
}

Result<void> FrameWindow::set_focus()
{
    // Windows gives the foreground only to the process the user works with;
    // another program in the foreground makes this fail, without an OS error.
    if (!SetForegroundWindow(m_window))
        return fail("SetForegroundWindow: another program keeps the foreground");
    SetFocus(m_window);
    return {};
}

bool FrameWindow::is_visible() const
{
    return IsWindowVisible(m_window) != FALSE;
}

bool FrameWindow::is_minimized() const
{
    return IsIconic(m_window) != FALSE;
}

bool FrameWindow::is_always_on_top() const
{
    return (GetWindowLongPtrW(m_window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

Result<void> FrameWindow::set_size(LogicalSize size)
{
    // The virtual screen in logical units at this window's scale.
    const double scale = static_cast<double>(dpi()) / BASE_DPI;
    const LogicalSize desktop { GetSystemMetrics(SM_CXVIRTUALSCREEN) / scale,
        GetSystemMetrics(SM_CYVIRTUALSCREEN) / scale };
    const SIZE outer = outer_size(limit_to_desktop(size, desktop));
    if (!SetWindowPos(m_window, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE))
        return fail(win32::last_os_error("SetWindowPos"));
    return {};
}

Result<void> FrameWindow::set_position(LogicalPosition position)
{
    const UINT dpi = this->dpi();
    if (!SetWindowPos(m_window, nullptr, physical(position.x, dpi), physical(position.y, dpi), 0, 0,
            SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        return fail(win32::last_os_error("SetWindowPos"));
    return {};
}

Result<void> FrameWindow::apply_styles()
{
    const FrameStyles wanted = frame_styles(m_spec);
    const auto current_style = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_STYLE));
    const auto current_ex_style = static_cast<DWORD>(GetWindowLongPtrW(m_window, GWL_EXSTYLE));
    // Topmost belongs to SetWindowPos, the state bits to the window.
    const DWORD style = (wanted.style & ~STATE_STYLES) | (current_style & STATE_STYLES);
    const DWORD ex_style = (wanted.ex_style & ~WS_EX_TOPMOST) | (current_ex_style & WS_EX_TOPMOST);
    SetLastError(0);
    if (!SetWindowLongPtrW(m_window, GWL_STYLE, static_cast<LONG_PTR>(style)) && GetLastError() != 0)
        return fail(win32::last_os_error("SetWindowLongPtrW"));
    SetLastError(0);
    if (!SetWindowLongPtrW(m_window, GWL_EXSTYLE, static_cast<LONG_PTR>(ex_style)) && GetLastError() != 0)
        return fail(win32::last_os_error("SetWindowLongPtrW"));
    if (!SetWindowPos(
            m_window, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE))
        return fail(win32::last_os_error("SetWindowPos"));
    return {};
}

Result<void> FrameWindow::set_decorations(bool on)
{
    m_spec.decorations = on;
    return apply_styles();
}

Result<void> FrameWindow::set_resizable(bool on)
{
    m_spec.resizable = on;
    return apply_styles();
}

Result<void> FrameWindow::set_skip_taskbar(bool skip)
{
    const bool changed = m_spec.skip_taskbar != skip;
    m_spec.skip_taskbar = skip;
    if (auto applied = apply_styles(); !applied)
        return applied;
    // The taskbar looks at a window's tool-window style when it is shown.
    if (changed && is_visible()) {
        ShowWindow(m_window, SW_HIDE);
        ShowWindow(m_window, SW_SHOWNA);
    }
    return {};
}

Result<void> FrameWindow::set_always_on_top(bool on)
{
    if (!SetWindowPos(
            m_window, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE))
        return fail(win32::last_os_error("SetWindowPos"));
    m_spec.always_on_top = on;
    return {};
}

Result<void> FrameWindow::close()
{
    // Runs the whole close (hook, destruction) before returning.
    SendMessageW(m_window, WM_CLOSE, 0, 0);
    return {};
}

void FrameWindow::destroy()
{
    if (m_window)
        DestroyWindow(m_window);
}

} // namespace tolvane
