/*
 * Pins down base64_encode and base64_decode with known vectors, seeded round trips and the exact
 * error text for rejected input. The decoder's result holds either bytes or an error, so the tests
 * check it before dereferencing.
 */
#include "image/base64.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace tolvane {
namespace {

// A view made from a C string ends at the first zero byte, so vectors given as const char* can't
// contain one.
std::vector<std::uint8_t> bytes_of(std::string_view text)
{
    return { text.begin(), text.end() };
}

TEST(Base64, EncodesTheStandardVectors)
{
    const struct {
        const char* bytes;
        const char* text;
    } cases[] = {
        { "", "" },
        { "f", "Zg==" },
        { "fo", "Zm8=" },
        { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" },
        { "fooba", "Zm9vYmE=" },
        { "foobar", "Zm9vYmFy" },
        { "\xfb\xff\xbf", "+/+/" },
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode(bytes_of(c.bytes)), c.text);
        auto decoded = base64_decode(c.text);
        ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().message;
        EXPECT_EQ(*decoded, bytes_of(c.bytes));
    }
}

TEST(Base64, RoundTripsEveryLengthAndByte)
{
    std::mt19937 random(3);
    // 600 consecutive lengths cover each remainder modulo 3, and so each padding form, many times.
    for (std::size_t length = 0; length < 600; ++length) {
        std::vector<std::uint8_t> bytes(length);
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(random());
        std::string text = base64_encode(bytes);
        ASSERT_EQ(text.size(), base64_encoded_size(length));
        ASSERT_EQ(text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
            std::string::npos);
        auto decoded = base64_decode(text);
        ASSERT_TRUE(decoded) << decoded.error().message;
        ASSERT_EQ(*decoded, bytes) << "length " << length;
    }
}

// A has the value 0, so a run of it is valid base64 of zero bits, and the error in a case comes
// from the other characters.
std::string long_payload(std::size_t symbols)
{
    return std::string(symbols, 'A');
}

// Offsets count from zero and symbols appear as unsigned byte values, so 0xff reads 255. In "Zh=="
// the h has the value 33, binary 100001; a single output byte uses just its top two bits, and the
// non-zero rest makes the last symbol invalid.
TEST(Base64, RejectsNonCanonicalInputWithExactMessages)
{
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        { long_payload(76) + "\n" + long_payload(76), "Invalid symbol 10, offset 76." },
        { "Zm9v\r\nYmFy", "Invalid symbol 13, offset 4." },
        { "Zm9v Zm9v", "Invalid symbol 32, offset 4." },
        { "Zm9v-_==", "Invalid symbol 45, offset 4." },
        { "Zm9\xff", "Invalid symbol 255, offset 3." },
        { long_payload(1000) + "*" + long_payload(3), "Invalid symbol 42, offset 1000." },
        { "Zm=v", "Invalid symbol 61, offset 2." },
        { "Zg==Zg==", "Invalid symbol 61, offset 2." },
        { long_payload(400) + "=A==", "Invalid symbol 61, offset 400." },
        { "Zm9vY", "Invalid input length: 5" },
        { "Zm9vY===", "Invalid input length: 5" },
        { "A", "Invalid input length: 1" },
        { "Zm8", "Invalid padding" },
        { "Zg", "Invalid padding" },
        { "Zg=", "Invalid padding" },
        { "Zg===", "Invalid padding" },
        { "Zm8==", "Invalid padding" },
        { "Zm9v=", "Invalid padding" },
        { "=", "Invalid padding" },
        { "Zh==", "Invalid last symbol 104, offset 1." },
        { "Zm9=", "Invalid last symbol 57, offset 2." },
        { long_payload(402) + "B=", "Invalid last symbol 66, offset 402." },
    };
    for (const auto& c : cases) {
        // Long inputs show just their last 40 characters in the trace.
        SCOPED_TRACE(c.text.size() > 40 ? c.text.substr(c.text.size() - 40) : c.text);
        auto decoded = base64_decode(c.text);
        ASSERT_FALSE(decoded);
        EXPECT_EQ(decoded.error().message, c.error);
    }
}

// Three symbols carry 18 bits for two bytes, so the last two bits are surplus and must be zero.
// The symbol 8 has the value 60, binary 111100, which meets that.
TEST(Base64, PaddedThreeSymbolsDecodeToTwoBytes)
{
    auto decoded = base64_decode("Zm8=");
    ASSERT_TRUE(decoded);
    EXPECT_EQ(*decoded, bytes_of("fo"));
}

} // namespace
} // namespace tolvane
