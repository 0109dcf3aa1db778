/*
 * Compares the Lanczos3 resampler byte for byte with a plain reference written here. The reference
 * builds a normalised weight window for each output row or column, filters vertically into floats,
 * then horizontally into bytes. expect_matches_oracle runs a frame through each available kernel
 * and thread setup, and the tests feed it random and edge sizes; two more tests check an empty
 * source and flat colours through the public call.
 */
#include "image/lanczos3.hpp"
#include "image/lanczos3_taps.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <string>

namespace tolvane {
namespace {

// The filter written straight from its definition, as slowly and plainly as
// possible: full-size float intermediate, weights recomputed per output, every
// sum in source order. The fast resampler must give exactly these bytes.
float oracle_sinc(float x)
{
    // The quotient below would be 0 / 0, which is NaN, so the limit value is returned instead.
    if (x == 0.0f)
        return 1.0f;
    const float pi = static_cast<float>(3.141592653589793);
    return std::sin(pi * x) / (pi * x);
}

float oracle_kernel(float x)
{
    return std::fabs(x) < 3.0f ? oracle_sinc(x) * oracle_sinc(x / 3.0f) : 0.0f;
}

struct OracleWindow {
    long long left = 0;
    std::vector<float> weights;
};

// Works out which of n source samples feed output o of m, and their weights. For n=4, m=2, o=0 the
// ratio is 2, the support 6 and the centre 1, so the raw range -5 to 7 is clamped to samples 0 to
// 3. n must be at least 1, which the caller ensures by returning early for empty sources.
OracleWindow oracle_window(std::uint32_t n, std::uint32_t m, std::uint32_t o)
{
    float ratio = static_cast<float>(n) / static_cast<float>(m);
    // Reduction widens the kernel by the ratio so that it averages the samples an output covers;
    // enlargement keeps it at its normal width.
    float sratio = std::max(ratio, 1.0f);
    float support = 3.0f * sratio;
    float centre = (static_cast<float>(o) + 0.5f) * ratio;
    long long left = static_cast<long long>(std::floor(centre - support));
    left = std::min(std::max(left, 0LL), static_cast<long long>(n) - 1);
    long long right = static_cast<long long>(std::ceil(centre + support));
    // right is exclusive and at least left + 1, so a window has one weight or more.
    right = std::min(std::max(right, left + 1), static_cast<long long>(n));
    OracleWindow window;
    window.left = left;
    float sum = 0.0f;
    for (long long i = left; i < right; ++i) {
        // Sample i has its middle at i + 0.5, hence the half subtracted from centre.
        window.weights.push_back(oracle_kernel((static_cast<float>(i) - (centre - 0.5f)) / sratio));
        sum += window.weights.back();
    }
    // Dividing by the sum makes the weights add up to one, apart from rounding, also where the
    // window is cut off at an edge.
    for (float& w : window.weights)
        w /= sum;
    return window;
}

// Filters vertically first, then horizontally. The order matters for exact bytes, because float
// sums taken in another order can round differently.
std::vector<std::uint8_t> oracle_resample(const RgbaFrame& src, std::uint32_t nw, std::uint32_t nh)
{
    std::vector<std::uint8_t> out(std::size_t { nw } * nh * 4, 0);
    if (src.width == 0 || src.height == 0)
        return out;
    // The intermediate has the source width and the target height, and stays unrounded and
    // unclamped so that overshoot carries into the second pass.
    std::vector<float> mid(std::size_t { src.width } * nh * 4);
    for (std::uint32_t y = 0; y < nh; ++y) {
        OracleWindow window = oracle_window(src.height, nh, y);
        for (std::uint32_t x = 0; x < src.width; ++x) {
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (std::size_t k = 0; k < window.weights.size(); ++k) {
                    std::size_t row = static_cast<std::size_t>(window.left) + k;
                    sum += window.weights[k] * static_cast<float>(src.pixels[(row * src.width + x) * 4 + c]);
                }
                mid[(std::size_t { y } * src.width + x) * 4 + c] = sum;
            }
        }
    }
    for (std::uint32_t x = 0; x < nw; ++x) {
        OracleWindow window = oracle_window(src.width, nw, x);
        for (std::uint32_t y = 0; y < nh; ++y) {
            for (int c = 0; c < 4; ++c) {
                float sum = 0.0f;
                for (std::size_t k = 0; k < window.weights.size(); ++k) {
                    std::size_t column = static_cast<std::size_t>(window.left) + k;
                    sum += window.weights[k] * mid[(std::size_t { y } * src.width + column) * 4 + c];
                }
                // Clamping comes before the cast because converting a float outside the byte range
                // to uint8_t is undefined.
                float clamped = std::min(std::max(sum, 0.0f), 255.0f);
                out[(std::size_t { y } * nw + x) * 4 + c] = static_cast<std::uint8_t>(std::round(clamped));
            }
        }
    }
    return out;
}

RgbaFrame random_frame(std::mt19937& random, std::uint32_t width, std::uint32_t height)
{
    RgbaFrame frame { width, height, std::vector<std::uint8_t>(std::size_t { width } * height * 4) };
    // Half the frames are hard black/white edges: the lobes overshoot and the
    // clamp matters. The others are uniform noise.
    bool edges = random() % 2 == 0;
    for (auto& byte : frame.pixels)
        byte = edges ? ((random() % 2) ? 255 : 0) : static_cast<std::uint8_t>(random());
    return frame;
}

struct Path {
    const char* name;
    lanczos3::RowKernels kernels;
    unsigned threads;
};

// Lists the kernel and thread combinations to compare. The threaded entry checks that splitting
// the work leaves the bytes unchanged.
std::vector<Path> every_path()
{
    std::vector<Path> paths = {
        { "scalar", { lanczos3::vertical_row_scalar, lanczos3::horizontal_row_scalar }, 1 },
        { "best", lanczos3::best_kernels(), 1 },
        { "best, 3 threads", lanczos3::best_kernels(), 3 },
    };
#if defined(TOLVANE_LANCZOS3_AVX2)
    // Being compiled in is not enough: on a CPU without AVX2 these kernels would stop with an
    // illegal instruction.
    if (__builtin_cpu_supports("avx2"))
        paths.push_back({ "avx2", { lanczos3::vertical_row_avx2, lanczos3::horizontal_row_avx2 }, 1 });
#endif
    return paths;
}

void expect_matches_oracle(const RgbaFrame& source, std::uint32_t width, std::uint32_t height)
{
    const std::vector<std::uint8_t> expected = oracle_resample(source, width, height);
    for (const Path& path : every_path()) {
        RgbaFrame result = lanczos3::resample_with(path.kernels, source, width, height, path.threads);
        ASSERT_EQ(result.width, width);
        ASSERT_EQ(result.height, height);
        ASSERT_EQ(result.pixels.size(), expected.size());
        auto mismatch = std::mismatch(result.pixels.begin(), result.pixels.end(), expected.begin());
        ASSERT_TRUE(mismatch.first == result.pixels.end())
            << path.name << ": " << source.width << "x" << source.height << " -> " << width << "x" << height
            << " differs at byte " << (mismatch.first - result.pixels.begin()) << ": " << int(*mismatch.first)
            << " instead of " << int(*mismatch.second);
    }
}

TEST(Lanczos3, MatchesOracleOnRandomSizes)
{
    std::mt19937 random(20261215);
    for (int i = 0; i < 400; ++i) {
        // Source sides run from 0 to 47, so empty frames can occur, while target sides start at 1.
        auto side = [&](std::uint32_t most) { return static_cast<std::uint32_t>(random() % most); };
        std::uint32_t sw = side(48), sh = side(48);
        std::uint32_t nw = 1 + side(48), nh = 1 + side(48);
        if (i % 8 == 0)
            nw = 1 + side(4); // strong reduction
        if (i % 8 == 1)
            sh = 1 + side(3); // strong enlargement
        RgbaFrame source = random_frame(random, sw, sh);
        expect_matches_oracle(source, nw, nh);
        // A fatal assertion in the helper leaves just the helper, so the loop has to stop itself.
        if (HasFatalFailure())
            return;
    }
}

TEST(Lanczos3, MatchesOracleOnEdgeSizes)
{
    std::mt19937 random(7);
    const struct {
        std::uint32_t sw, sh, nw, nh;
    } cases[] = {
        { 1, 1, 1, 1 },
        { 1, 1, 19, 23 },
        { 1, 40, 1, 3 },
        { 40, 1, 5, 1 },
        { 2, 2, 1, 1 },
        { 300, 2, 1, 7 },
        { 2, 300, 9, 1 },
        { 7, 5, 7, 5 },
        { 0, 5, 1, 19 },
        { 5, 0, 19, 1 },
        { 0, 0, 3, 3 },
        { 67, 33, 64, 32 },
        { 64, 36, 32, 18 },
        { 61, 3, 122, 6 },
        { 513, 17, 257, 9 },
    };
    for (const auto& c : cases) {
        RgbaFrame source = random_frame(random, c.sw, c.sh);
        expect_matches_oracle(source, c.nw, c.nh);
    }
}

TEST(Lanczos3, ZeroSizedSourceGivesTransparentBlack)
{
    RgbaFrame empty { 0, 500, {} };
    RgbaFrame result = resample_lanczos3(empty, 1, 1920);
    EXPECT_EQ(result.width, 1u);
    EXPECT_EQ(result.height, 1920u);
    EXPECT_EQ(result.pixels, std::vector<std::uint8_t>(1920 * 4, 0));
}

// Weights that don't sum to one would shift these values. 255 sits on the clamp limit, and four
// different channel values also reveal mixed-up channels.
TEST(Lanczos3, FlatColourStaysFlatAtAnyScale)
{
    const std::uint8_t colour[4] = { 12, 200, 255, 128 };
    for (auto [sw, sh, nw, nh] :
        { std::array<std::uint32_t, 4> { 97, 61, 1920, 1080 }, { 3840, 9, 1920, 4 }, { 13, 3, 5, 1 } }) {
        RgbaFrame source { sw, sh, {} };
        for (std::uint32_t i = 0; i < sw * sh; ++i)
            source.pixels.insert(source.pixels.end(), colour, colour + 4);
        RgbaFrame result = resample_lanczos3(source, nw, nh);
        for (std::size_t i = 0; i < result.pixels.size(); ++i)
            ASSERT_EQ(result.pixels[i], colour[i % 4]) << sw << "x" << sh << " -> " << nw << "x" << nh << " at " << i;
    }
}

} // namespace
} // namespace tolvane
