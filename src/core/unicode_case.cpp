/*
 * Lowercases UTF-8 text by the Unicode rules in the generated tables. Pure ASCII input is lowered
 * byte by byte; other text is decoded into a vector of code points, mapped one at a time and
 * encoded again. The vector is needed because a capital sigma depends on the characters around it,
 * so its lookup walks both ways from its index. The remaining mappings depend on the code point
 * alone and come from binary searches, which rely on the tables being sorted.
 */
#include "core/unicode_case.hpp"

#include "core/unicode_case_tables.hpp"
#include "core/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace tolvane {

namespace {

using namespace unicode_tables;

constexpr char32_t REPLACEMENT = 0xFFFD;
constexpr char32_t CAPITAL_SIGMA = 0x03A3;
constexpr char32_t SMALL_SIGMA = 0x03C3;
constexpr char32_t FINAL_SIGMA = 0x03C2;

// The search finds the first range starting after code, so the range just before it is the one
// candidate. At begin() there is none, and code lies below the whole table.
bool in_ranges(const CodeRange* ranges, std::size_t count, char32_t code)
{
    const auto* end = ranges + count;
    const auto* it = std::upper_bound(ranges, end, code, [](char32_t c, const CodeRange& r) { return c < r.first; });
    return it != ranges && code <= (it - 1)->last;
}

bool is_cased(char32_t code)
{
    return in_ranges(CASED, CASED_COUNT, code);
}
bool is_case_ignorable(char32_t code)
{
    return in_ranges(CASE_IGNORABLE, CASE_IGNORABLE_COUNT, code);
}

// Strict UTF-8 decoding: overlong forms, surrogates and values past U+10FFFF
// are invalid; each invalid sequence yields one U+FFFD.
std::vector<char32_t> decode_utf8(std::string_view text)
{
    std::vector<char32_t> codes;
    // Each code point uses up at least one byte, so this capacity is never exceeded.
    codes.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            codes.push_back(lead);
            ++i;
            continue;
        }
        std::size_t length = 0;
        char32_t code = 0;
        char32_t minimum = 0;
        // C0 and C1 could only start overlong forms, and F5 upwards only values past U+10FFFF, so
        // they keep length 0 and count as invalid. For C3 A9, code starts as 3 and becomes (3 <<
        // 6) | 0x29 = 0xE9.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1F, minimum = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0F, minimum = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07, minimum = 0x10000;
        }
        std::size_t used = 1;
        bool valid = length != 0;
        while (valid && used < length) {
            // The byte that breaks a sequence is not counted in used, so it is read again as a
            // lead: C3 41 gives U+FFFD and then 'A'.
            if (i + used >= text.size() || (static_cast<unsigned char>(text[i + used]) & 0xC0) != 0x80) {
                valid = false;
                break;
            }
            code = (code << 6) | (static_cast<unsigned char>(text[i + used]) & 0x3F);
            ++used;
        }
        // The minimum catches overlong forms whose lead byte looks fine: E0 80 AF decodes to 0x2F,
        // below 0x800.
        if (valid && (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)))
            valid = false;
        codes.push_back(valid ? code : REPLACEMENT);
        i += used;
    }
    return codes;
}

// Unicode's Final_Sigma condition: a cased letter before (case-ignorable
// characters such as apostrophes and combining marks skipped), and no cased
// letter after, skipping the same way.
bool is_final_sigma(const std::vector<char32_t>& codes, std::size_t at)
{
    auto cased_before = [&] {
        // Ignorable is tested first, so a character in both tables is skipped. Counting down with
        // i-- > 0 ends cleanly at index 0 although i is unsigned.
        for (std::size_t i = at; i-- > 0;) {
            if (!is_case_ignorable(codes[i]))
                return is_cased(codes[i]);
        }
        return false;
    };
    auto cased_after = [&] {
        for (std::size_t i = at + 1; i < codes.size(); ++i) {
            if (!is_case_ignorable(codes[i]))
                return is_cased(codes[i]);
        }
        return false;
    };
    return cased_before() && !cased_after();
}

// Expansions are searched before the simple pairs, so they win if a code is in both. A code in
// neither table is written unchanged.
void append_lower(std::string& out, char32_t code)
{
    const auto* expansions_end = LOWER_EXPANSIONS + LOWER_EXPANSION_COUNT;
    const auto* expansion = std::lower_bound(
        LOWER_EXPANSIONS, expansions_end, code, [](const LowerExpansion& e, char32_t c) { return e.code < c; });
    if (expansion != expansions_end && expansion->code == code) {
        for (std::uint32_t k = 0; k < expansion->length; ++k)
            append_utf8(out, expansion->lower[k]);
        return;
    }
    const auto* simple_end = LOWER_SIMPLE + LOWER_SIMPLE_COUNT;
    const auto* pair
        = std::lower_bound(LOWER_SIMPLE, simple_end, code, [](const LowerPair& p, char32_t c) { return p.code < c; });
    append_utf8(out, pair != simple_end && pair->code == code ? pair->lower : code);
}

} // namespace

std::string to_lower_full(std::string_view text)
{
    // Titles are mostly ASCII: those skip decoding altogether.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        std::string out(text);
        for (auto& c : out) {
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }
    auto codes = decode_utf8(text);
    std::string out;
    // Only a starting size: the result can outgrow it, since one invalid byte becomes the three
    // bytes of U+FFFD.
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Sigma is settled here because append_lower sees no neighbours. In ΟΔΟΣ the last letter
        // has cased letters before it and none after, so it becomes ς; a lone Σ becomes σ.
        if (codes[i] == CAPITAL_SIGMA)
            append_utf8(out, is_final_sigma(codes, i) ? FINAL_SIGMA : SMALL_SIGMA);
        else
            append_lower(out, codes[i]);
    }
    return out;
}

} // namespace tolvane
