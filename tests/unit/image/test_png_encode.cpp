/*
 * Checks the PNG encoder by decoding what it writes, and its row filter and checksum by comparing
 * two implementations of each. make_frame builds repeatable frames from a seed; expect_round_trip
 * encodes one, reads it back through testing::read_png and compares size, format, chunks and
 * pixels. With TOLVANE_TEST_WITH_SPNG defined, libspng decodes the same bytes too, so a mistake
 * shared by the encoder and the test reader still shows. The last tests cover output size and the
 * errors for refused frames.
 */
#include "image/png_checksum.hpp"
#include "image/png_encode.hpp"
#include "image/png_filter.hpp"

#include "png_reader.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#if defined(TOLVANE_TEST_WITH_SPNG)
#include <spng.h>
#endif

namespace tolvane {
namespace {

// Frames of the kinds a screen holds, each stressing a different filter.
RgbaFrame make_frame(std::uint32_t width, std::uint32_t height, int kind, std::uint32_t seed)
{
    std::mt19937 random(seed);
    // Widening width first makes the product a size_t; in 32 bits it could wrap for a large frame
    // and leave too short a buffer.
    RgbaFrame frame { width, height, std::vector<std::uint8_t>(std::size_t { width } * height * 4) };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* p = &frame.pixels[(std::size_t { y } * width + x) * 4];
            switch (kind) {
            case 0: // noise, alpha included
                for (int c = 0; c < 4; ++c)
                    p[c] = static_cast<std::uint8_t>(random());
                break;
            case 1: // gradients
                p[0] = static_cast<std::uint8_t>(x * 3 + y);
                p[1] = static_cast<std::uint8_t>(y * 5);
                p[2] = static_cast<std::uint8_t>(x ^ y);
                p[3] = 255;
                break;
            case 2: { // text-like strokes on a flat page
                // Ink falls in cells 3 pixels wide and 7 high whose column and row numbers add up
                // to a multiple of 5: x = 12, y = 7 gives 4 + 1. About a quarter of those pixels
                // stay blank at random, which keeps the strokes from being perfectly regular.
                bool ink = (x / 3 + y / 7) % 5 == 0 && random() % 4 != 0;
                p[0] = p[1] = p[2] = ink ? 20 : 250;
                p[3] = 255;
                break;
            }
            default: // flat, half-transparent
                p[0] = 10;
                p[1] = 20;
                p[2] = 30;
                p[3] = 128;
                break;
            }
        }
    }
    return frame;
}

#if defined(TOLVANE_TEST_WITH_SPNG)
// Returns no pixels when the header or the image fails to decode. Width and height are written
// once the header and size are known, even if the pixels then fail, and otherwise keep the
// caller's values.
std::vector<std::uint8_t> decode_with_spng(
    const std::vector<std::uint8_t>& png, std::uint32_t& width, std::uint32_t& height)
{
    spng_ctx* ctx = spng_ctx_new(0);
    std::vector<std::uint8_t> pixels;
    spng_set_png_buffer(ctx, png.data(), png.size());
    spng_ihdr ihdr {};
    std::size_t size = 0;
    if (spng_get_ihdr(ctx, &ihdr) == 0 && spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        pixels.resize(size);
        if (spng_decode_image(ctx, pixels.data(), size, SPNG_FMT_RGBA8, 0) != 0)
            pixels.clear();
        width = ihdr.width;
        height = ihdr.height;
    }
    spng_ctx_free(ctx);
    return pixels;
}
#endif

// A failed ASSERT leaves only this function, so the calling test goes on to its next frame. The
// first one also guards the dereference of the encoder's result.
void expect_round_trip(const RgbaFrame& frame)
{
    auto png = encode_png_rgba8(frame);
    ASSERT_TRUE(png) << png.error().message;
    testing::DecodedPng decoded = testing::read_png(*png);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.width, frame.width);
    EXPECT_EQ(decoded.height, frame.height);
    EXPECT_EQ(decoded.colour_type, 6);
    EXPECT_EQ(decoded.bit_depth, 8);
    EXPECT_EQ(decoded.interlace, 0);
    // Critical chunks only: no colour profile, gamma or text.
    for (const auto& type : decoded.chunk_types)
        EXPECT_TRUE(type == "IHDR" || type == "IDAT" || type == "IEND") << type;
    EXPECT_EQ(decoded.chunk_types.front(), "IHDR");
    EXPECT_EQ(decoded.chunk_types.back(), "IEND");
    EXPECT_TRUE(decoded.pixels == frame.pixels) << "pixels differ after decoding";
#if defined(TOLVANE_TEST_WITH_SPNG)
    std::uint32_t width = 0, height = 0;
    EXPECT_TRUE(decode_with_spng(*png, width, height) == frame.pixels) << "libspng decodes other pixels";
    EXPECT_EQ(width, frame.width);
    EXPECT_EQ(height, frame.height);
#endif
}

TEST(PngEncode, DecodesToTheSamePixels)
{
    const struct {
        std::uint32_t width, height;
    } sizes[] = { { 1, 1 }, { 1, 300 }, { 300, 1 }, { 2, 2 }, { 17, 9 }, { 64, 64 }, { 333, 127 }, { 1920, 40 } };
    for (const auto& size : sizes) {
        for (int kind = 0; kind < 4; ++kind) {
            SCOPED_TRACE(
                std::to_string(size.width) + "x" + std::to_string(size.height) + " kind " + std::to_string(kind));
            expect_round_trip(make_frame(size.width, size.height, kind, size.width * 31 + size.height));
        }
    }
}

TEST(PngEncode, LongRunsAndManyBlocksDecode)
{
    // Flat rows give runs far longer than one DEFLATE match and cross rows;
    // noise fills several Huffman blocks.
    RgbaFrame flat { 5000, 40, std::vector<std::uint8_t>(5000 * 40 * 4, 0) };
    expect_round_trip(flat);
    RgbaFrame mixed = make_frame(700, 500, 0, 9);
    // A row is 2800 bytes, so the flat stretch starts 400 bytes into row 107 and ends 1200 bytes
    // into row 321: noise and runs meet in the middle of rows.
    std::fill(mixed.pixels.begin() + 300000, mixed.pixels.begin() + 900000, 77);
    expect_round_trip(mixed);
}

TEST(PngEncode, EveryFilterPathChoosesTheSameBytes)
{
    std::mt19937 random(11);
    // At four bytes a pixel these include rows of 12, 16 and 20 bytes and of 28, 32 and 36: just
    // below, at and just above 16 and 32.
    for (std::size_t width : { 1, 2, 3, 4, 5, 7, 8, 9, 31, 64, 333 }) {
        const std::size_t row_bytes = width * 4;
        for (int trial = 0; trial < 20; ++trial) {
            std::vector<std::uint8_t> above(row_bytes), row(row_bytes);
            for (std::size_t i = 0; i < row_bytes; ++i) {
                // Mostly similar rows, as on screens, with random spikes.
                above[i] = static_cast<std::uint8_t>(random() % 3 == 0 ? random() : i * trial);
                row[i] = static_cast<std::uint8_t>(random() % 4 == 0 ? random() : above[i] + trial);
            }
            // Separate scratch buffers keep the second call from overwriting bytes that the first
            // call's result may point to.
            std::vector<std::uint8_t> scratch_a(png::filter_scratch_size(row_bytes));
            std::vector<std::uint8_t> scratch_b(png::filter_scratch_size(row_bytes));
            const std::uint8_t* portable
                = png::filter_row_adaptive_portable(row.data(), above.data(), row_bytes, scratch_a.data());
            const std::uint8_t* chosen
                = png::filter_row_adaptive(row.data(), above.data(), row_bytes, scratch_b.data());
            // The extra byte is the filter type that PNG puts before a row, so both paths must
            // pick the same filter as well as produce the same filtered bytes.
            ASSERT_TRUE(std::equal(portable, portable + row_bytes + 1, chosen)) << "width " << width;
        }
    }
}

TEST(PngEncode, ChecksumMatchesZlibOnEveryPath)
{
    std::mt19937 random(5);
    std::vector<std::uint8_t> bytes(200000);
    for (auto& byte : bytes)
        byte = static_cast<std::uint8_t>(random() % 8 == 0 ? 255 : random());
    // Lengths sit one below, at and one above 32 and 5536, and 11072 is twice 5536, so a slip at a
    // block's edge or in its tail shows. Length 0 must hand back the starting value.
    for (std::size_t length : { 0, 1, 31, 32, 33, 5535, 5536, 5537, 11072, 65536, 200000 }) {
        std::uint32_t expected = png::adler32_portable(1, bytes.data(), length);
        EXPECT_EQ(png::adler32_update(1, bytes.data(), length), expected) << length;
        // Continuing from a running value, as the writer does row by row.
        std::uint32_t half = png::adler32_update(1, bytes.data(), length / 2);
        EXPECT_EQ(png::adler32_update(half, bytes.data() + length / 2, length - length / 2), expected) << length;
    }
}

TEST(PngEncode, CompressesScreenContent)
{
    RgbaFrame text = make_frame(800, 600, 2, 1);
    auto png = encode_png_rgba8(text);
    ASSERT_TRUE(png);
    // The frame is 800 * 600 * 4 = 1920000 bytes, so the file must stay under 240000.
    EXPECT_LT(png->size(), text.pixels.size() / 8);
}

TEST(PngEncode, RejectsFramesPngCannotHold)
{
    // The 3000000000x1 frame has an empty buffer as well, so the side limit must be reported ahead
    // of the buffer length. The last frame is one byte short of 2 rows of 8.
    const struct {
        RgbaFrame frame;
        const char* error;
    } cases[] = {
        { { 0, 0, {} }, "a PNG image cannot be 0x0 pixels (each side must be 1 to 2147483647)" },
        { { 0, 5, {} }, "a PNG image cannot be 0x5 pixels (each side must be 1 to 2147483647)" },
        { { 3000000000u, 1, {} }, "a PNG image cannot be 3000000000x1 pixels (each side must be 1 to 2147483647)" },
        { { 2, 2, std::vector<std::uint8_t>(15) }, "pixel buffer holds 15 bytes, expected 8 x 2" },
    };
    for (const auto& c : cases) {
        auto png = encode_png_rgba8(c.frame);
        ASSERT_FALSE(png);
        EXPECT_EQ(png.error().message, c.error);
    }
}

} // namespace
} // namespace tolvane
