#include "image/data_url.hpp"

#include "image/base64.hpp"
#include "image/lanczos3.hpp"
#include "image/normalize.hpp"
#include "image/png_encode.hpp"
#include "core/log.hpp"

namespace tolvane {

Result<std::string> encode_frame_as_data_url(RgbaFrame frame)
{
    if (auto box = plan_normalized_size(frame.width, frame.height)) {
        log_line(normalize_log_line(frame.width, frame.height, *box));
        ImageSize size = fit_within_box(frame.width, frame.height, *box);
        if (frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height * 4) {
            // Checked here because the resampler trusts the size; the encoder
            // reports the same mismatch for frames that are not scaled.
            return fail(Error("pixel buffer holds " + std::to_string(frame.pixels.size()) + " bytes, expected "
                + std::to_string(static_cast<std::size_t>(frame.width) * 4) + " x " + std::to_string(frame.height))
                            .with_context("png encode: "));
        }
        RgbaFrame scaled = resample_lanczos3(frame, size.width, size.height);
        // The full-size frame is the largest buffer of the pipeline: give it
        // back before the encoder allocates.
        frame = std::move(scaled);
    }

    auto png = encode_png_rgba8(frame);
    if (!png)
        return fail(png.error().with_context("png encode: "));
    frame = RgbaFrame {};

    std::string url;
    url.resize(PNG_DATA_URL_PREFIX.size() + base64_encoded_size(png->size()));
    std::copy(PNG_DATA_URL_PREFIX.begin(), PNG_DATA_URL_PREFIX.end(), url.begin());
    base64_encode_into(*png, url.data() + PNG_DATA_URL_PREFIX.size());
    return url;
}

Result<std::vector<std::uint8_t>> decode_png_data_url(std::string_view data_url)
{
    if (!data_url.starts_with(PNG_DATA_URL_PREFIX))
        return fail(std::string("expected data URL with prefix data:image/png;base64,"));
    auto bytes = base64_decode(data_url.substr(PNG_DATA_URL_PREFIX.size()));
    if (!bytes)
        return fail(bytes.error().with_context("base64 decode: "));
    return bytes;
}

} // namespace tolvane
