#pragma once

// The lines of a recognition as Tesseract read them, and a second reading,
// line by line, of what a whole-page read gets wrong: small print on a page
// too large to scale as a whole, and half-width katakana. Linux only.

#include "ocr/tesseract/ocr_tesseract_image.hpp"
#include "ocr/tesseract/ocr_tesseract_widths.hpp"

#include <tesseract/baseapi.h>

#include <chrono>
#include <cstddef>
#include <vector>

namespace tolvane {

// Tesseract asks this between words; layout analysis, before the words,
// cannot be stopped, which is why the time budget starts with the decoding.
struct Deadline {
    std::chrono::steady_clock::time_point end;
    bool passed = false;
};

// Tesseract's cancel callback: true once the deadline has passed.
bool cancel_after_deadline(void* data, int words);

// A word of the line being read: symbols [begin, end) and its box in pixels
// of the band Tesseract was given.
struct ReadWord {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool has_box = false;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// One line as the recogniser read it, before its widths are judged.
struct ReadLine {
    std::vector<WidthSymbol> symbols;
    std::vector<ReadWord> words;
    int left = 0, top = 0, right = 0, bottom = 0; // the line's box
    double confidence = 0; // the mean of its symbols'
    std::vector<float> confidences; // each symbol's
    std::size_t dropped_words = 0; // too unsure to keep
};

// The lines of the last recognition of `api`, in pixels of the image it
// was given.
std::vector<ReadLine> collect_lines(tesseract::TessBaseAPI& api);

// Tesseract's character boxes follow its recogniser's positions and are
// often as tall as the line or taller; the widths are judged against the
// height of the ink under each box.
void fit_to_ink(PIX* page, int band_top, WidthSymbol& symbol);

// Many monospaced and screen fonts draw a zero with a slash or a dot in it,
// which is read as 6, 8 or 9; its shape tells it from them, and it is named
// a zero.
void name_marked_zero(PIX* page, int band_top, WidthSymbol& symbol);

// A slash between digits is boxed by the recogniser with the space around
// it, or left out with its ink inside the box of the digit beside it
// (１２０／３００ of a proportional font as 120300). Fits each slash's box to
// its ink, and gives a slash of its own to a digit's box that holds one, so
// that its width can be judged from its shape.
void find_slashes(PIX* page, int band_top, std::vector<WidthSymbol>& symbols, std::vector<ReadWord>& words);

// Reads again, on their own, the lines of `band` (the page scaled by
// `page_scale`) that a whole-page read gets wrong, replacing them in
// `lines` where the second reading is better. False when the deadline
// passed or the recogniser failed.
bool reread_lines(
    tesseract::TessBaseAPI& api, PIX* band, double page_scale, std::vector<ReadLine>& lines, Deadline& deadline);

} // namespace tolvane
