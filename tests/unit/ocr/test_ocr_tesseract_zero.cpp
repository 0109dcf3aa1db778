// A zero drawn with a slash or a dot in it, read as 6, 8 or 9, is named a
// zero from its shape; a real 6, 8 or 9 keeps its reading.

#include "ocr/tesseract/ocr_tesseract_image.hpp"
#include "ocr/tesseract/ocr_tesseract_shapes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace tolvane;

namespace {

// The slashed zero of a monospaced font at 25 px, as the page's threshold
// left it ('#' ink); the recogniser read it as 9.
const std::vector<std::string> SLASHED_ZERO = {
    "....#####....",
    "...#######...",
    "..#########..",
    "..###...####.",
    ".####....###.",
    ".###.....###.",
    ".###....#####",
    "####....#####",
    "####...######",
    "####...######",
    "####..###.###",
    "####..##..###",
    "####..##..###",
    "####.##...###",
    "###..##...###",
    "#######...###",
    "######....###",
    "######....###",
    ".####....####",
    ".####....###.",
    ".####....###.",
    ".####...####.",
    "..#########..",
    "...########..",
    "....#####....",
};

// A steeper slash (VL Gothic, outlined, 19 px): its halves share one row.
const std::vector<std::string> STEEP_SLASHED_ZERO = {
    "....###....",
    "...######..",
    "..###.####.",
    ".###....##.",
    ".###...###.",
    ".##....###.",
    ".##...####.",
    ".##..#####.",
    ".##..#####.",
    ".##.###.##.",
    ".#####..##.",
    ".####...##.",
    ".####...##.",
    ".###....##.",
    ".###....##.",
    ".###...###.",
    "..###..###.",
    "..#######..",
    "....####...",
};

const std::vector<std::string> DOTTED_ZERO = {
    "..#####..",
    ".##...##.",
    "##.....##",
    "##.....##",
    "##.....##",
    "##..#..##",
    "##.###.##",
    "##..#..##",
    "##.....##",
    "##.....##",
    "##.....##",
    ".##...##.",
    "..#####..",
};

const std::vector<std::string> NINE = {
    "..#####..",
    ".##...##.",
    "##.....##",
    "##.....##",
    ".##...###",
    "..####.##",
    ".......##",
    ".......##",
    "##.....##",
    ".##...##.",
    "..#####..",
};

const std::vector<std::string> SIX = {
    "..#####..",
    ".##...##.",
    "##.....##",
    "##.......",
    "##.......",
    "##.####..",
    "###...##.",
    "##.....##",
    "##.....##",
    ".##...##.",
    "..#####..",
};

const std::vector<std::string> EIGHT = {
    "..#####..",
    ".##...##.",
    "##.....##",
    ".##...##.",
    "..#####..",
    ".##...##.",
    "##.....##",
    "##.....##",
    ".##...##.",
    "..#####..",
};

constexpr int AT = 10; // where the glyph's box starts on the page

UniquePix page_with(const std::vector<std::string>& art)
{
    UniquePix pix(pixCreate(40, 50, 8));
    pixSetAllArbitrary(pix.get(), 255);
    for (std::size_t y = 0; y < art.size(); ++y)
        for (std::size_t x = 0; x < art[y].size(); ++x)
            if (art[y][x] == '#')
                pixSetPixel(pix.get(), AT + static_cast<int>(x), AT + static_cast<int>(y), 0);
    return pix;
}

} // namespace

TEST(OcrTesseractZero, AZeroWithASlashOrADotIsReadAsZero)
{
    const struct {
        const char* name;
        const std::vector<std::string>& art;
        std::u32string read, named;
    } cases[] = {
        { "slashed zero read as 9", SLASHED_ZERO, U"9", U"0" },
        { "slashed zero read as full-width ６", SLASHED_ZERO, U"６", U"０" },
        { "steeply slashed zero read as 6", STEEP_SLASHED_ZERO, U"6", U"0" },
        { "dotted zero read as 8", DOTTED_ZERO, U"8", U"0" },
        { "nine", NINE, U"9", U"9" },
        { "six", SIX, U"6", U"6" },
        { "eight: its holes stand one above the other", EIGHT, U"8", U"8" },
        { "a letter is left alone", SLASHED_ZERO, U"O", U"O" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UniquePix page = page_with(c.art);
        const int band_top = 4; // symbols' rows count from their band
        WidthSymbol symbol { c.read, AT, AT - band_top, AT + static_cast<int>(c.art.front().size()),
            AT - band_top + static_cast<int>(c.art.size()) };
        name_marked_zero(page.get(), band_top, symbol);
        EXPECT_EQ(symbol.text, c.named);
    }
}
