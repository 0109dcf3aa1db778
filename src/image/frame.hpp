#pragma once

#include <cstdint>
#include <vector>

namespace tolvane {

// A captured image: rows top-down, no padding, 8-bit red, green, blue, alpha
// (alpha as captured, not premultiplied). pixels.size() == width * height * 4.
struct RgbaFrame {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
};

} // namespace tolvane
