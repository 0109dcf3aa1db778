#pragma once

// Internal to the PNG writer: a DEFLATE encoder made for filtered screen
// images. It finds only runs of one repeated byte (matches at distance 1),
// which after PNG filtering is where flat screen areas and repeated rows end
// up, and codes them and the literals with Huffman codes built per block.
// That is a small fraction of a general LZ77 search's work, for output a
// little larger than zlib's fast level. The output is an ordinary zlib stream.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tolvane::png {

class RunLengthDeflater {
public:
    // Appends the zlib stream to `out`.
    explicit RunLengthDeflater(std::vector<std::uint8_t>& out);

    void add(const std::uint8_t* data, std::size_t length);
    // Writes the last block and the Adler-32 trailer.
    void finish();

private:
    void flush_block(bool final);
    void tokenize(const std::uint8_t* data, std::size_t length);

    std::vector<std::uint8_t>& m_out;
    std::unique_ptr<std::uint16_t[]> m_tokens; // a literal byte, or 0x100 | (run length - 3)
    std::size_t m_token_count = 0;
    std::unique_ptr<std::uint8_t[]> m_block; // the coded block before it is appended
    std::uint32_t m_adler = 1;
    std::uint64_t m_bits = 0;
    unsigned m_bit_count = 0; // below 8 between blocks
    int m_previous = -1; // the last byte of the stream so far, -1 before the first
};

} // namespace tolvane::png
