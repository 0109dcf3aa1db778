#include "ocr/tesseract/ocr_tesseract_image.hpp"

#include <spng.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

namespace {

inline void destroy_boxes(BOXA* boxes) noexcept
{
    boxaDestroy(&boxes);
}
using UniqueBoxes = UniqueHandle<BOXA*, destroy_boxes>;

// Leptonica reports its errors on standard error; every failure here is
// reported to the caller instead.
void quiet_leptonica()
{
    static std::once_flag once;
    std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

Error image_error(OcrImageStep step, OcrResultShape shape, std::string text)
{
    return Error(std::move(text)).with_context(ocr_image_step_label(step, shape));
}

// Text of about this height (in pixels of glyph components) is what the
// recogniser reads most reliably; smaller text is scaled up to reach it.
constexpr int TARGET_TEXT_HEIGHT = 20;
constexpr double MAX_SCALE = 4;
// Less than this is not worth the time of scaling.
constexpr double MIN_SCALE = 1.1;
// A 1920 x 1080 screen and no more: scaling a whole screen by 1.5 lowered
// its errors by half but cost 20% more time than the tesseract command.
constexpr double SCALED_PAGE_PIXELS = 2'100'000;
// A page less than this many text heights high holds a line or two.
constexpr int FEW_LINES_HEIGHT = 5;

// The median height of the dark connected components that could be parts of
// characters, or 0 when there are none.
int estimate_text_height(PIX* grey)
{
    UniquePix binary(pixThresholdToBinary(grey, 128));
    if (!binary)
        return 0;
    const UniqueBoxes boxes(pixConnCompBB(binary.get(), 8));
    if (!boxes)
        return 0;
    std::vector<int> heights;
    int count = boxaGetCount(boxes.get());
    int page_height = pixGetHeight(grey);
    for (int i = 0; i < count; ++i) {
        l_int32 x, y, w, h;
        if (boxaGetBoxGeometry(boxes.get(), i, &x, &y, &w, &h) != 0)
            continue;
        // Specks, rules and panels are not glyphs.
        if (h < 3 || h > page_height / 2 || w > 4 * h)
            continue;
        heights.push_back(h);
    }
    if (heights.empty())
        return 0;
    auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    return *middle;
}

constexpr std::array<std::uint8_t, 8> PNG_SIGNATURE { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n' };

Result<void> check_size(std::uint32_t width, std::uint32_t height)
{
    if (width <= OCR_MAX_IMAGE_SIDE && height <= OCR_MAX_IMAGE_SIDE
        && std::uint64_t(width) * height <= OCR_MAX_IMAGE_PIXELS)
        return {};
    return fail(Error("image of " + std::to_string(width) + " x " + std::to_string(height)
        + " pixels is larger than the engine accepts (at most " + std::to_string(OCR_MAX_IMAGE_SIDE)
        + " pixels a side and " + std::to_string(OCR_MAX_IMAGE_PIXELS) + " pixels)")
                    .with_context("RecognizeAsync: "));
}

using UniqueSpng = UniqueHandle<spng_ctx*, spng_ctx_free>;

// PNG, the format every capture arrives in, is read with libspng: it reports
// errors to the caller only, where Leptonica's libpng path prints them.
Result<UniquePix> decode_png(std::span<const std::uint8_t> bytes, OcrResultShape shape)
{
    const UniqueSpng context(spng_ctx_new(0));
    if (!context)
        return fail(image_error(OcrImageStep::DecoderCreate, shape, "out of memory"));
    spng_set_png_buffer(context.get(), bytes.data(), bytes.size());
    spng_ihdr header {};
    if (int error = spng_get_ihdr(context.get(), &header); error != 0)
        return fail(image_error(
            OcrImageStep::DecoderCreate, shape, std::string("cannot read the PNG header: ") + spng_strerror(error)));
    // Checked before a single pixel is allocated.
    TRY(check_size(header.width, header.height));
    std::size_t length = 0;
    if (int error = spng_decoded_image_size(context.get(), SPNG_FMT_RGBA8, &length); error != 0)
        return fail(image_error(OcrImageStep::GetBitmap, shape, spng_strerror(error)));
    std::vector<std::uint8_t> rgba(length);
    if (int error = spng_decode_image(context.get(), rgba.data(), rgba.size(), SPNG_FMT_RGBA8, SPNG_DECODE_TRNS);
        error != 0)
        return fail(image_error(OcrImageStep::GetBitmapGet, shape,
            std::string("the image data is truncated or corrupt: ") + spng_strerror(error)));

    UniquePix pix(pixCreate(static_cast<l_int32>(header.width), static_cast<l_int32>(header.height), 32));
    if (!pix)
        return fail(image_error(OcrImageStep::GetBitmap, shape, "out of memory"));
    pixSetSpp(pix.get(), 4);
    l_uint32* data = pixGetData(pix.get());
    const auto words_per_line = static_cast<std::size_t>(pixGetWpl(pix.get()));
    const std::uint8_t* source = rgba.data();
    for (std::uint32_t y = 0; y < header.height; ++y) {
        l_uint32* line = data + y * words_per_line;
        for (std::uint32_t x = 0; x < header.width; ++x, source += 4)
            line[x]
                = (l_uint32(source[0]) << 24) | (l_uint32(source[1]) << 16) | (l_uint32(source[2]) << 8) | source[3];
    }
    return pix;
}

} // namespace

Result<UniquePix> decode_ocr_image(std::span<const std::uint8_t> bytes, OcrResultShape shape)
{
    quiet_leptonica();
    if (bytes.empty())
        return fail(image_error(OcrImageStep::DecoderCreate, shape, "no image data (0 bytes)"));
    if (bytes.size() >= PNG_SIGNATURE.size() && std::equal(PNG_SIGNATURE.begin(), PNG_SIGNATURE.end(), bytes.begin()))
        return decode_png(bytes, shape);
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    if (pixReadHeaderMem(bytes.data(), bytes.size(), &format, &width, &height, &bits, &samples, &colormap) != 0
        || width <= 0 || height <= 0)
        return fail(image_error(OcrImageStep::DecoderCreate, shape,
            "not an image in a format the decoder reads (" + std::to_string(bytes.size()) + " bytes)"));
    TRY(check_size(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)));
    UniquePix pix(pixReadMem(bytes.data(), bytes.size()));
    if (!pix)
        return fail(image_error(OcrImageStep::GetBitmapGet, shape, "the image data is truncated or corrupt"));
    // A multi-frame file's header may disagree with the frame actually read.
    if (auto size = check_size(
            static_cast<std::uint32_t>(pixGetWidth(pix.get())), static_cast<std::uint32_t>(pixGetHeight(pix.get())));
        !size)
        return fail(size.error());
    return pix;
}

Result<PreparedPage> prepare_screen_text(PIX* decoded)
{
    UniquePix flattened;
    PIX* source = decoded;
    // Transparent areas count as white, as they look on a light page.
    l_int32 opaque = 0;
    if (pixGetDepth(decoded) == 32 && pixGetSpp(decoded) == 4 && pixAlphaIsOpaque(decoded, &opaque) == 0 && !opaque) {
        flattened.reset(pixAlphaBlendUniform(decoded, 0xffffff00));
        if (flattened)
            source = flattened.get();
    }
    UniquePix grey(pixConvertTo8(source, 0));
    if (!grey)
        return fail("RecognizeAsync: cannot convert the image to grey levels");

    // Dark themes: the recogniser is trained on dark text on light paper.
    // The median grey level says which of the two covers most of the page.
    l_uint32 median = 255;
    if (pixGetRankValue(grey.get(), 1, 0.5f, &median) == 0 && median < 128)
        pixInvert(grey.get(), grey.get());

    int height = estimate_text_height(grey.get());
    const double width_pixels = pixGetWidth(grey.get());
    const double height_pixels = pixGetHeight(grey.get());
    double scale = 1;
    if (height > 0 && height < TARGET_TEXT_HEIGHT)
        scale = std::min(MAX_SCALE, static_cast<double>(TARGET_TEXT_HEIGHT) / height);
    // Recognition time grows with the pixels: a large page is scaled only
    // within a budget, and never past the size the engine accepts.
    scale = std::min(scale, std::max(1.0, std::sqrt(SCALED_PAGE_PIXELS / (width_pixels * height_pixels))));
    scale = std::min(scale, OCR_MAX_IMAGE_SIDE / std::max(width_pixels, height_pixels));
    if (scale < MIN_SCALE)
        scale = 1;

    PreparedPage page;
    page.scale = scale;
    page.few_lines = height > 0 && pixGetHeight(grey.get()) < FEW_LINES_HEIGHT * height;
    if (scale == 1) {
        page.pix = std::move(grey);
    } else {
        auto factor = static_cast<l_float32>(scale);
        page.pix.reset(pixScaleGrayLI(grey.get(), factor, factor));
        if (!page.pix)
            return fail("RecognizeAsync: cannot scale the image");
    }
    return page;
}

} // namespace tolvane
