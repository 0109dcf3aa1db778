// A real window in a process of its own, for the Win32 listing tests: it
// paints four known colours in the quadrants of its client area,
// prints "{window handle} {process id}" on one line, and closes when its
// standard input ends.
//
//   test_window_program TITLE WIDTH HEIGHT [minimized] [toolwindow]

#include "end_of_input.hpp"
#include "quadrants.hpp"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

namespace {

void paint_client(HWND window, HDC dc)
{
    RECT client {};
    GetClientRect(window, &client);
    tolvane::testing::paint_quadrants(dc, 0, 0, client.right, client.bottom);
}

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT: {
        PAINTSTRUCT paint {};
        HDC dc = BeginPaint(window, &paint);
        paint_client(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    case WM_PRINTCLIENT:
        // PrintWindow asks for the client area through this message.
        paint_client(window, reinterpret_cast<HDC>(wparam));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 4)
        return 2;
    const wchar_t* title = argv[1];
    const int width = std::wcstol(argv[2], nullptr, 10);
    const int height = std::wcstol(argv[3], nullptr, 10);
    bool minimized = false;
    DWORD extended_style = 0;
    for (int i = 4; i < argc; ++i) {
        if (std::wcscmp(argv[i], L"minimized") == 0)
            minimized = true;
        else if (std::wcscmp(argv[i], L"toolwindow") == 0)
            extended_style |= WS_EX_TOOLWINDOW;
    }

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = instance;
    window_class.lpszClassName = L"TolvaneTestWindow";
    if (!RegisterClassExW(&window_class))
        return 3;

    const DWORD style = WS_OVERLAPPEDWINDOW;
    RECT frame { 0, 0, width, height };
    AdjustWindowRectEx(&frame, style, FALSE, extended_style);
    HWND window = CreateWindowExW(extended_style, window_class.lpszClassName, title, style, 40, 50,
        frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    if (!window)
        return 4;
    ShowWindow(window, minimized ? SW_MINIMIZE : SW_SHOWNORMAL);
    UpdateWindow(window);

    std::printf("%llu %lu\n", static_cast<unsigned long long>(reinterpret_cast<UINT_PTR>(window)),
        static_cast<unsigned long>(GetCurrentProcessId()));
    std::fflush(stdout);

    EndOfInputWatch input([window] { PostMessageW(window, WM_CLOSE, 0, 0); });
    MSG message {};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
