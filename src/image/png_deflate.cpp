#include "image/png_deflate.hpp"

#include "image/png_checksum.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <queue>

namespace tolvane::png {

namespace {

// Blocks of this many tokens: small enough for the codes to follow the
// content down the screen, large enough that the code tables cost little.
constexpr std::size_t BLOCK_TOKENS = 1 << 15;
constexpr unsigned END_OF_BLOCK = 256;

struct LengthCode {
    std::uint16_t symbol;
    std::uint8_t extra_bits;
    std::uint16_t extra_value;
};

// RFC 1951, 3.2.5: match lengths 3..258 to their length symbols.
constexpr std::array<LengthCode, 259> make_length_codes()
{
    constexpr std::uint16_t base[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67,
        83, 99, 115, 131, 163, 195, 227, 258 };
    constexpr std::uint8_t extra[29]
        = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
    std::array<LengthCode, 259> codes {};
    for (unsigned length = 3; length <= 258; ++length) {
        unsigned k = 28;
        while (base[k] > length)
            --k;
        codes[length] = { static_cast<std::uint16_t>(257 + k), extra[k], static_cast<std::uint16_t>(length - base[k]) };
    }
    return codes;
}

constexpr auto LENGTH_CODES = make_length_codes();

// Huffman code lengths no longer than max_bits. When the optimal tree is too
// deep the counts are flattened and the tree rebuilt, which converges fast
// and costs little compression at these alphabet sizes.
void build_code_lengths(const std::uint32_t* counts, int symbols, int max_bits, std::uint8_t* lengths)
{
    std::vector<std::uint32_t> weights(counts, counts + symbols);
    while (true) {
        std::fill(lengths, lengths + symbols, 0);
        struct Node {
            std::uint64_t weight;
            int index; // < symbols: a leaf
        };
        auto heavier = [](const Node& a, const Node& b) {
            return a.weight != b.weight ? a.weight > b.weight : a.index > b.index;
        };
        std::priority_queue<Node, std::vector<Node>, decltype(heavier)> queue(heavier);
        std::vector<int> parent(static_cast<std::size_t>(symbols) * 2, -1);
        int used = 0;
        for (int s = 0; s < symbols; ++s) {
            if (weights[s] > 0) {
                queue.push({ weights[s], s });
                ++used;
            }
        }
        if (used == 0)
            return;
        if (used == 1) {
            lengths[queue.top().index] = 1;
            return;
        }
        int next = symbols;
        while (queue.size() > 1) {
            Node a = queue.top();
            queue.pop();
            Node b = queue.top();
            queue.pop();
            parent[a.index] = next;
            parent[b.index] = next;
            queue.push({ a.weight + b.weight, next++ });
        }
        int deepest = 0;
        for (int s = 0; s < symbols; ++s) {
            if (weights[s] == 0)
                continue;
            int depth = 0;
            for (int n = s; parent[n] >= 0; n = parent[n])
                ++depth;
            lengths[s] = static_cast<std::uint8_t>(depth);
            deepest = std::max(deepest, depth);
        }
        if (deepest <= max_bits)
            return;
        for (auto& weight : weights) {
            if (weight > 0)
                weight = (weight >> 1) | 1;
        }
    }
}

// Canonical codes (RFC 1951, 3.2.2), bit-reversed because DEFLATE sends
// Huffman codes from their most significant bit while the bit writer fills
// from the least significant.
void assign_codes(const std::uint8_t* lengths, int symbols, std::uint16_t* codes)
{
    std::uint16_t count[16] = {};
    for (int s = 0; s < symbols; ++s)
        ++count[lengths[s]];
    count[0] = 0;
    std::uint16_t next[16] = {};
    std::uint16_t code = 0;
    for (int bits = 1; bits < 16; ++bits) {
        code = static_cast<std::uint16_t>((code + count[bits - 1]) << 1);
        next[bits] = code;
    }
    for (int s = 0; s < symbols; ++s) {
        unsigned length = lengths[s];
        if (length == 0) {
            codes[s] = 0;
            continue;
        }
        unsigned value = next[length]++;
        unsigned reversed = 0;
        for (unsigned i = 0; i < length; ++i)
            reversed |= ((value >> i) & 1u) << (length - 1 - i);
        codes[s] = static_cast<std::uint16_t>(reversed);
    }
}

// The literal/length symbol counts of a block's tokens, the end of block
// included.
void count_literal_symbols(const std::uint16_t* tokens, std::size_t token_count, std::uint32_t (&literal_counts)[286])
{
    // Four histograms side by side, so repeated tokens do not wait on each
    // other's counter.
    std::uint32_t histograms[4][512] = {};
    std::size_t k = 0;
    for (; k + 4 <= token_count; k += 4) {
        ++histograms[0][tokens[k]];
        ++histograms[1][tokens[k + 1]];
        ++histograms[2][tokens[k + 2]];
        ++histograms[3][tokens[k + 3]];
    }
    for (; k < token_count; ++k)
        ++histograms[0][tokens[k]];
    for (unsigned t = 0; t < 512; ++t) {
        std::uint32_t count = histograms[0][t] + histograms[1][t] + histograms[2][t] + histograms[3][t];
        literal_counts[t < 256 ? t : LENGTH_CODES[t - 0x100 + 3].symbol] += count;
    }
    literal_counts[END_OF_BLOCK] = 1;
}

// Code-length symbol 16 repeats the previous length, 17 and 18 repeat zero.
constexpr std::uint8_t CODE_LENGTH_ORDER[19] = { 16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15 };

struct LengthSymbol {
    std::uint8_t symbol, extra;
};

// The code lengths of a block as its header sends them: run-length coded
// with symbols 16, 17 and 18, and Huffman coded with a code of their own.
struct CodedLengths {
    LengthSymbol coded[288];
    int coded_count = 0;
    std::uint8_t lengths[19]; // of the code-length code
    std::uint16_t codes[19];
    int order_count = 19; // how many lengths of the code-length code are sent
};

// Run-length codes the literal/length lengths followed by the two distance
// lengths.
void code_lengths(const std::uint8_t* lengths, int literal_count, CodedLengths& out)
{
    std::uint8_t sequence[288];
    std::memcpy(sequence, lengths, static_cast<std::size_t>(literal_count));
    sequence[literal_count] = 1;
    sequence[literal_count + 1] = 1;
    const int sequence_length = literal_count + 2;
    auto& coded = out.coded;
    int coded_count = 0;
    for (int i = 0; i < sequence_length;) {
        std::uint8_t value = sequence[i];
        int run = 1;
        while (i + run < sequence_length && sequence[i + run] == value)
            ++run;
        i += run;
        if (value == 0) {
            while (run >= 11) {
                int piece = std::min(run, 138);
                coded[coded_count++] = { 18, static_cast<std::uint8_t>(piece - 11) };
                run -= piece;
            }
            if (run >= 3) {
                coded[coded_count++] = { 17, static_cast<std::uint8_t>(run - 3) };
                run = 0;
            }
        } else {
            coded[coded_count++] = { value, 0 };
            --run;
            while (run >= 3) {
                int piece = std::min(run, 6);
                coded[coded_count++] = { 16, static_cast<std::uint8_t>(piece - 3) };
                run -= piece;
            }
        }
        for (; run > 0; --run)
            coded[coded_count++] = { value, 0 };
    }
    out.coded_count = coded_count;

    std::uint32_t length_counts[19] = {};
    for (int i = 0; i < coded_count; ++i)
        ++length_counts[coded[i].symbol];
    // A one-symbol code would be incomplete; give it a partner.
    if (std::count_if(std::begin(length_counts), std::end(length_counts), [](std::uint32_t c) { return c > 0; }) < 2)
        ++length_counts[length_counts[0] ? 1 : 0];
    build_code_lengths(length_counts, 19, 7, out.lengths);
    assign_codes(out.lengths, 19, out.codes);
    out.order_count = 19;
    while (out.order_count > 4 && out.lengths[CODE_LENGTH_ORDER[out.order_count - 1]] == 0)
        --out.order_count;
}

// One table entry per token: the whole bit pattern of a literal, or of a
// length symbol with its extra bits and the one-bit distance code.
struct TokenCodes {
    std::uint32_t bits[512];
    std::uint8_t width[512];
};

void build_token_codes(const std::uint8_t* lengths, const std::uint16_t* literal_codes, TokenCodes& out)
{
    for (unsigned t = 0; t < 256; ++t) {
        out.bits[t] = literal_codes[t];
        out.width[t] = lengths[t];
    }
    for (unsigned t = 0; t < 256; ++t) {
        const LengthCode& code = LENGTH_CODES[t + 3];
        unsigned width = lengths[code.symbol];
        out.bits[0x100 + t] = literal_codes[code.symbol] | (std::uint32_t { code.extra_value } << width);
        out.width[0x100 + t] = static_cast<std::uint8_t>(width + code.extra_bits + 1); // distance code 0 is a 0 bit
    }
}

// Branch-free bit writer: fewer than 8 bits are pending between calls, so up
// to 56 bits can be added at once; whole bytes go out every time.
struct BitWriter {
    std::uint8_t* out;
    std::uint64_t bits;
    unsigned count;

    void put(std::uint64_t value, unsigned width)
    {
        bits |= value << count;
        count += width;
        std::memcpy(out, &bits, 8); // little-endian hosts: the low bytes go first
        out += count >> 3;
        bits >>= count & ~7u;
        count &= 7;
    }
};

} // namespace

RunLengthDeflater::RunLengthDeflater(std::vector<std::uint8_t>& out)
    : m_out(out)
{
    // A block holds up to 2 x BLOCK_TOKENS tokens (flushes happen between
    // pieces of BLOCK_TOKENS bytes); its code needs at most 21 bits a token.
    m_tokens = std::make_unique_for_overwrite<std::uint16_t[]>(2 * BLOCK_TOKENS + 16);
    m_block = std::make_unique_for_overwrite<std::uint8_t[]>(2 * BLOCK_TOKENS * 3 + 1024);
    // zlib header: deflate with a 32 KiB window, "fastest" level hint; the
    // check bits make the 16-bit value a multiple of 31.
    m_out.push_back(0x78);
    m_out.push_back(0x01);
}

void RunLengthDeflater::add(const std::uint8_t* data, std::size_t length)
{
    m_adler = adler32_update(m_adler, data, length);
    while (length > 0) {
        std::size_t piece = std::min<std::size_t>(length, BLOCK_TOKENS);
        tokenize(data, piece);
        data += piece;
        length -= piece;
        if (m_token_count >= BLOCK_TOKENS)
            flush_block(false);
    }
}

void RunLengthDeflater::tokenize(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t* tokens = m_tokens.get() + m_token_count;
    int previous = m_previous;
    std::size_t i = 0;
    while (i < length) {
        if (previous >= 0 && data[i] == previous) {
            // Measure the run of the previous byte, eight bytes at a time.
            const std::uint64_t pattern = 0x0101010101010101ull * static_cast<std::uint8_t>(previous);
            std::size_t run = 0;
            while (i + run + 8 <= length) {
                std::uint64_t word;
                std::memcpy(&word, data + i + run, 8);
                if (std::uint64_t diff = word ^ pattern) {
                    run += static_cast<std::size_t>(std::countr_zero(diff)) / 8; // little-endian: first byte lowest
                    goto measured;
                }
                run += 8;
            }
            while (i + run < length && data[i + run] == previous)
                ++run;
        measured:
            i += run;
            while (run >= 3) {
                std::size_t piece = std::min<std::size_t>(run, 258);
                if (run - piece > 0 && run - piece < 3)
                    piece = run - 3; // leave a codable remainder
                *tokens++ = static_cast<std::uint16_t>(0x100 | (piece - 3));
                run -= piece;
            }
            for (; run > 0; --run)
                *tokens++ = static_cast<std::uint16_t>(previous);
            continue;
        }
        if (i + 8 <= length) {
            // Eight literals at once when no byte repeats its predecessor,
            // the common case in detailed areas.
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            std::uint64_t same = word ^ ((word << 8) | static_cast<std::uint8_t>(previous));
            constexpr std::uint64_t ONES = 0x0101010101010101ull, HIGHS = 0x8080808080808080ull;
            if (previous >= 0 && ((same - ONES) & ~same & HIGHS) == 0) {
                for (int k = 0; k < 8; ++k)
                    tokens[k] = data[i + k];
                tokens += 8;
                previous = data[i + 7];
                i += 8;
                continue;
            }
        }
        previous = data[i];
        *tokens++ = data[i];
        ++i;
    }
    m_previous = previous;
    m_token_count = static_cast<std::size_t>(tokens - m_tokens.get());
}

void RunLengthDeflater::flush_block(bool final)
{
    const std::uint16_t* tokens = m_tokens.get();
    const std::size_t token_count = m_token_count;

    std::uint32_t literal_counts[286] = {};
    count_literal_symbols(tokens, token_count, literal_counts);
    std::uint8_t lengths[286 + 2];
    build_code_lengths(literal_counts, 286, 15, lengths);
    // Two distance codes of one bit each: a complete code, which every
    // inflater accepts; only distance 1 (code 0) is ever used.
    lengths[286] = 1;
    lengths[287] = 1;
    std::uint16_t literal_codes[286];
    assign_codes(lengths, 286, literal_codes);
    int literal_count = 286;
    while (literal_count > 257 && lengths[literal_count - 1] == 0)
        --literal_count;

    CodedLengths header;
    code_lengths(lengths, literal_count, header);
    TokenCodes token_codes;
    build_token_codes(lengths, literal_codes, token_codes);

    BitWriter writer { m_block.get(), m_bits, m_bit_count };
    writer.put(final ? 1u : 0u, 1);
    writer.put(2, 2); // dynamic Huffman codes
    writer.put(static_cast<std::uint32_t>(literal_count - 257), 5);
    writer.put(1, 5); // two distance codes
    writer.put(static_cast<std::uint32_t>(header.order_count - 4), 4);
    for (int i = 0; i < header.order_count; ++i)
        writer.put(header.lengths[CODE_LENGTH_ORDER[i]], 3);
    for (int i = 0; i < header.coded_count; ++i) {
        const LengthSymbol& c = header.coded[i];
        writer.put(header.codes[c.symbol], header.lengths[c.symbol]);
        if (c.symbol == 16)
            writer.put(c.extra, 2);
        else if (c.symbol == 17)
            writer.put(c.extra, 3);
        else if (c.symbol == 18)
            writer.put(c.extra, 7);
    }
    // Two tokens per write: at most 2 x 21 bits.
    std::size_t k = 0;
    for (; k + 2 <= token_count; k += 2) {
        const std::uint16_t first = tokens[k], second = tokens[k + 1];
        writer.put(token_codes.bits[first] | (std::uint64_t { token_codes.bits[second] } << token_codes.width[first]),
            token_codes.width[first] + token_codes.width[second]);
    }
    if (k < token_count)
        writer.put(token_codes.bits[tokens[k]], token_codes.width[tokens[k]]);
    writer.put(literal_codes[END_OF_BLOCK], lengths[END_OF_BLOCK]);

    // Bits not yet whole bytes stay in m_bits for the next block.
    m_out.insert(m_out.end(), m_block.get(), writer.out);
    m_bits = writer.bits;
    m_bit_count = writer.count;
    m_token_count = 0;
}

void RunLengthDeflater::finish()
{
    if (m_token_count > 0) {
        flush_block(true);
    } else {
        // Everything went out in full blocks: end with an empty fixed-code block.
        m_bits |= std::uint64_t { 1 | (1 << 1) } << m_bit_count; // BFINAL, fixed codes; end of block is 7 zero bits
        m_bit_count += 3 + 7;
    }
    while (m_bit_count > 0) {
        m_out.push_back(static_cast<std::uint8_t>(m_bits));
        m_bits >>= 8;
        m_bit_count = m_bit_count >= 8 ? m_bit_count - 8 : 0;
    }
    for (int shift = 24; shift >= 0; shift -= 8)
        m_out.push_back(static_cast<std::uint8_t>(m_adler >> shift));
}

} // namespace tolvane::png
