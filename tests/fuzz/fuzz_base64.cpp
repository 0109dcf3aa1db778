// Feeds arbitrary text to the data-URL decoder (bad input must give an error,
// never a crash), and checks that encoding the bytes and decoding the text
// gives the bytes back, and that an accepted payload re-encodes to itself:
// canonical decoding admits one text per byte string.

#include "image/base64.hpp"
#include "image/data_url.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view text(reinterpret_cast<const char*>(data), size);

    auto decoded = tolvane::base64_decode(text);
    if (decoded) {
        if (tolvane::base64_encode(*decoded) != text)
            std::abort();
    } else if (decoded.error().message.empty()) {
        std::abort();
    }

    std::string round_trip = tolvane::base64_encode({ data, size });
    auto back = tolvane::base64_decode(round_trip);
    if (!back || back->size() != size || !std::equal(back->begin(), back->end(), data))
        std::abort();

    std::string url = std::string(tolvane::PNG_DATA_URL_PREFIX) + round_trip;
    auto from_url = tolvane::decode_png_data_url(url);
    if (!from_url || *from_url != *back)
        std::abort();
    (void)tolvane::decode_png_data_url(text);
    return 0;
}
