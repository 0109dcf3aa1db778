/*
 * Checks the helpers that turn recognised lines into results: the label of a decoding step for
 * either command, the computing of line boxes, and the writing of numbers as JSON. The boxes come
 * in as floats and are compared as doubles, so a rounding step in between would show.
 */
#include "ocr/ocr_result.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(OcrResult, DecoderStepsAreNamedPerCommand)
{
    const struct {
        OcrImageStep step;
        const char* text;
        const char* detail;
    } cases[] = {
        { OcrImageStep::Stream, "stream: ", "stream: " },
        { OcrImageStep::Seek, "Seek: ", "Seek: " },
        { OcrImageStep::DecoderCreate, "BitmapDecoder::CreateAsync: ", "BitmapDecoder: " },
        { OcrImageStep::DecoderCreateGet, "BitmapDecoder::CreateAsync.get: ", "BitmapDecoder.get: " },
        { OcrImageStep::GetBitmap, "GetSoftwareBitmapAsync: ", "GetSoftwareBitmap: " },
        { OcrImageStep::GetBitmapGet, "GetSoftwareBitmapAsync.get: ", "GetSoftwareBitmap.get: " },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ocr_image_step_label(c.step, OcrResultShape::Text), c.text);
        EXPECT_EQ(ocr_image_step_label(c.step, OcrResultShape::Detail), c.detail);
    }
}

TEST(OcrResult, LineBoxesAreComputedInDoublePrecision)
{
    // 16777216 + 1 is not a float; the right edge must still be exact.
    OcrLine line { u"ab", { { u"a", { 16777216.0f, 0.5f, 1.0f, 0.25f } }, { u"b", { 0.1f, 1.0f, 2.0f, 3.0f } } } };
    auto detail = assemble_ocr_detail({ line });
    ASSERT_EQ(detail.lines.size(), 1u);
    const auto& out = detail.lines[0];
    // The expected value is 0.1f widened, which differs from the double 0.1.
    EXPECT_EQ(out.x, static_cast<double>(0.1f));
    EXPECT_EQ(out.y, 0.5);
    // The right edge is the larger of 16777216 + 1 and 0.1 + 2. Added as floats, the first would
    // round back to 16777216 and the width would be 1 short.
    EXPECT_EQ(out.w, 16777217.0 - static_cast<double>(0.1f));
    EXPECT_EQ(out.h, 4.0 - 0.5);
    EXPECT_EQ(out.words[0].x, 16777216.0);
}

TEST(OcrResult, NumbersReadBackAsTheyWere)
{
    OcrLine line { u"x", { { u"x", { 0.1f, -3.0f, 1e20f, 123456.5f } } } };
    auto json = ocr_detail_to_json(assemble_ocr_detail({ line }));
    auto text = to_json_text(json);
    auto parsed = parse_json(text);
    ASSERT_TRUE(parsed);
    const auto& word = (*parsed)["lines"][0]["words"][0];
    EXPECT_EQ(word["x"].get<double>(), static_cast<double>(0.1f)) << text;
    EXPECT_EQ(word["y"].get<double>(), -3.0) << text;
    EXPECT_EQ(word["w"].get<double>(), static_cast<double>(1e20f)) << text;
    EXPECT_EQ(word["h"].get<double>(), 123456.5) << text;
    // A whole number must be written without a fraction, as -3 and not -3.0; reading it back would
    // not tell the two apart.
    EXPECT_NE(text.find("\"y\":-3,"), std::string::npos) << text;
}
