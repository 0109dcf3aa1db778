#pragma once

// Image decoding and screen-text preparation for the Tesseract engine
// (Leptonica). Linux only.

#include "core/result.hpp"
#include "core/unique_handle.hpp"
#include "ocr/ocr_engine.hpp"

#include <leptonica/allheaders.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tolvane {

// Leptonica's destructors take the owner's slot (PIX**) to null it.
inline void destroy_pix(PIX* pix) noexcept
{
    pixDestroy(&pix);
}
using UniquePix = UniqueHandle<PIX*, destroy_pix>;

inline void destroy_box(BOX* box) noexcept
{
    boxDestroy(&box);
}
using UniqueBox = UniqueHandle<BOX*, destroy_box>;

// The largest image the engine takes. Tesseract keeps coordinates in 16-bit
// integers (sides up to 32767) and holds several full-size copies of the page
// while it works, so the limit is set well inside both: 16384 pixels a side
// and 40 megapixels (an 8K screen, 7680 × 4320, fits).
inline constexpr std::uint32_t OCR_MAX_IMAGE_SIDE = 16384;
inline constexpr std::uint64_t OCR_MAX_IMAGE_PIXELS = 40'000'000;

// Decodes the bytes (PNG, BMP, ICO, JPEG, GIF, TIFF: whatever the content
// is, whatever the data URL said). The size is read from the header and
// checked before any pixel memory is allocated. Errors carry the image
// step labels of the shape, or "RecognizeAsync: " for an image beyond the
// engine's limit.
Result<UniquePix> decode_ocr_image(std::span<const std::uint8_t> bytes, OcrResultShape shape);

// The grey page with every text dark on white against its own background
// (light text on a dark bar or a coloured button is inverted there; a glyph's
// outline or shadow is dropped, its fill kept).
Result<UniquePix> dark_text_on_light(PIX* grey);

// A pixel of the prepared page darker than this is ink.
inline constexpr int INK_BELOW = 128;

// The ink of one row of a page: how many pixels, the first and last
// column (-1 when there is none).
struct InkRow {
    int count = 0;
    int first = -1;
    int last = -1;
};
std::vector<InkRow> ink_rows(PIX* page);

// The page Tesseract reads best from a screen image: 8-bit grey, dark text on
// a light background, small text scaled up. `scale` is what the page was
// scaled by, to map boxes back; `few_lines` says the page is a label or a
// short text block rather than a screen.
struct PreparedPage {
    UniquePix pix;
    double scale = 1;
    bool few_lines = false;
};
Result<PreparedPage> prepare_screen_text(PIX* decoded);

// Where a large prepared page splits into two bands read at once: a blank
// row (no dark pixel) with about half of the text's pixels above it, or 0
// when the page is small or has no such row.
int split_row(PIX* page);

} // namespace tolvane
