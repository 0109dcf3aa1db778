#pragma once

#include <cstddef>
#include <cstdint>

namespace tolvane {

// Converts rows of 32-bit pixels as X servers and GDI deliver them (bytes
// blue, green, red, x: a little-endian 0xXXRRGGBB) into tightly packed RGBA,
// in one pass straight into the frame's buffer. With opaque set the fourth
// byte is undefined padding and becomes 255; otherwise it is the pixel's
// alpha and is kept.
void convert_bgrx_to_rgba(const std::uint8_t* source, std::size_t source_stride, std::uint32_t width,
    std::uint32_t height, bool opaque, std::uint8_t* target);

} // namespace tolvane
