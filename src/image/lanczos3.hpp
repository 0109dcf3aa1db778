#pragma once

#include "image/frame.hpp"

#include <cstdint>

namespace tolvane {

// Resizes with a separable Lanczos-3 filter: a vertical pass into unclamped
// four-channel floats, then a horizontal pass into bytes (clamped, rounded half
// away from zero). Every float sum runs in one fixed order, so the bytes are
// the same on every code path and for any thread count. A source with a zero
// side gives transparent black. `threads` splits the output rows.
RgbaFrame resample_lanczos3(const RgbaFrame& source, std::uint32_t width, std::uint32_t height, unsigned threads = 1);

} // namespace tolvane
