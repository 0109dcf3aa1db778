#include "image/base64.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace tolvane {

namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters per 12 input bits: half the lookups of a 6-bit table.
constexpr std::array<std::uint16_t, 4096> make_pair_table()
{
    std::array<std::uint16_t, 4096> table {};
    for (unsigned i = 0; i < 4096; ++i) {
        auto first = static_cast<unsigned char>(ALPHABET[i >> 6]);
        auto second = static_cast<unsigned char>(ALPHABET[i & 63]);
        table[i] = static_cast<std::uint16_t>(first | (second << 8)); // memory order: first, second
    }
    return table;
}

constexpr auto PAIRS = make_pair_table();

constexpr std::uint32_t INVALID = 0xFFFFFFFFu;

// Per-position tables: a symbol's six bits already shifted to their place in
// a little-endian 24-bit group, or INVALID. OR-ing four lookups decodes a group
// and flags any bad byte in the top bits.
struct DecodeTables {
    std::array<std::uint32_t, 256> position[4];
};

constexpr DecodeTables make_decode_tables()
{
    DecodeTables tables {};
    for (auto& table : tables.position)
        table.fill(INVALID);
    for (unsigned i = 0; i < 64; ++i) {
        auto symbol = static_cast<unsigned char>(ALPHABET[i]);
        // Group bits: s0 s1 s2 s3 -> bytes b0 b1 b2 (b0 lowest in the word).
        std::uint32_t bits0 = i << 2; // b0 high 6 bits
        std::uint32_t bits1 = (i >> 4) | ((i & 0x0F) << 12); // b0 low 2, b1 high 4
        std::uint32_t bits2 = ((i >> 2) << 8) | ((i & 0x03) << 22); // b1 low 4, b2 high 2
        std::uint32_t bits3 = i << 16; // b2 low 6
        tables.position[0][symbol] = bits0;
        tables.position[1][symbol] = bits1;
        tables.position[2][symbol] = bits2;
        tables.position[3][symbol] = bits3;
    }
    return tables;
}

constexpr DecodeTables DECODE = make_decode_tables();

static_assert(std::endian::native == std::endian::little, "the group tables assume a little-endian host");

inline std::uint64_t byteswap64(std::uint64_t value)
{
    value = ((value & 0x00FF00FF00FF00FFull) << 8) | ((value >> 8) & 0x00FF00FF00FF00FFull);
    value = ((value & 0x0000FFFF0000FFFFull) << 16) | ((value >> 16) & 0x0000FFFF0000FFFFull);
    return (value << 32) | (value >> 32);
}

int symbol_value(unsigned char byte)
{
    std::uint32_t bits = DECODE.position[3][byte];
    return bits == INVALID ? -1 : static_cast<int>(bits >> 16);
}

std::string invalid_symbol(unsigned char byte, std::size_t offset)
{
    return "Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".";
}

} // namespace

void base64_encode_into(std::span<const std::uint8_t> bytes, char* out)
{
    const std::uint8_t* in = bytes.data();
    std::size_t remaining = bytes.size();
    // Six bytes to eight characters per step: one 8-byte load, four pair
    // lookups, one 8-byte store (needs two readable bytes past the six).
    while (remaining >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in, 8);
        word = byteswap64(word) >> 16; // the six bytes, first one highest
        std::uint64_t text = std::uint64_t { PAIRS[(word >> 36) & 0xFFF] }
            | (std::uint64_t { PAIRS[(word >> 24) & 0xFFF] } << 16)
            | (std::uint64_t { PAIRS[(word >> 12) & 0xFFF] } << 32) | (std::uint64_t { PAIRS[word & 0xFFF] } << 48);
        std::memcpy(out, &text, 8);
        in += 6;
        out += 8;
        remaining -= 6;
    }
    while (remaining >= 3) {
        std::uint32_t group = (std::uint32_t { in[0] } << 16) | (std::uint32_t { in[1] } << 8) | in[2];
        std::memcpy(out, &PAIRS[group >> 12], 2);
        std::memcpy(out + 2, &PAIRS[group & 0xFFF], 2);
        in += 3;
        out += 4;
        remaining -= 3;
    }
    if (remaining == 0)
        return;
    std::uint32_t group = std::uint32_t { in[0] } << 16;
    if (remaining == 2)
        group |= std::uint32_t { in[1] } << 8;
    out[0] = ALPHABET[group >> 18];
    out[1] = ALPHABET[(group >> 12) & 63];
    out[2] = remaining == 2 ? ALPHABET[(group >> 6) & 63] : '=';
    out[3] = '=';
}

std::string base64_encode(std::span<const std::uint8_t> bytes)
{
    std::string text(base64_encoded_size(bytes.size()), '\0');
    base64_encode_into(bytes, text.data());
    return text;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text)
{
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t length = text.size();
    std::vector<std::uint8_t> bytes;
    bytes.resize(length / 4 * 3 + 3);
    std::uint8_t* out = bytes.data();

    // Fast path: whole groups of four valid symbols. The last group is left to
    // the careful path below, which also meets every invalid byte first-hand.
    std::size_t i = 0;
    // Two groups per step while at least one more group follows them.
    while (i + 8 < length) {
        std::uint32_t first = DECODE.position[0][in[i]] | DECODE.position[1][in[i + 1]] | DECODE.position[2][in[i + 2]]
            | DECODE.position[3][in[i + 3]];
        std::uint32_t second = DECODE.position[0][in[i + 4]] | DECODE.position[1][in[i + 5]]
            | DECODE.position[2][in[i + 6]] | DECODE.position[3][in[i + 7]];
        if ((first | second) & 0xFF000000u)
            break;
        std::uint64_t both = first | (std::uint64_t { second } << 24);
        std::memcpy(out, &both, 8); // 6 bytes wanted; the 2 extra are overwritten or trimmed
        out += 6;
        i += 8;
    }
    while (i + 4 < length) {
        std::uint32_t group = DECODE.position[0][in[i]] | DECODE.position[1][in[i + 1]] | DECODE.position[2][in[i + 2]]
            | DECODE.position[3][in[i + 3]];
        if (group & 0xFF000000u)
            break;
        std::memcpy(out, &group, 3);
        out += 3;
        i += 4;
    }

    // Careful path: symbols up to the first "=", which must then run to the end.
    std::size_t symbols_end = i;
    while (symbols_end < length && in[symbols_end] != '=') {
        if (symbol_value(in[symbols_end]) < 0)
            return fail(invalid_symbol(in[symbols_end], symbols_end));
        ++symbols_end;
    }
    for (std::size_t j = symbols_end; j < length; ++j) {
        if (in[j] != '=') // padding followed by more data: the "=" stood where a symbol belongs
            return fail(invalid_symbol('=', symbols_end));
    }
    const std::size_t count = symbols_end;
    const std::size_t padding = length - symbols_end;
    if (count % 4 == 1)
        return fail("Invalid input length: " + std::to_string(count));
    if (padding != (4 - count % 4) % 4)
        return fail(std::string("Invalid padding"));

    std::uint32_t accumulator = 0;
    unsigned bits = 0;
    for (; i < count; ++i) {
        accumulator = (accumulator << 6) | static_cast<std::uint32_t>(symbol_value(in[i]));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            *out++ = static_cast<std::uint8_t>(accumulator >> bits);
        }
    }
    // Canonical form: the bits after the last whole byte must be zero, so
    // every byte string has exactly one encoding.
    if (bits > 0 && (accumulator & ((1u << bits) - 1)) != 0)
        return fail(
            "Invalid last symbol " + std::to_string(in[count - 1]) + ", offset " + std::to_string(count - 1) + ".");

    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return bytes;
}

} // namespace tolvane
