#pragma once

// A deliberately plain PNG reader for the tests: it shares no code with the
// writer under test (its own chunk walk, CRC check, inflate call and
// unfiltering), and builds for Windows as well, where libspng is not at hand.

#include <cstdint>
#include <string>
#include <vector>

namespace tolvane::testing {

struct DecodedPng {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bit_depth = 0;
    int colour_type = 0;
    int interlace = 0;
    std::vector<std::string> chunk_types; // in file order
    std::vector<std::uint8_t> pixels; // RGBA rows, only for 8-bit RGBA images
    std::string error; // empty on success
};

DecodedPng read_png(const std::vector<std::uint8_t>& file);

} // namespace tolvane::testing
