#include "ocr/tesseract/ocr_tesseract_judge.hpp"

#include "ocr/tesseract/ocr_tesseract_marks.hpp"
#include "ocr/tesseract/ocr_tesseract_widths.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace tolvane {

namespace {

bool is_hiragana(char32_t c)
{
    return c >= 0x3041 && c <= 0x309F;
}

// An ASCII or full-width letter or digit.
bool is_letter_or_digit(char32_t c)
{
    return is_ascii_alphanumeric(c) || (c >= 0xFF10 && c <= 0xFF5A);
}

bool is_kana(char32_t c)
{
    return (c >= 0x3041 && c <= 0x30FF) || (c >= 0xFF66 && c <= 0xFF9F);
}

} // namespace

bool starts_in_run(const WidthSymbol& symbol, int left, const std::vector<NarrowRun>& runs)
{
    return std::ranges::any_of(
        runs, [&](const NarrowRun& run) { return symbol.left - left >= run.first && symbol.left - left < run.last; });
}

namespace {

// A full-width katakana, long sound mark or voiced mark: what a stretched
// half-width kana reads as.
bool is_read_katakana(char32_t c)
{
    return (c >= 0x30A1 && c <= 0x30FC) || c == U'゛' || c == U'゜';
}

// No word starts with a small kana: one read first in a run, after no
// katakana, is misread (ｴﾗｰ read surely as ェテ).
bool starts_with_small_kana(const ReadLine& line, int left, const NarrowRun& run)
{
    constexpr std::u32string_view SMALL = U"ァィゥェォャュョッヮ";
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        if (!in_run(line.symbols[i], left, run))
            continue;
        const bool after_katakana = i > 0 && std::ranges::all_of(line.symbols[i - 1].text, is_read_katakana);
        return line.symbols[i].text.size() == 1 && SMALL.find(line.symbols[i].text[0]) != std::u32string_view::npos
            && !after_katakana;
    }
    return false;
}

// Whether what was read, in reading order, holds hiragana that is no
// misread katakana: hiragana have no half-width forms, but one read before
// katakana in a run of narrow glyphs is kana misread (ｶｰﾄﾞ as かド, ﾁｪｯｸ as
// れッ, ﾒﾆｭｰ as だュー). After them, or alone, it is hiragana (ですか？,
// ファイルを).
struct HiraganaRead {
    bool hiragana_seen = false, katakana_after = false;
    void add(char32_t c)
    {
        katakana_after = katakana_after || (hiragana_seen && is_read_katakana(c));
        hiragana_seen = hiragana_seen || is_hiragana(c);
    }
    [[nodiscard]] bool hiragana() const { return hiragana_seen && !katakana_after; }
};

bool reads_hiragana(const ReadLine& line, int left, const std::vector<NarrowRun>& runs)
{
    HiraganaRead read;
    for (const WidthSymbol& symbol : line.symbols)
        if (in_run(symbol, left, runs))
            for (char32_t c : symbol.text)
                read.add(c);
    return read.hiragana();
}

} // namespace

bool reads_as_katakana(const ReadLine& line, int left, const std::vector<NarrowRun>& runs)
{
    for (const NarrowRun& run : runs) {
        int count = 0;
        for (const WidthSymbol& symbol : line.symbols) {
            if (!in_run(symbol, left, run))
                continue;
            if (!std::ranges::all_of(symbol.text, is_read_katakana))
                return false;
            ++count;
        }
        if (count < 2)
            return false;
    }
    return true;
}

bool reads_kana_per_glyph(const ReadLine& line, int left, const std::vector<NarrowRun>& runs)
{
    for (const NarrowRun& run : runs) {
        std::size_t kana = 0;
        for (const WidthSymbol& symbol : line.symbols)
            if (in_run(symbol, left, run) && !is_lone_mark(symbol))
                ++kana;
        // Specks are no glyphs, but side by side they may be one (the two
        // strokes of a small ﾙ).
        std::size_t specks = 0;
        for (std::size_t i = 0; i < run.cells.size(); ++i) {
            const bool before_mark = i + 1 < run.cells.size() && run.cells[i + 1].mark;
            const bool after_speck = i > 0 && is_speck(run.cells[i - 1], run.height);
            if (is_speck(run.cells[i], run.height) && !before_mark && !after_speck)
                ++specks;
        }
        const std::size_t glyphs = run.glyphs - marks_in(run.cells);
        if (kana < glyphs || kana > glyphs + specks)
            return false;
    }
    return true;
}

namespace {

// Whether the first reading of the runs holds something other than
// katakana, but no hiragana, which have no half-width forms, and no letters
// or digits read surely: stretched, the hiragana and the narrow ？ of か？
// read as ﾁﾊﾞｼﾞ, and 2000 as ﾗﾛﾛﾛ. A letter or digit boxed over more than
// one of the run's steps is no letter or digit, however sure (ｱｲﾃﾑ read as
// 7 at 99).
constexpr double WIDEST_LETTER_IN_RUN = 1.5;

} // namespace

bool misread_as_other(const ReadLine& line, int left, const std::vector<NarrowRun>& runs)
{
    if (reads_hiragana(line, left, runs))
        return false;
    bool other = false;
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        const WidthSymbol& symbol = line.symbols[i];
        const auto run = std::ranges::find_if(runs, [&](const NarrowRun& r) { return in_run(symbol, left, r); });
        if (run == runs.end())
            continue;
        const bool over_glyphs = symbol.right - symbol.left > WIDEST_LETTER_IN_RUN * run->pitch;
        for (char32_t c : symbol.text) {
            if (is_letter_or_digit(c) && line.confidences[i] >= SURE_RUN_CONFIDENCE && !over_glyphs)
                return false;
            other = other || !is_read_katakana(c);
        }
    }
    return other;
}

namespace {

// The strokes of a full-width kana may stand apart: キ of a thin Mincho
// font, light on a dark bar, makes three narrow cells once its specks are
// joined. A kana read surely as one glyph about an em wide over three of a
// run's glyphs is such a kana, and the run no half-width run. (Two
// half-width kana may be read surely as one full-width one, hence the three
// glyphs; boxes wider than the line is high are no measure.)
constexpr double FULL_WIDTH_KANA = 0.85;
constexpr std::ptrdiff_t STROKES_OF_ONE_KANA = 3;

bool is_full_width_kana(const WidthSymbol& symbol, float confidence, int left, const NarrowRun& run)
{
    const int wide = symbol.right - symbol.left;
    if (confidence < SURE_RUN_CONFIDENCE || wide < FULL_WIDTH_KANA * run.height || wide > run.height
        || !std::ranges::any_of(symbol.text, [](char32_t c) { return c >= 0x3041 && c <= 0x30FF; }))
        return false;
    return std::ranges::count_if(run.cells, [&](const NarrowRun::Cell& cell) {
        return left + cell.first >= symbol.left && left + cell.first < symbol.right
            && cell.last - cell.first >= NARROW_GLYPH_SPECK * run.height;
    }) >= STROKES_OF_ONE_KANA;
}

} // namespace

std::optional<NarrowRun> without_ideographs_at_ends(const ReadLine& line, int left, const NarrowRun& run)
{
    std::size_t begin = 0, end = run.cells.size();
    int next = run.next;
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        const WidthSymbol& symbol = line.symbols[i];
        if (line.confidences[i] < SURE_RUN_CONFIDENCE || !is_one_ideograph(symbol.text))
            continue;
        const int first = symbol.left - left, last = symbol.right - left;
        if (std::min(last, run.last) - std::max(first, run.first) <= 0)
            continue;
        // At the end: its box reaches the run's last cell and starts past the run's first.
        if (last >= run.cells[end - 1].last - 1 && first > run.cells[begin].first) {
            while (end > begin && run.cells[end - 1].last > first + 1)
                --end;
            next = end < run.cells.size() ? run.cells[end].first : next;
        } else if (first <= run.cells[begin].first + 1 && last < run.cells[end - 1].last) {
            while (begin < end && run.cells[begin].first < last - 1)
                ++begin;
        }
        if (begin >= end)
            return std::nullopt;
    }
    if (begin == 0 && end == run.cells.size())
        return run;
    return part_of_run(run, begin, end, next);
}

NarrowRun kana_before_other_text(const ReadLine& line, int left, const NarrowRun& run)
{
    std::vector<const WidthSymbol*> symbols;
    for (const WidthSymbol& symbol : line.symbols)
        if (in_run(symbol, left, run))
            symbols.push_back(&symbol);
    auto katakana = [](const WidthSymbol* symbol) { return std::ranges::all_of(symbol->text, is_read_katakana); };
    auto other_text = [](const WidthSymbol* symbol) {
        return std::ranges::none_of(
            symbol->text, [](char32_t c) { return is_read_katakana(c) || is_letter_or_digit(c); });
    };
    std::size_t kana = 0;
    while (kana < symbols.size() && katakana(symbols[kana]))
        ++kana;
    auto no_letters = [](const WidthSymbol* symbol) { return std::ranges::none_of(symbol->text, is_letter_or_digit); };
    if (kana < 2 || kana == symbols.size() || !other_text(symbols[kana])
        || !std::all_of(symbols.begin() + static_cast<std::ptrdiff_t>(kana), symbols.end(), no_letters))
        return run;
    const int end_of_kana = symbols[kana]->left - left;
    std::size_t end = run.cells.size();
    while (end > 0 && run.cells[end - 1].last > end_of_kana + 1)
        --end;
    if (end == 0)
        return run;
    return part_of_run(run, 0, end, run.cells[end].first).value_or(run);
}

namespace {

// Half-width kana may be read surely as an ideograph (ｸﾄ of ﾋﾞｸﾄﾘｰ as 外, ｲ
// of ﾀｲﾄﾙ as 人). Inside a run, clear of its ends, an ideograph is such a
// misreading, and no sign that the run is none: runs that reach into an
// ideograph are cut at it, and one ideograph of narrow parts (択) is a run
// of its own, as wide as its box.
bool inside_run(const WidthSymbol& symbol, int left, const NarrowRun& run)
{
    return symbol.left > left + run.first + 1 && symbol.right < left + run.last - 1;
}

} // namespace

std::vector<WidthSymbol> sure_ideographs_inside(const ReadLine& line, int left, const std::vector<NarrowRun>& runs)
{
    std::vector<WidthSymbol> inside;
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        const WidthSymbol& symbol = line.symbols[i];
        if (line.confidences[i] >= SURE_RUN_CONFIDENCE && is_one_ideograph(symbol.text)
            && std::ranges::any_of(runs, [&](const NarrowRun& run) { return inside_run(symbol, left, run); }))
            inside.push_back(symbol);
    }
    return inside;
}

bool reads_kana_for(
    const ReadLine& again, const std::vector<WidthSymbol>& ideographs, int left, const std::vector<NarrowRun>& runs)
{
    for (const WidthSymbol& ideograph : ideographs) {
        if (!std::ranges::any_of(runs, [&](const NarrowRun& run) { return inside_run(ideograph, left, run); }))
            continue;
        std::size_t kana = 0;
        for (const WidthSymbol& symbol : again.symbols) {
            const int middle = (symbol.left + symbol.right) / 2;
            if (middle < ideograph.left || middle >= ideograph.right)
                continue;
            if (!std::ranges::all_of(symbol.text, is_read_katakana))
                return false;
            ++kana;
        }
        if (kana == 0)
            return false;
    }
    return true;
}

FirstReading judge_run(const ReadLine& line, int left, const NarrowRun& run, int ideograph_height)
{
    if (ideograph_height > 0 && run.pitch >= HALF_KATAKANA_MAX_PITCH_OF_IDEOGRAPHS * ideograph_height)
        return FirstReading::Fine;
    const int first = left + run.first, last = left + run.last;
    bool kana = false, letters = false, ideographs = false;
    HiraganaRead hiragana;
    std::size_t count = 0;
    float weakest = 100;
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        const WidthSymbol& symbol = line.symbols[i];
        if (std::min(symbol.right, last) - std::max(symbol.left, first) <= 0)
            continue;
        ++count;
        weakest = std::min(weakest, line.confidences[i]);
        const int middle = (symbol.left + symbol.right) / 2;
        if (middle >= first && middle < last && is_full_width_kana(symbol, line.confidences[i], left, run))
            return FirstReading::Fine;
        for (char32_t c : symbol.text) {
            // A half-width kana misread as an ideograph (ｲ as 人) is read
            // unsurely, or stands inside the run.
            ideographs = ideographs
                || (is_ideograph(c) && line.confidences[i] >= SURE_RUN_CONFIDENCE && !inside_run(symbol, left, run));
            if (middle < first || middle >= last)
                continue;
            kana = kana || is_kana(c);
            hiragana.add(c);
            letters = letters || is_letter_or_digit(c);
        }
    }
    if (ideographs)
        return FirstReading::Fine;
    if (letters && !kana)
        return FirstReading::Letters;
    if (starts_with_small_kana(line, left, run))
        return FirstReading::Misread;
    if (!kana || weakest < SURE_RUN_CONFIDENCE || 2 * count < run.glyphs)
        return FirstReading::Misread;
    return hiragana.hiragana() && !letters ? FirstReading::Fine : FirstReading::Sure;
}

float weakest_in_runs(const ReadLine& line, int left, const std::vector<NarrowRun>& runs)
{
    float weakest = 100;
    for (std::size_t i = 0; i < line.symbols.size(); ++i)
        if (in_run(line.symbols[i], left, runs))
            weakest = std::min(weakest, line.confidences[i]);
    return weakest;
}

} // namespace tolvane
