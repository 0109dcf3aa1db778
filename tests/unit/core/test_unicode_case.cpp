#include "core/unicode_case.hpp"

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(UnicodeCase, DefaultFullLowercaseMapping)
{
    const struct {
        const char* text;
        const char* lower;
    } cases[] = {
        { "Notes - Untitled", "notes - untitled" },
        { "", "" },
        // Capital sigma: final form at the end of a word only.
        { "ΟΔΟΣ", "οδο\u03c2" },
        { "ΣΑΣ ΚΑΙ ΣΑΣ", "σα\u03c2 και σα\u03c2" },
        { "Σ", "σ" },
        { "Σ.", "σ." },
        { "ΑΣ.", "α\u03c2." },
        { "ΑΣ.Α", "ασ.α" },
        { "AΣ", "a\u03c2" },
        { "ΑΣ'", "α\u03c2'" },
        { "ΑΣ1", "α\u03c21" },
        { "1Σ", "1σ" },
        // One character becomes two: İ is i and a combining dot above.
        { "İ", "i\u0307" },
        { "İSTANBUL", "i\u0307stanbul" },
        // No Turkish tailoring: I is i, not dotless ı.
        { "I", "i" },
        { "ẞ", "ß" },
        { "Ω K Å", "ω k å" }, // ohm, kelvin and angstrom signs
        { "ＡＢＣ", "ａｂｃ" },
        { "Ꭰ", "ꭰ" },
        { "𐐀", "𐐨" }, // outside the Basic Multilingual Plane
        // Japanese has no case: unchanged, byte for byte.
        { "メモ帳 - 無題", "メモ帳 - 無題" },
        { "Ｗｏｒｄ文書.docx", "ｗｏｒｄ文書.docx" },
        // Invalid UTF-8 never passes through raw.
        { "A\xff"
          "B",
            "a\uFFFD"
            "b" },
        { "\xc0\xaf", "\uFFFD\uFFFD" },
        { "\xed\xa0\x80", "\uFFFD" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(to_lower_full(c.text), c.lower);
    }
}

} // namespace
} // namespace tolvane
