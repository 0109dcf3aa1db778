/*
 * Decodes a PNG held in memory into header fields, chunk names and, for non-interlaced 8-bit RGBA,
 * pixels. The chunk walk checks lengths and CRCs while gathering the IDAT data, which is then
 * inflated in one call and unfiltered row by row. Failures return early with a text in error, so
 * fields filled before that point stay set.
 */
#include "png_reader.hpp"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

namespace tolvane::testing {

namespace {

std::uint32_t be32(const std::uint8_t* p)
{
    return (std::uint32_t { p[0] } << 24) | (std::uint32_t { p[1] } << 16) | (std::uint32_t { p[2] } << 8) | p[3];
}

// Picks whichever of left, above and upper-left is nearest to a + b - c. With a=10, b=20, c=15 the
// estimate is 15, the distances are 5, 5 and 0, and c wins.
int paeth(int a, int b, int c)
{
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    // Ties must go to a, then b, then c, as the PNG format prescribes; another order decodes wrong
    // pixels.
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

} // namespace

DecodedPng read_png(const std::vector<std::uint8_t>& file)
{
    DecodedPng png;
    static const std::uint8_t signature[8] = { 137, 80, 78, 71, 13, 10, 26, 10 };
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) {
        png.error = "bad signature";
        return png;
    }
    std::vector<std::uint8_t> compressed;
    std::size_t at = 8;
    while (at + 12 <= file.size()) {
        std::uint32_t length = be32(&file[at]);
        if (at + 12 + length > file.size()) {
            png.error = "truncated chunk";
            return png;
        }
        std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        const std::uint8_t* data = &file[at + 8];
        // The CRC covers the type and the data but not the length field.
        auto crc = static_cast<std::uint32_t>(crc32(crc32(0, nullptr, 0), &file[at + 4], length + 4));
        if (crc != be32(data + length)) {
            png.error = "bad CRC in " + type;
            return png;
        }
        png.chunk_types.push_back(type);
        if (type == "IHDR" && length == 13) {
            png.width = be32(data);
            png.height = be32(data + 4);
            png.bit_depth = data[8];
            png.colour_type = data[9];
            png.interlace = data[12];
        } else if (type == "IDAT") {
            // One zlib stream may be split over several IDAT chunks, so the pieces are joined
            // before inflating.
            compressed.insert(compressed.end(), data, data + length);
        }
        at += 12 + length;
        if (type == "IEND")
            break;
    }
    if (at != file.size()) {
        png.error = "bytes after IEND";
        return png;
    }
    if (png.bit_depth != 8 || png.colour_type != 6 || png.interlace != 0)
        return png;

    const std::size_t row_bytes = std::size_t { png.width } * 4;
    // Each row carries one leading filter byte, so a 2x2 image inflates to (8 + 1) * 2 = 18 bytes.
    std::vector<std::uint8_t> raw((row_bytes + 1) * png.height);
    uLongf raw_length = static_cast<uLongf>(raw.size());
    if (uncompress(raw.data(), &raw_length, compressed.data(), static_cast<uLong>(compressed.size())) != Z_OK
        || raw_length != raw.size()) {
        png.error = "bad zlib stream";
        return png;
    }
    png.pixels.resize(row_bytes * png.height);
    for (std::uint32_t y = 0; y < png.height; ++y) {
        const std::uint8_t* in = &raw[y * (row_bytes + 1)];
        std::uint8_t* out = &png.pixels[y * row_bytes];
        const std::uint8_t* above = y > 0 ? out - row_bytes : nullptr;
        for (std::size_t x = 0; x < row_bytes; ++x) {
            // Neighbours are read from decoded output, four bytes back for the same channel, and
            // count as zero outside the image.
            int a = x >= 4 ? out[x - 4] : 0;
            int b = above ? above[x] : 0;
            int c = above && x >= 4 ? above[x - 4] : 0;
            int predictor = 0;
            switch (in[0]) {
            case 0:
                predictor = 0;
                break;
            case 1:
                predictor = a;
                break;
            case 2:
                predictor = b;
                break;
            case 3:
                predictor = (a + b) / 2;
                break;
            case 4:
                predictor = paeth(a, b, c);
                break;
            default:
                png.error = "bad filter type";
                return png;
            }
            // The cast wraps the sum modulo 256: 250 + 10 gives 4.
            out[x] = static_cast<std::uint8_t>(in[1 + x] + predictor);
        }
    }
    return png;
}

} // namespace tolvane::testing
