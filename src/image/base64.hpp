#pragma once

#include "core/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

// Standard alphabet (A-Z a-z 0-9 + /), "=" padding, no line breaks.
constexpr std::size_t base64_encoded_size(std::size_t byte_count)
{
    return (byte_count + 2) / 3 * 4;
}

// Writes exactly base64_encoded_size(bytes.size()) characters to `out`.
void base64_encode_into(std::span<const std::uint8_t> bytes, char* out);

std::string base64_encode(std::span<const std::uint8_t> bytes);

// Canonical decoding: padding exactly where the length needs it, no white
// space, and the unused low bits of the last symbol zero. The error texts:
// "Invalid symbol <byte>, offset <index>.", "Invalid input length: <count>",
// "Invalid last symbol <byte>, offset <index>." and "Invalid padding".
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

} // namespace tolvane
