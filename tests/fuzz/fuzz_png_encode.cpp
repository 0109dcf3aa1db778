// Encodes arbitrary pixels as PNG and decodes the file with the tests'
// independent reader (zlib's inflate and its own unfiltering): every image
// must come back exactly. Aimed at the run-length DEFLATE writer, whose
// block, run and code-length edges depend on the content.

#include "image/png_encode.hpp"
#include "unit/image/png_reader.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2)
        return 0;
    // First byte: the width (1..64). Second: how often each further byte is
    // repeated (1..16), which makes runs likely and lets long inputs span
    // several DEFLATE blocks. The rest: whole rows of pixels.
    const std::uint32_t width = 1u + data[0] % 64;
    const unsigned repeat = 1u + data[1] % 16;
    tolvane::RgbaFrame frame;
    frame.width = width;
    for (std::size_t i = 2; i < size; ++i)
        frame.pixels.insert(frame.pixels.end(), repeat, data[i]);
    frame.height = static_cast<std::uint32_t>(frame.pixels.size() / (std::size_t { width } * 4));
    frame.pixels.resize(std::size_t { width } * frame.height * 4);
    if (frame.height == 0)
        return 0;

    auto png = tolvane::encode_png_rgba8(frame);
    if (!png)
        std::abort();
    tolvane::testing::DecodedPng decoded = tolvane::testing::read_png(*png);
    if (!decoded.error.empty() || decoded.width != frame.width || decoded.height != frame.height
        || decoded.pixels != frame.pixels)
        std::abort();
    return 0;
}
