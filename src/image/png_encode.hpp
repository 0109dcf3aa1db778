#pragma once

#include "image/frame.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <vector>

namespace tolvane {

// One PNG file of the frame: 8-bit RGBA (colour type 6), no interlacing, no
// ancillary chunks; per-row adaptive filtering and a fast DEFLATE setting.
// Fails for a frame the format cannot hold (a zero side, a side above
// 2^31 - 1) or whose pixel buffer does not match its size.
Result<std::vector<std::uint8_t>> encode_png_rgba8(const RgbaFrame& frame);

} // namespace tolvane
