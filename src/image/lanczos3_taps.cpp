/*
 * Computes, for each output pixel along one axis, which source pixels feed it and with what
 * Lanczos weights. A first loop finds every clamped window and the widest of them; that width
 * becomes the common tap count, so the second loop can fill a flat, zero-padded weight table. The
 * last loop copies that table into the pair layout, so it must run after normalisation.
 */
#include "image/lanczos3_taps.hpp"

#include <algorithm>
#include <cmath>

namespace tolvane::lanczos3 {

namespace {

constexpr float PI = 3.14159265358979323846f;

// sin(pi x) / (pi x) with single-precision pi and arithmetic throughout: the
// output bytes depend on these exact float operations.
float sinc(float x)
{
    if (x == 0.0f)
        return 1.0f;
    float pi_x = PI * x;
    return std::sin(pi_x) / pi_x;
}

float kernel(float x)
{
    // The negated test also sends NaN to 0.
    if (!(std::fabs(x) < 3.0f))
        return 0.0f;
    return sinc(x) * sinc(x / 3.0f);
}

} // namespace

FilterTaps compute_taps(std::uint32_t source_length, std::uint32_t output_length)
{
    FilterTaps filter;
    // A zero length yields zero taps and empty tables; going on would divide by zero or clamp to
    // an upper bound of -1.
    if (source_length == 0 || output_length == 0)
        return filter;

    const float ratio = static_cast<float>(source_length) / static_cast<float>(output_length);
    // Shrinking stretches the kernel over more source pixels; enlarging keeps its radius at 3.
    const float sratio = std::max(ratio, 1.0f);
    const float support = 3.0f * sratio;
    const auto n = static_cast<std::int64_t>(source_length);

    struct Window {
        float centre;
        std::int64_t left;
        std::int64_t right;
    };
    std::vector<Window> windows(output_length);
    std::int64_t widest = 1;
    for (std::uint32_t o = 0; o < output_length; ++o) {
        float centre = (static_cast<float>(o) + 0.5f) * ratio;
        auto left = std::clamp(static_cast<std::int64_t>(std::floor(centre - support)), std::int64_t { 0 }, n - 1);
        // Starting from left + 1 keeps at least one source pixel in each window.
        auto right = std::clamp(static_cast<std::int64_t>(std::ceil(centre + support)), left + 1, n);
        windows[o] = { centre, left, right };
        widest = std::max(widest, right - left);
    }

    filter.taps = static_cast<std::uint32_t>(widest);
    filter.start.resize(output_length);
    filter.weights.assign(static_cast<std::size_t>(output_length) * filter.taps, 0.0f);
    for (std::uint32_t o = 0; o < output_length; ++o) {
        const Window& window = windows[o];
        // Shift the padded window left at the far edge so it stays inside the source.
        std::int64_t start = std::min(window.left, n - widest);
        float* weights = &filter.weights[static_cast<std::size_t>(o) * filter.taps];
        // For 8 to 4, output 3 has window 1..8 but widest is 8, so start becomes 0 and its weights
        // begin at slot 1.
        float* own = weights + (window.left - start);
        float sum = 0.0f;
        for (std::int64_t i = window.left; i < window.right; ++i) {
            float weight = kernel((static_cast<float>(i) - (window.centre - 0.5f)) / sratio);
            own[i - window.left] = weight;
            sum += weight;
        }
        // Windows cut at an edge lose part of the kernel, so dividing by the actual sum restores a
        // total of 1.
        for (std::int64_t i = 0; i < window.right - window.left; ++i)
            own[i] /= sum;
        filter.start[o] = static_cast<std::uint32_t>(start);
    }

    // An odd last output gets no pair entry; its weights are only in the single table.
    const std::size_t pairs = output_length / 2;
    filter.pair_weights.resize(pairs * filter.taps * 8);
    for (std::size_t p = 0; p < pairs; ++p) {
        const float* first = &filter.weights[2 * p * filter.taps];
        const float* second = first + filter.taps;
        float* out = &filter.pair_weights[p * filter.taps * 8];
        for (std::uint32_t t = 0; t < filter.taps; ++t, out += 8) {
            std::fill(out, out + 4, first[t]);
            std::fill(out + 4, out + 8, second[t]);
        }
    }
    return filter;
}

} // namespace tolvane::lanczos3
