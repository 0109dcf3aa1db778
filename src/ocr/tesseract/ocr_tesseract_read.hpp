#pragma once

// The lines of a recognition as Tesseract read them: symbols with their
// boxes and confidences, words, and where a cut-out the recogniser read
// again sits in the band. Linux only.

#include "ocr/tesseract/ocr_tesseract_image.hpp"
#include "ocr/tesseract/ocr_tesseract_widths.hpp"

#include <tesseract/baseapi.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <optional>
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

// A word whose characters the recogniser is this sure of on average is
// text, however unsure it is of the word as a whole.
constexpr float SURE_WORD_SYMBOLS = 90.0f;

// A stretch of columns of a warped cut-out: warped x from `out_start` on
// comes from source x `source_start` + (x - out_start) / `stretch`.
struct Piece {
    double out_start = 0;
    double source_start = 0;
    double stretch = 1;
};

// The source column of column `x` of a cut-out warped by `pieces`.
double unwarp(const std::vector<Piece>& pieces, double x);

// Where the image the recogniser read sits in the band: a cut-out whose
// origin is (left, top), its columns warped by `pieces`, then scaled by
// `scale`.
struct Placement {
    double scale = 1;
    int left = 0, top = 0;
    std::vector<Piece> pieces;
    void map(int& x0, int& y0, int& x1, int& y1) const
    {
        x0 = left + static_cast<int>(std::floor(unwarp(pieces, x0 / scale)));
        y0 = top + static_cast<int>(std::floor(y0 / scale));
        x1 = left + static_cast<int>(std::ceil(unwarp(pieces, x1 / scale)));
        y1 = top + static_cast<int>(std::ceil(y1 / scale));
    }
};

// Takes symbol `i` out of the line, and out of its word.
void erase_symbol(ReadLine& line, std::size_t i);

// Puts `symbol`, read at `confidence`, into the line before symbol `i`:
// into the word it falls inside, else as a word of its own.
void insert_symbol(ReadLine& line, std::size_t i, const WidthSymbol& symbol, float confidence);

// The mean of a line's symbols' confidences.
double mean_confidence(const ReadLine& line);

// The lines of the last recognition, boxes in pixels of the band.
std::vector<ReadLine> collect_lines(tesseract::TessBaseAPI& api, const Placement& placement);

// Reads `image` (a line cut out of the band, placed there by `placement`)
// as one line. Nothing when the recogniser finds no single line there;
// `ok` false when the deadline passed or the recogniser failed.
std::optional<ReadLine> read_line_again(tesseract::TessBaseAPI& api, PIX* image, const Placement& placement,
    double page_scale, Deadline& deadline, bool& ok);

} // namespace tolvane
