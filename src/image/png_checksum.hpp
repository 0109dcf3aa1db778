#pragma once

// Internal to the PNG writer: the zlib stream's Adler-32, which reads every
// uncompressed byte and so is worth vectorising.

#include <cstddef>
#include <cstdint>

namespace tolvane::png {

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t length);

std::uint32_t adler32_portable(std::uint32_t adler, const std::uint8_t* data, std::size_t length);
#if defined(__x86_64__) || defined(_M_X64)
#define TOLVANE_ADLER32_AVX2 1
std::uint32_t adler32_avx2(std::uint32_t adler, const std::uint8_t* data, std::size_t length);
#endif

} // namespace tolvane::png
