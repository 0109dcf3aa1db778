/*
 * Updates a running Adler-32, choosing between the AVX2 routine and zlib's by what the CPU
 * supports.
 */
#include "image/png_checksum.hpp"

#include <zlib.h>

#include <algorithm>

namespace tolvane::png {

std::uint32_t adler32_portable(std::uint32_t adler, const std::uint8_t* data, std::size_t length)
{
    // zlib's takes a 32-bit length on Windows (uLong); feed it in pieces.
    while (length > 0) {
        auto piece = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
        // Each piece continues from the previous result, so splitting does not alter the checksum;
        // 3 GiB takes three rounds.
        adler = static_cast<std::uint32_t>(adler32(adler, data, piece));
        data += piece;
        length -= piece;
    }
    return adler;
}

std::uint32_t adler32_update(std::uint32_t adler, const std::uint8_t* data, std::size_t length)
{
#if defined(TOLVANE_ADLER32_AVX2)
    // The CPU is queried once, on the first call, and the answer reused.
    static const bool has_avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (has_avx2)
        return adler32_avx2(adler, data, length);
#endif
    return adler32_portable(adler, data, length);
}

} // namespace tolvane::png
