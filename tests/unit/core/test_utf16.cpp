/*
 * Checks conversion between UTF-16 and UTF-8, whose two directions treat bad input differently: an
 * unpaired surrogate fails the whole call, while an invalid byte becomes U+FFFD and the text
 * around it is kept. A separate test covers cutting buffer text at its first NUL.
 */
#include "core/utf16.hpp"

#include <gtest/gtest.h>

using namespace tolvane;

TEST(Utf16, ToUtf8IsStrictAboutSurrogates)
{
    // A surrogate pair becomes one four-byte sequence, not two of three bytes. Some literals are
    // split because a following a or b would be read as another hex digit of the escape.
    const struct {
        std::u16string input;
        const char* output; // null: an error
    } cases[] = {
        { u"Notes", "Notes" }, { u"\u65E5\u672C", "\xE6\x97\xA5\xE6\x9C\xAC" }, { u"\xD83D\xDE00", "\xF0\x9F\x98\x80" },
        { u"\u00E9\u0800", "\xC3\xA9\xE0\xA0\x80" }, { u"", "" }, { u"a\xD83D", nullptr }, // high surrogate at the end
        { u"a\xD83D"
          u"b",
            nullptr }, // high surrogate before a non-surrogate
        { u"\xDE00"
          u"a",
            nullptr }, // lone low surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.output ? c.output : "(error)"));
        const auto result = utf8_from_utf16(c.input);
        if (c.output) {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(*result, c.output);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().message, "invalid UTF-16");
        }
    }
}

TEST(Utf16, BufferTextEndsAtTheFirstNul)
{
    // The explicit length keeps the three NULs in the view; built from the literal alone, it would
    // already end at the first one.
    EXPECT_EQ(up_to_nul(std::u16string_view(u"DISPLAY1\0\0\0", 11)), u"DISPLAY1");
    EXPECT_EQ(up_to_nul(u"no nul"), u"no nul");
    EXPECT_EQ(up_to_nul(std::u16string_view(u"\0x", 2)), u"");
}

TEST(Utf16, FromUtf8ReplacesInvalidSequences)
{
    // U+1F600 lies above U+FFFF, so its four bytes become two UTF-16 units.
    const struct {
        std::string input;
        std::u16string output;
    } cases[] = {
        { "tolvane://open/42", u"tolvane://open/42" },
        { "\xE6\x97\xA5", u"\u65E5" },
        { "\xF0\x9F\x98\x80", u"\xD83D\xDE00" },
        { "a\xFF"
          "b",
            u"a\uFFFDb" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        EXPECT_EQ(utf16_from_utf8(c.input), c.output);
    }
}
