#pragma once

#include "image/frame.hpp"

#include <cstdint>

namespace tolvane::bench {

// A deterministic screenshot-like frame: flat panels and a page of
// text-like high-contrast strokes, a gradient title bar, a photo-like area of
// smooth noise, and opaque alpha, in proportions a desktop typically shows.
RgbaFrame make_screen_frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed = 1);

} // namespace tolvane::bench
