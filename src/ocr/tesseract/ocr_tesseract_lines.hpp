#pragma once

// A second reading, line by line, of what a whole-page read gets wrong:
// small print on a page too large to scale as a whole, and half-width
// katakana. Linux only.

#include "ocr/tesseract/ocr_tesseract_read.hpp"

#include <tesseract/baseapi.h>

#include <vector>

namespace tolvane {

// Reads again, on their own, the lines of `band` (the page scaled by
// `page_scale`) that a whole-page read gets wrong, replacing them in
// `lines` where the second reading is better. False when the deadline
// passed or the recogniser failed.
bool reread_lines(
    tesseract::TessBaseAPI& api, PIX* band, double page_scale, std::vector<ReadLine>& lines, Deadline& deadline);

} // namespace tolvane
