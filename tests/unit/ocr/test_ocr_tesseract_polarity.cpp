// Local polarity: a glyph drawn as a light fill inside a dark outline comes
// out as its fill, dark on white, whatever share of it the outline takes.

#include "ocr/tesseract/ocr_tesseract_image.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

namespace {

constexpr int SIDE = 80;
constexpr int PICTURE = 110, OUTLINE = 15, FILL = 235;

int level(PIX* pix, int x, int y)
{
    l_uint32 value = 0;
    pixGetPixel(pix, x, y, &value);
    return static_cast<int>(value);
}

// A 20 x 20 glyph at (20, 20) on a flat mid-grey picture: a dark outline
// round light strokes. `stroke_gap` dark rows stand between the one-pixel
// light strokes, as between the strokes of a dense kanji (撃).
UniquePix outlined_glyph(int stroke_gap)
{
    UniquePix pix(pixCreate(SIDE, SIDE, 8));
    for (int y = 0; y < SIDE; ++y)
        for (int x = 0; x < SIDE; ++x) {
            bool glyph = x >= 20 && x < 40 && y >= 20 && y < 40;
            bool inside = x >= 22 && x < 38 && y >= 22 && y < 38;
            bool stroke = inside && (y - 22) % (stroke_gap + 1) == 0;
            pixSetPixel(pix.get(), x, y, stroke ? FILL : glyph ? OUTLINE : PICTURE);
        }
    return pix;
}

} // namespace

TEST(OcrTesseractPolarity, AnOutlinedGlyphKeepsItsFill)
{
    const struct {
        const char* name;
        int stroke_gap;
    } cases[] = {
        { "strokes as wide as the outline between them", 1 },
        { "more outline between the strokes than stroke", 3 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        UniquePix page = outlined_glyph(c.stroke_gap);
        auto prepared = dark_text_on_light(page.get());
        ASSERT_TRUE(prepared);
        PIX* out = prepared->get();
        EXPECT_LT(level(out, 30, 22), 128) << "a stroke of the fill is ink";
        EXPECT_GT(level(out, 21, 30), 128) << "the outline is paper";
        EXPECT_GT(level(out, 30, 23), 128) << "the outline between strokes is paper";
        EXPECT_GT(level(out, 5, 5), 128) << "the picture is paper";
    }
}
