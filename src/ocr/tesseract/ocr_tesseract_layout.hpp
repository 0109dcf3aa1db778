#pragma once

// Lines the whole-page read split or left out: fragments joined to the
// line beside them, and rows of ink no line covers. Linux only.

#include "ocr/tesseract/ocr_tesseract_read.hpp"

#include <vector>

namespace tolvane {

// The whole-page read now and then makes a line of its own of a part of a
// line: the top of its first glyphs, or its words across a wide space.
// Such parts are joined to the line beside them.
void join_line_fragments(std::vector<ReadLine>& lines);

// Rows of ink no line covers, as lines with nothing read yet: a whole-page
// read now and then drops a line whose every word it was unsure of (tiny
// half-width kana in a Mincho font), and read as one line it is read.
void add_unread_lines(PIX* band, std::vector<ReadLine>& lines);

} // namespace tolvane
