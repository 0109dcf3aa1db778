/*
 * Converts between UTF-16 and UTF-8 one code point at a time, leaving the byte-level work to
 * append_utf8 and utf32_from_utf8. The two functions that produce UTF-8 use the same pairing rule
 * and differ only in whether a lone surrogate ends the conversion or turns into U+FFFD.
 */
#include "core/utf16.hpp"

#include "core/utf8.hpp"

namespace tolvane {

namespace {

bool is_high_surrogate(char16_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(char16_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

} // namespace

Result<std::string> utf8_from_utf16(std::u16string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit)) {
            // The bounds test comes first, so text ending in a high surrogate fails without
            // reading past the view.
            if (i + 1 >= text.size() || !is_low_surrogate(text[i + 1]))
                return fail("invalid UTF-16");
            // Each half carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (is_low_surrogate(unit)) {
            return fail("invalid UTF-16");
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::string utf8_from_utf16_replacing(std::u16string_view text)
{
    std::string out;
    // One unit needs at most three UTF-8 bytes and a pair needs four, so the buffer does not
    // regrow.
    out.reserve(text.size() * 3);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (is_high_surrogate(unit) && i + 1 < text.size() && is_low_surrogate(text[i + 1])) {
            append_utf8(out, 0x10000 + ((char32_t(unit) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (is_high_surrogate(unit) || is_low_surrogate(unit)) {
            append_utf8(out, U'\uFFFD');
        } else {
            append_utf8(out, unit);
        }
    }
    return out;
}

std::u16string_view up_to_nul(std::u16string_view text)
{
    const auto end = text.find(u'\0');
    return end == std::u16string_view::npos ? text : text.substr(0, end);
}

std::u16string utf16_from_utf8(std::string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    for (char32_t code_point : utf32_from_utf8(text)) {
        if (code_point >= 0x10000) {
            // Twenty bits remain, ten per half: 0x1F600 becomes 0xF600, then D83D and DE00.
            code_point -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (code_point >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (code_point & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(code_point));
        }
    }
    return out;
}

} // namespace tolvane
