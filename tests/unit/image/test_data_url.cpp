/*
 * Runs frames through encode_frame_as_data_url and back through decode_png_data_url and the tests'
 * own PNG reader. The encoding tests check the size normalisation, the log line on stderr, the
 * pixels and the base64 payload; the decoding tests check accepted payloads and exact error texts.
 */
#include "image/data_url.hpp"

#include "image/base64.hpp"
#include "png_reader.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tolvane {
namespace {

// Fills a frame with bytes from 96 to 99, seeded from its size, so a given size has the same
// pixels on each run. A zero side gives an empty pixel vector.
RgbaFrame noisy_frame(std::uint32_t width, std::uint32_t height)
{
    std::mt19937 random(width * 7919u + height);
    RgbaFrame frame { width, height, std::vector<std::uint8_t>(std::size_t { width } * height * 4) };
    for (auto& byte : frame.pixels)
        byte = static_cast<std::uint8_t>(random() % 4 + 96);
    return frame;
}

struct Encoded {
    std::string log;
    Result<std::string> url;
};

// Captures stderr around a single encode. The encode must finish before the text is fetched, since
// fetching ends the capture. The frame is moved in, so a caller that still needs its pixels must
// copy them first.
Encoded encode_capturing_log(RgbaFrame frame)
{
    ::testing::internal::CaptureStderr();
    auto url = encode_frame_as_data_url(std::move(frame));
    return { ::testing::internal::GetCapturedStderr(), std::move(url) };
}

// Turns a failure of either stage into DecodedPng::error, so a caller checks one field whether the
// URL or the PNG was bad.
testing::DecodedPng decode_url(const std::string& url)
{
    auto bytes = decode_png_data_url(url);
    if (!bytes) {
        testing::DecodedPng failed;
        failed.error = bytes.error().message;
        return failed;
    }
    return testing::read_png(*bytes);
}

// The log names the target box, while out_width and out_height give the size really produced. For
// 1366x768 the box is 1920x1079 but the image is 1919x1079, because keeping the aspect ratio
// within 1079 rows leaves 1366 * 1079 / 768, about 1919.2 columns.
TEST(DataUrl, NormalisesEveryTableSize)
{
    const struct {
        std::uint32_t width, height;
        const char* log;
        std::uint32_t out_width, out_height;
    } cases[] = {
        { 1920, 1080, "", 1920, 1080 },
        { 1600, 900, "", 1600, 900 },
        { 1680, 1050, "", 1680, 1050 },
        { 2560, 1440, "[capture] normalize 2560x1440 (long 2560) -> 1920x1080 (target 1920)\n", 1920, 1080 },
        { 3840, 2160, "[capture] normalize 3840x2160 (long 3840) -> 1920x1080 (target 1920)\n", 1920, 1080 },
        { 3440, 1440, "[capture] normalize 3440x1440 (long 3440) -> 1920x804 (target 1920)\n", 1920, 804 },
        { 1280, 720, "[capture] normalize 1280x720 (long 1280) -> 1920x1080 (target 1920)\n", 1920, 1080 },
        { 800, 600, "[capture] normalize 800x600 (long 800) -> 1920x1440 (target 1920)\n", 1920, 1440 },
        { 1000, 3000, "[capture] normalize 1000x3000 (long 3000) -> 640x1920 (target 1920)\n", 640, 1920 },
        { 1366, 768, "[capture] normalize 1366x768 (long 1366) -> 1920x1079 (target 1920)\n", 1919, 1079 },
        { 1921, 1080, "[capture] normalize 1921x1080 (long 1921) -> 1920x1079 (target 1920)\n", 1919, 1079 },
        { 1, 1, "[capture] normalize 1x1 (long 1) -> 1920x1920 (target 1920)\n", 1920, 1920 },
        { 0, 500, "[capture] normalize 0x500 (long 500) -> 1x1920 (target 1920)\n", 1, 1920 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        RgbaFrame frame = noisy_frame(c.width, c.height);
        // Copied now because the frame is moved away in the next step.
        const std::vector<std::uint8_t> original = frame.pixels;
        Encoded encoded = encode_capturing_log(std::move(frame));
        EXPECT_EQ(encoded.log, c.log);
        ASSERT_TRUE(encoded.url) << encoded.url.error().message;
        ASSERT_TRUE(encoded.url->starts_with("data:image/png;base64,"));
        testing::DecodedPng png = decode_url(*encoded.url);
        ASSERT_EQ(png.error, "");
        EXPECT_EQ(png.colour_type, 6);
        EXPECT_EQ(png.bit_depth, 8);
        EXPECT_EQ(png.width, c.out_width);
        EXPECT_EQ(png.height, c.out_height);
        // An empty expected log marks a frame that isn't rescaled, so its pixels must come back
        // byte for byte.
        if (*c.log == '\0') {
            EXPECT_TRUE(png.pixels == original) << "a frame inside the band must pass through unchanged";
        }
    }
}

TEST(DataUrl, ZeroWidthFrameBecomesTransparentBlack)
{
    // There are no source pixels, yet the planned size has a 1-pixel side, so the output is 1x1920
    // with four zero bytes per pixel.
    Encoded encoded = encode_capturing_log(RgbaFrame { 0, 500, {} });
    ASSERT_TRUE(encoded.url);
    testing::DecodedPng png = decode_url(*encoded.url);
    EXPECT_EQ(png.width, 1u);
    EXPECT_EQ(png.height, 1920u);
    EXPECT_EQ(png.pixels, std::vector<std::uint8_t>(1920 * 4, 0));
}

TEST(DataUrl, EmptyFrameFailsInTheEncoder)
{
    // A 0x0 frame is not normalised, hence the empty log, and it reaches the encoder, whose
    // message carries the "png encode: " prefix.
    Encoded encoded = encode_capturing_log(RgbaFrame {});
    EXPECT_EQ(encoded.log, "");
    ASSERT_FALSE(encoded.url);
    EXPECT_TRUE(encoded.url.error().message.starts_with("png encode: ")) << encoded.url.error().message;
}

TEST(DataUrl, PayloadIsPaddedBase64OfExactLength)
{
    // Frame sizes whose PNG lengths cover all three remainders modulo 3.
    int remainders_seen[3] = { 0, 0, 0 };
    // Widths 1600 to 1611 lie between long sides that pass unscaled, so the encoder gets these
    // three-row frames as they are.
    for (std::uint32_t width = 1600; width < 1612; ++width) {
        auto url = encode_frame_as_data_url(noisy_frame(width, 3));
        ASSERT_TRUE(url);
        auto bytes = decode_png_data_url(*url);
        ASSERT_TRUE(bytes);
        std::string_view payload = std::string_view(*url).substr(PNG_DATA_URL_PREFIX.size());
        // Each started group of three bytes becomes four symbols: 100 bytes need 34 groups, so 136
        // symbols, with (3 - 1) % 3 = 2 of them padding.
        EXPECT_EQ(payload.size(), 4 * ((bytes->size() + 2) / 3));
        std::size_t padding = payload.size() - payload.find_last_not_of('=') - 1;
        EXPECT_EQ(padding, (3 - bytes->size() % 3) % 3);
        EXPECT_EQ(payload.find_first_of("\r\n "), std::string_view::npos);
        ++remainders_seen[bytes->size() % 3];
    }
    EXPECT_TRUE(remainders_seen[0] && remainders_seen[1] && remainders_seen[2]);
}

TEST(DataUrl, DecodeReportsExactTexts)
{
    const std::string prefix = "data:image/png;base64,";
    // 57 bytes encode to exactly 76 symbols without padding, so the newline put after them is the
    // first bad symbol. Its reported offset, 76, counts from the start of the payload, not of the
    // URL.
    const std::string line_of_76 = base64_encode(std::vector<std::uint8_t>(57, 0xAB));
    const struct {
        std::string url;
        const char* error;
    } cases[] = {
        { "data:image/PNG;base64,Zm9v", "expected data URL with prefix data:image/png;base64," },
        { "data:image/jpeg;base64,Zm9v", "expected data URL with prefix data:image/png;base64," },
        { "data:image/png;base64", "expected data URL with prefix data:image/png;base64," },
        { "", "expected data URL with prefix data:image/png;base64," },
        { " data:image/png;base64,Zm9v", "expected data URL with prefix data:image/png;base64," },
        { prefix + line_of_76 + "\n" + line_of_76, "base64 decode: Invalid symbol 10, offset 76." },
        { prefix + "Zm8", "base64 decode: Invalid padding" },
        { prefix + "Zm9vY", "base64 decode: Invalid input length: 5" },
        { prefix + "Zh==", "base64 decode: Invalid last symbol 104, offset 1." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url.substr(0, 40));
        auto bytes = decode_png_data_url(c.url);
        ASSERT_FALSE(bytes);
        EXPECT_EQ(bytes.error().message, c.error);
    }
}

// A bare prefix is valid too and decodes to no bytes.
TEST(DataUrl, DecodeAcceptsAnyBytesBehindThePrefix)
{
    const struct {
        std::string url;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        { "data:image/png;base64,", {} },
        { "data:image/png;base64,Zm8=", { 'f', 'o' } },
        // A JPEG header behind the PNG label: content is not inspected here.
        { "data:image/png;base64,/9j/4A==", { 0xFF, 0xD8, 0xFF, 0xE0 } },
    };
    for (const auto& c : cases) {
        auto bytes = decode_png_data_url(c.url);
        ASSERT_TRUE(bytes) << bytes.error().message;
        EXPECT_EQ(*bytes, c.bytes);
    }
}

} // namespace
} // namespace tolvane
