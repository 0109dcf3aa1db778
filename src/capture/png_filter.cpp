/*
 * Builds all five PNG filter candidates for a row side by side in the caller's scratch buffer,
 * scores each and returns the start of the best one. The result points into that buffer, so it
 * must be used before the next row overwrites it.
 */
#include "capture/png_filter.hpp"

#include <cstdlib>

namespace tolvane::png {

namespace {

// The filters look back one whole pixel, so each channel is predicted from the same channel.
constexpr std::size_t BPP = 4;

// |residual| read as a signed byte: 0..128.
inline unsigned signed_magnitude(std::uint8_t residual) { return residual < 128 ? residual : 256u - residual; }

// Picks the neighbour closest to a + b - c, ties going to a, then b. For a=10, b=20, c=12 the
// distances are 8, 2 and 6, so b is chosen.
inline std::uint8_t paeth_predictor(int a, int b, int c)
{
    int pa = std::abs(b - c);
    int pb = std::abs(a - c);
    int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc)
        return static_cast<std::uint8_t>(a);
    return static_cast<std::uint8_t>(pb <= pc ? b : c);
}

} // namespace

const std::uint8_t* filter_row_adaptive(
    const std::uint8_t* row, const std::uint8_t* previous, std::size_t row_bytes, std::uint8_t* scratch)
{
    const std::size_t stride = row_bytes + 1;
    std::uint8_t* none = scratch;
    std::uint8_t* sub = scratch + stride;
    std::uint8_t* up = scratch + 2 * stride;
    std::uint8_t* average = scratch + 3 * stride;
    std::uint8_t* paeth = scratch + 4 * stride;
    none[0] = 0;
    sub[0] = 1;
    up[0] = 2;
    average[0] = 3;
    paeth[0] = 4;

    unsigned long long sums[5] = { 0, 0, 0, 0, 0 };
    // Loops written lane-independent so the compiler can vectorise them.
    for (std::size_t x = 0; x < row_bytes; ++x) {
        std::uint8_t value = row[x];
        std::uint8_t left = x >= BPP ? row[x - BPP] : 0;
        std::uint8_t above = previous ? previous[x] : 0;
        std::uint8_t upper_left = (previous && x >= BPP) ? previous[x - BPP] : 0;
        none[1 + x] = value;
        sub[1 + x] = static_cast<std::uint8_t>(value - left);
        up[1 + x] = static_cast<std::uint8_t>(value - above);
        // The sum is formed as int and does not wrap: 200 and 100 average to 150.
        average[1 + x] = static_cast<std::uint8_t>(value - ((left + above) >> 1));
        paeth[1 + x] = static_cast<std::uint8_t>(value - paeth_predictor(left, above, upper_left));
    }
    for (std::size_t x = 1; x <= row_bytes; ++x) {
        sums[0] += signed_magnitude(none[x]);
        sums[1] += signed_magnitude(sub[x]);
        sums[2] += signed_magnitude(up[x]);
        sums[3] += signed_magnitude(average[x]);
        sums[4] += signed_magnitude(paeth[x]);
    }
    int best = 0;
    for (int f = 1; f < 5; ++f) {
        // Strictly less, so a tie keeps the lower filter type.
        if (sums[f] < sums[best])
            best = f;
    }
    return scratch + static_cast<std::size_t>(best) * stride;
}

} // namespace tolvane::png
