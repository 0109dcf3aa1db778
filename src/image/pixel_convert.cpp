/*
 * Swaps the blue and red bytes of each pixel while copying rows into a tightly packed buffer. The
 * caller's opaque flag picks one of two row loops, so the alpha choice is settled at compile time
 * inside them.
 */
#include "image/pixel_convert.hpp"

#include <cstring>

namespace tolvane {

namespace {

// Whole pixels as 32-bit words with byte moves the compiler turns into
// vector shuffles; memcpy keeps unaligned access defined.
template <bool Opaque> void convert_row(const std::uint8_t* source, std::uint32_t width, std::uint8_t* target)
{
    for (std::uint32_t x = 0; x < width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, source + std::size_t { x } * 4, 4);
        std::uint32_t alpha = Opaque ? 0xFF000000u : (pixel & 0xFF000000u);
        // Bytes 10 20 30 40 (hex) load as 0x40302010 and become 0x40102030, stored as 30 20 10 40;
        // green and alpha stay in place.
        std::uint32_t rgba = ((pixel >> 16) & 0xFFu) | (pixel & 0xFF00u) | ((pixel & 0xFFu) << 16) | alpha;
        std::memcpy(target + std::size_t { x } * 4, &rgba, 4);
    }
}

} // namespace

void convert_bgrx_to_rgba(const std::uint8_t* source, std::size_t source_stride, std::uint32_t width,
    std::uint32_t height, bool opaque, std::uint8_t* target)
{
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixel words are read little-endian");
    const std::size_t target_stride = std::size_t { width } * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        // The source stride is in bytes and may exceed width * 4; row padding is skipped.
        const auto* row = source + y * source_stride;
        auto* out = target + y * target_stride;
        if (opaque)
            convert_row<true>(row, width, out);
        else
            convert_row<false>(row, width, out);
    }
}

} // namespace tolvane
