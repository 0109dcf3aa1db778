/*
 * Checks rules about windows on plain values, so no live window is needed. Listing cases start
 * from one acceptable window and change only what a row is about, which makes the expected
 * rejection follow from that change. The version-string tests cover the steps towards an
 * application name: raw table bytes become translations, translations become lookup paths, and the
 * looked-up strings yield a name or an error. The rest cover the system version, bitmap size and
 * pixel conversion. Most tests loop over a table and put the row in the failure trace.
 */
#include "capture/window_facts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>

using namespace tolvane;

namespace {

constexpr std::uint32_t OWN_PROCESS = 4242;

// An ordinary application window of another process: listed.
WindowFacts listable()
{
    // These values must pass all the listing rules together. If one failed, rows built on this
    // window could be rejected for a reason other than the one they test. The process id 77
    // matters too, as it must differ from OWN_PROCESS.
    WindowFacts facts;
    facts.is_window = true;
    facts.is_visible = true;
    facts.class_name = "Notepad";
    facts.title = "Notes";
    facts.process_id = 77;
    facts.cloaked = 0;
    facts.frame_bounds = Rect { 10, 10, 300, 200 };
    return facts;
}

// Changes a fresh copy each time, so no row sees another row's edits. The change takes its
// argument by reference; one taking a copy would have no effect.
template <typename Change> WindowFacts with(Change change)
{
    WindowFacts facts = listable();
    change(facts);
    return facts;
}

} // namespace

// Rows that break two rules fix which one is reported: own process wins over the Button class,
// Button over cloaked, and cloaked over missing frame bounds. Reordering the checks in
// listing_rejection would therefore fail here even if the same windows stayed listed.
TEST(WindowFacts, ListingRulesInTheirOrder)
{
    using R = ListingRejection;
    const struct {
        const char* name;
        WindowFacts facts;
        R expected;
    } cases[] = {
        { "ordinary window", listable(), R::None },
        { "gone", with([](auto& f) { f.is_window = false; }), R::NotVisible },
        { "hidden", with([](auto& f) { f.is_visible = false; }), R::NotVisible },
        { "class unreadable", with([](auto& f) { f.class_name.reset(); }), R::NoClassName },
        { "class empty", with([](auto& f) { f.class_name = ""; }), R::NoClassName },
        { "untitled tool window", with([](auto& f) {
             // An empty title rejects only together with style bit 0x80: the "untitled ordinary
             // window" row has the same title without the bit and is listed.
             f.extended_style = 0x80;
             f.title = "";
         }),
            R::UntitledToolWindow },
        { "tool window, title unreadable", with([](auto& f) {
             f.extended_style = 0x80;
             f.title.reset();
         }),
            R::UntitledToolWindow },
        { "titled tool window", with([](auto& f) { f.extended_style = 0x80 | 0x8; }), R::None },
        { "untitled taskbar", with([](auto& f) {
             // Same style and title as the first untitled tool window; the class name alone
             // exempts it.
             f.extended_style = 0x80;
             f.title = "";
             f.class_name = "Shell_TrayWnd";
         }),
            R::None },
        { "untitled ordinary window", with([](auto& f) { f.title = ""; }), R::None },
        { "own window", with([](auto& f) { f.process_id = OWN_PROCESS; }), R::OwnProcess },
        { "own window named Button", with([](auto& f) {
             f.process_id = OWN_PROCESS;
             f.class_name = "Button";
         }),
            R::OwnProcess },
        { "program manager", with([](auto& f) { f.class_name = "Progman"; }), R::ProgramManager },
        { "button", with([](auto& f) { f.class_name = "Button"; }), R::Button },
        { "class compared case-sensitively", with([](auto& f) { f.class_name = "button"; }), R::None },
        { "cloaked", with([](auto& f) { f.cloaked = 2; }), R::Cloaked },
        { "cloak query failed", with([](auto& f) { f.cloaked.reset(); }), R::None },
        { "cloaked button", with([](auto& f) {
             f.cloaked = 1;
             f.class_name = "Button";
         }),
            R::Button },
        { "no frame bounds", with([](auto& f) { f.frame_bounds.reset(); }), R::NoFrameBounds },
        { "empty frame bounds", with([](auto& f) {
             // The rectangle holds edges, not a size: left and right are both 5, so the width is
             // zero although the height is 95.
             f.frame_bounds = Rect { 5, 5, 5, 100 };
         }),
            R::NoFrameBounds },
        { "inverted frame bounds", with([](auto& f) {
             // Here the bottom edge, 40, lies above the top edge, 50. Testing only for equal edges
             // would let this through.
             f.frame_bounds = Rect { 5, 50, 100, 40 };
         }),
            R::NoFrameBounds },
        { "cloaked without bounds", with([](auto& f) {
             f.cloaked = 1;
             f.frame_bounds.reset();
         }),
            R::Cloaked },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(listing_rejection(c.facts, OWN_PROCESS), c.expected);
        // The yes/no form must agree with the detailed one on every row, so the two cannot drift
        // apart.
        EXPECT_EQ(is_listable_window(c.facts, OWN_PROCESS), c.expected == R::None);
    }
}

// Language and code page are each written as four lower-case hex digits with leading zeros,
// language first: 0x0411 and 0x03A4 give "041103a4".
TEST(WindowFacts, VersionStringPaths)
{
    const struct {
        Translation translation;
        const char* key;
        const char* path;
    } cases[] = {
        { { 0x0409, 0x04B0 }, "FileDescription", "\\StringFileInfo\\040904b0\\FileDescription" },
        { { 0x0411, 0x03A4 }, "ProductName", "\\StringFileInfo\\041103a4\\ProductName" },
        { { 0x0000, 0x0000 }, "OriginalFilename", "\\StringFileInfo\\00000000\\OriginalFilename" },
        { { 0xFFFF, 0xABCD }, "InternalName", "\\StringFileInfo\\ffffabcd\\InternalName" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(version_string_path(c.translation, c.key), c.path);
    }
}

TEST(WindowFacts, TranslationTableHoldsWholePairsOnly)
{
    // Each pair is two little-endian 16-bit values, so 0x09, 0x04 reads as 0x0409. Ten bytes hold
    // two whole pairs; the last two bytes are half a pair and must be dropped.
    const std::uint8_t table[] = { 0x09, 0x04, 0xB0, 0x04, 0x11, 0x04, 0xA4, 0x03, 0x01, 0x02 };
    const auto translations = translations_from_table(table);
    ASSERT_EQ(translations.size(), 2u);
    EXPECT_EQ(translations[0].language, 0x0409);
    EXPECT_EQ(translations[0].code_page, 0x04B0);
    EXPECT_EQ(translations[1].language, 0x0411);
    EXPECT_EQ(translations[1].code_page, 0x03A4);
    EXPECT_TRUE(translations_from_table({}).empty());
}

// The key is the outer choice and the translation the inner one: a Japanese FileDescription beats
// an English ProductName even when English comes first in the table. Blank values count as absent,
// and Unicode spaces are trimmed like ASCII ones.
TEST(WindowFacts, AppNameFromVersionStrings)
{
    const Translation english { 0x0409, 0x04B0 };
    const Translation japanese { 0x0411, 0x04B0 };
    const std::string en = "\\StringFileInfo\\040904b0\\";
    const std::string ja = "\\StringFileInfo\\041104b0\\";
    const struct {
        const char* name;
        std::vector<Translation> translations;
        std::map<std::string, std::string> values;
        std::optional<std::string> expected;
    } cases[] = {
        { "description", { english }, { { en + "FileDescription", "Notepad" }, { en + "ProductName", "Windows" } },
            "Notepad" },
        { "blank description, product name", { english },
            { { en + "FileDescription", " \t " }, { en + "ProductName", "Paint" } }, "Paint" },
        { "keys before translations", { english, japanese },
            { { en + "ProductName", "Product" }, { ja + "FileDescription", "\xE8\xAA\xAC\xE6\x98\x8E" } },
            "\xE8\xAA\xAC\xE6\x98\x8E" },
        { "translations in table order", { japanese, english },
            { { en + "FileDescription", "English" }, { ja + "FileDescription", "Japanese" } }, "Japanese" },
        { "original file name last", { english },
            { { en + "OriginalFilename", "tool.exe" }, { en + "InternalName", " " } }, "tool.exe" },
        { "short product name", { english },
            { { en + "ProductShortName", "Short" }, { en + "InternalName", "internal" } }, "Short" },
        { "trimmed, Unicode spaces too", { english },
            { { en + "FileDescription", "\xE3\x80\x80\xC2\xA0 Editor \xE2\x80\x83\n" } }, "Editor" },
        { "inner space kept", { english }, { { en + "FileDescription", " Text  Editor " } }, "Text  Editor" },
        { "nothing set", { english }, {}, std::nullopt },
        { "all blank", { english }, { { en + "FileDescription", "" }, { en + "ProductName", "\xE2\x80\xA8" } },
            std::nullopt },
        { "no translations", {}, { { en + "FileDescription", "Notepad" } }, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto name
            = app_name_from_version(c.translations, [&](const std::string& path) -> Result<std::optional<std::string>> {
                  const auto found = c.values.find(path);
                  // A missing string is a successful lookup with no value, which lets the search
                  // go on to the next path. Returning an error here would mean something else, as
                  // the next test shows.
                  if (found == c.values.end())
                      return std::optional<std::string>();
                  return std::optional<std::string>(found->second);
              });
        // The outer result says whether the lookups worked, the inner optional whether a name was
        // found; the outer one must hold before it is dereferenced.
        ASSERT_TRUE(name.has_value());
        EXPECT_EQ(*name, c.expected);
    }
}

// A failed lookup must surface with its own message rather than pass for a missing string.
TEST(WindowFacts, AnUnreadableVersionStringIsAnError)
{
    const auto name = app_name_from_version({ { 0x0409, 0x04B0 } },
        [](const std::string&) -> Result<std::optional<std::string>> { return fail("invalid UTF-16"); });
    ASSERT_FALSE(name.has_value());
    EXPECT_EQ(name.error().message, "invalid UTF-16");
}

// Build 22000 is the threshold: from there the answer is 11, even with no major version known.
// Below it, or without a build, the major version is used, and 0 stands for unknown.
TEST(WindowFacts, OsMajorVersion)
{
    const struct {
        std::optional<std::uint32_t> build;
        std::optional<std::uint32_t> major;
        std::uint8_t expected;
    } cases[] = {
        { 22000, 10, 11 },
        { 26100, 10, 11 },
        { 21999, 10, 10 },
        { 19045, 10, 10 },
        { 7601, 6, 6 },
        { std::nullopt, 10, 10 },
        { std::nullopt, std::nullopt, 0 },
        { 100, std::nullopt, 0 },
        { 22000, std::nullopt, 11 },
    };
    for (const auto& c : cases) {
        // Absent values print as 0 in the trace.
        SCOPED_TRACE(testing::Message() << c.build.value_or(0) << "/" << c.major.value_or(0));
        EXPECT_EQ(os_major_version_from(c.build, c.major), c.expected);
    }
}

// Each side is scaled and clamped to the 32-bit range by itself: 2000000000 * 2 stops at
// 2147483647 while the height 10 still becomes 20. A NaN scale gives 0 by 0; converting NaN
// straight to an integer would be undefined behaviour.
TEST(WindowFacts, BitmapSizeFromScaleFactor)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        std::int32_t width, height;
        float scale;
        std::int32_t expected_width, expected_height;
    } cases[] = {
        { 1280, 720, 1.0f, 1280, 720 },
        { 1280, 720, 1.5f, 1920, 1080 },
        { 101, 33, 1.5f, 152, 50 }, // 151.5 and 49.5 round up
        { 100, 100, 1.25f, 125, 125 },
        { 0, 0, 2.0f, 0, 0 },
        { 640, 480, nan, 0, 0 },
        { 2000000000, 10, 2.0f, 2147483647, 20 },
        { -2000000000, -3, 2.0f, -2147483647 - 1, -6 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " * " << c.scale);
        EXPECT_EQ(scaled_bitmap_size(c.width, c.height, c.scale), std::make_pair(c.expected_width, c.expected_height));
    }
}

// Red and blue swap on every version. Below version 8, which includes the unknown version 0, a
// zero fourth byte becomes 0xFF, but a nonzero one such as 0x07 is kept.
TEST(WindowFacts, PixelsBecomeRgbaAndOldSystemsGetOpaqueAlpha)
{
    // Blue, green, red, x as GDI delivers them.
    const std::vector<std::uint8_t> bgrx = { 0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0x07, 0x70, 0x80, 0x90, 0xFF };
    const struct {
        std::uint8_t os_major;
        std::vector<std::uint8_t> rgba;
    } cases[] = {
        { 7, { 0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0x07, 0x90, 0x80, 0x70, 0xFF } },
        { 0, { 0x30, 0x20, 0x10, 0xFF, 0x60, 0x50, 0x40, 0x07, 0x90, 0x80, 0x70, 0xFF } },
        { 8, { 0x30, 0x20, 0x10, 0x00, 0x60, 0x50, 0x40, 0x07, 0x90, 0x80, 0x70, 0xFF } },
        { 11, { 0x30, 0x20, 0x10, 0x00, 0x60, 0x50, 0x40, 0x07, 0x90, 0x80, 0x70, 0xFF } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.os_major));
        // The conversion overwrites its input, so each row needs its own copy; a shared buffer
        // would have its channels swapped back by the second row.
        auto pixels = bgrx;
        bgrx_to_rgba_in_place(pixels, c.os_major);
        EXPECT_EQ(pixels, c.rgba);
    }
}
