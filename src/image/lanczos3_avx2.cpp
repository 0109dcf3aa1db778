// Built with -mavx2 (and without -mfma: a fused multiply-add would round once
// instead of twice and change the bytes). Only called after a runtime check.

#include "image/lanczos3_taps.hpp"

#include <immintrin.h>

namespace tolvane::lanczos3 {

namespace {

// Reads exactly eight bytes, so a caller with eight values left does not run past its row. Values
// 0 to 255 convert to float without rounding.
inline __m256 load8_as_float(const std::uint8_t* bytes)
{
    __m128i packed = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(packed));
}

} // namespace

// Gives the same sums as vertical_row_scalar, but walks down the taps for one block of columns at
// a time, so the running sums stay in registers and out is written once per block. The blocks
// shrink from 32 to 8 to single values: a count of 44 takes one step of 32, one of 8 and four
// single ones. Loads and stores are unaligned, so the buffers need no special alignment.
void vertical_row_avx2(const std::uint8_t* source, std::size_t source_stride, std::uint32_t start, const float* weights,
    std::uint32_t taps, float* out, std::size_t count)
{
    const std::uint8_t* first_row = source + static_cast<std::size_t>(start) * source_stride;
    std::size_t x = 0;
    // 32 floats per step keeps four independent sums in flight; each lane
    // still adds its taps in order, exactly like the scalar loop.
    for (; x + 32 <= count; x += 32) {
        __m256 sum0 = _mm256_setzero_ps(), sum1 = _mm256_setzero_ps();
        __m256 sum2 = _mm256_setzero_ps(), sum3 = _mm256_setzero_ps();
        const std::uint8_t* row = first_row + x;
        for (std::uint32_t t = 0; t < taps; ++t, row += source_stride) {
            __m256 weight = _mm256_broadcast_ss(&weights[t]);
            sum0 = _mm256_add_ps(sum0, _mm256_mul_ps(weight, load8_as_float(row)));
            sum1 = _mm256_add_ps(sum1, _mm256_mul_ps(weight, load8_as_float(row + 8)));
            sum2 = _mm256_add_ps(sum2, _mm256_mul_ps(weight, load8_as_float(row + 16)));
            sum3 = _mm256_add_ps(sum3, _mm256_mul_ps(weight, load8_as_float(row + 24)));
        }
        _mm256_storeu_ps(out + x, sum0);
        _mm256_storeu_ps(out + x + 8, sum1);
        _mm256_storeu_ps(out + x + 16, sum2);
        _mm256_storeu_ps(out + x + 24, sum3);
    }
    for (; x + 8 <= count; x += 8) {
        __m256 sum = _mm256_setzero_ps();
        const std::uint8_t* row = first_row + x;
        for (std::uint32_t t = 0; t < taps; ++t, row += source_stride)
            sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_broadcast_ss(&weights[t]), load8_as_float(row)));
        _mm256_storeu_ps(out + x, sum);
    }
    // The tail multiplies, then adds, in the same tap order as the vector lanes, so a column's
    // result does not depend on which loop handled it.
    for (; x < count; ++x) {
        float sum = 0.0f;
        const std::uint8_t* row = first_row + x;
        for (std::uint32_t t = 0; t < taps; ++t, row += source_stride)
            sum += weights[t] * static_cast<float>(*row);
        out[x] = sum;
    }
}

// Computes two output rows in one sweep, so source rows used by both are loaded and converted only
// once. The outputs must match two separate vertical_row_avx2 calls bit for bit, which holds
// because each sum still meets its own taps from first to last. Both windows have the same number
// of taps.
void vertical_row_pair_avx2(const std::uint8_t* source, std::size_t source_stride, std::uint32_t start0,
    const float* weights0, std::uint32_t start1, const float* weights1, std::uint32_t taps, float* out0, float* out1,
    std::size_t count)
{
    // The order is tested first because the unsigned difference would wrap if start1 were smaller.
    // Windows that do not overlap share no loads, so they go one by one. Past this point shift is
    // below taps, which the three loops below depend on.
    if (start1 < start0 || start1 - start0 >= taps) {
        vertical_row_avx2(source, source_stride, start0, weights0, taps, out0, count);
        vertical_row_avx2(source, source_stride, start1, weights1, taps, out1, count);
        return;
    }
    // Source rows [0, shift) belong to the first window only, [shift, taps)
    // to both, [taps, taps + shift) to the second only (relative to start0).
    const std::uint32_t shift = start1 - start0;
    const std::uint8_t* first_row = source + static_cast<std::size_t>(start0) * source_stride;
    std::size_t x = 0;
    for (; x + 32 <= count; x += 32) {
        // The a sums belong to out0 and the b sums to out1, each set covering 32 neighbouring
        // columns.
        __m256 a0 = _mm256_setzero_ps(), a1 = _mm256_setzero_ps(), a2 = _mm256_setzero_ps(), a3 = _mm256_setzero_ps();
        __m256 b0 = _mm256_setzero_ps(), b1 = _mm256_setzero_ps(), b2 = _mm256_setzero_ps(), b3 = _mm256_setzero_ps();
        const std::uint8_t* row = first_row + x;
        std::uint32_t r = 0;
        // With start0 = 10, start1 = 12 and taps = 6, shift is 2: source rows 10 and 11 feed only
        // a, rows 12 to 15 feed both, and rows 16 and 17 feed only b.
        for (; r < shift; ++r, row += source_stride) {
            __m256 w = _mm256_broadcast_ss(&weights0[r]);
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, load8_as_float(row)));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, load8_as_float(row + 8)));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, load8_as_float(row + 16)));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, load8_as_float(row + 24)));
        }
        // r counts rows from start0, so r - shift is the tap index in the second window and starts
        // here at 0. The row pointer carries on from the loop before.
        for (; r < taps; ++r, row += source_stride) {
            __m256 w = _mm256_broadcast_ss(&weights0[r]);
            __m256 v = _mm256_broadcast_ss(&weights1[r - shift]);
            __m256 p0 = load8_as_float(row), p1 = load8_as_float(row + 8);
            __m256 p2 = load8_as_float(row + 16), p3 = load8_as_float(row + 24);
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(w, p0));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(w, p1));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(w, p2));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(w, p3));
            b0 = _mm256_add_ps(b0, _mm256_mul_ps(v, p0));
            b1 = _mm256_add_ps(b1, _mm256_mul_ps(v, p1));
            b2 = _mm256_add_ps(b2, _mm256_mul_ps(v, p2));
            b3 = _mm256_add_ps(b3, _mm256_mul_ps(v, p3));
        }
        for (; r < taps + shift; ++r, row += source_stride) {
            __m256 v = _mm256_broadcast_ss(&weights1[r - shift]);
            b0 = _mm256_add_ps(b0, _mm256_mul_ps(v, load8_as_float(row)));
            b1 = _mm256_add_ps(b1, _mm256_mul_ps(v, load8_as_float(row + 8)));
            b2 = _mm256_add_ps(b2, _mm256_mul_ps(v, load8_as_float(row + 16)));
            b3 = _mm256_add_ps(b3, _mm256_mul_ps(v, load8_as_float(row + 24)));
        }
        _mm256_storeu_ps(out0 + x, a0);
        _mm256_storeu_ps(out0 + x + 8, a1);
        _mm256_storeu_ps(out0 + x + 16, a2);
        _mm256_storeu_ps(out0 + x + 24, a3);
        _mm256_storeu_ps(out1 + x, b0);
        _mm256_storeu_ps(out1 + x + 8, b1);
        _mm256_storeu_ps(out1 + x + 16, b2);
        _mm256_storeu_ps(out1 + x + 24, b3);
    }
    // At most 31 columns remain. Moving source and both outputs by x while keeping the stride
    // makes the remainder look like a narrower image to the single-row kernel.
    if (x < count) {
        // The last few floats: the single-row kernel on the remainder.
        vertical_row_avx2(source + x, source_stride, start0, weights0, taps, out0 + x, count - x);
        vertical_row_avx2(source + x, source_stride, start1, weights1, taps, out1 + x, count - x);
    }
}

// Filters one float row into RGBA bytes, two pixels at a time. It must give the same bytes as
// horizontal_row_scalar, so both the order of the sums and the rounding follow that version.
void horizontal_row_avx2(const float* row, const TapsView& taps, std::uint8_t* out, std::uint32_t width)
{
    const std::uint32_t count = taps.taps;
    const float* weights = taps.weights;
    const std::uint32_t* starts = taps.start;
    const __m256 zero = _mm256_setzero_ps();
    const __m256 max_byte = _mm256_set1_ps(255.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256i one = _mm256_set1_epi32(1);

    std::uint32_t o = 0;
    // Two output pixels per vector, one per 128-bit half; both have the same
    // (padded) number of taps.
    for (; o + 2 <= width; o += 2) {
        const float* pixels0 = row + static_cast<std::size_t>(starts[o]) * 4;
        const float* pixels1 = row + static_cast<std::size_t>(starts[o + 1]) * 4;
        // pair_weights holds eight floats per tap for each pair of outputs: the low four apply to
        // pixel o, the high four to pixel o + 1. For o = 4 and count = 6 the block starts at 2 * 6
        // * 8 = 96.
        const float* pair = taps.pair_weights + static_cast<std::size_t>(o / 2) * count * 8;
        __m256 sum = _mm256_setzero_ps();
        for (std::uint32_t t = 0; t < count; ++t) {
            __m256 weight = _mm256_loadu_ps(pair + t * 8);
            // Places a source pixel from each window in its own half, matching the weight layout.
            // The windows may start at unrelated positions, so they are loaded separately.
            __m256 value = _mm256_insertf128_ps(
                _mm256_castps128_ps256(_mm_loadu_ps(pixels0 + t * 4)), _mm_loadu_ps(pixels1 + t * 4), 1);
            sum = _mm256_add_ps(sum, _mm256_mul_ps(weight, value));
        }
        // Same clamp and rounding as clamp_round_to_byte: max() with NaN first
        // yields the second operand, so NaN becomes 0.
        __m256 clamped = _mm256_min_ps(_mm256_max_ps(sum, zero), max_byte);
        // Truncating and then testing the fraction avoids the error of adding 0.5 first, where
        // 0.49999997 would round up to 1. For 127.5 the whole part is 127 and the fraction 0.5,
        // which gives 128.
        __m256 whole = _mm256_round_ps(clamped, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        __m256i rounded = _mm256_cvttps_epi32(whole);
        __m256 fraction = _mm256_sub_ps(clamped, whole);
        __m256i round_up = _mm256_castps_si256(_mm256_cmp_ps(fraction, half, _CMP_GE_OQ));
        // The comparison yields all ones or zero in each lane; masking with one turns that into an
        // increment of 1 or 0.
        rounded = _mm256_add_epi32(rounded, _mm256_and_si256(round_up, one));
        // Passing the two halves in order keeps pixel o ahead of pixel o + 1 while 32-bit values
        // narrow to 16 and then 8 bits. The values are already within 0 to 255, so the saturating
        // packs change nothing, and the store writes just the two pixels' eight bytes.
        __m128i words = _mm_packus_epi32(_mm256_castsi256_si128(rounded), _mm256_extracti128_si256(rounded, 1));
        _mm_storel_epi64(
            reinterpret_cast<__m128i*>(out + static_cast<std::size_t>(o) * 4), _mm_packus_epi16(words, words));
    }
    if (o < width) {
        // An odd last pixel: the scalar kernel on a one-output view of the taps.
        const float* pixels = row + static_cast<std::size_t>(starts[o]) * 4;
        // This pixel has no partner, so its weights come from the plain table, laid out one float
        // per tap, instead of pair_weights.
        const float* own = weights + static_cast<std::size_t>(o) * count;
        float sum[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        for (std::uint32_t t = 0; t < count; ++t) {
            for (int c = 0; c < 4; ++c)
                sum[c] += own[t] * pixels[t * 4 + c];
        }
        for (int c = 0; c < 4; ++c)
            out[static_cast<std::size_t>(o) * 4 + c] = clamp_round_to_byte(sum[c]);
    }
}

} // namespace tolvane::lanczos3
