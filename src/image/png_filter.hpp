#pragma once

// Internal to the PNG writer: per-row filter selection.

#include <cstddef>
#include <cstdint>

namespace tolvane::png {

// Scratch bytes a filter needs for a row of this size.
constexpr std::size_t filter_scratch_size(std::size_t row_bytes)
{
    return 5 * (row_bytes + 1);
}

// Filters one row of 4-byte pixels with each of the five filter types and
// returns the candidate (type byte then row_bytes residuals, inside
// `scratch`) whose residuals have the smallest sum of absolute signed values,
// the usual heuristic. For the first row `previous` points at zeros.
const std::uint8_t* filter_row_adaptive(
    const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes, std::uint8_t* scratch);

// The portable version and the AVX2 one (same output); filter_row_adaptive
// picks one by CPU.
const std::uint8_t* filter_row_adaptive_portable(
    const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes, std::uint8_t* scratch);
#if defined(__x86_64__) || defined(_M_X64)
#define TOLVANE_PNG_FILTER_AVX2 1
const std::uint8_t* filter_row_adaptive_avx2(
    const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes, std::uint8_t* scratch);
#endif

// Shared by both versions, with internal linkage so the AVX2 file's copies
// (compiled with -mavx2) can never stand in for the portable ones.
namespace {

constexpr std::size_t BPP = 4;

// |residual| read as a signed byte: 0..128.
inline unsigned signed_magnitude(std::uint8_t residual)
{
    return residual < 128 ? residual : 256u - residual;
}

inline int paeth_predictor(int a, int b, int c)
{
    int pa = b > c ? b - c : c - b;
    int pb = a > c ? a - c : c - a;
    int pc = a + b > 2 * c ? a + b - 2 * c : 2 * c - a - b;
    int not_a = pb <= pc ? b : c;
    return (pa <= pb && pa <= pc) ? a : not_a;
}

// Which candidate wins.
inline const std::uint8_t* pick_smallest(const unsigned long long sums[5], std::uint8_t* scratch, std::size_t row_bytes)
{
    int best = 0;
    for (int f = 1; f < 5; ++f) {
        if (sums[f] < sums[best])
            best = f;
    }
    return scratch + static_cast<std::size_t>(best) * (row_bytes + 1);
}

} // namespace

} // namespace tolvane::png
