#pragma once

// Half-width and full-width forms. The recogniser answers full-width
// katakana and ASCII letters and digits whatever their width on the screen;
// the reader wants the characters the screen shows, so the width of each run
// is read back from the spacing of its boxes.

#include <cstddef>
#include <string>
#include <vector>

namespace tolvane {

struct WidthSymbol {
    std::u32string text; // one recognised character (or a base and its mark)
    int left = 0, top = 0, right = 0, bottom = 0; // any pixel unit, y down
};

// Rewrites, in one line's symbols in reading order, runs of katakana set at
// half an em as half-width katakana (U+FF61-FF9F, voiced marks split off)
// and runs of ASCII letters, digits and signs set at a full em as full-width
// forms (U+FF01-FF5E); a question or exclamation mark an em after Japanese
// text becomes the full-width one, a slanting kana between digits the
// slash it was read for, and a zero in a word of capitals an O.
void apply_width_forms(std::vector<WidthSymbol>& line);

// An ASCII letter or digit.
bool is_ascii_alphanumeric(char32_t c);

// A CJK ideograph (漢字), which is set an em wide in every Japanese font.
bool is_ideograph(char32_t c);

// A half-width katakana run advances by about 0.55 of the height of the
// ideographs beside it; full-width kana of a UI font, narrowed to fit more
// text in, by about three quarters of it or more. Measured against the kana
// alone the two look alike.
constexpr double HALF_KATAKANA_MAX_PITCH_OF_IDEOGRAPHS = 0.7;
// A lone ideograph may be a misread kana (ｽﾀｰﾄ read as 人タート): the
// ideographs give the measure from two on.
constexpr std::size_t MEASURING_IDEOGRAPHS = 2;

// The half-width forms of the full-width katakana and voiced marks of the
// text, other characters as they are (データ is ﾃﾞｰﾀ).
std::u32string to_half_width_katakana(const std::u32string& text);

} // namespace tolvane
