// Built with -mavx2; only called after a runtime CPU check.

#include "image/png_filter.hpp"

#include <immintrin.h>

#include <cstring>

namespace tolvane::png {

namespace {

// Zero-extends 16 bytes to 16-bit lanes, leaving room for negative differences and for sums up to
// 510. The load needs no alignment.
inline __m256i widen(const std::uint8_t* bytes)
{
    return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)));
}

// Stores the low bytes of 16 residuals and adds their signed magnitudes to `sum`.
inline void store_and_measure(__m256i residual, std::uint8_t* out, __m256i& sum)
{
    const __m256i low_byte = _mm256_set1_epi16(0xFF);
    // Masking reduces each residual modulo 256, so -2 (0xFFFE) becomes 254. The next step takes
    // the smaller of 254 and 256 - 254, which is 2, matching `signed_magnitude`.
    __m256i bytes = _mm256_and_si256(residual, low_byte);
    __m256i magnitude = _mm256_min_epi16(bytes, _mm256_sub_epi16(_mm256_set1_epi16(256), bytes));
    // Multiplying by ones and adding neighbours turns sixteen 16-bit magnitudes into eight 32-bit
    // lanes.
    sum = _mm256_add_epi32(sum, _mm256_madd_epi16(magnitude, _mm256_set1_epi16(1)));
    // The halves are packed as two 128-bit operands to keep the bytes in order; a 256-bit pack
    // would interleave them. Saturation changes nothing, since the values are already at most 255.
    __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), packed);
}

inline unsigned long long horizontal_sum(__m256i sum)
{
    // Folds eight lanes to four, then two, then one, each shuffle bringing the other part into the
    // lowest lanes.
    __m128i half = _mm_add_epi32(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0x4E));
    half = _mm_add_epi32(half, _mm_shuffle_epi32(half, 0xB1));
    return static_cast<unsigned>(_mm_cvtsi128_si32(half));
}

} // namespace

const std::uint8_t* filter_row_adaptive_avx2(
    const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes, std::uint8_t* scratch)
{
    const std::size_t stride = row_bytes + 1;
    std::uint8_t* const candidates[5]
        = { scratch, scratch + stride, scratch + 2 * stride, scratch + 3 * stride, scratch + 4 * stride };
    for (int f = 0; f < 5; ++f)
        candidates[f][0] = static_cast<std::uint8_t>(f);
    std::memcpy(candidates[0] + 1, row, row_bytes);

    unsigned long long sums[5] = { 0, 0, 0, 0, 0 };
    // Handles the columns the vector loop cannot take, with the same formulas as the portable
    // version so that both give identical output.
    auto scalar = [&](std::size_t x) {
        int value = row[x];
        int left = x >= BPP ? row[x - BPP] : 0;
        int above = previous[x];
        int upper_left = x >= BPP ? previous[x - BPP] : 0;
        std::uint8_t residuals[5] = { static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value - left),
            static_cast<std::uint8_t>(value - above), static_cast<std::uint8_t>(value - ((left + above) >> 1)),
            static_cast<std::uint8_t>(value - paeth_predictor(left, above, upper_left)) };
        for (int f = 0; f < 5; ++f) {
            candidates[f][1 + x] = residuals[f];
            sums[f] += signed_magnitude(residuals[f]);
        }
    };

    // The vector loop reads BPP bytes back from `x`, so it must not start before the second pixel.
    // A 40-byte row goes 0-3 scalar, 4-19 and 20-35 in vectors, then 36-39 scalar.
    std::size_t x = 0;
    for (; x < BPP && x < row_bytes; ++x)
        scalar(x);
    // Overflow-safe: each step adds at most 2 * 128 per 32-bit lane.
    __m256i sum[5] = { _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(), _mm256_setzero_si256(),
        _mm256_setzero_si256() };
    for (; x + 16 <= row_bytes; x += 16) {
        __m256i value = widen(row + x);
        __m256i a = widen(row + x - BPP);
        __m256i b = widen(previous + x);
        __m256i c = widen(previous + x - BPP);
        // The Paeth estimate is a + b - c, so its distance from `a` reduces to |b - c| and from
        // `b` to |a - c|.
        __m256i pa = _mm256_abs_epi16(_mm256_sub_epi16(b, c));
        __m256i pb = _mm256_abs_epi16(_mm256_sub_epi16(a, c));
        __m256i pc = _mm256_abs_epi16(_mm256_sub_epi16(_mm256_add_epi16(a, b), _mm256_add_epi16(c, c)));
        // The negation of `pa <= pb && pa <= pc`, written with the greater-than compare AVX2
        // offers. Ties therefore go to `a`, then `b`, as in `paeth_predictor`. The masks fill
        // whole 16-bit lanes, so the bytewise blends never split a value.
        __m256i not_a = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
        __m256i b_or_c = _mm256_blendv_epi8(b, c, _mm256_cmpgt_epi16(pb, pc));
        __m256i paeth = _mm256_blendv_epi8(a, b_or_c, not_a);
        store_and_measure(value, candidates[0] + 1 + x, sum[0]);
        store_and_measure(_mm256_sub_epi16(value, a), candidates[1] + 1 + x, sum[1]);
        store_and_measure(_mm256_sub_epi16(value, b), candidates[2] + 1 + x, sum[2]);
        store_and_measure(
            _mm256_sub_epi16(value, _mm256_srli_epi16(_mm256_add_epi16(a, b), 1)), candidates[3] + 1 + x, sum[3]);
        store_and_measure(_mm256_sub_epi16(value, paeth), candidates[4] + 1 + x, sum[4]);
    }
    // Added to, not assigned, because `sums` already holds the first pixel's magnitudes; the tail
    // is added afterwards.
    for (int f = 0; f < 5; ++f)
        sums[f] += horizontal_sum(sum[f]);
    for (; x < row_bytes; ++x)
        scalar(x);
    return pick_smallest(sums, scratch, row_bytes);
}

} // namespace tolvane::png
