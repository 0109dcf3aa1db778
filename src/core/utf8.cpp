/*
 * Validates, decodes and encodes UTF-8. Decoding first passes the bytes through sanitize_utf8,
 * which is the one place where malformed input is handled, so the decoder can trust each lead byte
 * for the length. Encoding works alone on a single code point and appends to the caller's string.
 */
#include "core/utf8.hpp"

namespace tolvane {

std::string sanitize_utf8(std::string_view bytes)
{
    static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0; // no overlong forms
            if (lead == 0xED)
                high = 0x9F; // no surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            if (lead == 0xF4)
                high = 0x8F; // nothing above U+10FFFF
        }
        // No length was set for a stray continuation byte, for C0 and C1, which could only begin
        // overlong forms, or for F5 and above. Just this byte is replaced.
        if (length == 0) {
            out.append(REPLACEMENT);
            ++i;
            continue;
        }
        // Counts the bytes that fit so far, lead included; it stops short at a bad byte or at the
        // end of the text.
        std::size_t valid = 1;
        while (valid < length && i + valid < bytes.size()) {
            auto next = static_cast<unsigned char>(bytes[i + valid]);
            bool ok = valid == 1 ? (next >= low && next <= high) : (next >= 0x80 && next <= 0xBF);
            if (!ok)
                break;
            ++valid;
        }
        if (valid == length)
            out.append(bytes.substr(i, length));
        else
            out.append(REPLACEMENT);
        // The byte that broke the sequence is not consumed and is examined again as a lead: E2 82
        // 41 gives one U+FFFD for E2 82, then "A".
        i += valid;
    }
    return out;
}

std::u32string utf32_from_utf8(std::string_view bytes)
{
    // After sanitising, every sequence is well-formed and at most four bytes.
    const std::string clean = sanitize_utf8(bytes);
    std::u32string out;
    out.reserve(clean.size());
    for (std::size_t i = 0; i < clean.size();) {
        const auto lead = static_cast<unsigned char>(clean[i]);
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // The mask strips the length marker from the lead; each later byte adds six bits. E2 82 AC
        // goes 0x2, 0x82, 0x20AC.
        char32_t code_point = length == 1 ? lead
            : length == 2                 ? (lead & 0x1F)
            : length == 3                 ? (lead & 0x0F)
                                          : (lead & 0x07);
        for (std::size_t k = 1; k < length; ++k)
            code_point = (code_point << 6) | (static_cast<unsigned char>(clean[i + k]) & 0x3F);
        i += length;
        out.push_back(code_point);
    }
    return out;
}

// Picks the shortest form by range, the inverse of the decoding above: 0x20AC becomes E2 82 AC.
// Surrogates are not filtered here, so callers must keep them out.
void append_utf8(std::string& out, char32_t code_point)
{
    if (code_point < 0x80) {
        out.push_back(static_cast<char>(code_point));
    } else if (code_point < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else if (code_point < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
    }
}

} // namespace tolvane
