/*
 * Exercises the decisions behind a capture without an operating system: which window or monitor to
 * take, what to log, how to crop a window image to its client area and which pixels to blank. Most
 * inputs are plain values built by small helpers and run through tables. The monitor choice is the
 * exception, as it queries a facility, so a scripted one answers it and counts the calls. Several
 * rules turn on ties and extremes, and there the order of the list decides or the arithmetic must
 * not wrap.
 */
#include "capture/capture_rules.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

namespace tolvane {
namespace {

TopLevelWindow window(
    std::uint32_t id, std::string title, std::uint32_t width, std::uint32_t height, bool minimized = false)
{
    TopLevelWindow w;
    w.id = id;
    w.title = std::move(title);
    w.width = width;
    w.height = height;
    w.is_minimized = minimized;
    return w;
}

// Zero stands for no match, so test windows need ids from 1 upwards. The id is read out here
// because callers pass temporary lists, which a returned pointer could outlive.
std::uint32_t chosen(const std::vector<TopLevelWindow>& windows, std::string_view needle)
{
    const auto* w = select_capture_window(windows, needle);
    return w ? w->id : 0;
}

TEST(CaptureRules, SelectionTakesTheLargestMatchingVisibleWindow)
{
    // The areas are chosen so that the minimised and untitled windows beat the ordinary ones:
    // 2,073,600 and 3,686,400 against 786,432 for window 2. Ignoring either the minimised flag or
    // the title would change the answer for "report".
    const std::vector<TopLevelWindow> desktop = {
        window(1, "Report - Editor", 800, 600),
        window(2, "report notes", 1024, 768),
        window(3, "REPORT draft", 1920, 1080, true), // minimised: never captured
        window(4, "", 2560, 1440), // untitled
        window(5, "Calculator", 300, 400),
        window(6, "ΟΔΟΣ ΣΟΦΙΑΣ", 200, 100),
        window(7, "İstanbul map", 500, 500),
        window(8, "メモ帳 - 無題", 640, 480),
    };
    // Lowercasing follows Unicode, including context: the last Σ of ΣΟΦΙΑΣ becomes ς. The needle
    // "σοφιασ" is already lowercase and keeps its plain σ, so it does not match.
    const struct {
        const char* needle;
        std::uint32_t id;
    } cases[] = {
        { "report", 2 }, // letter case ignored, larger area wins
        { "REPORT", 2 },
        { "Report - ", 1 },
        { "draft", 0 }, // only match is minimised
        { "", 4 }, // empty needle matches every title, the empty one too
        { "calc", 5 },
        { "οδος", 6 }, // final sigma on both sides of the comparison
        { "σοφιας", 6 },
        { "σοφιασ", 0 },
        { "i\u0307stanbul", 7 },
        { "İSTANBUL", 7 },
        { "istanbul", 0 }, // İ lowers to two characters, not to i
        { "無題", 8 },
        { "missing", 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.needle);
        EXPECT_EQ(chosen(desktop, c.needle), c.id);
    }
}

TEST(CaptureRules, EqualAreasGoToTheLastInOrder)
{
    // 200 × 100 and 100 × 200 both give 20,000, so the later window 2 wins, and window 3 has just
    // 2,500. The next check shows that the tie rule also holds for zero areas, which do not
    // exclude a window.
    EXPECT_EQ(chosen({ window(1, "Doc", 200, 100), window(2, "doc", 100, 200), window(3, "DOC", 50, 50) }, "doc"), 2u);
    EXPECT_EQ(chosen({ window(1, "Doc", 0, 0), window(2, "doc", 0, 0) }, "doc"), 2u);
}

TEST(CaptureRules, AreaIsA64BitProduct)
{
    // 65536 × 65536 wraps to 0 in 32 bits and would lose to 1 × 1.
    EXPECT_EQ(chosen({ window(1, "a", 65536, 65536), window(2, "a", 1, 1) }, "a"), 1u);
    // In 32 bits these products would wrap to 1 and 2 and window 2 would win. The true values
    // still fit in 64 bits unsigned.
    EXPECT_EQ(chosen({ window(1, "a", 0xFFFFFFFFu, 0xFFFFFFFFu), window(2, "a", 0xFFFFFFFFu, 0xFFFFFFFEu) }, "a"), 1u);
}

TEST(CaptureRules, MessagesQuoteTheArgumentAsSent)
{
    // The inner quote is not escaped, so the message repeats the argument byte for byte.
    EXPECT_EQ(no_window_message("ReP\"ort"), "no window found whose title contains \"ReP\"ort\"");
    EXPECT_EQ(no_window_message(""), "no window found whose title contains \"\"");
    // The line has no newline of its own, whereas the command's stderr output ends with one.
    EXPECT_EQ(capture_window_log_line(window(1, "Notes", 1280, 720)), "[capture] window \"Notes\" size 1280x720");
    EXPECT_EQ(capture_window_log_line(window(1, "", 0, 0)), "[capture] window \"\" size 0x0");
    // A title cannot break the line or forge another one; quotes and
    // non-ASCII stay as they are.
    EXPECT_EQ(capture_window_log_line(window(1, "a\n[capture] window \"x\"\r\t\x01\x7f日本", 2, 3)),
        "[capture] window \"a\\n[capture] window \"x\"\\r\\t\\u0001\\u007f日本\" size 2x3");
}

TEST(CaptureRules, ClientAreaCrop)
{
    const Rect frame { 100, 50, 200, 130 }; // 100 × 80 with a title bar and borders
    const Rect client { 108, 80, 192, 122 }; // 84 × 42
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Offsets are taken from the window's corner, scaled and rounded up, while sizes are scaled
    // and rounded down. At 1.25 the offset 7, 29 becomes 8.75, 36.25 and then 9, 37. The size 83 ×
    // 42 becomes 103.75 × 52.5 and then 103 × 52.
    const struct {
        const char* name;
        // Both are desktop coordinates given as left, top, right and bottom edges.
        Rect window, client;
        // Extremes must not overflow: 1e30 pins the offset to the image's far corner and leaves no
        // size, and a scale that is not a number gives an all-zero crop.
        float scale;
        // The crop must stay inside the image. With 50 × 40 pixels and an offset of 8, 30, a
        // client of 84 × 42 is cut to 42 × 10. A negative offset becomes 0 without shortening the
        // size, so the client starting 10 to the left keeps its 60 × 60.
        std::uint32_t image_width, image_height;
        // Given as x, y, width and height, unlike the edge-based rectangles above.
        CropRect crop;
    } cases[] = {
        { "unscaled", frame, client, 1.0f, 100, 80, { 8, 30, 84, 42 } },
        { "scaled 1.5", frame, client, 1.5f, 150, 120, { 12, 45, 126, 63 } },
        { "offsets round up, sizes down", frame, { 107, 79, 190, 121 }, 1.25f, 125, 100, { 9, 37, 103, 52 } },
        { "client is the whole window", client, client, 1.0f, 84, 42, { 0, 0, 84, 42 } },
        { "client left of the window", frame, { 90, 40, 150, 100 }, 1.0f, 100, 80, { 0, 0, 60, 60 } },
        { "image narrower than the geometry", frame, client, 1.0f, 50, 40, { 8, 30, 42, 10 } },
        { "client beyond the image", frame, { 250, 200, 300, 260 }, 1.0f, 100, 80, { 100, 80, 0, 0 } },
        { "empty image", frame, client, 1.0f, 0, 0, { 0, 0, 0, 0 } },
        { "not a number", frame, client, nan, 100, 80, { 0, 0, 0, 0 } },
        { "saturating", frame, client, 1e30f, 4000, 3000, { 4000, 3000, 0, 0 } },
        { "huge client", { 0, 0, 1, 1 }, { 0, 0, std::numeric_limits<std::int32_t>::max(), 10 }, 4.0f, 9000, 9000,
            { 0, 0, 9000, 40 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client_area_crop(c.window, c.client, c.scale, c.image_width, c.image_height), c.crop);
    }
}

// Answers enumerate_monitors from a script, one entry per call.
class ScriptedMonitors final : public CaptureFacility {
public:
    std::deque<Result<std::vector<DisplayMonitor>>> answers;
    int calls = 0;

    // The overrides that choosing a monitor has no need of fail, so a stray call would surface as
    // an error.
    Result<std::vector<TopLevelWindow>> enumerate_top_level_windows() override { return fail("unused"); }
    Result<std::vector<DisplayMonitor>> enumerate_monitors() override
    {
        ++calls;
        // Once the script has run out, the desktop looks empty. The call is still counted.
        if (answers.empty())
            return std::vector<DisplayMonitor> {};
        // Copied before the pop, which destroys the element that front() refers to.
        auto answer = answers.front();
        answers.pop_front();
        return answer;
    }
    Result<RgbaFrame> capture_window_frame(const TopLevelWindow&) override { return fail("unused"); }
    Result<RgbaFrame> capture_monitor_frame(std::int32_t, std::int32_t, std::uint32_t, std::uint32_t) override
    {
        return fail("unused");
    }
};

// The default position makes the monitor cover the desktop origin, so rows about the origin rule
// must place their monitors explicitly.
DisplayMonitor monitor(const char* name, bool primary, std::int32_t x = 0, std::int32_t y = 0)
{
    DisplayMonitor m;
    m.name = name;
    m.is_primary = primary;
    m.x = x, m.y = y, m.width = 1920, m.height = 1080;
    return m;
}

TEST(CaptureRules, ScreenMonitorChoice)
{
    using Monitors = std::vector<DisplayMonitor>;
    // A primary monitor wins even over an earlier one at the origin, as A shows in the first row.
    // Otherwise the first monitor containing 0,0 is taken: B at -1000,-500 spans x up to 920 and y
    // up to 580, so it qualifies. If none contains it, the first in the list is used.
    const struct {
        const char* name;
        // Entries after the first are bait: a second enumeration would consume them and could give
        // another result.
        std::vector<Result<Monitors>> answers;
        const char* monitor; // or the error text
    } cases[] = {
        { "first primary", { Monitors { monitor("A", false), monitor("B", true), monitor("C", true) } }, "B" },
        { "no primary: the one at the desktop origin",
            { Monitors { monitor("A", false, 1920, 0), monitor("B", false, 0, 0), monitor("C", false, 0, 0) },
                Monitors { monitor("D", false) } },
            "B" },
        { "no primary: origin inside a monitor left of it",
            { Monitors { monitor("A", false, 1920, 0), monitor("B", false, -1000, -500) } }, "B" },
        { "no primary, nothing at the origin: the first",
            { Monitors { monitor("A", false, 100, 0), monitor("B", false, 2020, 0) } }, "A" },
        // A second look at the desktop cannot change the answer.
        { "no primary, a later enumeration would fail", { Monitors { monitor("A", false, 1920, 0) }, fail("gone") },
            "A" },
        { "no monitors at all", { Monitors {}, Monitors { monitor("A", true) } }, "no monitor available" },
        { "enumeration fails", { fail("cannot open the X display \":9\"") },
            "Monitor::all: cannot open the X display \":9\"" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMonitors facility;
        facility.answers.assign(c.answers.begin(), c.answers.end());
        auto chosen = choose_screen_monitor(facility);
        EXPECT_EQ(chosen ? chosen->name : chosen.error().message, c.monitor);
        // One enumeration has to serve the whole decision, on failure as well.
        EXPECT_EQ(facility.calls, 1);
    }
}

DisplayMonitor at(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h)
{
    DisplayMonitor m;
    m.x = x, m.y = y, m.width = w, m.height = h;
    return m;
}

TEST(CaptureRules, NearestMonitor)
{
    // The monitors meet at x = 1920. A window from 1800 to 2400 has 120 columns on the first and
    // 480 on the second, so index 1 wins. One from 1820 to 2020 has 100 on each, and the lower
    // index is kept. Without overlap, distance decides.
    const std::vector<DisplayMonitor> two = { at(0, 0, 1920, 1080), at(1920, 0, 2560, 1440) };
    const struct {
        const char* name;
        Rect window;
        std::optional<std::size_t> index;
    } cases[] = {
        { "inside the first", { 10, 10, 500, 500 }, 0 },
        { "mostly on the second", { 1800, 0, 2400, 400 }, 1 },
        { "below the second", { 3000, 1500, 3100, 1600 }, 1 },
        { "left of everything", { -500, 100, -100, 200 }, 0 },
        { "equal shares: the first", { 1820, 0, 2020, 100 }, 0 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nearest_monitor(two, c.window), c.index);
    }
    // With no monitors there is no index to give, so callers must handle an empty result.
    EXPECT_EQ(nearest_monitor({}, { 0, 0, 1, 1 }), std::nullopt);
}

TEST(CaptureRules, PixelsOnNoMonitorBecomeTransparent)
{
    // Two monitors side by side, the right one lower: an L-shaped desktop.
    const std::vector<DisplayMonitor> monitors = { at(0, 0, 4, 2), at(4, 1, 2, 3) };
    // In the second row the frame covers x 2 to 5 and y 0 to 2. Its top right corner lies above
    // the lower monitor and its bottom left below the first one, so both are cleared.
    const struct {
        const char* name;
        // Desktop position of the frame's top left pixel, which may be negative or past every
        // monitor.
        std::int64_t x, y;
        // The strings also set the frame's size, so they must all have the same length within a
        // row.
        std::vector<std::string> rows; // '#' kept, '.' transparent
    } cases[] = {
        { "inside the first", 0, 0, { "###", "###" } },
        { "across both, with the corner that is on neither", 2, 0, { "##..", "####", "..##" } },
        { "left of the desktop", -2, 0, { "..##", "..##" } },
        { "below everything", 0, 5, { "...", "..." } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RgbaFrame frame;
        frame.width = static_cast<std::uint32_t>(c.rows[0].size());
        frame.height = static_cast<std::uint32_t>(c.rows.size());
        // The fill is neither zero nor opaque, so a cleared pixel and a changed alpha can both be
        // told from a kept one. Widening the first factor makes the whole product std::size_t.
        frame.pixels.assign(std::size_t { frame.width } * frame.height * 4, 0x7F);
        clear_outside_monitors(frame, c.x, c.y, monitors);
        std::vector<std::string> seen;
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            std::string row;
            for (std::uint32_t x = 0; x < frame.width; ++x) {
                const auto* p = frame.pixels.data() + (std::size_t { y } * frame.width + x) * 4;
                // A cleared pixel must have all four bytes at zero, not just alpha. A mixture that
                // fits neither test becomes '?', which no expected row contains.
                row.push_back(p[0] == 0x7F && p[3] == 0x7F                 ? '#'
                        : p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0 ? '.'
                                                                           : '?');
            }
            seen.push_back(row);
        }
        EXPECT_EQ(seen, c.rows);
    }
}

} // namespace
} // namespace tolvane
