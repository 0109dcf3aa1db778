#include "ocr/tesseract/ocr_tesseract_marks.hpp"

#include "ocr/tesseract/ocr_tesseract_shapes.hpp"
#include "ocr/tesseract/ocr_tesseract_widths.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// The kana that take a voiced mark, and those that take a semi-voiced one.
constexpr std::u32string_view TAKES_VOICED = U"カキクケコサシスセソタチツテトハヒフヘホウ";
constexpr std::u32string_view TAKES_SEMI_VOICED = U"ハヒフヘホ";

// One full-width katakana, with its mark or without (ァ to ヴ).
bool is_one_katakana(const WidthSymbol& symbol)
{
    return symbol.text.size() == 1 && symbol.text[0] >= U'ァ' && symbol.text[0] <= U'ヴ';
}

// What a mark's ink looks like. A semi-voiced mark (ﾟ) is a ring: it
// encloses blank, or, where the threshold opened it, has ink in the middle
// of its top row and its bottom one, or a top row as wide as most of it. A
// voiced one (ﾞ) is two strokes side by side, with blank between them.
// A voiced mark of small text is two dots that touch, a band slanting down
// to the left, its top row's ink all right of its bottom row's (..## over
// ##..); a ring's rows stand over each other.
struct MarkShape {
    bool encloses_blank = false;
    bool middle_at_top = false, middle_at_bottom = false;
    bool slants = false;
    // Its top row or its bottom one two pieces of ink: the ends of two
    // strokes side by side (.#.##. over ##..## of small text).
    bool split_ends = false;
    // An inner row with ink at both its ends and blank between (the sides
    // of a ring), and how far the middles of the rows' ink lie apart, in
    // pixels: a ring's stand over each other, two strokes' step aside.
    bool hollow_row = false;
    double middles_apart = 0;
    int top_row_ink = 0; // pixels
    int width = 0, height = 0; // of its ink

    // Too small to tell (a ring of small text is a blot or a speck).
    static constexpr int LEAST_WIDTH = 4, LEAST_HEIGHT = 3;
    static constexpr double WIDE_TOP_ROW = 0.7;

    [[nodiscard]] bool ring_shaped() const
    {
        return encloses_blank
            || (!slants && !split_ends && middle_at_top && (middle_at_bottom || top_row_ink >= WIDE_TOP_ROW * width));
    }
    // Large enough for a mark rather than a speck of the kana beside it (a
    // corner of ｱ standing apart), whatever its shape: a voiced mark of
    // small text is a blot.
    static constexpr int LEAST_MARK_WIDTH = 2, LEAST_MARK_HEIGHT = 3;

    [[nodiscard]] bool is_mark() const { return width >= LEAST_MARK_WIDTH && height >= LEAST_MARK_HEIGHT; }
    // A ring the threshold opened, told from two strokes that touch and
    // from a blot: hollow, and its rows over each other.
    static constexpr double MOST_MIDDLES_APART = 0.3;
    static constexpr int LEAST_RING_HEIGHT = 4;
    [[nodiscard]] bool opened_ring() const
    {
        return ring_shaped() && height >= LEAST_RING_HEIGHT && hollow_row
            && middles_apart <= MOST_MIDDLES_APART * width;
    }
    [[nodiscard]] bool strokes_shaped() const
    {
        return width >= LEAST_WIDTH && height >= LEAST_HEIGHT && !ring_shaped();
    }
};

// The shape of the ink of columns [first, last) of the cut-out, in rows
// [top, bottom).
MarkShape mark_shape(PIX* cut, int first, int last, int top, int bottom)
{
    const l_uint32* data = pixGetData(cut);
    const int words = pixGetWpl(cut);
    first = std::max(0, first);
    last = std::min(pixGetWidth(cut), last);
    top = std::max(0, top);
    bottom = std::min(pixGetHeight(cut), bottom);
    auto ink
        = [&](int x, int y) { return GET_DATA_BYTE(data + static_cast<std::ptrdiff_t>(y) * words, x) < INK_BELOW; };
    // The mark's own rows: it stands in the top of the line.
    int ink_top = bottom, ink_bottom = top;
    for (int y = top; y < bottom; ++y)
        for (int x = first; x < last; ++x)
            if (ink(x, y)) {
                ink_top = std::min(ink_top, y);
                ink_bottom = y + 1;
            }
    const int w = last - first + 2, h = ink_bottom - ink_top + 2;
    if (w < 3 || h < 3)
        return {};
    MarkShape shape;
    shape.width = last - first;
    shape.height = ink_bottom - ink_top;
    int top_first = last, bottom_last = first - 1;
    for (int x = first; x < last; ++x) {
        shape.top_row_ink += ink(x, ink_top);
        if (ink(x, ink_top))
            top_first = std::min(top_first, x);
        if (ink(x, ink_bottom - 1))
            bottom_last = x;
    }
    shape.slants = shape.height > 1 && top_first > bottom_last;
    auto pieces = [&](int y) {
        int count = 0;
        for (int x = first; x < last; ++x)
            count += ink(x, y) && (x == first || !ink(x - 1, y));
        return count;
    };
    shape.split_ends = shape.height > 1 && (pieces(ink_top) > 1 || pieces(ink_bottom - 1) > 1);
    double least_middle = last, most_middle = first;
    for (int y = ink_top; y < ink_bottom; ++y) {
        int row_first = -1, row_last = -1;
        for (int x = first; x < last; ++x)
            if (ink(x, y)) {
                row_first = row_first < 0 ? x : row_first;
                row_last = x;
            }
        if (row_first < 0)
            continue;
        const double middle = (row_first + row_last) / 2.0;
        least_middle = std::min(least_middle, middle);
        most_middle = std::max(most_middle, middle);
        const bool inner = y > ink_top && y + 1 < ink_bottom;
        for (int x = row_first; x <= row_last && inner && !shape.hollow_row; ++x)
            shape.hollow_row = !ink(x, y) && row_first == first && row_last == last - 1;
    }
    shape.middles_apart = std::max(0.0, most_middle - least_middle);
    for (int x = first + (shape.width - 1) / 2; x <= first + shape.width / 2; ++x) {
        shape.middle_at_top = shape.middle_at_top || ink(x, ink_top);
        shape.middle_at_bottom = shape.middle_at_bottom || ink(x, ink_bottom - 1);
    }
    // Blank reached from the edge of the box, one pixel round the mark.
    std::vector<char> reached(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
    auto at = [&](int bx, int by) -> char& {
        return reached[static_cast<std::size_t>(by) * static_cast<std::size_t>(w) + static_cast<std::size_t>(bx)];
    };
    auto blank = [&](int bx, int by) {
        const int x = first + bx - 1, y = ink_top + by - 1;
        return x < first || x >= last || y < ink_top || y >= ink_bottom || !ink(x, y);
    };
    std::vector<std::pair<int, int>> stack { { 0, 0 } };
    at(0, 0) = 1;
    while (!stack.empty()) {
        auto [x, y] = stack.back();
        stack.pop_back();
        constexpr int STEPS[4][2] = { { 1, 0 }, { -1, 0 }, { 0, 1 }, { 0, -1 } };
        for (const auto& step : STEPS) {
            const int nx = x + step[0], ny = y + step[1];
            if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                continue;
            if (!at(nx, ny) && blank(nx, ny)) {
                at(nx, ny) = 1;
                stack.push_back({ nx, ny });
            }
        }
    }
    for (int by = 1; by + 1 < h && !shape.encloses_blank; ++by)
        for (int bx = 1; bx + 1 < w && !shape.encloses_blank; ++bx)
            shape.encloses_blank = blank(bx, by) && !at(bx, by);
    return shape;
}

// A cell of the runs, by its run and its index there.
struct RunCell {
    const NarrowRun* run = nullptr;
    std::size_t index = 0;
    [[nodiscard]] const NarrowRun::Cell& cell() const { return run->cells[index]; }
    // The mark after the cell, or nothing.
    [[nodiscard]] const NarrowRun::Cell* mark_after() const
    {
        return index + 1 < run->cells.size() && run->cells[index + 1].mark ? &run->cells[index + 1] : nullptr;
    }
    bool operator==(const RunCell&) const = default;
};

// The cell under most of the symbol's box (columns of the cut-out at
// `left`), marks among them or not: what the symbol was read for.
// With `clamped`, a box reaching farther than the line is high (of a long
// sound mark, now and then, to the line's end) counts from its start only:
// no glyph is wider.
std::optional<RunCell> cell_under(
    const WidthSymbol& symbol, int left, const std::vector<NarrowRun>& runs, bool marks, bool clamped = false)
{
    std::optional<RunCell> under;
    int most = 0;
    for (const NarrowRun& run : runs)
        for (std::size_t j = 0; j < run.cells.size(); ++j) {
            const NarrowRun::Cell& cell = run.cells[j];
            const int right = clamped ? std::min(symbol.right, symbol.left + run.height) : symbol.right;
            const int overlap = std::min(left + cell.last, right) - std::max(left + cell.first, symbol.left);
            if ((marks || !cell.mark) && overlap > most) {
                most = overlap;
                under = RunCell { &run, j };
            }
        }
    return under;
}

// The kana with a voiced mark (ガ for カ, ヴ for ウ); on the ハ row, the one
// with a semi-voiced mark follows it (パ after バ).
char32_t with_voiced_mark(char32_t kana)
{
    return kana == U'ウ' ? U'ヴ' : kana + 1;
}

// The kana without its voiced or semi-voiced mark (カ for ガ, ハ for パ, ウ for
// ヴ), or `c` itself.
char32_t without_mark(char32_t c)
{
    constexpr std::u32string_view VOICED = U"ガギグゲゴザジズゼゾダヂヅデドバビブベボ";
    constexpr std::u32string_view SEMI_VOICED = U"パピプペポ";
    if (c == U'ヴ')
        return U'ウ';
    if (VOICED.find(c) != std::u32string_view::npos)
        return c - 1;
    if (SEMI_VOICED.find(c) != std::u32string_view::npos)
        return c - 2;
    return c;
}

} // namespace

void name_marks_by_shape(ReadLine& line, PIX* cut, int left, int cut_top, const std::vector<NarrowRun>& runs)
{
    constexpr std::u32string_view VOICED_HA = U"バビブベボ";
    constexpr std::u32string_view SEMI_VOICED_HA = U"パピプペポ";
    const int top = line.top - cut_top, bottom = line.bottom - cut_top;
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        WidthSymbol& symbol = line.symbols[i];
        if (symbol.text.size() != 1)
            continue;
        const char32_t c = symbol.text[0];
        const bool after_ha = i > 0 && line.symbols[i - 1].text.size() == 1
            && TAKES_SEMI_VOICED.find(line.symbols[i - 1].text[0]) != std::u32string_view::npos;
        const bool voiced = VOICED_HA.find(c) != std::u32string_view::npos || (c == U'゛' && after_ha);
        const bool semi_voiced = SEMI_VOICED_HA.find(c) != std::u32string_view::npos || (c == U'゜' && after_ha);
        if (!voiced && !semi_voiced)
            continue;
        // The mark a kana was read with is the one after the cell under
        // most of its box (boxed now and then over the kana alone); a mark
        // read on its own, the one its box holds the middle of.
        const bool whole = c != U'゛' && c != U'゜';
        const NarrowRun::Cell* mark = nullptr;
        if (whole) {
            if (const auto kana = cell_under(symbol, left, runs, false))
                mark = kana->mark_after();
        } else {
            for (const NarrowRun& run : runs)
                for (const NarrowRun::Cell& cell : run.cells)
                    if (cell.mark && 2 * left + cell.first + cell.last >= 2 * symbol.left
                        && 2 * left + cell.first + cell.last <= 2 * symbol.right)
                        mark = &cell;
        }
        if (!mark)
            continue;
        const MarkShape shape = mark_shape(cut, mark->first, mark->last, top, bottom);
        if (voiced && (shape.encloses_blank || shape.opened_ring()))
            symbol.text[0] = whole ? c + 1 : U'゜';
        else if (semi_voiced && shape.strokes_shaped())
            symbol.text[0] = whole ? c - 1 : U'゛';
    }
}

bool is_lone_mark(const WidthSymbol& symbol)
{
    return symbol.text == U"゛" || symbol.text == U"゜";
}

void drop_marks_without_ink(ReadLine& line, PIX* cut, int left, int cut_top, const std::vector<NarrowRun>& runs)
{
    const int top = std::max(0, line.top - cut_top), bottom = std::min(pixGetHeight(cut), line.bottom - cut_top);
    // The rows of ink in columns [first, last) of the cut-out.
    auto rows_of = [&](int first, int last) {
        InkColumns rows { first, last, bottom, top };
        for (const InkColumns& cell :
            ink_cells(cut, std::max(0, first), std::min(pixGetWidth(cut), last), top, bottom)) {
            rows.top = std::min(rows.top, cell.top);
            rows.bottom = std::max(rows.bottom, cell.bottom);
        }
        return rows;
    };
    // Which cells of each run may be a mark: a mark cell, or one whose ink
    // ends in the upper half of the run's rows (Sawarabi Mincho's ﾟ stands
    // lower than a mark cell may).
    std::vector<std::vector<char>> mark_like;
    for (const NarrowRun& run : runs) {
        const InkColumns run_rows = rows_of(run.first, run.last);
        std::vector<char>& marks = mark_like.emplace_back();
        for (const NarrowRun::Cell& cell : run.cells)
            marks.push_back(cell.mark || 2 * rows_of(cell.first, cell.last).bottom <= run_rows.top + run_rows.bottom);
    }
    for (WidthSymbol& symbol : line.symbols) {
        if (symbol.text.size() != 1 || !in_run(symbol, left, runs))
            continue;
        if (without_mark(symbol.text[0]) == symbol.text[0])
            continue;
        // A mark among the cells under its box after the first, or after the
        // last.
        bool under = false, marked = false;
        for (std::size_t r = 0; r < runs.size(); ++r) {
            const NarrowRun& run = runs[r];
            for (std::size_t j = 0; j < run.cells.size(); ++j) {
                const NarrowRun::Cell& cell = run.cells[j];
                if (left + cell.last <= symbol.left || left + cell.first >= symbol.right)
                    continue;
                const bool first = !under;
                under = true;
                marked = marked || (!first && mark_like[r][j]) || (j + 1 < run.cells.size() && mark_like[r][j + 1]);
            }
        }
        if (under && !marked)
            symbol.text[0] = without_mark(symbol.text[0]);
    }
}

void drop_kana_read_twice(ReadLine& line, int left, const std::vector<NarrowRun>& runs)
{
    for (std::size_t i = 0; i + 1 < line.symbols.size(); ++i) {
        const WidthSymbol &first = line.symbols[i], &second = line.symbols[i + 1];
        if (first.text.size() != 1 || second.text.size() != 1 || first.text == second.text
            || without_mark(second.text[0]) != first.text[0])
            continue;
        const auto a = cell_under(first, left, runs, false), b = cell_under(second, left, runs, false);
        if (!a || a != b || !a->mark_after())
            continue;
        erase_symbol(line, i);
        --i;
    }
}

void add_lost_marks(ReadLine& line, PIX* cut, int left, int cut_top, const std::vector<NarrowRun>& runs)
{
    const int top = line.top - cut_top, bottom = line.bottom - cut_top;
    std::vector<std::optional<RunCell>> read_for;
    for (const WidthSymbol& symbol : line.symbols)
        read_for.push_back(cell_under(symbol, left, runs, true));
    // A box the recogniser stretched over the next kana's cell (ﾝ of ｺﾝﾎﾞ
    // boxed to the end of the mark after ﾎ) is read for the cell it starts
    // in when the next symbol is read for the same one.
    for (std::size_t k = 0; k + 1 < read_for.size(); ++k) {
        if (!read_for[k] || read_for[k] != read_for[k + 1])
            continue;
        const WidthSymbol& symbol = line.symbols[k];
        const NarrowRun& run = *read_for[k]->run;
        for (std::size_t j = 0; j < read_for[k]->index; ++j) {
            const NarrowRun::Cell& cell = run.cells[j];
            if (!cell.mark && left + cell.first <= symbol.left + 1 && left + cell.last > symbol.left)
                read_for[k] = RunCell { &run, j };
        }
    }
    for (const NarrowRun& run : runs)
        for (std::size_t j = 1; j < run.cells.size(); ++j) {
            const RunCell mark { &run, j }, before { &run, j - 1 };
            if (!mark.cell().mark || before.cell().mark || std::ranges::find(read_for, mark) != read_for.end())
                continue;
            // A kana read twice (ﾎﾎﾞ) is left as read.
            auto kana = std::ranges::find(read_for, before);
            if (std::ranges::count(read_for, before) > 1)
                continue;
            // A kana boxed a little early (ﾄ of ﾛｰﾄﾞ, its box mostly over
            // the ｰ before it) is the last symbol that starts before the
            // mark and reaches into the kana's cell.
            if (kana == read_for.end()) {
                for (std::size_t i = 0; i < line.symbols.size(); ++i) {
                    const WidthSymbol& symbol = line.symbols[i];
                    if (symbol.left < left + mark.cell().first && symbol.right > left + before.cell().first
                        && read_for[i] && read_for[i]->run == &run && read_for[i]->index < j && !is_lone_mark(symbol))
                        kana = read_for.begin() + static_cast<std::ptrdiff_t>(i);
                }
                if (kana == read_for.end())
                    continue;
            }
            const auto k = static_cast<std::size_t>(kana - read_for.begin());
            WidthSymbol& symbol = line.symbols[k];
            if (symbol.text.size() != 1 || TAKES_VOICED.find(symbol.text[0]) == std::u32string_view::npos)
                continue;
            if (k + 1 < line.symbols.size() && is_lone_mark(line.symbols[k + 1]))
                continue;
            const MarkShape shape = mark_shape(cut, mark.cell().first, mark.cell().last, top, bottom);
            if (shape.encloses_blank && TAKES_SEMI_VOICED.find(symbol.text[0]) != std::u32string_view::npos)
                symbol.text[0] = with_voiced_mark(symbol.text[0]) + 1;
            else if (shape.is_mark())
                symbol.text[0] = with_voiced_mark(symbol.text[0]);
        }
}

void keep_kana_the_stretch_lost(
    ReadLine& again, const ReadLine& first, int left, const std::vector<NarrowRun>& runs, bool other_text)
{
    constexpr float SURE_HIRAGANA = 98;
    // The stretched reading's boxes count from their starts.
    auto read_for = [&](const ReadLine& line, const RunCell& cell, bool marks) {
        return std::ranges::count_if(line.symbols,
            [&](const WidthSymbol& symbol) { return cell_under(symbol, left, runs, marks, &line == &again) == cell; });
    };
    auto overlap = [](int first_a, int last_a, int first_b, int last_b) {
        return std::min(last_a, last_b) - std::max(first_a, first_b);
    };
    for (const NarrowRun& run : runs) {
        // Only where glyphs were lost: a reading of a kana for each glyph
        // whose boxes stand off their cells loses none.
        const auto kana = std::ranges::count_if(again.symbols,
            [&](const WidthSymbol& symbol) { return in_run(symbol, left, run) && !is_lone_mark(symbol); });
        auto lost = static_cast<std::ptrdiff_t>(run.glyphs - marks_in(run.cells)) - kana;
        // A reading of the run as katakana has two of them at least, and
        // one that has not is no such reading to complete (イル of ファイル,
        // full-width, stretched as ー and nothing).
        if (kana < 2)
            continue;
        for (std::size_t j = 0; j < run.cells.size() && lost > 0; ++j) {
            const RunCell here { &run, j };
            if (here.cell().mark || is_speck(here.cell(), run.height) || read_for(again, here, false) > 0
                || read_for(first, here, false) != 1)
                continue;
            const auto k = static_cast<std::size_t>(std::ranges::find_if(first.symbols, [&](const WidthSymbol& symbol) {
                return cell_under(symbol, left, runs, false) == here;
            }) - first.symbols.begin());
            WidthSymbol symbol = first.symbols[k];
            const bool katakana = is_one_katakana(symbol);
            const bool hiragana = symbol.text.size() == 1 && symbol.text[0] >= U'ぁ' && symbol.text[0] <= U'ゖ';
            const float confidence = first.confidences[k];
            const bool sure_katakana = katakana && confidence >= SURE_WORD_SYMBOLS;
            const bool sure_other = (hiragana && confidence >= SURE_HIRAGANA)
                || (is_one_ideograph(symbol.text) && confidence >= SURE_WORD_SYMBOLS);
            if (other_text ? !sure_other : !sure_katakana)
                continue;
            // Over no other cell that `again` reads (the unread ones may be
            // the strokes of the same glyph: ﾙ), and not over a symbol of
            // `again` (the ル of ﾌﾟ's ring, boxed a pixel wide inside プ).
            const bool over_other = std::ranges::any_of(run.cells, [&](const NarrowRun::Cell& cell) {
                const RunCell other { &run, static_cast<std::size_t>(&cell - run.cells.data()) };
                return &cell != &here.cell() && !cell.mark && read_for(again, other, false) > 0
                    && 2 * overlap(left + cell.first, left + cell.last, symbol.left, symbol.right)
                    > cell.last - cell.first;
            });
            // A box reaching to the line's end (of a long sound mark or a
            // small kana, now and then) covers only its glyph: none is wider
            // than the line is high.
            const bool read_there = std::ranges::any_of(again.symbols, [&](const WidthSymbol& other) {
                const int right = std::min(other.right, other.left + run.height);
                return 2 * overlap(other.left, right, symbol.left, symbol.right) > symbol.right - symbol.left;
            });
            if (over_other || read_there)
                continue;
            if (here.mark_after() && read_for(again, RunCell { &run, j + 1 }, true) > 0)
                symbol.text[0] = without_mark(symbol.text[0]);
            // Before the first symbol read for a later cell, or standing
            // after this one: a box read stretched reaches well past its
            // glyph now and then.
            std::size_t at = 0;
            for (; at < again.symbols.size(); ++at) {
                const WidthSymbol& other = again.symbols[at];
                const auto cell = cell_under(other, left, runs, true);
                if (cell && cell->run == &run ? cell->index > j : other.left >= left + here.cell().last)
                    break;
            }
            // Beside the same kana, it is that kana boxed off its cell.
            auto same = [&](std::size_t i) {
                return i < again.symbols.size() && again.symbols[i].text.size() == 1
                    && without_mark(again.symbols[i].text[0]) == without_mark(symbol.text[0]);
            };
            if (same(at) || (at > 0 && same(at - 1)))
                continue;
            insert_symbol(again, at, symbol, first.confidences[k]);
            --lost;
        }
    }
}

void name_n_by_shape(ReadLine& line, PIX* cut, int left, int cut_top, const std::vector<NarrowRun>& runs)
{
    const int top = std::max(0, line.top - cut_top), bottom = std::min(pixGetHeight(cut), line.bottom - cut_top);
    const l_uint32* data = pixGetData(cut);
    const int words = pixGetWpl(cut);
    auto ink
        = [&](int x, int y) { return GET_DATA_BYTE(data + static_cast<std::ptrdiff_t>(y) * words, x) < INK_BELOW; };
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        WidthSymbol& symbol = line.symbols[i];
        if (symbol.text != U"フ")
            continue;
        // ﾝ takes no mark.
        const auto cell = cell_under(symbol, left, runs, false, true);
        if (!cell || cell->mark_after() || (i + 1 < line.symbols.size() && is_lone_mark(line.symbols[i + 1])))
            continue;
        const int first = std::max(0, cell->cell().first), last = std::min(pixGetWidth(cut), cell->cell().last);
        const std::vector<InkColumns> pieces = ink_cells(cut, first, last, top, bottom);
        if (pieces.empty())
            continue;
        const int ink_top = std::ranges::min(pieces, {}, &InkColumns::top).top;
        int covered = 0;
        for (int x = first; x < last; ++x)
            covered += ink(x, ink_top) || (ink_top + 1 < bottom && ink(x, ink_top + 1));
        if (covered < N_TOP_INK * (last - first))
            symbol.text = U"ン";
    }
}

void name_stretched_kana(ReadLine& line, const ReadLine& first, int left, const std::vector<NarrowRun>& runs)
{
    auto inside_next = [](const ReadLine& read, std::size_t i) {
        return i + 1 < read.symbols.size() && read.symbols[i].left >= read.symbols[i + 1].left
            && read.symbols[i].right <= read.symbols[i + 1].right;
    };
    constexpr std::u32string_view LOOKALIKES = U"へべぺ口工力二一夕卜八";
    constexpr std::u32string_view KATAKANA = U"ヘベペロエカニータトハ";
    for (WidthSymbol& symbol : line.symbols)
        if (symbol.text.size() == 1 && in_run(symbol, left, runs))
            if (auto at = LOOKALIKES.find(symbol.text[0]); at != std::u32string_view::npos)
                symbol.text[0] = KATAKANA[at];
    // The ﾎ of a Gothic font reads stretched as 市, where the first reading
    // read no kana surely: where it did, the stretch misread the run.
    for (WidthSymbol& symbol : line.symbols) {
        if (symbol.text != U"市" || !in_run(symbol, left, runs))
            continue;
        const auto cell = cell_under(symbol, left, runs, false, true);
        const bool read_first = std::ranges::any_of(first.symbols, [&](const WidthSymbol& kana) {
            const auto i = static_cast<std::size_t>(&kana - first.symbols.data());
            return is_one_katakana(kana) && first.confidences[i] >= SURE_WORD_SYMBOLS
                && cell_under(kana, left, runs, false) == cell;
        });
        if (cell && !read_first)
            symbol.text = U"ホ";
    }
    constexpr std::u32string_view VOICED_MARKS = U"~”\"ﾞ〃“″'’";
    constexpr std::u32string_view SEMI_VOICED_MARKS = U"°ﾟ";
    constexpr std::u32string_view MARKED = U"ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴ";
    for (std::size_t i = 1; i < line.symbols.size(); ++i) {
        std::u32string& mark = line.symbols[i].text;
        const std::u32string& kana = line.symbols[i - 1].text;
        if (mark.size() != 1 || kana.size() != 1)
            continue;
        // A dash read last in a run that ends in a mark, for that mark or
        // for the cell before it that its kana is read for, is the mark
        // (ｶｰﾄﾞ as カート-, both boxed early over ﾄ's cell); a long sound mark
        // has a cell of its own.
        bool dash_for_mark = false;
        if ((mark[0] == U'-' || mark[0] == U'ー') && TAKES_VOICED.find(kana[0]) != std::u32string_view::npos
            && (i + 1 == line.symbols.size() || !in_run(line.symbols[i + 1], left, runs))) {
            const auto dash = cell_under(line.symbols[i], left, runs, true, true);
            const auto before = cell_under(line.symbols[i - 1], left, runs, true, true);
            if (dash && dash->run->cells.back().mark && dash->run->cells.size() >= 2) {
                const std::size_t last = dash->run->cells.size() - 1;
                dash_for_mark = dash->index == last || (dash->index == last - 1 && before == dash);
            }
        }
        const bool voiced = VOICED_MARKS.find(mark[0]) != std::u32string_view::npos || dash_for_mark;
        const bool semi_voiced = SEMI_VOICED_MARKS.find(mark[0]) != std::u32string_view::npos;
        if (voiced && TAKES_VOICED.find(kana[0]) != std::u32string_view::npos)
            mark[0] = U'゛';
        else if (semi_voiced && TAKES_SEMI_VOICED.find(kana[0]) != std::u32string_view::npos)
            mark[0] = U'゜';
        else if ((voiced || semi_voiced) && MARKED.find(kana[0]) != std::u32string_view::npos
            && (in_run(line.symbols[i], left, runs) || inside_next(line, i))) {
            erase_symbol(line, i);
            --i;
        }
    }
}

} // namespace tolvane
