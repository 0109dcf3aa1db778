/*
 * Resizes an RGBA image by computing filter taps for both axes and then producing each output row
 * on its own: a weighted sum of source rows into a float row, then a weighted sum along that row
 * into bytes. The kernels doing the sums are chosen by processor and passed in as function
 * pointers, so the row loop is the same for scalar and AVX2 code. Threads share the source and the
 * taps read-only and write separate ranges of output rows.
 */
#include "image/lanczos3.hpp"

#include "image/lanczos3_taps.hpp"

#include <algorithm>
#include <thread>

namespace tolvane {

namespace lanczos3 {

// Here count is in channel values, not pixels: the four channels get the same weight, so a row is
// treated as a flat run of floats. The results stay unclamped, because the horizontal pass still
// needs any overshoot.
void vertical_row_scalar(const std::uint8_t* source, std::size_t source_stride, std::uint32_t start,
    const float* weights, std::uint32_t taps, float* out, std::size_t count)
{
    std::fill(out, out + count, 0.0f);
    // Taps outermost keeps each element's sum in tap order while the inner loop
    // streams one source row.
    for (std::uint32_t t = 0; t < taps; ++t) {
        const std::uint8_t* row = source + (static_cast<std::size_t>(start) + t) * source_stride;
        const float weight = weights[t];
        for (std::size_t x = 0; x < count; ++x)
            out[x] += weight * static_cast<float>(row[x]);
    }
}

// Each output pixel owns taps.taps consecutive weights, and taps.start gives its first source
// pixel, hence the factor 4 to reach its red value.
void horizontal_row_scalar(const float* row, const TapsView& taps, std::uint8_t* out, std::uint32_t width)
{
    for (std::uint32_t o = 0; o < width; ++o) {
        const float* weights = taps.weights + static_cast<std::size_t>(o) * taps.taps;
        const float* pixels = row + static_cast<std::size_t>(taps.start[o]) * 4;
        float sum[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
        for (std::uint32_t t = 0; t < taps.taps; ++t) {
            for (int c = 0; c < 4; ++c)
                sum[c] += weights[t] * pixels[t * 4 + c];
        }
        for (int c = 0; c < 4; ++c)
            out[static_cast<std::size_t>(o) * 4 + c] = clamp_round_to_byte(sum[c]);
    }
}

RowKernels best_kernels()
{
#if defined(TOLVANE_LANCZOS3_AVX2)
    // Runtime dispatch: the shipped build targets any x86-64.
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2"))
        return { vertical_row_avx2, horizontal_row_avx2, vertical_row_pair_avx2 };
#endif
    // No pair kernel is given, so resample_with takes its one-row path.
    return { vertical_row_scalar, horizontal_row_scalar };
}

} // namespace lanczos3

RgbaFrame resample_lanczos3(const RgbaFrame& source, std::uint32_t width, std::uint32_t height, unsigned threads)
{
    // A function-local static is initialised once, even with concurrent first calls, so the
    // processor check is not repeated for each image.
    static const lanczos3::RowKernels kernels = lanczos3::best_kernels();
    return lanczos3::resample_with(kernels, source, width, height, threads);
}

RgbaFrame lanczos3::resample_with(
    RowKernels kernels, const RgbaFrame& source, std::uint32_t width, std::uint32_t height, unsigned threads)
{
    RgbaFrame result;
    result.width = width;
    result.height = height;
    result.pixels.resize(static_cast<std::size_t>(width) * height * 4);
    // The resize has already zeroed the pixels, so a source without area yields transparent black,
    // and no taps are computed for a zero side.
    if (source.width == 0 || source.height == 0 || width == 0 || height == 0)
        return result;

    const lanczos3::FilterTaps vertical = lanczos3::compute_taps(source.height, height);
    const lanczos3::FilterTaps horizontal_taps = lanczos3::compute_taps(source.width, width);
    const lanczos3::TapsView horizontal = lanczos3::view_of(horizontal_taps);
    const std::size_t source_stride = static_cast<std::size_t>(source.width) * 4;
    const std::size_t out_stride = static_cast<std::size_t>(width) * 4;

    // Each output row needs only its own row of the vertical pass, so the
    // float intermediate is one row per thread rather than width x height.
    auto run_rows = [&](std::uint32_t first, std::uint32_t last) {
        std::vector<float> row(source_stride);
        std::vector<float> next_row(kernels.vertical_pair ? source_stride : 0);
        auto weights_of
            = [&](std::uint32_t y) { return &vertical.weights[static_cast<std::size_t>(y) * vertical.taps]; };
        for (std::uint32_t y = first; y < last;) {
            // Neighbouring output rows are taken together when a pair kernel exists; the last row
            // of an odd range falls through to the single-row kernel.
            if (kernels.vertical_pair && y + 1 < last) {
                kernels.vertical_pair(source.pixels.data(), source_stride, vertical.start[y], weights_of(y),
                    vertical.start[y + 1], weights_of(y + 1), vertical.taps, row.data(), next_row.data(),
                    source_stride);
                kernels.horizontal(row.data(), horizontal, result.pixels.data() + y * out_stride, width);
                kernels.horizontal(next_row.data(), horizontal, result.pixels.data() + (y + 1) * out_stride, width);
                y += 2;
                continue;
            }
            kernels.vertical(source.pixels.data(), source_stride, vertical.start[y], weights_of(y), vertical.taps,
                row.data(), source_stride);
            kernels.horizontal(row.data(), horizontal, result.pixels.data() + y * out_stride, width);
            ++y;
        }
    };

    // Gives each thread at least 16 rows where possible: with height 100, a request for 8 becomes
    // 6, and 0 becomes 1. Heights below 32 run on the calling thread alone.
    threads = std::clamp(threads, 1u, std::max(1u, height / 16));
    if (threads == 1) {
        run_rows(0, height);
        return result;
    }
    std::vector<std::thread> workers;
    workers.reserve(threads - 1);
    for (unsigned i = 1; i < threads; ++i) {
        // The product is 64-bit so that it cannot wrap. One range ends where the next begins, so
        // no row is missed or written twice: height 100 with 6 threads splits at 16, 33, 50, 66
        // and 83.
        auto first = static_cast<std::uint32_t>(std::uint64_t { height } * i / threads);
        auto last = static_cast<std::uint32_t>(std::uint64_t { height } * (i + 1) / threads);
        workers.emplace_back(run_rows, first, last);
    }
    run_rows(0, static_cast<std::uint32_t>(height / threads));
    // The workers use result, the taps and the source by reference, so all must finish before this
    // function returns.
    for (auto& worker : workers)
        worker.join();
    return result;
}

} // namespace tolvane
