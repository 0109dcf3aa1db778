/*
 * Filters a pixel row in PNG's five ways side by side in the caller's scratch buffer, totals the
 * residuals of each and returns a pointer to the cheapest. The entry point hands the row to the
 * AVX2 version where the CPU has it, and otherwise to the loops here. The result lies inside
 * `scratch`, so it lasts only until another row is filtered into that buffer.
 */
#include "image/png_filter.hpp"

#include <cstring>

namespace tolvane::png {

namespace {

void filter_range(const std::uint8_t* row, const std::uint8_t* previous, std::size_t from, std::size_t to,
    std::uint8_t* const candidates[5])
{
    // Branch-free and lane-independent, so the compiler vectorises it.
    for (std::size_t x = from; x < to; ++x) {
        // Computed as `int` and cut to a byte on storing, which is PNG's modulo 256 arithmetic: 3
        // - 5 gives -2, stored as 254. The average also needs the ninth bit, as 255 + 255 is 510.
        int value = row[x];
        int left = x >= BPP ? row[x - BPP] : 0;
        int above = previous[x];
        int upper_left = x >= BPP ? previous[x - BPP] : 0;
        candidates[1][1 + x] = static_cast<std::uint8_t>(value - left);
        candidates[2][1 + x] = static_cast<std::uint8_t>(value - above);
        candidates[3][1 + x] = static_cast<std::uint8_t>(value - ((left + above) >> 1));
        candidates[4][1 + x] = static_cast<std::uint8_t>(value - paeth_predictor(left, above, upper_left));
    }
}

} // namespace

const std::uint8_t* filter_row_adaptive_portable(
    const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes, std::uint8_t* scratch)
{
    const std::size_t stride = row_bytes + 1;
    std::uint8_t* const candidates[5]
        = { scratch, scratch + stride, scratch + 2 * stride, scratch + 3 * stride, scratch + 4 * stride };
    for (int f = 0; f < 5; ++f)
        candidates[f][0] = static_cast<std::uint8_t>(f);
    std::memcpy(candidates[0] + 1, row, row_bytes);
    // Only the first pixel lacks a left neighbour; in the second range both `x >= BPP` tests hold
    // throughout.
    std::size_t head = row_bytes < BPP ? row_bytes : BPP;
    filter_range(row, previous, 0, head, candidates);
    filter_range(row, previous, head, row_bytes, candidates);

    unsigned long long sums[5] = { 0, 0, 0, 0, 0 };
    for (int f = 0; f < 5; ++f) {
        unsigned long long sum = 0;
        for (std::size_t x = 1; x <= row_bytes; ++x)
            sum += signed_magnitude(candidates[f][x]);
        sums[f] = sum;
    }
    // On equal sums the lowest filter number wins, so an all-zero row under zeros keeps type 0.
    return pick_smallest(sums, scratch, row_bytes);
}

const std::uint8_t* filter_row_adaptive(
    const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes, std::uint8_t* scratch)
{
#if defined(TOLVANE_PNG_FILTER_AVX2)
    static const bool has_avx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    if (has_avx2)
        return filter_row_adaptive_avx2(row, previous, row_bytes, scratch);
#endif
    return filter_row_adaptive_portable(row, previous, row_bytes, scratch);
}

} // namespace tolvane::png
