#include "ocr/tesseract/ocr_tesseract_widths.hpp"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Full-width katakana and signs in the order of their half-width forms from
// U+FF61; U+309B and U+309C are the voiced marks.
constexpr std::u32string_view FULL_OF_HALF = U"。「」、・ヲァィゥェォャュョッーアイウエオカキクケコサシスセソタチツテト"
                                             U"ナニヌネノハヒフヘホマミムメモヤユヨラリルレロワン゛゜";
constexpr char32_t FIRST_HALF = 0xFF61;
constexpr char32_t HALF_VOICED = 0xFF9E;
constexpr char32_t HALF_SEMI_VOICED = 0xFF9F;

// The half-width form of a full-width katakana, the voiced ones as their
// base and mark (ガ is ｶﾞ), or nothing.
std::u32string half_width(char32_t c)
{
    auto at = FULL_OF_HALF.find(c);
    if (at != std::u32string_view::npos)
        return std::u32string(1, FIRST_HALF + static_cast<char32_t>(at));
    if (c == U'ヴ')
        return { FIRST_HALF + static_cast<char32_t>(FULL_OF_HALF.find(U'ウ')), HALF_VOICED };
    // Voiced kana follow their base in the code table: ガ is カ + 1, パ is
    // ハ + 2.
    constexpr std::u32string_view VOICED = U"ガギグゲゴザジズゼゾダヂヅデドバビブベボ";
    constexpr std::u32string_view SEMI_VOICED = U"パピプペポ";
    if (VOICED.find(c) != std::u32string_view::npos)
        return { FIRST_HALF + static_cast<char32_t>(FULL_OF_HALF.find(c - 1)), HALF_VOICED };
    if (SEMI_VOICED.find(c) != std::u32string_view::npos)
        return { FIRST_HALF + static_cast<char32_t>(FULL_OF_HALF.find(c - 2)), HALF_SEMI_VOICED };
    return {};
}

bool is_katakana(const std::u32string& text)
{
    return !text.empty() && std::ranges::all_of(text, [](char32_t c) { return !half_width(c).empty(); });
}

bool is_digit(const std::u32string& text)
{
    return text.size() == 1 && text[0] >= U'0' && text[0] <= U'9';
}

bool is_capital(const std::u32string& text)
{
    return text.size() == 1 && text[0] >= U'A' && text[0] <= U'Z';
}

bool is_ascii_alphanumeric(const std::u32string& text)
{
    return text.size() == 1 && tolvane::is_ascii_alphanumeric(text[0]);
}

// Full-width or half-width katakana, the long sound mark among them.
bool is_any_katakana(const std::u32string& text)
{
    return text.size() == 1
        && ((text[0] >= U'ァ' && text[0] <= U'ヺ') || text[0] == U'ー' || (text[0] >= 0xFF66 && text[0] <= 0xFF9D));
}

bool is_full_width_alphanumeric(const std::u32string& text)
{
    return text.size() == 1 && text[0] >= U'０' && text[0] <= U'ｚ' && tolvane::is_ascii_alphanumeric(text[0] - 0xFEE0);
}

bool is_ascii_sign(const std::u32string& text)
{
    return !text.empty() && std::ranges::all_of(text, [](char32_t c) { return c > U' ' && c <= U'~'; });
}

// The upper median of `values` (not empty).
int median(std::vector<int> values)
{
    auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::ranges::nth_element(values, middle);
    return *middle;
}

// The advance of the symbols [first, last) of the line, from the extent of
// the run rather than from neighbouring boxes (the recogniser places each
// character's box less surely than the run's ends). The side bearings of the
// first and last characters take about half an advance. A lone symbol has
// none: beside a space it looks full-width.
// Now and then the last box is a sliver of its neighbour's glyph (０ of
// ＨＰ１２０ boxed as the last column of ２), which shortens the extent by an
// advance; in runs of three or more the median step between the middles of
// neighbours, which one stray box cannot move, counts when it is larger.
double run_pitch(const std::vector<WidthSymbol>& line, std::size_t first, std::size_t last)
{
    if (last - first < 2)
        return 0;
    const double extent = line[last - 1].right - line[first].left;
    const double pitch = extent / (static_cast<double>(last - first) - 0.5);
    if (last - first < 3)
        return pitch;
    std::vector<int> steps;
    for (std::size_t i = first + 1; i < last; ++i)
        steps.push_back((line[i].left + line[i].right - line[i - 1].left - line[i - 1].right) / 2);
    return std::max(pitch, static_cast<double>(median(std::move(steps))));
}

// The median height: a box now and then spans a neighbour's too.
int run_height(const std::vector<WidthSymbol>& line, std::size_t first, std::size_t last)
{
    std::vector<int> heights;
    for (std::size_t i = first; i < last; ++i)
        heights.push_back(line[i].bottom - line[i].top);
    return median(std::move(heights));
}

// Small kana and the long vowel mark stand lower than the others (ィ, ュ,
// ー), and a run of half-width katakana may be half of them (ｺﾝﾃｨﾆｭｰ), which
// brings the run's median height down to its pitch: a katakana run is
// measured against the height of its other kana when that is taller.
constexpr std::u32string_view SMALL_KANA = U"ァィゥェォャュョッーヮヵヶｧｨｩｪｫｬｭｮｯｰﾞﾟ";

int kana_run_height(const std::vector<WidthSymbol>& line, std::size_t first, std::size_t last)
{
    std::vector<int> heights;
    for (std::size_t i = first; i < last; ++i)
        if (!std::ranges::all_of(line[i].text, [](char32_t c) { return SMALL_KANA.find(c) != SMALL_KANA.npos; }))
            heights.push_back(line[i].bottom - line[i].top);
    const int all = run_height(line, first, last);
    return heights.empty() ? all : std::max(all, median(std::move(heights)));
}

// Half-width katakana advance by about 0.5 em and stand 0.6 to 0.8 em high,
// full-width ones by 1 em, and in a proportional font by a little less than
// they stand (ネットワーク, ステージ: 0.94); ASCII letters and digits advance by
// about 0.55 em and stand about 0.72 em high, full-width ones by 1 em (1.3 or
// more). Two ASCII digits of a Mincho or proportional font measure up to
// about 1.2, the pitch of a pair being least sure.
constexpr double HALF_KATAKANA_MAX_PITCH = 0.85;
constexpr double FULL_ASCII_MIN_PITCH = 1.2;

bool is_cjk_symbol(const std::u32string& text)
{
    return !text.empty() && text.front() >= 0x3000 && text.front() != 0xFF61 && !is_ascii_sign(text);
}

// Characters of one run stand at most a space (an em) apart; more than
// twice the line's median height apart, something the recogniser dropped (a
// word too unsure to keep) stands between them, and its width must not count
// as their spacing. Gaps rather than steps, and the line's height rather
// than the pair's: a box now and then covers only part of its glyph, or its
// neighbour's too.
constexpr double RUN_MAX_GAP = 2.0;

bool far_apart(const WidthSymbol& before, const WidthSymbol& after, int line_height)
{
    return line_height > 0 && after.left - before.right > RUN_MAX_GAP * line_height;
}

// A question or exclamation mark closing Japanese text stands an em from the
// character before it when it is the full-width form; the ASCII one about
// three quarters.
constexpr double FULL_MARK_MIN_DISTANCE = 1.0;

} // namespace

bool is_ascii_alphanumeric(char32_t c)
{
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
}

bool is_read_for_slash(char32_t c)
{
    return READ_FOR_SLASH.find(c) != std::u32string_view::npos;
}

bool is_ideograph(char32_t c)
{
    return c >= 0x3400 && c <= 0x9FFF;
}

bool is_one_ideograph(const std::u32string& text)
{
    return text.size() == 1 && is_ideograph(text[0]);
}

std::u32string to_half_width_katakana(const std::u32string& text)
{
    std::u32string out;
    for (char32_t c : text) {
        std::u32string half = half_width(c);
        out += half.empty() ? std::u32string(1, c) : half;
    }
    return out;
}

void apply_width_forms(std::vector<WidthSymbol>& line)
{
    for (std::size_t i = 1; i + 1 < line.size(); ++i)
        if (line[i].text.size() == 1 && is_read_for_slash(line[i].text[0]) && is_digit(line[i - 1].text)
            && is_digit(line[i + 1].text))
            line[i].text = U"/";
    // The long sound mark after a katakana is now and then read as a dash
    // (ﾌﾟﾚｲﾔｰ名 as ﾌﾟﾚｲﾔ-名) or, between two katakana, as the ideograph 一
    // (ダウンロード as ダウン一ド). A dash between Latin letters or before a
    // digit is one (Wi-Fi, ステージ-3); 一 after the mark is the numeral
    // (メニュー一覧).
    constexpr std::u32string_view DASHES = U"-－‐—―";
    for (std::size_t i = 1; i < line.size(); ++i) {
        if (line[i].text.size() != 1 || !is_any_katakana(line[i - 1].text) || line[i - 1].text == U"ー"
            || line[i - 1].text == U"ｰ")
            continue;
        const bool next_katakana = i + 1 < line.size() && is_any_katakana(line[i + 1].text);
        const bool next_latin = i + 1 < line.size()
            && (is_ascii_alphanumeric(line[i + 1].text) || is_full_width_alphanumeric(line[i + 1].text));
        const char32_t c = line[i].text[0];
        if ((DASHES.find(c) != std::u32string_view::npos && !next_latin)
            || (c == U'一' && next_katakana && line[i + 1].text != U"ー"))
            line[i].text = U"ー";
    }
    // A capital O beside capitals is now and then read as a zero (OK as 0K);
    // a word of capitals with no other digit has no zero in it.
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i].text != U"0")
            continue;
        std::size_t first = i, last = i + 1;
        while (first > 0 && is_ascii_alphanumeric(line[first - 1].text))
            --first;
        while (last < line.size() && is_ascii_alphanumeric(line[last].text))
            ++last;
        bool other_digit = false;
        for (std::size_t k = first; k < last; ++k)
            other_digit = other_digit || (k != i && is_digit(line[k].text));
        const bool capital_beside
            = (i > first && is_capital(line[i - 1].text)) || (i + 1 < last && is_capital(line[i + 1].text));
        if (!other_digit && capital_beside)
            line[i].text = U"O";
    }

    const int line_height = line.empty() ? 0 : run_height(line, 0, line.size());
    std::vector<int> ideograph_heights;
    for (const WidthSymbol& symbol : line)
        if (is_one_ideograph(symbol.text))
            ideograph_heights.push_back(symbol.bottom - symbol.top);
    const int ideograph_height
        = ideograph_heights.size() < MEASURING_IDEOGRAPHS ? 0 : median(std::move(ideograph_heights));
    for (std::size_t first = 0; first < line.size();) {
        bool katakana = is_katakana(line[first].text);
        bool ascii = is_ascii_sign(line[first].text);
        std::size_t last = first + 1;
        if (!katakana && !ascii) {
            first = last;
            continue;
        }
        while (last < line.size() && (katakana ? is_katakana(line[last].text) : is_ascii_sign(line[last].text))
            && !far_apart(line[last - 1], line[last], line_height))
            ++last;
        if (ascii && last == first + 1 && first > 0 && is_cjk_symbol(line[first - 1].text)
            && (line[first].text == U"?" || line[first].text == U"!")) {
            const WidthSymbol& before = line[first - 1];
            double distance = (line[first].left + line[first].right - before.left - before.right) / 2.0;
            if (distance >= FULL_MARK_MIN_DISTANCE * (before.bottom - before.top))
                line[first].text[0] = line[first].text[0] - U'!' + 0xFF01;
            first = last;
            continue;
        }
        // A per cent sign is about one and a half digits wide: at the end
        // of an ASCII run (75%) it does not count in the pitch.
        std::size_t from = first, to = last;
        if (ascii && to - from > 2 && line[to - 1].text == U"%")
            --to;
        double pitch = run_pitch(line, from, to);
        int height = katakana ? kana_run_height(line, from, to) : run_height(line, from, to);
        if (pitch > 0 && height > 0) {
            const bool narrow_for_ideographs
                = ideograph_height == 0 || pitch < HALF_KATAKANA_MAX_PITCH_OF_IDEOGRAPHS * ideograph_height;
            if (katakana && pitch < HALF_KATAKANA_MAX_PITCH * height && narrow_for_ideographs) {
                for (std::size_t i = first; i < last; ++i)
                    line[i].text = to_half_width_katakana(line[i].text);
            } else if (ascii && pitch >= FULL_ASCII_MIN_PITCH * height) {
                for (std::size_t i = first; i < last; ++i)
                    for (char32_t& c : line[i].text)
                        c = c - U'!' + 0xFF01;
            }
        }
        first = last;
    }
    // A slash the run left narrow, by its own shape, set close between its
    // neighbours: at small sizes an ASCII slash of a Mincho font is as wide
    // for its height, but set apart by spaces (12.5 MB / 16.7 MB).
    for (std::size_t i = 1; i + 1 < line.size(); ++i) {
        WidthSymbol& symbol = line[i];
        const int width = symbol.right - symbol.left, height = symbol.bottom - symbol.top;
        if (symbol.text != U"/" || height <= 0 || width < FULL_SLASH_MIN_WIDTH * height)
            continue;
        const int gap_before = symbol.left - line[i - 1].right, gap_after = line[i + 1].left - symbol.right;
        if (std::max(gap_before, gap_after) <= FULL_SLASH_MAX_GAP * height)
            symbol.text = U"／";
    }
}

} // namespace tolvane
