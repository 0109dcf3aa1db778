/*
 * Checks how frame sizes are normalised: plan_normalized_size decides whether to scale and names a
 * box, fit_within_box finds the size to produce inside it, and normalize_log_line words the step.
 * One test walks a table of exact sizes, another checks general rules over many side pairs, and
 * the last fixes the log text.
 */
#include "image/normalize.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace tolvane {
namespace {

// The sizing table: which frames are scaled, the box the log line names, and
// the size actually produced.
const struct {
    std::uint32_t width, height;
    bool scaled;
    // Left empty for frames that aren't scaled, where the test moves on before reading box or
    // produced.
    ImageSize box;
    ImageSize produced;
} SIZING_CASES[] = {
    { 1920, 1080, false, {}, {} },
    { 1600, 900, false, {}, {} },
    { 1680, 1050, false, {}, {} },
    { 900, 1600, false, {}, {} },
    { 1080, 1920, false, {}, {} },
    { 0, 0, false, {}, {} },
    { 2560, 1440, true, { 1920, 1080 }, { 1920, 1080 } },
    { 3840, 2160, true, { 1920, 1080 }, { 1920, 1080 } },
    { 3440, 1440, true, { 1920, 804 }, { 1920, 804 } },
    { 1280, 720, true, { 1920, 1080 }, { 1920, 1080 } },
    { 800, 600, true, { 1920, 1440 }, { 1920, 1440 } },
    { 1000, 3000, true, { 640, 1920 }, { 640, 1920 } },
    { 1366, 768, true, { 1920, 1079 }, { 1919, 1079 } },
    { 1921, 1080, true, { 1920, 1079 }, { 1919, 1079 } },
    { 1599, 1, true, { 1920, 1 }, { 1599, 1 } }, // the 1-pixel box side limits the ratio
    { 1, 1, true, { 1920, 1920 }, { 1920, 1920 } },
    { 0, 500, true, { 1, 1920 }, { 1, 1920 } },
    { 500, 0, true, { 1920, 1 }, { 1920, 1 } },
    { 100000, 1, true, { 1920, 1 }, { 1920, 1 } },
    { 4294967295u, 4294967295u, true, { 1920, 1920 }, { 1920, 1920 } },
};

// For 1366x768 the box height is 768 * 1920 / 1366, about 1079.47, cut to 1079. That height is
// then the tighter limit, as 1079 / 768 is less than 1920 / 1366, so the fitted width is 1919
// rather than 1920.
TEST(Normalize, PlansAndFitsEveryTableSize)
{
    for (const auto& c : SIZING_CASES) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        auto box = plan_normalized_size(c.width, c.height);
        // box is dereferenced below, so a mismatch here must end the test.
        ASSERT_EQ(box.has_value(), c.scaled);
        if (!c.scaled)
            continue;
        EXPECT_EQ(box->width, c.box.width);
        EXPECT_EQ(box->height, c.box.height);
        ImageSize produced = fit_within_box(c.width, c.height, *box);
        EXPECT_EQ(produced.width, c.produced.width);
        EXPECT_EQ(produced.height, c.produced.height);
    }
}

TEST(Normalize, BoxLongSideIsTheTargetAndTheFitStaysInside)
{
    // None of these lies from 1600 to 1920, where frames can pass unscaled and the plans asserted
    // below would be empty.
    for (std::uint32_t long_side : { 1u, 2u, 3u, 7u, 640u, 1366u, 1599u, 1921u, 2560u, 3840u, 7680u, 65535u }) {
        // short_side never exceeds long_side, and 0 checks that an empty side still comes out as
        // at least 1 pixel.
        for (std::uint32_t short_side :
            { 0u, 1u, long_side / 3, long_side / 2, long_side - long_side / 7, long_side }) {
            SCOPED_TRACE(std::to_string(long_side) + " by " + std::to_string(short_side));
            auto landscape = plan_normalized_size(long_side, short_side);
            auto portrait = plan_normalized_size(short_side, long_side);
            ASSERT_TRUE(landscape && portrait);
            EXPECT_EQ(landscape->width, NORMALIZE_TARGET_LONG_SIDE);
            EXPECT_EQ(portrait->height, NORMALIZE_TARGET_LONG_SIDE);
            EXPECT_EQ(landscape->width, portrait->height);
            EXPECT_EQ(landscape->height, portrait->width);
            ImageSize fitted = fit_within_box(long_side, short_side, *landscape);
            EXPECT_LE(fitted.width, landscape->width);
            EXPECT_LE(fitted.height, landscape->height);
            EXPECT_GE(fitted.width, 1u);
            EXPECT_GE(fitted.height, 1u);
        }
    }
}

TEST(Normalize, LogLineNamesFrameLongSideBoxAndTarget)
{
    // The returned text has no trailing newline, unlike the log the encoder writes to stderr.
    EXPECT_EQ(normalize_log_line(2560, 1440, { 1920, 1080 }),
        "[capture] normalize 2560x1440 (long 2560) -> 1920x1080 (target 1920)");
    EXPECT_EQ(normalize_log_line(0, 500, { 1, 1920 }), "[capture] normalize 0x500 (long 500) -> 1x1920 (target 1920)");
    EXPECT_EQ(normalize_log_line(1000, 3000, { 640, 1920 }),
        "[capture] normalize 1000x3000 (long 3000) -> 640x1920 (target 1920)");
}

} // namespace
} // namespace tolvane
