#pragma once

#include <array>
#include <cstdint>

namespace tolvane {

inline constexpr int WINDOW_ICON_SIZE = 32;

// The application icon as 32 x 32 RGBA pixels, rows top-down, prepared at
// build time from config/icons/icon.ico.
extern const std::array<std::uint8_t, WINDOW_ICON_SIZE * WINDOW_ICON_SIZE * 4> WINDOW_ICON_RGBA;

} // namespace tolvane
