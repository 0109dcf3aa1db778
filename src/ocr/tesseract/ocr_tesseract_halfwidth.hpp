#pragma once

// Half-width katakana read a second time. The jpn model knows katakana at
// their full width and misreads half-width ones (ｽ as 2 or 9, ﾝ as ツ, ｰ as
// a hyphen); drawn twice as wide, they are the shapes it knows. The parts of
// a line set at half an em are cut out, stretched and read again; the new
// reading replaces the first where it is all katakana at that width.

#include "ocr/tesseract/ocr_tesseract_image.hpp"
#include "ocr/tesseract/ocr_tesseract_widths.hpp"

#include <tesseract/baseapi.h>

#include <vector>

namespace tolvane {

// A rectangle of the image Tesseract read, y down, right and bottom
// exclusive.
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
};

// The characters of columns [left, right) of a line, read again, in their
// half-width forms, with boxes in pixels of the image read.
struct HalfWidthRun {
    int left = 0;
    int right = 0;
    std::vector<WidthSymbol> symbols;
};

// The half-width runs of the line `line` of `image` (the image `api` read
// it from, whose results are no longer needed), given the symbols the first
// reading found on it. Only runs the first reading made katakana, hyphens or
// nothing of are read again: narrow Latin letters and digits read well.
std::vector<HalfWidthRun> read_half_width_runs(tesseract::TessBaseAPI& api, PIX* image, const PixelBox& line,
    const std::vector<WidthSymbol>& first_reading, tesseract::ETEXT_DESC& monitor);

} // namespace tolvane
