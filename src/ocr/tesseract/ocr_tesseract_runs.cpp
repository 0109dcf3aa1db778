#include "ocr/tesseract/ocr_tesseract_runs.hpp"

#include "ocr/tesseract/ocr_tesseract_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

bool is_speck(const NarrowRun::Cell& cell, int height)
{
    return !cell.mark && cell.last - cell.first < NARROW_GLYPH_SPECK * height;
}

namespace {

// Where the glyphs of a run's cells start. Specks (the dots of ﾝ) are no
// glyphs, but the specks before a mark are its kana (the thin strokes of ﾊ
// before ﾞ); a voiced mark is a glyph however narrow: in small text it is a
// speck, and the step over it from kana to kana one of a full em (ﾃﾞｰ).
// With `strokes`, a glyph starts at the thin strokes before it (the left
// stroke of ﾙ).
std::vector<int> glyph_starts(const std::vector<NarrowRun::Cell>& cells, int height, bool strokes)
{
    std::vector<int> starts;
    int specks_from = -1, strokes_from = -1;
    for (const NarrowRun::Cell& cell : cells) {
        if (!is_speck(cell, height)) {
            if (specks_from >= 0 && cell.mark)
                starts.push_back(specks_from);
            starts.push_back(strokes_from >= 0 && !cell.mark ? strokes_from : cell.first);
            specks_from = strokes_from = -1;
            continue;
        }
        if (specks_from < 0)
            specks_from = cell.first;
        if (strokes && strokes_from < 0 && cell.stroke)
            strokes_from = cell.first;
    }
    // Thin strokes that end the cells, two or more, are a glyph of their own
    // (the ﾙ of ﾎﾞｰﾙ before the wide を).
    if (strokes_from >= 0 && std::ranges::count_if(cells, [&](const NarrowRun::Cell& cell) {
            return cell.first >= strokes_from && cell.stroke;
        }) >= STROKES_OF_LAST_GLYPH)
        starts.push_back(strokes_from);
    return starts;
}

} // namespace

bool is_short(const NarrowRun& run)
{
    return run.glyphs < NARROW_RUN_GLYPHS || run.parted;
}

std::size_t marks_in(const std::vector<NarrowRun::Cell>& cells)
{
    return static_cast<std::size_t>(std::ranges::count_if(cells, &NarrowRun::Cell::mark));
}

namespace {

// Where glyphs starting at `starts` first step farther apart than a
// half-width step: the index of the glyph after the step, or the starts'
// count.
std::size_t far_step(const std::vector<int>& starts, int height)
{
    for (std::size_t i = 1; i < starts.size(); ++i)
        if (starts[i] - starts[i - 1] > NARROW_GLYPH_STEP * height)
            return i;
    return starts.size();
}

// The starts of the glyphs of cells that make a run, or nothing; `stepped`:
// and follow each other at most a half-width step apart. Thin strokes are
// taken for the start of the glyph after them only when the cells make no
// run without: the right stroke of ﾊ with the ﾟ it touches is as wide as a
// kana and stands a full em after the left one (ﾊﾟｰ).
std::optional<std::vector<int>> run_glyph_starts(const std::vector<NarrowRun::Cell>& cells, int height, bool stepped)
{
    for (bool strokes : { false, true }) {
        std::vector<int> starts = glyph_starts(cells, height, strokes);
        if (starts.size() - marks_in(cells) < SHORT_RUN_GLYPHS)
            continue;
        if (stepped && far_step(starts, height) < starts.size())
            continue;
        return starts;
    }
    return std::nullopt;
}

// Where cells that make no run part: the first cell after a step of a full
// em between glyphs, or the cells' count. Half-width kana may be followed,
// past a space, by full-width digits as narrow as they are (ｽｺｱ ９８７), or
// run into an ideograph of narrow parts (ﾊﾞﾄﾙ開始).
std::size_t parting_cell(const std::vector<NarrowRun::Cell>& cells, int height)
{
    const std::vector<int> starts = glyph_starts(cells, height, false);
    const std::size_t step = far_step(starts, height);
    if (step == starts.size())
        return cells.size();
    std::size_t part = 0;
    while (part < cells.size() && cells[part].first < starts[step])
        ++part;
    return part;
}

} // namespace

std::vector<NarrowRun> narrow_runs(PIX* cut, int top, int bottom)
{
    const int width = pixGetWidth(cut);
    top = std::max(0, top);
    bottom = std::min(pixGetHeight(cut), bottom);
    // Cells: columns of ink with blank columns on either side.
    std::vector<InkColumns> cells = ink_cells(cut, 0, width, top, bottom);
    if (cells.empty())
        return {};
    // The line's height from its ink: the recogniser's boxes of misread
    // glyphs are no measure.
    int ink_top = bottom, ink_bottom = top;
    for (const InkColumns& cell : cells) {
        ink_top = std::min(ink_top, cell.top);
        ink_bottom = std::max(ink_bottom, cell.bottom);
    }
    const int height = ink_bottom - ink_top;
    // A speck all but touching the cell beside it is joined to it. The two
    // strokes of a voiced mark (ﾞ) then make one mark, as wide as a ﾟ and
    // counted among a run's glyphs as that is (ﾃﾞｰﾀ: three kana and a
    // mark); and a glyph the threshold broke into specks (ﾄ of a Mincho
    // font) counts once. A voiced mark is not joined to its kana.
    auto mark_shaped = [&](const InkColumns& cell) {
        return cell.top < ink_top + VOICED_MARK_TOP * height && cell.bottom - 1 < ink_top + VOICED_MARK_DEPTH * height;
    };
    const double speck = NARROW_GLYPH_SPECK * height, touching = SPECK_JOIN_GAP * height;
    for (std::size_t i = 0; i < cells.size();) {
        const InkColumns cell = cells[i];
        const double before = i > 0 ? cell.first - cells[i - 1].last : touching;
        const double after = i + 1 < cells.size() ? cells[i + 1].first - cell.last : touching;
        if (cell.last - cell.first >= speck || std::min(before, after) >= touching) {
            ++i;
            continue;
        }
        const std::size_t beside = before <= after ? i - 1 : i + 1;
        if (mark_shaped(cell) != mark_shaped(cells[beside])) {
            ++i;
            continue;
        }
        const std::size_t into = std::min(i, beside);
        const InkColumns& other = cells[beside];
        cells[into] = { std::min(cell.first, other.first), std::max(cell.last, other.last),
            std::min(cell.top, other.top), std::max(cell.bottom, other.bottom) };
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(into + 1));
        i = into;
    }
    // A long sound mark (ｰ) of a thin Mincho font is a stroke across the
    // line that the threshold breaks into flat pieces side by side, in the
    // same rows or the next, each a speck, and the step over it is a full
    // em (ｾｰﾌﾞﾃﾞｰﾀ of 18 px made no run); joined, they are a glyph.
    auto flat = [&](const InkColumns& cell) {
        return cell.bottom - cell.top <= FLAT_STROKE_HEIGHT * height && !mark_shaped(cell);
    };
    for (std::size_t i = 1; i < cells.size();) {
        const InkColumns &before = cells[i - 1], &after = cells[i];
        if (flat(before) && flat(after) && after.first - before.last <= BROKEN_STROKE_GAP * height
            && std::min(before.bottom, after.bottom) >= std::max(before.top, after.top)) {
            cells[i - 1]
                = { before.first, after.last, std::min(before.top, after.top), std::max(before.bottom, after.bottom) };
            cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    // Spans [first, last) of `cells` that are narrow and close together.
    struct Span {
        std::size_t first = 0, last = 0;
        bool parted = false;
    };
    std::vector<Span> spans;
    const double widest = NARROW_GLYPH_WIDTH * height, farthest = NARROW_GLYPH_GAP * height;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const bool narrow = cells[i].last - cells[i].first <= widest;
        if (!narrow)
            continue;
        if (!spans.empty() && spans.back().last == i && cells[i].first - cells[i - 1].last <= farthest)
            spans.back().last = i + 1;
        else
            spans.push_back({ i, i + 1 });
    }
    // Half-width glyphs follow each other every half an em, about 0.6 of
    // the line's height; full-width ones every em. The step is measured
    // between the glyphs' starts (`glyph_starts`).
    std::vector<NarrowRun> runs;
    for (std::size_t s = 0; s < spans.size();) {
        const Span span = spans[s];
        std::vector<NarrowRun::Cell> run_cells;
        for (std::size_t i = span.first; i < span.last; ++i)
            run_cells.push_back({ cells[i].first, cells[i].last, i > span.first && mark_shaped(cells[i]),
                cells[i].bottom - cells[i].top >= THIN_STROKE_HEIGHT * height });
        const auto found = run_glyph_starts(run_cells, height, true);
        if (!found) {
            // A span that makes no run whole is parted where its glyphs
            // step a full em, and its parts looked at in turn.
            const std::size_t split = span.first + parting_cell(run_cells, height);
            if (split > span.first && split < span.last) {
                spans[s] = { span.first, split, true };
                spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(s + 1), { split, span.last, true });
            } else {
                ++s;
            }
            continue;
        }
        const std::vector<int>& starts = *found;
        const int next = span.last < cells.size() ? cells[span.last].first : width;
        const double pitch
            = static_cast<double>(starts.back() - starts.front()) / static_cast<double>(starts.size() - 1);
        runs.push_back({ cells[span.first].first, cells[span.last - 1].last, starts.size(), std::move(run_cells),
            height, next, pitch, span.parted });
        ++s;
    }
    return runs;
}

UniquePix stretch_runs(PIX* cut, const std::vector<NarrowRun>& runs, double stretch, std::vector<Piece>& pieces)
{
    const int width = pixGetWidth(cut), rows = pixGetHeight(cut);
    pieces.clear();
    double out = 0;
    int source = 0;
    auto add = [&](int from, int to, double by) {
        if (to <= from)
            return;
        pieces.push_back({ out, static_cast<double>(from), by });
        out += (to - from) * by;
    };
    for (const NarrowRun& run : runs) {
        add(source, run.first, 1);
        const double least_gap = STRETCHED_GAP * run.height;
        for (std::size_t i = 0; i < run.cells.size(); ++i) {
            const NarrowRun::Cell& cell = run.cells[i];
            if (i > 0) {
                const int gap = cell.first - run.cells[i - 1].last;
                // A mark sits against its kana; the next kana stands as far
                // from the mark as from a kana.
                const double by = cell.mark ? 1
                    : run.cells[i - 1].mark ? least_gap / gap
                                            : std::max(1.0, least_gap / gap);
                add(run.cells[i - 1].last, cell.first, by);
            }
            add(cell.first, cell.last, cell.mark ? 1 : stretch);
        }
        const int after = run.next - run.last;
        add(run.last, run.next, after > 0 ? std::max(1.0, least_gap / after) : 1);
        source = run.next;
    }
    add(source, width, 1);
    const int out_width = static_cast<int>(std::ceil(out));
    UniquePix warped(pixCreate(out_width, rows, 8));
    if (!warped)
        return warped;
    const l_uint32* from = pixGetData(cut);
    l_uint32* to = pixGetData(warped.get());
    const int from_words = pixGetWpl(cut), to_words = pixGetWpl(warped.get());
    for (int x = 0; x < out_width; ++x) {
        const double at = std::clamp(unwarp(pieces, x + 0.5) - 0.5, 0.0, static_cast<double>(width - 1));
        const int x0 = static_cast<int>(at);
        const int x1 = std::min(width - 1, x0 + 1);
        const double part = at - x0;
        for (int y = 0; y < rows; ++y) {
            const l_uint32* row = from + static_cast<std::ptrdiff_t>(y) * from_words;
            const double value = GET_DATA_BYTE(row, x0) * (1 - part) + GET_DATA_BYTE(row, x1) * part;
            SET_DATA_BYTE(to + static_cast<std::ptrdiff_t>(y) * to_words, x, static_cast<l_uint32>(value + 0.5));
        }
    }
    return warped;
}

bool in_run(const WidthSymbol& symbol, int left, const NarrowRun& run)
{
    // The recogniser now and then gives a long sound mark (ー) a box reaching
    // to the line's end; no glyph is wider than the line is high, so such a
    // box's start tells where the glyph is.
    const int right = std::min(symbol.right, symbol.left + run.height);
    const int middle = (symbol.left + right) / 2 - left;
    return middle >= run.first && middle < run.last;
}

bool in_run(const WidthSymbol& symbol, int left, const std::vector<NarrowRun>& runs)
{
    return std::ranges::any_of(runs, [&](const NarrowRun& run) { return in_run(symbol, left, run); });
}

std::optional<NarrowRun> part_of_run(const NarrowRun& run, std::size_t begin, std::size_t end, int next)
{
    NarrowRun part { run.cells[begin].first, run.cells[end - 1].last, 0, {}, run.height, next, 0, run.parted };
    for (std::size_t i = begin; i < end; ++i) {
        NarrowRun::Cell cell = run.cells[i];
        cell.mark = cell.mark && i > begin;
        part.cells.push_back(cell);
    }
    const auto found = run_glyph_starts(part.cells, run.height, false);
    if (!found)
        return std::nullopt;
    const std::vector<int>& starts = *found;
    part.glyphs = starts.size();
    part.pitch = static_cast<double>(starts.back() - starts.front()) / static_cast<double>(starts.size() - 1);
    return part;
}

} // namespace tolvane
