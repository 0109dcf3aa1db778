// The three capture commands through dispatch, as a page calls them, with an
// in-process facility standing in for the OS.

#include "capture/capture_facility.hpp"
#include "image/data_url.hpp"
#include "commands/command_bodies.hpp"
#include "tests/unit/image/png_reader.hpp"
#include "tests/unit/test_shell.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace tolvane {
namespace {

using testing::TestShell;

// Each override notes its call and then returns a copy of the matching public result, so a test
// scripts the facility by assigning windows, monitors or frame before it dispatches a command.
// Afterwards calls shows which methods ran, in what order and with which arguments.
class FakeCapture final : public CaptureFacility {
public:
    Result<std::vector<TopLevelWindow>> windows = std::vector<TopLevelWindow> {};
    Result<std::vector<DisplayMonitor>> monitors = std::vector<DisplayMonitor> {};
    // Two opaque pixels side by side, four bytes each in RGBA order. The 2:1 shape matters to the
    // screen test, which derives its expected height from it.
    Result<RgbaFrame> frame = RgbaFrame { 2, 1, { 1, 2, 3, 255, 4, 5, 6, 255 } };

    // Guards the appends in record. The tests read calls without it, after shell->call has
    // returned.
    std::mutex mutex;
    std::vector<std::string> calls;

    Result<std::vector<TopLevelWindow>> enumerate_top_level_windows() override
    {
        record("windows");
        return windows;
    }
    Result<std::vector<DisplayMonitor>> enumerate_monitors() override
    {
        record("monitors");
        return monitors;
    }
    Result<RgbaFrame> capture_window_frame(const TopLevelWindow& window) override
    {
        // The id is enough to tell which window was chosen, so tests that compare calls need
        // distinct ids.
        record("window " + std::to_string(window.id));
        return frame;
    }
    Result<RgbaFrame> capture_monitor_frame(
        std::int32_t x, std::int32_t y, std::uint32_t width, std::uint32_t height) override
    {
        // The text has the form "monitor x,y WxH", for example "monitor 0,0 2560x1440". Tests
        // compare it literally, so a change of format here must be repeated there.
        record("monitor " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x"
            + std::to_string(height));
        return frame;
    }

private:
    void record(std::string call)
    {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
};

// app_name is fixed to "app" because the listing test compares the whole JSON text, in which that
// field appears.
TopLevelWindow window(
    std::uint32_t id, std::string title, std::uint32_t width, std::uint32_t height, bool minimized = false)
{
    TopLevelWindow w;
    w.id = id;
    w.title = std::move(title);
    w.app_name = "app";
    w.width = width;
    w.height = height;
    w.is_minimized = minimized;
    return w;
}

// A shell whose platform uses the fake. The fixture keeps its own pointer to the fake, so a test
// can still change results and read calls after the constructor has installed it.
struct Fixture {
    std::shared_ptr<TestShell> shell = TestShell::create(*build_application_config("https://app.tolvane.com/"));
    std::shared_ptr<FakeCapture> capture = std::make_shared<FakeCapture>();
    Fixture() { shell->mutable_platform().capture = capture; }
};

// Gives the error text of a rejected call with its JSON quoting removed, so "\"lost\"" becomes
// lost. Anything that is not a JSON string is returned raw, which makes the caller's comparison
// fail with the actual answer in view. The check is an EXPECT because the fatal ASSERT macros
// cannot be used in a function that returns a value.
std::string rejection(const testing::Outcome& outcome)
{
    EXPECT_FALSE(outcome.resolved) << outcome.json_text;
    auto text = parse_json(outcome.json_text);
    return text && text->is_string() ? text->get<std::string>() : outcome.json_text;
}

// The PNG inside a resolved data URL, decoded.
testing::DecodedPng decoded(const testing::Outcome& outcome)
{
    EXPECT_TRUE(outcome.resolved) << outcome.json_text;
    auto url = parse_json(outcome.json_text);
    // The early returns hand back this object with the reason in error, since dereferencing an
    // absent URL or failed byte result would be undefined.
    testing::DecodedPng failed;
    if (!url || !url->is_string()) {
        failed.error = "not a JSON string";
        return failed;
    }
    auto bytes = decode_png_data_url(url->get<std::string>());
    if (!bytes) {
        failed.error = bytes.error().message;
        return failed;
    }
    auto png = testing::read_png(*bytes);
    // A PNG that the reader cannot decode is reported here, and the caller's own comparisons still
    // run afterwards.
    EXPECT_EQ(png.error, "");
    return png;
}

TEST(CaptureCommands, ListWindowsAnswersTheTitledWindows)
{
    Fixture f;
    // The untitled window 4 must vanish from the answer, while the minimised window 5 stays and is
    // flagged. Capturing is stricter and passes over minimised windows.
    f.capture->windows = std::vector<TopLevelWindow> { window(3, "Editor \"main\"", 800, 600), window(4, "", 10, 10),
        window(5, "Mail", 300, 200, true) };
    auto outcome = f.shell->call("list_windows");
    ASSERT_TRUE(outcome.resolved) << outcome.json_text;
    // Comparing text rather than parsed JSON also fixes the key order, the window order and the
    // escaping of the quotes in the title.
    EXPECT_EQ(outcome.json_text,
        R"([{"id":3,"title":"Editor \"main\"","app_name":"app","width":800,"height":600,"is_minimized":false},)"
        R"({"id":5,"title":"Mail","app_name":"app","width":300,"height":200,"is_minimized":true}])");
}

TEST(CaptureCommands, FailuresCarryTheirLabels)
{
    // Each row breaks one stage of a command, and the prefix of the message tells which:
    // "Window::all" and "Monitor::all" for enumeration, "capture_image" for the grab, "png encode"
    // for the result. Rows with an empty setup rely on the fake's defaults, which list no windows
    // and no monitors.
    const struct {
        const char* name;
        const char* command;
        Json arguments;
        // A plain function pointer suffices because the lambdas capture nothing.
        void (*setup)(FakeCapture&);
        // Null means that just the "png encode: " prefix is checked, not the wording after it.
        const char* error;
    } cases[] = {
        { "listing fails", "list_windows", Json::object(),
            [](FakeCapture& c) { c.windows = fail("cannot open the X display \":5\": connection failed"); },
            "Window::all: cannot open the X display \":5\": connection failed" },
        { "enumeration fails", "capture_window", Json { { "titleContains", "x" } },
            [](FakeCapture& c) { c.windows = fail("lost"); }, "Window::all: lost" },
        { "only match minimised", "capture_window", Json { { "titleContains", "MaIl" } },
            [](FakeCapture& c) { c.windows = std::vector<TopLevelWindow> { window(5, "Mail", 300, 200, true) }; },
            "no window found whose title contains \"MaIl\"" },
        { "capture fails", "capture_window", Json { { "titleContains", "mail" } },
            [](FakeCapture& c) {
                // Selection has to succeed before the grab can fail. The label then carries the
                // window's title, Mail, and not the argument as sent, mail.
                c.windows = std::vector<TopLevelWindow> { window(5, "Mail", 300, 200) };
                c.frame = fail("xcb_get_image: X error 8 (BadMatch)");
            },
            "capture_image[Mail]: xcb_get_image: X error 8 (BadMatch)" },
        { "empty client area", "capture_window", Json { { "titleContains", "" } },
            [](FakeCapture& c) {
                // The empty needle matches this title and a 0 × 0 area does not rule the window
                // out, so the command gets as far as encoding an empty frame.
                c.windows = std::vector<TopLevelWindow> { window(5, "Tiny", 0, 0) };
                c.frame = RgbaFrame {};
            },
            nullptr },
        { "missing argument", "capture_window", Json::object(), [](FakeCapture&) {},
            "invalid args `titleContains` for command `capture_window`: command capture_window missing required key "
            "titleContains" },
        { "monitors fail", "capture_screen", Json::object(), [](FakeCapture& c) { c.monitors = fail("no RandR"); },
            "Monitor::all: no RandR" },
        { "no monitor", "capture_screen", Json::object(), [](FakeCapture&) {}, "no monitor available" },
        { "screen capture fails", "capture_screen", Json::object(),
            [](FakeCapture& c) {
                // A primary monitor must exist, or the command would stop at "no monitor
                // available" before the grab. Unlike the window command, the label here has no
                // name in brackets.
                DisplayMonitor m;
                m.is_primary = true;
                m.width = 10;
                m.height = 10;
                c.monitors = std::vector<DisplayMonitor> { m };
                c.frame = fail("xcb_shm_get_image: X error 8 (BadMatch)");
            },
            "capture_image: xcb_shm_get_image: X error 8 (BadMatch)" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh fixture for each row keeps one row's failures out of the next.
        Fixture f;
        c.setup(*f.capture);
        auto text = rejection(f.shell->call(c.command, c.arguments));
        if (c.error)
            EXPECT_EQ(text, c.error);
        else
            EXPECT_TRUE(text.starts_with("png encode: ")) << text;
    }
}

TEST(CaptureCommands, CaptureWindowTakesTheChosenWindowAndLogsIt)
{
    Fixture f;
    // "Notes" matches windows 1, 2 and 4 when case is ignored. Window 4 is minimised, and 2 beats
    // 1 with 921,600 pixels against 10,000. Window 3 is larger than both but its title does not
    // match.
    f.capture->windows = std::vector<TopLevelWindow> { window(1, "notes - small", 100, 100),
        window(2, "NOTES", 1280, 720), window(3, "Other", 4000, 4000), window(4, "Notes hidden", 5000, 5000, true) };
    // Within the keep band: the frame comes back exactly as captured.
    RgbaFrame frame { 1700, 2, std::vector<std::uint8_t>(1700 * 2 * 4) };
    // The bytes run through all 256 values before repeating, and the second row starts 144 steps
    // into that cycle, so swapped channels, swapped rows or resampling would show in the
    // comparison. Alpha varies too and must survive.
    for (std::size_t i = 0; i < frame.pixels.size(); ++i)
        frame.pixels[i] = static_cast<std::uint8_t>(i * 7);
    f.capture->frame = frame;

    ::testing::internal::CaptureStderr();
    auto outcome = f.shell->call("capture_window", Json { { "titleContains", "Notes" } });
    // Fetching the text also ends the redirection, which had to begin before the call. The exact
    // comparison below means the command may write nothing else to stderr.
    auto log = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(log, "[capture] window \"NOTES\" size 1280x720\n");
    EXPECT_EQ(f.capture->calls, (std::vector<std::string> { "windows", "window 2" }));
    auto png = decoded(outcome);
    EXPECT_EQ(png.width, 1700u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.pixels, frame.pixels);
}

TEST(CaptureCommands, CaptureScreenTakesThePrimaryMonitorsRectangle)
{
    Fixture f;
    // The non-primary monitor comes first in the list, so simply taking the front entry would
    // record -1920 instead of 0. The x of right stays at its default, which the expected "0,0"
    // relies on.
    DisplayMonitor left, right;
    left.x = -1920, left.width = 1920, left.height = 1080;
    right.y = 0, right.width = 2560, right.height = 1440, right.is_primary = true;
    f.capture->monitors = std::vector<DisplayMonitor> { left, right };
    auto outcome = f.shell->call("capture_screen");
    EXPECT_EQ(f.capture->calls, (std::vector<std::string> { "monitors", "monitor 0,0 2560x1440" }));
    auto png = decoded(outcome);
    // The 2 × 1 test frame is enlarged to the 1920 target by the pipeline.
    EXPECT_EQ(png.width, 1920u);
    // The aspect ratio is kept: 1920 / 2 is a factor of 960, and the single row grows by the same
    // factor.
    EXPECT_EQ(png.height, 960u);
}

TEST(CaptureCommands, WithoutAFacilityTheCommandsAreNotAvailable)
{
    Fixture f;
    f.shell->mutable_platform().capture = nullptr;
    for (const char* command : { "list_windows", "capture_window", "capture_screen" }) {
        SCOPED_TRACE(command);
        // All three commands get the same argument object, so this also shows that list_windows
        // and capture_screen do not reject a key they have no use for.
        auto text = rejection(f.shell->call(command, Json { { "titleContains", "x" } }));
        EXPECT_EQ(text, not_available_text(command));
    }
    // Arguments are still checked first.
    EXPECT_EQ(rejection(f.shell->call("capture_window", Json { { "titleContains", 5 } })),
        "invalid args `titleContains` for command `capture_window`: invalid type: integer `5`, expected a "
        "string");
}

} // namespace
} // namespace tolvane
