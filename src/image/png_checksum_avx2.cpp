// Built with -mavx2; only called after a runtime CPU check.

#include "image/png_checksum.hpp"

#include <immintrin.h>

namespace tolvane::png {

namespace {

constexpr std::uint32_t MODULUS = 65521;
// Blocks of 32 bytes between reductions: 173 * 32 = 5536 <= 5552, the most
// bytes after which the sums still fit 32 bits.
constexpr std::size_t BLOCKS_PER_REDUCTION = 173;

inline std::uint64_t lanes_sum(__m256i v)
{
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(half));
}

} // namespace

std::uint32_t adler32_avx2(std::uint32_t adler, const std::uint8_t* data, std::size_t length)
{
    std::uint64_t a = adler & 0xFFFF;
    std::uint64_t b = adler >> 16;
    const __m256i weights = _mm256_setr_epi8(32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14,
        13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1);
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i zero = _mm256_setzero_si256();
    while (length >= 32) {
        // (No std::min here: this file is built with -mavx2, see lanczos3_taps.hpp.)
        const std::size_t blocks = length / 32 < BLOCKS_PER_REDUCTION ? length / 32 : BLOCKS_PER_REDUCTION;
        // For N bytes: a += sum d_i, b += N * a + sum (N - i + 1) d_i. Within a
        // block the weights are 32..1; earlier blocks add 32 times the byte
        // sums that precede each block (`preceding`).
        __m256i sums = zero, weighted = zero, preceding = zero;
        for (std::size_t k = 0; k < blocks; ++k, data += 32) {
            __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data));
            preceding = _mm256_add_epi32(preceding, sums);
            sums = _mm256_add_epi32(sums, _mm256_sad_epu8(bytes, zero));
            weighted = _mm256_add_epi32(weighted, _mm256_madd_epi16(_mm256_maddubs_epi16(bytes, weights), ones));
        }
        b += a * (blocks * 32) + lanes_sum(weighted) + 32 * lanes_sum(preceding);
        a += lanes_sum(sums);
        a %= MODULUS;
        b %= MODULUS;
        length -= blocks * 32;
    }
    for (; length > 0; --length) {
        a += *data++;
        b += a;
    }
    a %= MODULUS;
    b %= MODULUS;
    return static_cast<std::uint32_t>((b << 16) | a);
}

} // namespace tolvane::png
