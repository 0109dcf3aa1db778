// The width a recognised run is given back in: half-width katakana and
// full-width letters and digits as the screen shows them, judged from the
// run's advance against its ink height, never from a lone character.

#include "ocr/tesseract/ocr_tesseract_widths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace tolvane;

namespace {

// A line of characters `advance` pixels apart, each `height` high; a space in
// `text` skips one advance without a symbol.
std::vector<WidthSymbol> laid_out(std::u32string_view text, int advance, int height)
{
    std::vector<WidthSymbol> line;
    int x = 10;
    for (char32_t c : text) {
        if (c != U' ')
            line.push_back({ std::u32string(1, c), x + advance / 10, 20, x + advance - advance / 10, 20 + height });
        x += advance;
    }
    return line;
}

// Appends `more`, moved `dx` pixels to the right, to `line`.
void append_shifted(std::vector<WidthSymbol>& line, std::vector<WidthSymbol> more, int dx)
{
    for (auto& symbol : more) {
        symbol.left += dx;
        symbol.right += dx;
        line.push_back(std::move(symbol));
    }
}

std::u32string joined(const std::vector<WidthSymbol>& line)
{
    std::u32string text;
    for (const auto& symbol : line)
        text += symbol.text;
    return text;
}

} // namespace

TEST(OcrTesseractWidths, RunsTakeTheWidthTheirSpacingShows)
{
    // Text 20 px high: katakana stand 17 px, Latin capitals and digits 14 px.
    const struct {
        const char* name;
        std::vector<WidthSymbol> line;
        std::u32string expected;
    } cases[] = {
        { "full-width katakana stay", laid_out(U"スタート", 20, 17), U"スタート" },
        { "half-width katakana, voiced marks split off", laid_out(U"データ", 10, 17), U"ﾃﾞｰﾀ" },
        { "half-width semi-voiced", laid_out(U"パン", 10, 17), U"ﾊﾟﾝ" },
        { "ASCII digits stay", laid_out(U"120/300", 11, 14), U"120/300" },
        { "full-width letters and digits", laid_out(U"HP120", 20, 14), U"ＨＰ１２０" },
        { "full-width, the last box a sliver of its neighbour's glyph",
            [] {
                auto line = laid_out(U"HP120", 18, 14);
                line.back().left = line.back().right = line[3].right - 1;
                ++line.back().right;
                return line;
            }(),
            U"ＨＰ１２０" },
        { "a lone digit beside a space stays", laid_out(U"分 3 秒", 20, 14), U"分3秒" },
        { "a question mark an em after kana", laid_out(U"すか?", 20, 17), U"すか？" },
        // "か" at 10-28, then an ASCII "?" 11 px wide straight after it.
        { "an ASCII question mark after kana", { { U"か", 10, 20, 28, 37 }, { U"?", 31, 23, 39, 37 } }, U"か?" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto line = c.line;
        apply_width_forms(line);
        EXPECT_EQ(joined(line), c.expected);
    }

    // A half-width katakana run and full-width digits in one line, kanji
    // between them untouched.
    std::vector<WidthSymbol> mixed = laid_out(U"アイテム", 10, 17);
    append_shifted(mixed, laid_out(U"個", 20, 17), 40);
    append_shifted(mixed, laid_out(U"99", 20, 14), 60);
    apply_width_forms(mixed);
    EXPECT_EQ(joined(mixed), U"ｱｲﾃﾑ個９９");

    // ASCII after a word the recogniser dropped (攻撃力, too unsure to
    // keep): the gap is not spacing, and the runs stay ASCII.
    std::vector<WidthSymbol> gap = laid_out(U"HP 120/300", 11, 14);
    append_shifted(gap, laid_out(U"45", 11, 14), 176);
    apply_width_forms(gap);
    EXPECT_EQ(joined(gap), U"HP120/30045");
}

TEST(OcrTesseractWidths, HalfWidthRunsAreFoundFromTheirInk)
{
    // Ink spans of a line whose ink stands 20 px high: half-width katakana
    // are about 9 px wide, 11 px apart middle to middle; full-width glyphs
    // an em (22 px) apart.
    const struct {
        const char* name;
        std::vector<InkSpan> spans;
        std::vector<std::pair<int, int>> runs;
    } cases[] = {
        { "four half-width katakana", { { 0, 9 }, { 11, 20 }, { 22, 31 }, { 33, 42 } }, { { 0, 42 } } },
        { "a run between wide kanji", { { 0, 18 }, { 22, 31 }, { 33, 40 }, { 44, 53 }, { 58, 76 } }, { { 22, 53 } } },
        { "two spans are a full-width kana in two strokes (ル)", { { 0, 5 }, { 9, 16 } }, {} },
        { "narrow full-width glyphs an em apart (ル２５)", { { 0, 5 }, { 9, 16 }, { 28, 36 }, { 50, 58 } }, {} },
        { "wide glyphs", { { 0, 18 }, { 20, 38 }, { 40, 58 } }, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> runs;
        for (const InkSpan& run : half_width_runs(c.spans, 20))
            runs.emplace_back(run.left, run.right);
        EXPECT_EQ(runs, c.runs);
    }
}

TEST(OcrTesseractWidths, AStretchedReadingIsKeptOnlyAsHalfWidthKatakana)
{
    // A run 42 px wide in a line of 20 px high ink.
    const struct {
        const char* name;
        std::vector<WidthSymbol> read;
        bool fits;
        std::u32string tidy;
    } cases[] = {
        { "katakana, half an em each",
            { { U"ス", 0, 0, 9, 20 }, { U"タ", 11, 0, 20, 20 }, { U"ー", 22, 0, 31, 20 }, { U"ト", 33, 0, 42, 20 } },
            true, U"スタート" },
        { "a voiced mark read as a quotation mark",
            { { U"テ", 0, 0, 9, 20 }, { U"”", 10, 0, 14, 8 }, { U"ー", 22, 0, 31, 20 }, { U"タ", 33, 0, 42, 20 } },
            true, U"テ゛ータ" },
        { "a glyph read twice",
            { { U"デ", 0, 0, 20, 20 }, { U"ー", 22, 0, 26, 20 }, { U"ー", 24, 0, 31, 20 }, { U"タ", 33, 0, 42, 20 } },
            true, U"データ" },
        { "two full-width kana in the width of four half-width ones",
            { { U"イ", 0, 0, 20, 20 }, { U"ル", 22, 0, 42, 20 } }, false, U"イル" },
        { "not all katakana",
            { { U"W", 0, 0, 9, 20 }, { U"i", 11, 0, 20, 20 }, { U"ー", 22, 0, 31, 20 }, { U"ト", 33, 0, 42, 20 } },
            false, U"Wiート" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto read = c.read;
        tidy_stretched_reading(read);
        EXPECT_EQ(joined(read), c.tidy);
        EXPECT_EQ(fits_half_width_run(joined(read), 42, 20), c.fits);
    }
    // Two characters read out of the strokes of one small glyph (ﾃﾞ out of
    // ッ, 12 px wide).
    EXPECT_FALSE(fits_half_width_run(U"デ", 12, 20));
    EXPECT_EQ(half_width_form(U'デ'), U"ﾃﾞ");
    EXPECT_EQ(half_width_form(U'゛'), U"ﾞ");
    EXPECT_EQ(half_width_form(U'漢'), U"");
}
