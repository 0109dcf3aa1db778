#pragma once

// Half-width and full-width forms. The recogniser answers full-width
// katakana and ASCII letters and digits whatever their width on the screen;
// the reader wants the characters the screen shows, so the width of each run
// is read back from the spacing of its boxes.

#include <cstddef>
#include <string>
#include <string_view>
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
// slash it was read for, a slash as wide as an em the full-width one, and
// a zero in a word of capitals an O.
void apply_width_forms(std::vector<WidthSymbol>& line);

// A slash between digits, the full-width one above all (its stroke spans a
// whole em), is read as a katakana or a sign of one slanting stroke
// (１２０／３００ as 120グ300, 120〆300); no word puts these between digits.
constexpr std::u32string_view READ_FOR_SLASH = U"グノプソ〆";

// Whether `c` between digits stands for a slash that was read as it.
bool is_read_for_slash(char32_t c);

// A full-width slash is a stroke across the em, about as wide as it is high
// (0.65 to 1 in the fonts measured); an ASCII one 0.4 to 0.55. Proportional
// fonts draw the digits around a full-width slash as narrow as ASCII ones,
// so only the slash's own shape shows its width there.
constexpr double FULL_SLASH_MIN_WIDTH = 0.7;
// Its ink stands at most this part of its height from its neighbours' on
// both sides (0.1 to 0.27 in the lines measured); a space and the slash's
// own side bearings take 0.5 or more.
constexpr double FULL_SLASH_MAX_GAP = 0.3;

// An ASCII letter or digit.
bool is_ascii_alphanumeric(char32_t c);

// A CJK ideograph (漢字), which is set an em wide in every Japanese font.
bool is_ideograph(char32_t c);

// A recognised symbol that is one ideograph.
bool is_one_ideograph(const std::u32string& text);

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
