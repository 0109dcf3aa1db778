// The Win32 capture back end against real windows of real processes under
// Wine: what it gathers about a window, the program names it resolves, and
// the pixels it captures.

#include "capture/capture_facility.hpp"
#include "capture/win32/win32_capture.hpp"
#include "capture/win32/win32_enumerate.hpp"
#include "child_process.hpp"
#include "quadrants.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <sstream>
#include <thread>

using namespace tolvane;
using tolvane::testing::ChildProcess;

namespace {

constexpr std::uint32_t CLIENT_WIDTH = 200;
constexpr std::uint32_t CLIENT_HEIGHT = 120;
const auto& QUADRANTS = tolvane::testing::QUADRANT_RGB;

struct TestWindow {
    std::unique_ptr<ChildProcess> process;
    HWND handle = nullptr;
    DWORD process_id = 0;
};

TestWindow start_window(const wchar_t* program, const std::wstring& title, std::vector<std::wstring> extra = {})
{
    std::vector<std::wstring> arguments = { title, std::to_wstring(CLIENT_WIDTH), std::to_wstring(CLIENT_HEIGHT) };
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    TestWindow window;
    window.process = std::make_unique<ChildProcess>(program, arguments);
    std::istringstream line(window.process->read_line());
    unsigned long long handle = 0;
    line >> handle >> window.process_id;
    window.handle = reinterpret_cast<HWND>(static_cast<UINT_PTR>(handle));
    return window;
}

// The quadrant colour expected at (x, y) of a width × height client area.
const std::uint8_t* expected_colour(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    const int column = x < width / 2 ? 0 : 1;
    const int row = y < height / 2 ? 0 : 1;
    return QUADRANTS[row * 2 + column];
}

std::string describe_corners(const RgbaFrame& frame)
{
    std::ostringstream text;
    for (const auto& [x, y] : { std::pair { 0u, 0u }, { frame.width - 1, 0u }, { 0u, frame.height - 1 },
             { frame.width - 1, frame.height - 1 } }) {
        const std::uint8_t* pixel = &frame.pixels[(std::size_t(y) * frame.width + x) * 4];
        text << "(" << x << "," << y << ")=" << int(pixel[0]) << "," << int(pixel[1]) << "," << int(pixel[2]) << ","
             << int(pixel[3]) << " ";
    }
    return text.str();
}

// The number of pixels whose red, green and blue differ from the quadrants.
std::size_t mismatched_pixels(const RgbaFrame& frame)
{
    std::size_t mismatches = 0;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        for (std::uint32_t x = 0; x < frame.width; ++x) {
            const std::uint8_t* pixel = &frame.pixels[(std::size_t(y) * frame.width + x) * 4];
            const std::uint8_t* expected = expected_colour(x, y, frame.width, frame.height);
            if (pixel[0] != expected[0] || pixel[1] != expected[1] || pixel[2] != expected[2])
                ++mismatches;
        }
    }
    return mismatches;
}

// A framed window of this process on a thread of its own that pumps its
// messages. It answers WM_PRINT the way Windows renders a whole window (a
// frame around the client area at its real offset), which Wine's default
// handling does not do; Wine also cannot print a window of another process
// (device contexts do not cross processes there), hence this process.
class FramedWindow {
public:
    FramedWindow()
    {
        // Shared: the window thread may still be inside set_value when get
        // returns here.
        auto created = std::make_shared<std::promise<HWND>>();
        auto handle = created->get_future();
        m_thread = std::thread([created] {
            WNDCLASSEXW window_class {};
            window_class.cbSize = sizeof window_class;
            window_class.lpfnWndProc = procedure;
            window_class.hInstance = GetModuleHandleW(nullptr);
            window_class.lpszClassName = L"TolvaneFramedTestWindow";
            RegisterClassExW(&window_class);
            RECT frame { 0, 0, LONG(CLIENT_WIDTH), LONG(CLIENT_HEIGHT) };
            AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
            const HWND window = CreateWindowExW(0, window_class.lpszClassName, L"Framed",
                WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 70, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                nullptr, window_class.hInstance, nullptr);
            created->set_value(window);
            MSG message {};
            while (GetMessageW(&message, nullptr, 0, 0) > 0)
                DispatchMessageW(&message);
        });
        m_window = handle.get();
    }
    ~FramedWindow()
    {
        if (m_window)
            PostMessageW(m_window, WM_CLOSE, 0, 0);
        m_thread.join();
    }
    [[nodiscard]] HWND handle() const { return m_window; }

private:
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
    {
        switch (message) {
        case WM_PRINT: {
            const auto dc = reinterpret_cast<HDC>(wparam);
            RECT outer {};
            GetWindowRect(window, &outer);
            POINT client_origin {};
            ClientToScreen(window, &client_origin);
            const RECT whole { 0, 0, outer.right - outer.left, outer.bottom - outer.top };
            const HBRUSH frame = CreateSolidBrush(RGB(255, 0, 255));
            FillRect(dc, &whole, frame);
            DeleteObject(frame);
            tolvane::testing::paint_quadrants(
                dc, client_origin.x - outer.left, client_origin.y - outer.top, LONG(CLIENT_WIDTH), LONG(CLIENT_HEIGHT));
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT paint {};
            const HDC dc = BeginPaint(window, &paint);
            tolvane::testing::paint_quadrants(dc, 0, 0, LONG(CLIENT_WIDTH), LONG(CLIENT_HEIGHT));
            EndPaint(window, &paint);
            return 0;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
        }
    }

    HWND m_window = nullptr;
    std::thread m_thread;
};

} // namespace

TEST(Win32Capture, GathersTheFactsOfAWindow)
{
    const std::wstring title = L"Quadrants \u00DCbersicht \u65E5\u672C";
    auto window = start_window(L"test_window_program.exe", title);
    ASSERT_NE(window.handle, nullptr);

    const WindowFacts facts = win32::gather_window_facts(window.handle);
    EXPECT_TRUE(facts.is_window);
    EXPECT_TRUE(facts.is_visible);
    EXPECT_EQ(facts.class_name, "TolvaneTestWindow");
    EXPECT_EQ(facts.title,
        "Quadrants \xC3\x9C"
        "bersicht \xE6\x97\xA5\xE6\x9C\xAC");
    EXPECT_EQ(facts.process_id, window.process_id);
    EXPECT_EQ(facts.extended_style & WINDOW_STYLE_EX_TOOLWINDOW, 0u);
    EXPECT_NE(facts.process_id, GetCurrentProcessId());

    const auto record = win32::describe_window(window.handle);
    ASSERT_TRUE(record.has_value()) << record.error().message;
    EXPECT_EQ(record->title, *facts.title);
    EXPECT_EQ(record->process_id, window.process_id);
    EXPECT_EQ(record->id, static_cast<std::uint32_t>(reinterpret_cast<UINT_PTR>(window.handle)));
    EXPECT_EQ(record->width, CLIENT_WIDTH);
    EXPECT_EQ(record->height, CLIENT_HEIGHT);
    EXPECT_EQ(record->x, record->client_rect.left);
    EXPECT_FALSE(record->is_minimized);
    // The program has no version resource: its file name stands in.
    EXPECT_EQ(record->app_name, "test_window_program.exe");
    EXPECT_FALSE(record->monitor.name.empty());
}

TEST(Win32Capture, ToolWindowStyleAndMinimizedStateAreSeen)
{
    auto window = start_window(L"test_window_program.exe", L"Tool", { L"minimized", L"toolwindow" });
    ASSERT_NE(window.handle, nullptr);
    const WindowFacts facts = win32::gather_window_facts(window.handle);
    EXPECT_NE(facts.extended_style & WINDOW_STYLE_EX_TOOLWINDOW, 0u);
    const auto record = win32::describe_window(window.handle);
    ASSERT_TRUE(record.has_value()) << record.error().message;
    EXPECT_TRUE(record->is_minimized);
}

TEST(Win32Capture, VersionResourceNamesTheProgram)
{
    // Its description is blank, so the product name is taken.
    auto window = start_window(L"test_window_program_versioned.exe", L"Versioned");
    ASSERT_NE(window.handle, nullptr);
    const auto name = win32::resolve_app_name(window.process_id);
    ASSERT_TRUE(name.has_value()) << name.error().message;
    EXPECT_EQ(*name, "Tolvane Test Windows");
}

TEST(Win32Capture, AProcessThatCannotBeOpenedHasNoName)
{
    // No process has id 0 that a program may open.
    const auto name = win32::resolve_app_name(0);
    ASSERT_TRUE(name.has_value());
    EXPECT_EQ(*name, "");
}

TEST(Win32Capture, WindowFrameIsTheClientAreaWithItsOwnPixels)
{
    FramedWindow window;
    ASSERT_NE(window.handle(), nullptr);
    const auto record = win32::describe_window(window.handle());
    ASSERT_TRUE(record.has_value()) << record.error().message;
    // A real frame, so the crop has work to do.
    ASSERT_NE(record->window_rect, record->client_rect);

    const auto frame = win32::capture_window_frame(*record);
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    EXPECT_EQ(frame->width, CLIENT_WIDTH);
    EXPECT_EQ(frame->height, CLIENT_HEIGHT);
    ASSERT_EQ(frame->pixels.size(), std::size_t(frame->width) * frame->height * 4);
    EXPECT_EQ(mismatched_pixels(*frame), 0u) << describe_corners(*frame);
}

TEST(Win32Capture, MonitorsAreDescribed)
{
    const auto monitors = win32::enumerate_monitors();
    ASSERT_TRUE(monitors.has_value()) << monitors.error().message;
    ASSERT_FALSE(monitors->empty());
    const DisplayMonitor& first = monitors->front();
    EXPECT_TRUE(first.is_primary);
    EXPECT_EQ(first.width, static_cast<std::uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(first.height, static_cast<std::uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(first.scale_factor, 1.0f);
}

TEST(Win32Capture, ScreenRectangleHoldsTheWindowOnScreen)
{
    auto window = start_window(L"test_window_program.exe", L"On screen");
    ASSERT_NE(window.handle, nullptr);
    const auto record = win32::describe_window(window.handle);
    ASSERT_TRUE(record.has_value()) << record.error().message;

    // The window reaches the screen asynchronously (Wine hands its surface
    // to the X server after painting): capture until it shows. The outcome
    // is checked on the last capture, whatever it took.
    Result<RgbaFrame> frame = fail("not captured");
    for (int attempt = 0; attempt < 400; ++attempt) {
        frame = win32::capture_monitor_frame(record->x, record->y, record->width, record->height);
        if (!frame || mismatched_pixels(*frame) == 0)
            break;
        Sleep(25);
    }
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    EXPECT_EQ(frame->width, CLIENT_WIDTH);
    EXPECT_EQ(frame->height, CLIENT_HEIGHT);
    EXPECT_EQ(mismatched_pixels(*frame), 0u) << describe_corners(*frame);
}

TEST(Win32Capture, WholeScreenThroughTheFacility)
{
    auto facility = make_capture_facility();
    ASSERT_NE(facility, nullptr);
    const auto monitors = facility->enumerate_monitors();
    ASSERT_TRUE(monitors.has_value());
    ASSERT_FALSE(monitors->empty());
    const auto& monitor = monitors->front();
    const auto frame = facility->capture_monitor_frame(monitor.x, monitor.y, monitor.width, monitor.height);
    ASSERT_TRUE(frame.has_value()) << frame.error().message;
    EXPECT_EQ(frame->width, monitor.width);
    EXPECT_EQ(frame->height, monitor.height);
}

TEST(Win32Capture, EnumerationLeavesOutTheProgramsOwnWindows)
{
    // Wine's compositor answers no frame bounds, so it lists nothing there;
    // on Windows the own window must still never appear.
    const HWND own = CreateWindowExW(0, L"STATIC", L"own window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100,
        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(own, nullptr);
    const auto windows = win32::enumerate_top_level_windows();
    DestroyWindow(own);
    ASSERT_TRUE(windows.has_value()) << windows.error().message;
    for (const auto& window : *windows)
        EXPECT_NE(window.process_id, GetCurrentProcessId()) << window.title;
}

TEST(Win32Capture, OsMajorVersionIsKnown)
{
    EXPECT_GE(win32::os_major_version(), 6);
}
