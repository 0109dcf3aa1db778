#pragma once

// Half-width and full-width forms. The recogniser answers full-width
// katakana and ASCII letters and digits whatever their width on the screen;
// the reader wants the characters the screen shows, so the width of each run
// is read back from the spacing of its boxes.

#include <string>
#include <string_view>
#include <vector>

namespace tolvane {

struct WidthSymbol {
    std::u32string text; // one recognised character (or a base and its mark)
    int left = 0, top = 0, right = 0, bottom = 0; // any pixel unit, y down
    float confidence = 0; // the recogniser's, 0-100
};

// The code points of a character the recogniser hands out in UTF-8;
// malformed bytes become U+FFFD.
std::u32string symbol_text(std::string_view utf8);

// Rewrites, in one line's symbols in reading order, runs of katakana set at
// half an em as half-width katakana (U+FF61-FF9F, voiced marks split off)
// and runs of ASCII letters, digits and signs set at a full em as full-width
// forms (U+FF01-FF5E); a question or exclamation mark an em after Japanese
// text becomes the full-width one.
void apply_width_forms(std::vector<WidthSymbol>& line);

// The half-width form of a full-width katakana or sign (ガ as ｶﾞ), or
// nothing when it has none.
std::u32string half_width_form(char32_t c);

// Columns [left, right) of a line that hold ink, in any pixel unit.
struct InkSpan {
    int left = 0;
    int right = 0;
};

// Where a line of `height` high ink (the spans in reading order) sets glyphs
// at half an em: runs of at least three narrow spans close together. The
// recogniser, trained on full-width kana, misreads half-width ones (ｽ as 2,
// ﾝ as ツ); these are the parts worth reading again stretched.
std::vector<InkSpan> half_width_runs(const std::vector<InkSpan>& spans, int height);

// Tidies a run read stretched: the voiced marks, drawn apart from their
// kana, come back as quotation marks (テ” for ﾃﾞ), and a glyph twice as wide
// as the model expects is now and then read twice, as two overlapping
// characters.
void tidy_stretched_reading(std::vector<WidthSymbol>& read);

// Whether `read`, the characters a run `width` wide was read as, fits a run
// of half-width katakana: all katakana, each taking about half an em.
bool fits_half_width_run(const std::u32string& read, int width, int height);

} // namespace tolvane
