#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tolvane {

// Frames whose long side lies outside [NORMALIZE_KEEP_MIN_LONG_SIDE,
// NORMALIZE_TARGET_LONG_SIDE] are scaled so the long side becomes the target:
// it bounds the PNG work and the size of the string a page receives.
inline constexpr std::uint32_t NORMALIZE_TARGET_LONG_SIDE = 1920;
inline constexpr std::uint32_t NORMALIZE_KEEP_MIN_LONG_SIDE = 1600;

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const ImageSize&, const ImageSize&) = default;
};

// The box a frame of this size is scaled into, or nothing when it is used as
// it is. Pure: the caller writes the log line (normalize_log_line).
std::optional<ImageSize> plan_normalized_size(std::uint32_t width, std::uint32_t height);

// "[capture] normalize WxH (long L) -> BWxBH (target 1920)", without the line feed.
std::string normalize_log_line(std::uint32_t width, std::uint32_t height, ImageSize box);

// The aspect-keeping size actually produced inside the planned box. It can be
// one pixel short of the box on the long side (1366 x 768 -> 1919 x 1079).
ImageSize fit_within_box(std::uint32_t width, std::uint32_t height, ImageSize box);

} // namespace tolvane
