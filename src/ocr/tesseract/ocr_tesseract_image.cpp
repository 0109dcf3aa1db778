#include "ocr/tesseract/ocr_tesseract_image.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace tolvane {

namespace {

inline void destroy_boxes(BOXA* boxes) noexcept
{
    boxaDestroy(&boxes);
}
using UniqueBoxes = UniqueHandle<BOXA*, destroy_boxes>;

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

// The upper quartile of the heights of the dark connected components that
// could be parts of characters, or 0 when there are none. Japanese text is
// mostly ideographs and kana of several strokes each, so the median is the
// height of a stroke rather than of a glyph: 16-pixel text was scaled up four
// times, and the recogniser then read glyphs set close as one ("(12.5" as
// "(2.5"). The upper quartile read better than the median, two thirds, nine
// tenths, or the median with the scale kept under 2, 2.5 or 3, over the
// tuning set (0.87% → 0.77%), ten fonts it was not tuned on (3.69% → 3.45%
// on average) and other sentences (2.76% → 2.58%).
int estimate_text_height(PIX* grey)
{
    UniquePix binary(pixThresholdToBinary(grey, INK_BELOW));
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
    auto quartile = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() * 3 / 4);
    std::nth_element(heights.begin(), quartile, heights.end());
    return *quartile;
}

// Below this many pixels a page is read in one piece: starting a second
// recogniser costs more than it saves.
constexpr double MIN_SPLIT_PIXELS = 400'000;

} // namespace

std::vector<InkRow> ink_rows(PIX* page)
{
    const int width = pixGetWidth(page), height = pixGetHeight(page);
    std::vector<InkRow> rows(static_cast<std::size_t>(std::max(height, 0)));
    const l_uint32* data = pixGetData(page);
    const int words = pixGetWpl(page);
    for (int y = 0; y < height; ++y) {
        const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * words;
        InkRow& ink = rows[static_cast<std::size_t>(y)];
        for (int x = 0; x < width; ++x)
            if (GET_DATA_BYTE(row, x) < INK_BELOW) {
                if (ink.first < 0)
                    ink.first = x;
                ink.last = x;
                ++ink.count;
            }
    }
    return rows;
}

int split_row(PIX* page)
{
    const int width = pixGetWidth(page), height = pixGetHeight(page);
    if (static_cast<double>(width) * height < MIN_SPLIT_PIXELS)
        return 0;
    const std::vector<InkRow> ink = ink_rows(page);
    long total = 0;
    for (const InkRow& row : ink)
        total += row.count;
    int best = 0;
    long best_gap = total;
    long above = 0;
    for (int y = 0; y < height; ++y) {
        above += ink[static_cast<std::size_t>(y)].count;
        if (ink[static_cast<std::size_t>(y)].count != 0 || above == 0 || above == total)
            continue;
        long gap = std::labs(2 * above - total);
        if (gap < best_gap) {
            best_gap = gap;
            best = y;
        }
    }
    return best;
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

    // The recogniser is trained on dark text on light paper; screens put
    // text of either polarity side by side.
    grey = TRY(dark_text_on_light(grey.get()));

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
