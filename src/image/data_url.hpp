#pragma once

#include "image/frame.hpp"
#include "core/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// The one prefix a PNG data URL carries, written and accepted byte for byte.
inline constexpr std::string_view PNG_DATA_URL_PREFIX = "data:image/png;base64,";

// Normalises a captured frame (scaling it when its long side lies outside
// 1600..1920, with a "[capture] normalize ..." line on standard error), encodes
// it as PNG and wraps it as "data:image/png;base64,...". Fails only with
// "png encode: " and the encoder's description.
Result<std::string> encode_frame_as_data_url(RgbaFrame frame);

// The image bytes of a data URL with exactly the PNG prefix and a canonical
// Base64 payload; fails with the prefix message or "base64 decode: " and the
// decoder's message. The bytes themselves are not inspected.
Result<std::vector<std::uint8_t>> decode_png_data_url(std::string_view data_url);

} // namespace tolvane
