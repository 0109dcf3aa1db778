#include "image/normalize.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tolvane {

namespace {

// Rounding half away from zero (std::round), then a saturating conversion:
// negative and NaN give 0, anything at or above 2^32 the largest value.
template <typename Float> std::uint32_t round_to_u32_saturating(Float value)
{
    Float rounded = std::round(value);
    if (!(rounded > Float(0)))
        return 0;
    if (rounded >= Float(4294967296.0))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(rounded);
}

} // namespace

std::optional<ImageSize> plan_normalized_size(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t long_side = std::max(width, height);
    if (long_side == 0 || (long_side >= NORMALIZE_KEEP_MIN_LONG_SIDE && long_side <= NORMALIZE_TARGET_LONG_SIDE))
        return std::nullopt;

    // Single precision on purpose: the box sizes printed in the log line and
    // the produced sizes follow from float arithmetic.
    float scale = static_cast<float>(NORMALIZE_TARGET_LONG_SIDE) / static_cast<float>(long_side);
    float scaled_width = static_cast<float>(width) * scale;
    float scaled_height = static_cast<float>(height) * scale;
    ImageSize box { round_to_u32_saturating(scaled_width), round_to_u32_saturating(scaled_height) };
    box.width = std::max<std::uint32_t>(box.width, 1);
    box.height = std::max<std::uint32_t>(box.height, 1);
    return box;
}

std::string normalize_log_line(std::uint32_t width, std::uint32_t height, ImageSize box)
{
    std::string line = "[capture] normalize ";
    line += std::to_string(width);
    line += 'x';
    line += std::to_string(height);
    line += " (long ";
    line += std::to_string(std::max(width, height));
    line += ") -> ";
    line += std::to_string(box.width);
    line += 'x';
    line += std::to_string(box.height);
    line += " (target ";
    line += std::to_string(NORMALIZE_TARGET_LONG_SIDE);
    line += ')';
    return line;
}

ImageSize fit_within_box(std::uint32_t width, std::uint32_t height, ImageSize box)
{
    // A zero side gives an infinite ratio, which is never the smaller one.
    constexpr double infinity = std::numeric_limits<double>::infinity();
    double width_ratio = width == 0 ? infinity : static_cast<double>(box.width) / static_cast<double>(width);
    double height_ratio = height == 0 ? infinity : static_cast<double>(box.height) / static_cast<double>(height);
    double ratio = std::min(width_ratio, height_ratio);
    ImageSize fitted { round_to_u32_saturating(static_cast<double>(width) * ratio),
        round_to_u32_saturating(static_cast<double>(height) * ratio) };
    fitted.width = std::max<std::uint32_t>(fitted.width, 1);
    fitted.height = std::max<std::uint32_t>(fitted.height, 1);
    return fitted;
}

} // namespace tolvane
