/*
 * Checks that limit_to_desktop keeps each side of a window size between 1 and the desktop's size,
 * with no upper limit where the desktop is 0 x 0.
 */
#include "shell/web_window.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(WebWindow, SizesAreLimitedToTheDesktop)
{
    // Width and height are limited separately: 4294967295 x 10 on a 3840 x 1080 desktop gives 3840
    // x 10.
    const struct {
        LogicalSize requested;
        LogicalSize desktop;
        LogicalSize expected;
    } cases[] = {
        { { 320, 240 }, { 1920, 1080 }, { 320, 240 } },
        { { 4294967295.0, 4294967295.0 }, { 1920, 1080 }, { 1920, 1080 } },
        { { 4294967295.0, 10 }, { 3840, 1080 }, { 3840, 10 } },
        { { 0, 0 }, { 1920, 1080 }, { 1, 1 } },
        // No monitor known: only the minimum applies.
        { { 5000, 0 }, { 0, 0 }, { 5000, 1 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.requested.width << " x " << c.requested.height);
        const LogicalSize limited = limit_to_desktop(c.requested, c.desktop);
        EXPECT_EQ(limited.width, c.expected.width);
        EXPECT_EQ(limited.height, c.expected.height);
    }
}

} // namespace
} // namespace tolvane
