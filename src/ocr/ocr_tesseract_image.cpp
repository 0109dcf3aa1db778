#include "ocr/ocr_tesseract_image.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace tolvane {

namespace {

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
constexpr int MAX_SCALE = 4;
// A page less than this many text heights high holds a line or two.
constexpr int FEW_LINES_HEIGHT = 5;

// The median height of the dark connected components that could be parts of
// characters, or 0 when there are none.
int estimate_text_height(PIX* grey)
{
    UniquePix binary(pixThresholdToBinary(grey, 128));
    if (!binary)
        return 0;
    BOXA* boxes = pixConnCompBB(binary.get(), 8);
    if (!boxes)
        return 0;
    std::vector<int> heights;
    int count = boxaGetCount(boxes);
    int page_height = pixGetHeight(grey);
    for (int i = 0; i < count; ++i) {
        l_int32 x, y, w, h;
        if (boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h) != 0)
            continue;
        // Specks, rules and panels are not glyphs.
        if (h < 3 || h > page_height / 2 || w > 4 * h)
            continue;
        heights.push_back(h);
    }
    boxaDestroy(&boxes);
    if (heights.empty())
        return 0;
    auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::nth_element(heights.begin(), middle, heights.end());
    return *middle;
}

} // namespace

Result<UniquePix> decode_ocr_image(std::span<const std::uint8_t> bytes, OcrResultShape shape)
{
    quiet_leptonica();
    if (bytes.empty())
        return fail(image_error(OcrImageStep::DecoderCreate, shape, "no image data (0 bytes)"));
    l_int32 format = 0, width = 0, height = 0, bits = 0, samples = 0, colormap = 0;
    if (pixReadHeaderMem(bytes.data(), bytes.size(), &format, &width, &height, &bits, &samples, &colormap) != 0
        || width <= 0 || height <= 0)
        return fail(image_error(OcrImageStep::DecoderCreate, shape,
            "not an image in a format the decoder reads (" + std::to_string(bytes.size()) + " bytes)"));
    auto pixels = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    if (static_cast<std::uint32_t>(width) > OCR_MAX_IMAGE_SIDE
        || static_cast<std::uint32_t>(height) > OCR_MAX_IMAGE_SIDE || pixels > OCR_MAX_IMAGE_PIXELS)
        return fail(Error("image of " + std::to_string(width) + " x " + std::to_string(height)
            + " pixels is larger than the engine accepts (at most " + std::to_string(OCR_MAX_IMAGE_SIDE)
            + " pixels a side and " + std::to_string(OCR_MAX_IMAGE_PIXELS) + " pixels)")
                        .with_context("RecognizeAsync: "));
    UniquePix pix(pixReadMem(bytes.data(), bytes.size()));
    if (!pix)
        return fail(image_error(OcrImageStep::GetBitmapGet, shape, "the image data is truncated or corrupt"));
    // A multi-frame or odd header may disagree with the frame actually read.
    if (static_cast<std::uint64_t>(pixGetWidth(pix.get())) * static_cast<std::uint64_t>(pixGetHeight(pix.get()))
        > OCR_MAX_IMAGE_PIXELS)
        return fail(Error("decoded image is larger than its header said").with_context("RecognizeAsync: "));
    return pix;
}

Result<PreparedPage> prepare_screen_text(PIX* decoded)
{
    UniquePix flattened;
    PIX* source = decoded;
    // Transparent areas count as white, as they look on a light page.
    if (pixGetDepth(decoded) == 32 && pixGetSpp(decoded) == 4) {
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
    int scale = 1;
    if (height > 0 && height < TARGET_TEXT_HEIGHT)
        scale = std::min(MAX_SCALE, (TARGET_TEXT_HEIGHT + height - 1) / height);
    // Never past the size the engine accepts.
    while (scale > 1
        && (static_cast<std::uint64_t>(pixGetWidth(grey.get())) * scale > OCR_MAX_IMAGE_SIDE
            || static_cast<std::uint64_t>(pixGetHeight(grey.get())) * scale > OCR_MAX_IMAGE_SIDE
            || static_cast<std::uint64_t>(pixGetWidth(grey.get())) * pixGetHeight(grey.get()) * scale * scale
                > OCR_MAX_IMAGE_PIXELS))
        --scale;

    PreparedPage page;
    page.scale = scale;
    page.few_lines = height > 0 && pixGetHeight(grey.get()) < FEW_LINES_HEIGHT * height;
    if (scale == 1) {
        page.pix = std::move(grey);
    } else {
        page.pix.reset(pixScaleGrayLI(grey.get(), static_cast<float>(scale), static_cast<float>(scale)));
        if (!page.pix)
            return fail("RecognizeAsync: cannot scale the image");
    }
    return page;
}

} // namespace tolvane
