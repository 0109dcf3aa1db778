#pragma once

// Shapes of ink on the prepared page: columns of ink, a box fitted to its
// ink, slashes between digits and zeros with a slash or a dot. Linux only.

#include "ocr/tesseract/ocr_tesseract_read.hpp"

#include <vector>

namespace tolvane {

// Columns of ink in [left, right) over rows [top, bottom) of `page`, as
// runs with blank columns between them.
struct InkColumns {
    int first = 0, last = 0; // [first, last)
    int top = 0, bottom = 0; // rows of ink, [top, bottom)
};

// The cells of ink of `page`: see `InkColumns`.
std::vector<InkColumns> ink_cells(PIX* page, int left, int right, int top, int bottom);

// Tesseract's character boxes follow its recogniser's positions and are
// often as tall as the line or taller; the widths are judged against the
// height of the ink under each box.
void fit_to_ink(PIX* page, int band_top, WidthSymbol& symbol);

// A slash between digits is boxed by the recogniser with the space around
// it, or left out with its ink inside the box of the digit beside it
// (１２０／３００ of a proportional font as 120300). Fits each slash's box to
// its ink, and gives a slash of its own to a digit's box that holds one, so
// that its width can be judged from its shape.
void find_slashes(PIX* page, int band_top, std::vector<WidthSymbol>& symbols, std::vector<ReadWord>& words);

// Many monospaced and screen fonts draw a zero with a slash or a dot in it,
// which is read as 6, 8 or 9; its shape tells it from them, and it is named
// a zero.
void name_marked_zero(PIX* page, int band_top, WidthSymbol& symbol);

} // namespace tolvane
