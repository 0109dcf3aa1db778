#pragma once

// Internal to the resampler: its weight tables and row kernels.

#include "image/frame.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolvane::lanczos3 {

// The weights of one pass, padded to the same number of taps per output so
// the vector kernels can run two outputs in lockstep. Padding weights are
// zero and sit before or after an output's own window; adding them cannot
// change a finite sum, so the padded sums equal the unpadded ones bit for bit.
struct FilterTaps {
    std::uint32_t taps = 0;
    std::vector<std::uint32_t> start; // first source index of each output's window
    std::vector<float> weights; // taps per output, normalised to sum 1
    // The same weights laid out for kernels that run two outputs per vector:
    // for outputs 2p and 2p + 1 and tap t, eight floats, each weight four
    // times (one per channel).
    std::vector<float> pair_weights;
};

FilterTaps compute_taps(std::uint32_t source_length, std::uint32_t output_length);

// What the horizontal kernels read of a FilterTaps, as plain pointers: the
// AVX2 kernels are compiled with -mavx2 and must not instantiate inline
// library code (std::vector members) that the linker could then hand to
// portable code as its one shared copy.
struct TapsView {
    std::uint32_t taps;
    const std::uint32_t* start;
    const float* weights;
    const float* pair_weights;
};

inline TapsView view_of(const FilterTaps& filter)
{
    return { filter.taps, filter.start.data(), filter.weights.data(), filter.pair_weights.data() };
}

// One output row of the vertical pass: out[x] = sum over t of
// weights[t] * rows[start + t][x], for `count` floats (width * 4).
using VerticalRowFn = void (*)(const std::uint8_t* source, std::size_t source_stride, std::uint32_t start,
    const float* weights, std::uint32_t taps, float* out, std::size_t count);

// Two consecutive output rows of the vertical pass at once, so the source
// rows their windows share are read and converted once. Each output still
// adds its own taps in order, so the floats equal two single-row calls.
using VerticalRowPairFn
    = void (*)(const std::uint8_t* source, std::size_t source_stride, std::uint32_t start0, const float* weights0,
        std::uint32_t start1, const float* weights1, std::uint32_t taps, float* out0, float* out1, std::size_t count);

// One output row of the horizontal pass, from the float row into bytes.
using HorizontalRowFn = void (*)(const float* row, const TapsView& taps, std::uint8_t* out, std::uint32_t width);

void vertical_row_scalar(const std::uint8_t* source, std::size_t source_stride, std::uint32_t start,
    const float* weights, std::uint32_t taps, float* out, std::size_t count);
void horizontal_row_scalar(const float* row, const TapsView& taps, std::uint8_t* out, std::uint32_t width);

struct RowKernels {
    VerticalRowFn vertical;
    HorizontalRowFn horizontal;
    VerticalRowPairFn vertical_pair = nullptr; // optional
};

// The fastest kernels this CPU runs.
RowKernels best_kernels();

// The resampler on given kernels, so every path can be checked on its own.
RgbaFrame resample_with(
    RowKernels kernels, const RgbaFrame& source, std::uint32_t width, std::uint32_t height, unsigned threads);

#if defined(__x86_64__) || defined(_M_X64)
#define TOLVANE_LANCZOS3_AVX2 1
void vertical_row_avx2(const std::uint8_t* source, std::size_t source_stride, std::uint32_t start, const float* weights,
    std::uint32_t taps, float* out, std::size_t count);
void vertical_row_pair_avx2(const std::uint8_t* source, std::size_t source_stride, std::uint32_t start0,
    const float* weights0, std::uint32_t start1, const float* weights1, std::uint32_t taps, float* out0, float* out1,
    std::size_t count);
void horizontal_row_avx2(const float* row, const TapsView& taps, std::uint8_t* out, std::uint32_t width);
#endif

// Clamp to 0..255 (NaN to 0), then round half away from zero. Shared so every
// path agrees on the one conversion; internal linkage so the AVX2 file's
// copy can never stand in for the portable one.
namespace {
inline std::uint8_t clamp_round_to_byte(float value)
{
    float clamped = value > 0.0f ? value : 0.0f;
    clamped = clamped < 255.0f ? clamped : 255.0f;
    auto whole = static_cast<std::uint32_t>(clamped); // truncation: clamped is non-negative
    float fraction = clamped - static_cast<float>(whole);
    return static_cast<std::uint8_t>(whole + (fraction >= 0.5f ? 1u : 0u));
}
} // namespace

} // namespace tolvane::lanczos3
