// Decodes arbitrary bytes as the Linux OCR engine does with a page's image:
// PNG, BMP (every compression), ICO, JPEG, GIF and TIFF, by signature. Any
// input must end in a picture within the size limit or an error, never a
// crash, a read outside the buffer or an allocation beyond the limits
// (tests/fuzz/fuzz_ocr_decode.options caps memory). The seeds are the
// decoder fixtures of the unit tests.

#include "ocr/tesseract/ocr_tesseract_image.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    auto decoded = tolvane::decode_ocr_image({ data, size }, tolvane::OcrResultShape::Text);
    if (decoded) {
        const auto width = static_cast<std::uint64_t>(pixGetWidth(decoded->get()));
        const auto height = static_cast<std::uint64_t>(pixGetHeight(decoded->get()));
        if (width == 0 || height == 0 || width > tolvane::OCR_MAX_IMAGE_SIDE || height > tolvane::OCR_MAX_IMAGE_SIDE
            || width * height > tolvane::OCR_MAX_IMAGE_PIXELS)
            std::abort();
    } else if (decoded.error().message.empty()) {
        std::abort();
    }
    return 0;
}
