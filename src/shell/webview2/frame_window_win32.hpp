#pragma once

// The native frame of one webview window: a Win32 top-level window made from
// a WindowSpec, sized in logical pixels at the DPI of its monitor, and the
// window operations of the shell. Event-loop thread only.

#include "config/application_config.hpp"
#include "core/result.hpp"

#include <windows.h>

#include <functional>
#include <memory>

namespace tolvane {

struct FrameStyles {
    DWORD style = 0;
    DWORD ex_style = 0;
};

// The styles a window gets from its settings: a title bar and frame when
// decorated, a bare popup otherwise; a tool window (no taskbar button) when
// it skips the taskbar; topmost when always on top; no redirection surface
// when transparent, so only the webview's own composition is seen.
FrameStyles frame_styles(const WindowSpec& spec);

struct FrameCallbacks {
    // The user (or a close call) asks to close; the window closes afterwards.
    std::function<void()> on_close_requested;
    // The window is gone. The frame may be destroyed from inside this call.
    std::function<void()> on_destroyed;
    // The client area changed size (also after minimising: an empty rect).
    std::function<void(RECT client)> on_resized;
    std::function<void()> on_moved;
    std::function<void()> on_focused;
};

class FrameWindow {
public:
    static Result<std::unique_ptr<FrameWindow>> create(const WindowSpec& spec, FrameCallbacks callbacks);
    ~FrameWindow();
    FrameWindow(const FrameWindow&) = delete;
    FrameWindow& operator=(const FrameWindow&) = delete;

    // Null once the window is destroyed.
    [[nodiscard]] HWND handle() const { return m_window; }
    [[nodiscard]] UINT dpi() const;
    [[nodiscard]] RECT client_rect() const;

    Result<void> show(bool activate = true);
    Result<void> hide();
    Result<void> minimize();
    Result<void> unminimize();
    Result<void> set_focus();
    [[nodiscard]] bool is_visible() const;
    [[nodiscard]] bool is_minimized() const;
    [[nodiscard]] bool is_always_on_top() const;
    [[nodiscard]] bool is_decorated() const { return m_spec.decorations; }
    [[nodiscard]] bool is_resizable() const { return m_spec.resizable; }
    Result<void> set_size(LogicalSize size);
    Result<void> set_position(LogicalPosition position);
    Result<void> set_decorations(bool on);
    Result<void> set_resizable(bool on);
    Result<void> set_skip_taskbar(bool skip);
    Result<void> set_always_on_top(bool on);
    // Asks the window to close, as its close button does.
    Result<void> close();
    // Destroys the window without a close request.
    void destroy();

private:
    FrameWindow(const WindowSpec& spec, FrameCallbacks callbacks)
        : m_spec(spec)
        , m_callbacks(std::move(callbacks))
    {
    }
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    Result<void> apply_styles();
    // The outer size of a client area of this many logical pixels.
    [[nodiscard]] SIZE outer_size(LogicalSize inner) const;

    WindowSpec m_spec; // the current settings: changed by the operations
    FrameCallbacks m_callbacks;
    HWND m_window = nullptr;
};

} // namespace tolvane
