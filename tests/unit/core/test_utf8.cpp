/*
 * Checks sanitize_utf8 and utf32_from_utf8 on valid, malformed and truncated UTF-8. The first test
 * compares repaired bytes, the second decoded code points, and both expect U+FFFD where the input
 * is malformed.
 */
#include "core/utf8.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(Utf8, InvalidSequencesBecomeReplacementCharacters)
{
    // UTF-8 form of U+FFFD; the number of copies in a case is the number of replacements expected.
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string input;
        std::string output;
    } cases[] = {
        { "plain", "plain" },
        { "\xE6\x97\xA5\xE6\x9C\xAC", "\xE6\x97\xA5\xE6\x9C\xAC" },
        { "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" },
        { "a\xFF"
          "b",
            "a" + R + "b" },
        { "\xC0\xAF", R + R }, // overlong
        { "\xED\xA0\x80", R + R + R }, // a surrogate
        { "\xE6\x97", R }, // cut short at the end
        { "\xE6\x97"
          "a",
            R + "a" }, // cut short before ASCII
        { "\xF4\x90\x80\x80", R + R + R + R }, // above U+10FFFF
        { "\x80", R },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(sanitize_utf8(c.input), c.output);
    }
}

TEST(Utf8, CodePointsOfTheTextWithInvalidSequencesReplaced)
{
    EXPECT_EQ(utf32_from_utf8("a\xE6\x97\xA5\xF0\x9F\x98\x80"), U"a\u65E5\U0001F600");
    // The literal is split because the hex escape would otherwise absorb the following b as
    // another digit.
    EXPECT_EQ(utf32_from_utf8("a\xFF"
                              "b\xE6\x97"),
        U"a\uFFFDb\uFFFD");
    EXPECT_EQ(utf32_from_utf8(""), U"");
}
