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
        { "a full-width slash read as a kana", laid_out(U"120グ300", 20, 14), U"１２０／３００" },
        { "an ASCII slash read as a kana", laid_out(U"120ノ300", 11, 14), U"120/300" },
        { "kana between a digit and kanji stay", laid_out(U"3ノ月", 20, 14), U"3ノ月" },
        { "a zero beside capitals is an O", laid_out(U"0Kを", 11, 14), U"OKを" },
        { "a zero among digits stays", laid_out(U"10K", 11, 14), U"10K" },
        { "full-width, the last box a sliver of its neighbour's glyph",
            [] {
                auto line = laid_out(U"HP120", 18, 14);
                line.back().left = line.back().right = line[3].right - 1;
                ++line.back().right;
                return line;
            }(),
            U"ＨＰ１２０" },
        { "a lone digit beside a space stays", laid_out(U"分 3 秒", 20, 14), U"分3秒" },
        // A per cent sign is wider than a digit: its box is no advance.
        { "digits before a wide per cent sign stay",
            [] {
                auto line = laid_out(U"75", 11, 13);
                line.push_back({ U"%", 32, 20, 52, 33 });
                return line;
            }(),
            U"75%" },
        // Boxes as read from Mincho fonts at 24 px: half-width kana whose
        // small kana and long vowel mark stand low, and full-width ones of a
        // proportional font, ッ and ー as narrow as they are low.
        { "half-width katakana, half of them small",
            { { U"コ", 29, 151, 40, 166 }, { U"ソ", 44, 148, 57, 169 }, { U"テ", 60, 146, 73, 168 },
                { U"イ", 77, 151, 87, 172 }, { U"ニ", 92, 151, 105, 166 }, { U"ュ", 108, 156, 121, 168 },
                { U"ー", 124, 156, 137, 159 } },
            U"ｺｿﾃｲﾆｭｰ" },
        { "full-width katakana of a proportional font, some small",
            { { U"ネ", 44, 24, 67, 49 }, { U"ッ", 70, 32, 84, 47 }, { U"ト", 90, 24, 108, 49 },
                { U"ワ", 114, 25, 136, 49 }, { U"ー", 138, 35, 156, 38 }, { U"ク", 162, 24, 184, 49 } },
            U"ネットワーク" },
        // Outlined text on a picture: テ boxed over part of its glyph.
        { "full-width katakana of a proportional font, a box cut short",
            { { U"ス", 236, 66, 257, 87 }, { U"テ", 248, 66, 268, 77 }, { U"ー", 267, 75, 281, 77 },
                { U"ジ", 287, 64, 305, 86 } },
            U"ステージ" },
        // As read from a 20 px Mincho font: 0 wider than 3.
        { "two ASCII digits of a Mincho font stay", { { U"3", 439, 18, 454, 37 }, { U"0", 456, 18, 473, 36 } }, U"30" },
        // As read from proportional fonts at 22 px, digits as narrow as
        // ASCII ones: only the slash's shape shows its width.
        { "a slash as wide as high, close between narrow digits",
            { { U"2", 82, 118, 95, 138 }, { U"0", 100, 118, 113, 138 }, { U"/", 116, 116, 138, 140 },
                { U"3", 143, 118, 157, 138 }, { U"0", 161, 118, 174, 138 } },
            U"20／30" },
        { "an ASCII slash between digits stays",
            { { U"2", 82, 118, 95, 138 }, { U"0", 100, 118, 113, 138 }, { U"/", 116, 116, 126, 140 },
                { U"3", 131, 118, 145, 138 }, { U"0", 149, 118, 162, 138 } },
            U"20/30" },
        // A Mincho ASCII slash at 14 px is as wide for its height, but set
        // between spaces (MB / 16).
        { "a wide slash between spaces stays",
            { { U"B", 40, 10, 49, 23 }, { U"/", 53, 9, 62, 24 }, { U"1", 66, 10, 71, 23 } }, U"B/1" },
        { "a dash after katakana is the long sound mark", laid_out(U"プレイヤ-名", 20, 17), U"プレイヤー名" },
        { "一 between katakana is the long sound mark", laid_out(U"ダウン一ド", 20, 17), U"ダウンード" },
        { "a dash before a digit stays", laid_out(U"ステージ-3", 20, 17), U"ステージ－３" },
        { "一 after the long sound mark stays", laid_out(U"メニュー一覧", 20, 17), U"メニュー一覧" },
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

    // Kana of a UI font narrowed to fit more text in, as read from Ume UI
    // Gothic: they advance by 0.8 of their height, as half-width ones may,
    // but by as much of the height of the ideographs beside them, which
    // half-width ones never do (the ｱｲﾃﾑ個 above: 0.64).
    std::vector<WidthSymbol> narrow = laid_out(U"ダウンロード", 19, 24);
    append_shifted(narrow, laid_out(U"完了", 25, 24), 6 * 19 + 10);
    apply_width_forms(narrow);
    EXPECT_EQ(joined(narrow), U"ダウンロード完了");
    // One ideograph is no measure: it may be a misread half-width kana, as
    // the 人 of ｽﾀｰﾄ read as 人タート in HanaMinA.
    std::vector<WidthSymbol> misread = laid_out(U"人", 24, 24);
    append_shifted(misread, laid_out(U"タート", 16, 24), 24);
    apply_width_forms(misread);
    EXPECT_EQ(joined(misread), U"人ﾀｰﾄ");

    // ASCII after a word the recogniser dropped (攻撃力, too unsure to
    // keep): the gap is not spacing, and the runs stay ASCII.
    std::vector<WidthSymbol> gap = laid_out(U"HP 120/300", 11, 14);
    append_shifted(gap, laid_out(U"45", 11, 14), 176);
    apply_width_forms(gap);
    EXPECT_EQ(joined(gap), U"HP120/30045");
}
