/*
 * Builds a complete PNG file from an RGBA frame in a single growing byte vector. Once the frame's
 * size and buffer are checked, the signature and IHDR go in, then each row is filtered against the
 * row above and passed to the deflater, which appends straight to that vector behind eight
 * reserved bytes. When the stream is finished, its length, type and CRC are filled in around it in
 * place; a stream too long for one chunk is copied out and cut into several. IEND closes the file.
 */
#include "image/png_encode.hpp"

#include "image/png_deflate.hpp"
#include "image/png_filter.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace tolvane {

namespace {

constexpr std::uint32_t PNG_MAX_SIDE = 0x7FFFFFFFu;
constexpr std::size_t IDAT_MAX_LENGTH = 0x7FFFFFFFu;
constexpr std::uint8_t SIGNATURE[8] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

// PNG integers are stored most significant byte first, so 258 becomes 00 00 01 02 whatever the
// host's byte order.
void put_u32(std::uint8_t* out, std::uint32_t value)
{
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

std::uint32_t crc_of(const std::uint8_t* bytes, std::size_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    while (length > 0) {
        // zlib takes the length as a `uInt`, which can be narrower than `size_t`. Feeding pieces
        // of at most 2^30 bytes and carrying `crc` along gives the same value as one call over the
        // whole range.
        auto piece = static_cast<uInt>(length < (1u << 30) ? length : (1u << 30));
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    return static_cast<std::uint32_t>(crc);
}

// `data` must not point into `png`, because the resize may move the vector's storage. The 12 extra
// bytes are the length, type and CRC fields, 4 each.
void append_chunk(std::vector<std::uint8_t>& png, const char type[4], const std::uint8_t* data, std::size_t length)
{
    std::size_t at = png.size();
    png.resize(at + 12 + length);
    put_u32(&png[at], static_cast<std::uint32_t>(length));
    std::memcpy(&png[at + 4], type, 4);
    if (length > 0)
        std::memcpy(&png[at + 8], data, length);
    // The CRC covers the type and the data but not the length field, hence the start at `at + 4`.
    put_u32(&png[at + 8 + length], crc_of(&png[at + 4], 4 + length));
}

} // namespace

Result<std::vector<std::uint8_t>> encode_png_rgba8(const RgbaFrame& frame)
{
    if (frame.width == 0 || frame.height == 0 || frame.width > PNG_MAX_SIDE || frame.height > PNG_MAX_SIDE) {
        return fail("a PNG image cannot be " + std::to_string(frame.width) + "x" + std::to_string(frame.height)
            + " pixels (each side must be 1 to 2147483647)");
    }
    // Widened before multiplying: a width of 2^30 times 4 would wrap to 0 in 32 bits.
    const std::size_t row_bytes = static_cast<std::size_t>(frame.width) * 4;
    // Dividing avoids the product of row size and height, which could overflow. The remainder test
    // catches a partial row: a 2x2 frame needs 16 bytes, and 17 would still give the quotient 2.
    if (frame.pixels.size() / row_bytes != frame.height || frame.pixels.size() % row_bytes != 0) {
        return fail("pixel buffer holds " + std::to_string(frame.pixels.size()) + " bytes, expected "
            + std::to_string(row_bytes) + " x " + std::to_string(frame.height));
    }

    std::vector<std::uint8_t> png(SIGNATURE, SIGNATURE + sizeof(SIGNATURE));
    std::uint8_t header[13];
    put_u32(header, frame.width);
    put_u32(header + 4, frame.height);
    header[8] = 8; // bit depth
    header[9] = 6; // colour type: RGBA
    header[10] = 0; // deflate
    header[11] = 0; // adaptive filtering
    header[12] = 0; // no interlace
    append_chunk(png, "IHDR", header, sizeof(header));

    // The zlib stream goes straight after a provisional IDAT header; it is
    // split into several chunks only when it exceeds a chunk's maximum length.
    const std::size_t data_start = png.size() + 8;
    png.resize(data_start);
    // Screen content compresses to well under a quarter; the cap keeps a
    // huge frame from reserving more than it is likely to need.
    png.reserve(data_start + std::min<std::size_t>(row_bytes * frame.height / 4, std::size_t { 64 } << 20));
    std::vector<std::uint8_t> scratch(png::filter_scratch_size(row_bytes));
    std::vector<std::uint8_t> zero_row(row_bytes, 0);
    {
        png::RunLengthDeflater deflater(png);
        const std::uint8_t* previous = zero_row.data(); // the row above the first reads as zeros
        for (std::uint32_t y = 0; y < frame.height; ++y) {
            const std::uint8_t* row = frame.pixels.data() + y * row_bytes;
            deflater.add(png::filter_row_adaptive(row, previous, row_bytes, scratch.data()), row_bytes + 1);
            // The filters predict from the unfiltered pixels above, so the source row is kept
            // here, not the filtered copy.
            previous = row;
        }
        deflater.finish();
    }
    // Valid only after `finish()`, which still appends the last block and the trailer.
    const std::size_t written = png.size() - data_start;
    if (written <= IDAT_MAX_LENGTH) {
        std::size_t at = data_start - 8;
        put_u32(&png[at], static_cast<std::uint32_t>(written));
        std::memcpy(&png[at + 4], "IDAT", 4);
        png.resize(png.size() + 4);
        put_u32(&png[data_start + written], crc_of(&png[at + 4], 4 + written));
    } else {
        // The copy is needed because the chunks are rebuilt over the same area of `png`, and every
        // added header would overwrite stream bytes not yet moved.
        std::vector<std::uint8_t> data(png.begin() + static_cast<std::ptrdiff_t>(data_start), png.end());
        png.resize(data_start - 8);
        for (std::size_t at = 0; at < data.size(); at += IDAT_MAX_LENGTH)
            append_chunk(png, "IDAT", data.data() + at, std::min(IDAT_MAX_LENGTH, data.size() - at));
    }
    append_chunk(png, "IEND", nullptr, 0);
    return png;
}

} // namespace tolvane
