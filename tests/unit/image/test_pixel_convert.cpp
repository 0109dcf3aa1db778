/*
 * Checks convert_bgrx_to_rgba on a small padded image and on empty areas. The conversion swaps the
 * first and third byte of each pixel, drops the row padding and either forces alpha to 0xFF or
 * keeps the fourth byte.
 */
#include "image/pixel_convert.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tolvane {
namespace {

TEST(PixelConvert, BgrxRowsBecomePackedRgba)
{
    // Two rows of three pixels, each row padded to 16 bytes.
    const std::vector<std::uint8_t> source = {
        0x01,
        0x02,
        0x03,
        0x00,
        0xFF,
        0x00,
        0x00,
        0x80,
        0x10,
        0x20,
        0x30,
        0xFF,
        0xEE,
        0xEE,
        0xEE,
        0xEE,
        0x00,
        0x00,
        0xFF,
        0x7F,
        0x00,
        0xFF,
        0x00,
        0x01,
        0xAA,
        0xBB,
        0xCC,
        0x00,
        0xEE,
        0xEE,
        0xEE,
        0xEE,
    };
    const struct {
        bool opaque;
        std::vector<std::uint8_t> rgba;
    } cases[] = {
        // Depth 24: the fourth byte is padding and must not leak into alpha.
        { true,
            { 0x03, 0x02, 0x01, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x30, 0x20, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0xFF, 0x00,
                0xFF, 0x00, 0xFF, 0xCC, 0xBB, 0xAA, 0xFF } },
        // Depth 32: alpha as delivered.
        { false,
            { 0x03, 0x02, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x80, 0x30, 0x20, 0x10, 0xFF, 0xFF, 0x00, 0x00, 0x7F, 0x00,
                0xFF, 0x00, 0x01, 0xCC, 0xBB, 0xAA, 0x00 } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.opaque);
        // Two rows of three pixels need 24 bytes when packed; the 0x55 fill shows up a byte that
        // was not written.
        std::vector<std::uint8_t> target(24, 0x55);
        // The source stride is 16 though three pixels fill 12 bytes; the 0xEE padding would turn
        // up in the output if rows were read as packed.
        convert_bgrx_to_rgba(source.data(), 16, 3, 2, c.opaque, target.data());
        EXPECT_EQ(target, c.rgba);
    }
}

TEST(PixelConvert, EmptyAreasWriteNothing)
{
    std::vector<std::uint8_t> target(4, 0x55);
    const std::uint8_t pixel[4] = { 1, 2, 3, 4 };
    // Zero width and then zero height, each with the other side at 1, must leave the target as
    // filled.
    convert_bgrx_to_rgba(pixel, 4, 0, 1, true, target.data());
    convert_bgrx_to_rgba(pixel, 4, 1, 0, true, target.data());
    EXPECT_EQ(target, std::vector<std::uint8_t>(4, 0x55));
}

} // namespace
} // namespace tolvane
