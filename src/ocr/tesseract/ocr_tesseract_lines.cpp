#include "ocr/tesseract/ocr_tesseract_lines.hpp"

#include "core/utf8.hpp"

#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane {

namespace {

// Tesseract hands out its texts as new[]'d arrays.
inline void delete_text(char* text) noexcept
{
    delete[] text;
}
using UniqueText = UniqueHandle<char*, delete_text>;

// Words the recogniser is this unsure of are mostly icons, borders and
// other non-text shapes of a screen.
constexpr float MIN_WORD_CONFIDENCE = 20.0f;
// ... unless its characters are this sure on average.
constexpr float SURE_WORD_SYMBOLS = 90.0f;

// A stretch of columns of a warped cut-out: warped x from `out_start` on
// comes from source x `source_start` + (x - out_start) / `stretch`.
struct Piece {
    double out_start = 0;
    double source_start = 0;
    double stretch = 1;
};

double unwarp(const std::vector<Piece>& pieces, double x)
{
    if (pieces.empty())
        return x;
    auto piece = std::ranges::upper_bound(pieces, x, {}, &Piece::out_start);
    const Piece& p = piece == pieces.begin() ? pieces.front() : *std::prev(piece);
    return p.source_start + (x - p.out_start) / p.stretch;
}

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

// The model now and then reads the upper ring of a per cent sign as a 9
// before it as well (75% as 759%): a digit lying mostly within the box of
// the % after it is that ring. A digit of its own stands beside the sign.
constexpr double GHOST_DIGIT_OVERLAP = 0.4;
// The ring reads as a digit of its shape; a 5 or a 7 is a digit of its own,
// boxed into the sign's box now and then in outlined text (75% as 7%).
constexpr std::u32string_view RING_DIGITS = U"0689";

// Takes symbol `i` out of the line, and out of its word.
void erase_symbol(ReadLine& line, std::size_t i)
{
    line.symbols.erase(line.symbols.begin() + static_cast<std::ptrdiff_t>(i));
    line.confidences.erase(line.confidences.begin() + static_cast<std::ptrdiff_t>(i));
    for (ReadWord& word : line.words) {
        if (word.begin > i)
            --word.begin;
        if (word.end > i)
            --word.end;
    }
    std::erase_if(line.words, [](const ReadWord& word) { return word.begin == word.end; });
}

void drop_ghost_digits(ReadLine& line)
{
    for (std::size_t i = 0; i + 1 < line.symbols.size(); ++i) {
        const WidthSymbol& digit = line.symbols[i];
        const WidthSymbol& sign = line.symbols[i + 1];
        if (digit.text.size() != 1 || RING_DIGITS.find(digit.text[0]) == std::u32string_view::npos || sign.text != U"%")
            continue;
        const int width = digit.right - digit.left;
        const int overlap = std::min(digit.right, sign.right) - std::max(digit.left, sign.left);
        if (width <= 0 || overlap < GHOST_DIGIT_OVERLAP * width)
            continue;
        erase_symbol(line, i);
        --i;
    }
}

// One word as the recogniser read it, kept or dropped once it is whole.
struct PendingWord {
    ReadWord word;
    float confidence = 0;
    std::vector<WidthSymbol> symbols;
    std::vector<float> confidences;

    // Unsure words are mostly icons, borders and other shapes, whose
    // characters are unsure too. A word of sure characters is kept however
    // unsure the recogniser is of the word as a whole (a line of letters and
    // digits in a proportional font was lost that way).
    [[nodiscard]] bool kept() const
    {
        if (symbols.empty())
            return false;
        if (confidence >= MIN_WORD_CONFIDENCE)
            return true;
        float sum = 0;
        for (float c : confidences)
            sum += c;
        return sum >= SURE_WORD_SYMBOLS * static_cast<float>(confidences.size());
    }
};

// The mean of a line's symbols' confidences.
double mean_confidence(const ReadLine& line)
{
    double sum = 0;
    for (float c : line.confidences)
        sum += c;
    return line.confidences.empty() ? 0 : sum / static_cast<double>(line.confidences.size());
}

// The lines of the last recognition, boxes in pixels of the band.
std::vector<ReadLine> collect_lines(tesseract::TessBaseAPI& api, const Placement& placement)
{
    std::vector<ReadLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return lines; // nothing on the page
    std::optional<PendingWord> pending;
    auto flush_word = [&] {
        if (!pending || !pending->kept()) {
            if (pending && !pending->symbols.empty() && !lines.empty())
                ++lines.back().dropped_words;
            pending.reset();
            return;
        }
        ReadLine& line = lines.back();
        pending->word.begin = line.symbols.size();
        std::move(pending->symbols.begin(), pending->symbols.end(), std::back_inserter(line.symbols));
        line.confidences.insert(line.confidences.end(), pending->confidences.begin(), pending->confidences.end());
        pending->word.end = line.symbols.size();
        line.words.push_back(pending->word);
        pending.reset();
    };
    do {
        if (it->Empty(tesseract::RIL_SYMBOL))
            continue;
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE) || lines.empty()) {
            flush_word();
            // A line none of whose words were kept takes the next one's place.
            if (lines.empty() || !lines.back().words.empty())
                lines.emplace_back();
            ReadLine& line = lines.back();
            it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom);
            placement.map(line.left, line.top, line.right, line.bottom);
        }
        if (it->IsAtBeginningOf(tesseract::RIL_WORD) || !pending) {
            flush_word();
            pending.emplace();
            pending->confidence = it->Confidence(tesseract::RIL_WORD);
            ReadWord& word = pending->word;
            word.has_box = it->BoundingBox(tesseract::RIL_WORD, &word.left, &word.top, &word.right, &word.bottom);
            placement.map(word.left, word.top, word.right, word.bottom);
        }
        UniqueText raw(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!raw || !*raw.get())
            continue;
        WidthSymbol symbol { utf32_from_utf8(raw.get()) };
        it->BoundingBox(tesseract::RIL_SYMBOL, &symbol.left, &symbol.top, &symbol.right, &symbol.bottom);
        placement.map(symbol.left, symbol.top, symbol.right, symbol.bottom);
        pending->confidences.push_back(it->Confidence(tesseract::RIL_SYMBOL));
        pending->symbols.push_back(std::move(symbol));
    } while (it->Next(tesseract::RIL_SYMBOL));
    flush_word();
    if (!lines.empty() && lines.back().words.empty())
        lines.pop_back();
    for (ReadLine& line : lines)
        line.confidence = mean_confidence(line);
    for (ReadLine& line : lines)
        drop_ghost_digits(line);
    return lines;
}

// The median height of the ink under a line's symbols (those of one
// character `counted` takes), in pixels of `band`; 0 when there are fewer
// than `least`.
int ink_height(PIX* band, const ReadLine& line, bool (*counted)(char32_t) = nullptr, std::size_t least = 1)
{
    std::vector<int> heights;
    for (WidthSymbol symbol : line.symbols) {
        if (counted && (symbol.text.size() != 1 || !counted(symbol.text[0])))
            continue;
        fit_to_ink(band, 0, symbol);
        heights.push_back(symbol.bottom - symbol.top);
    }
    if (heights.empty() || heights.size() < least)
        return 0;
    auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
    std::ranges::nth_element(heights, middle);
    return *middle;
}

// A line's box in the band with a margin around it, cut out.
struct LineCut {
    UniquePix pix;
    int left = 0, top = 0;
};

LineCut cut_line(PIX* band, const ReadLine& line, int margin)
{
    const int band_width = pixGetWidth(band), band_height = pixGetHeight(band);
    LineCut cut;
    cut.left = std::max(0, line.left - margin);
    cut.top = std::max(0, line.top - margin / 2);
    const int right = std::min(band_width, line.right + margin);
    const int bottom = std::min(band_height, line.bottom + margin / 2);
    if (right > cut.left && bottom > cut.top)
        cut.pix.reset(pixClipRectangle(
            band, UniqueBox(boxCreate(cut.left, cut.top, right - cut.left, bottom - cut.top)).get(), nullptr));
    return cut;
}

// Reads `image` (a line cut out of the band, placed there by `placement`)
// as one line. Nothing when the recogniser finds no single line there;
// `ok` false when the deadline passed or the recogniser failed.
std::optional<ReadLine> read_line_again(tesseract::TessBaseAPI& api, PIX* image, const Placement& placement,
    double page_scale, Deadline& deadline, bool& ok)
{
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    api.SetImage(image);
    api.SetSourceResolution(static_cast<int>(96 * page_scale * placement.scale));
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = cancel_after_deadline;
    monitor.cancel_this = &deadline;
    if (api.Recognize(&monitor) != 0 || deadline.passed) {
        ok = false;
        return std::nullopt;
    }
    auto again = collect_lines(api, placement);
    if (again.size() != 1)
        return std::nullopt;
    return std::move(again.front());
}

// Columns [first, last) of a cut-out holding a run of narrow glyphs set
// close together.
struct NarrowRun {
    int first = 0, last = 0;
    std::size_t glyphs = 0; // cells that are not specks
    // Its cells of ink, left to right; `mark` for a voiced or semi-voiced
    // mark (ﾞ, ﾟ), which stands in the top of the line after its kana.
    struct Cell {
        int first = 0, last = 0;
        bool mark = false;
        bool stroke = false; // a speck as tall as most of the line
    };
    std::vector<Cell> cells;
    int height = 0; // of the line's ink
    int next = 0; // the first column of ink after it, or the cut-out's width
    double pitch = 0; // the mean step from one glyph's start to the next's
    bool parted = false; // part of a span of narrow cells that made no run whole
};

// The recogniser's Japanese model has seen half-width katakana rarely: it
// reads them as digits, signs or other kana. Stretched to about twice their
// width they are the full-width shapes it knows. A glyph is narrow at most this
// part of the line's height wide, and glyphs of a run stand at most this
// part of it apart.
constexpr double NARROW_GLYPH_WIDTH = 0.65;
constexpr double NARROW_GLYPH_GAP = 0.5;
constexpr double NARROW_GLYPH_STEP = 0.8;
constexpr double NARROW_GLYPH_SPECK = 0.2;
// A speck at least this part of the line's height tall is a thin stroke of
// a glyph (ﾙ, ﾊ), not a dot.
constexpr double THIN_STROKE_HEIGHT = 0.6;
// Specks closer than this part of the line's height to a cell are joined to it.
constexpr double SPECK_JOIN_GAP = 0.05;
// Two or three narrow cells are as often the strokes of full-width glyphs
// side by side (ル, い, バイ). Three (ｺｲﾝ) are read stretched only when the
// first reading looks misread, or came as letters and digits (ｺｲﾝ as "]",
// ｽｺｱ as 4J7), and taken only when read surely: taken as readily as longer
// runs, or read again when read surely as kana, full-width kana of outlined
// and small text came back half-width (ネｯﾄワーク).
constexpr std::size_t NARROW_RUN_GLYPHS = 4;
constexpr std::size_t SHORT_RUN_GLYPHS = 3;
// Each stretch reads some runs right that the other misreads (ｺﾝﾃｨﾆｭｰ of a
// Mincho font, stretched to twice its width, reads as ｺﾝﾃｨﾆﾃｭｰ): the runs
// are read at both, and the reading that reads a kana for each glyph, then
// the surest of its runs, is kept.
constexpr double HALF_WIDTH_STRETCHES[] = { 2, 1.7 };
// A voiced mark's ink starts and ends within these parts of the line's
// height from its top; a long sound mark (ｰ) stands lower. Stretched as wide
// as a kana, the mark reads as a sign of its own (ﾃﾞ as ﾃｰ); kept narrow
// against its kana, the two read as one (デ).
constexpr double VOICED_MARK_TOP = 0.15;
constexpr double VOICED_MARK_DEPTH = 0.4;
// Only the glyphs are stretched: full-width kana fill more of their em than
// half-width ones do of theirs, so the gaps between them keep their width,
// widened to at least this part of the line's height where the glyphs all
// but touch.
constexpr double STRETCHED_GAP = 0.1;

// Columns of ink in [left, right) over rows [top, bottom) of `page`, as
// runs with blank columns between them.
struct InkColumns {
    int first = 0, last = 0; // [first, last)
    int top = 0, bottom = 0; // rows of ink, [top, bottom)
};

std::vector<InkColumns> ink_cells(PIX* page, int left, int right, int top, int bottom)
{
    const l_uint32* data = pixGetData(page);
    const int words = pixGetWpl(page);
    const auto columns = static_cast<std::size_t>(std::max(0, right - left));
    // The highest and lowest row of ink in each column, read row by row.
    std::vector<int> highest(columns, -1), lowest(columns, -1);
    for (int y = top; y < bottom; ++y) {
        const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * words;
        for (int x = left; x < right; ++x)
            if (GET_DATA_BYTE(row, x) < INK_BELOW) {
                const auto c = static_cast<std::size_t>(x - left);
                if (highest[c] < 0)
                    highest[c] = y;
                lowest[c] = y;
            }
    }
    std::vector<InkColumns> cells;
    for (int x = left; x < right; ++x) {
        const auto c = static_cast<std::size_t>(x - left);
        if (highest[c] < 0)
            continue;
        if (cells.empty() || cells.back().last != x)
            cells.push_back({ x, x + 1, highest[c], lowest[c] + 1 });
        InkColumns& cell = cells.back();
        cell.last = x + 1;
        cell.top = std::min(cell.top, highest[c]);
        cell.bottom = std::max(cell.bottom, lowest[c] + 1);
    }
    return cells;
}

// A cell too narrow for a glyph of its own, unless it is a mark.
bool is_speck(const NarrowRun::Cell& cell, int height)
{
    return !cell.mark && cell.last - cell.first < NARROW_GLYPH_SPECK * height;
}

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
    return starts;
}

// Runs of three glyphs, and the parts of spans that made no run whole, are
// as often strokes of full-width glyphs (the two strokes of ル beside
// narrow digits in レベル２５): they are read stretched and taken as short
// runs are.
bool is_short(const NarrowRun& run)
{
    return run.glyphs < NARROW_RUN_GLYPHS || run.parted;
}

// A run needs three kana besides its marks: the mark of a full-width グ is
// as narrow as a half-width one, and with it, グイ of small text made a run.
std::size_t marks_in(const std::vector<NarrowRun::Cell>& cells)
{
    return static_cast<std::size_t>(std::ranges::count_if(cells, &NarrowRun::Cell::mark));
}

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

// Rows [top, bottom) of the cut-out hold the line.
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

// The cut-out with columns of the runs stretched, and how its columns map
// back.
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

// The kana that take a voiced mark, and those that take a semi-voiced one.
constexpr std::u32string_view TAKES_VOICED = U"カキクケコサシスセソタチツテトハヒフヘホウ";
constexpr std::u32string_view TAKES_SEMI_VOICED = U"ハヒフヘホ";

// What a mark's ink looks like. A semi-voiced mark (ﾟ) is a ring: it
// encloses blank, or, where the threshold opened it, has ink in the middle
// of its top row and its bottom one, or a top row as wide as most of it. A
// voiced one (ﾞ) is two strokes side by side, with blank between them.
struct MarkShape {
    bool encloses_blank = false;
    bool middle_at_top = false, middle_at_bottom = false;
    int top_row_ink = 0; // pixels
    int width = 0, height = 0; // of its ink

    // Too small to tell (a ring of small text is a blot or a speck).
    static constexpr int LEAST_WIDTH = 4, LEAST_HEIGHT = 3;
    static constexpr double WIDE_TOP_ROW = 0.7;

    [[nodiscard]] bool ring_shaped() const
    {
        return encloses_blank || (middle_at_top && (middle_at_bottom || top_row_ink >= WIDE_TOP_ROW * width));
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
    for (int x = first; x < last; ++x)
        shape.top_row_ink += ink(x, ink_top);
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
std::optional<RunCell> cell_under(const WidthSymbol& symbol, int left, const std::vector<NarrowRun>& runs, bool marks)
{
    std::optional<RunCell> under;
    int most = 0;
    for (const NarrowRun& run : runs)
        for (std::size_t j = 0; j < run.cells.size(); ++j) {
            const NarrowRun::Cell& cell = run.cells[j];
            const int overlap = std::min(left + cell.last, symbol.right) - std::max(left + cell.first, symbol.left);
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

// Stretched, a voiced mark and a semi-voiced one are now and then read one
// for the other (ｵﾌﾟｼｮﾝ as ｵﾌﾞｼｮﾝ, ﾚﾍﾞﾙ of a Gothic font as ﾚﾍﾟﾙ); the shape
// of the mark among the runs' cells tells them apart. A mark read as two
// strokes is named a ring only when it encloses blank: small rings the
// threshold opened are read right as often as not. The cut-out's origin is
// (`left`, `cut_top`) in the band.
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
        if (voiced && shape.encloses_blank)
            symbol.text[0] = whole ? c + 1 : U'゜';
        else if (semi_voiced && shape.strokes_shaped())
            symbol.text[0] = whole ? c - 1 : U'゛';
    }
}

// A voiced or semi-voiced mark read as a symbol of its own.
bool is_lone_mark(const WidthSymbol& symbol)
{
    return symbol.text == U"゛" || symbol.text == U"゜";
}

// Stretched, a kana is now and then read without the mark after it
// (ﾀﾞﾝｼﾞｮﾝ as ﾀﾞﾝｼｮﾝ): a mark cell that no symbol is read for, after a kana
// that takes it, shaped as two strokes or as a ring, is that kana's mark.
// A symbol is read for the cell under most of its box.
void add_lost_marks(ReadLine& line, PIX* cut, int left, int cut_top, const std::vector<NarrowRun>& runs)
{
    const int top = line.top - cut_top, bottom = line.bottom - cut_top;
    std::vector<std::optional<RunCell>> read_for;
    for (const WidthSymbol& symbol : line.symbols)
        read_for.push_back(cell_under(symbol, left, runs, true));
    for (const NarrowRun& run : runs)
        for (std::size_t j = 1; j < run.cells.size(); ++j) {
            const RunCell mark { &run, j }, before { &run, j - 1 };
            if (!mark.cell().mark || before.cell().mark || std::ranges::find(read_for, mark) != read_for.end())
                continue;
            // A kana read twice (ﾎﾎﾞ) is left as read.
            const auto kana = std::ranges::find(read_for, before);
            if (kana == read_for.end() || std::ranges::count(read_for, before) > 1)
                continue;
            const auto k = static_cast<std::size_t>(kana - read_for.begin());
            WidthSymbol& symbol = line.symbols[k];
            if (symbol.text.size() != 1 || TAKES_VOICED.find(symbol.text[0]) == std::u32string_view::npos)
                continue;
            if (k + 1 < line.symbols.size() && is_lone_mark(line.symbols[k + 1]))
                continue;
            const MarkShape shape = mark_shape(cut, mark.cell().first, mark.cell().last, top, bottom);
            if (shape.encloses_blank && TAKES_SEMI_VOICED.find(symbol.text[0]) != std::u32string_view::npos)
                symbol.text[0] = with_voiced_mark(symbol.text[0]) + 1;
            else if (shape.strokes_shaped())
                symbol.text[0] = with_voiced_mark(symbol.text[0]);
        }
}

// Whether the symbol stands in the run (columns of the cut-out at `left`).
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

// Read stretched, the runs' kana come now and then as something else:
// - a kana as the kanji or hiragana drawn like it (ヘ as へ, ロ as 口, エ as
//   工, カ as 力), which no word of katakana holds;
// - a half-width voiced mark (ﾞ, ﾟ), standing apart from its kana, as a sign
//   of its own ("~", "”", "'", "°"): after a kana that takes it, it is the
//   mark; after a kana read with its mark already (ﾌﾟ as プ"), it is that
//   mark read twice, in the run or boxed inside the next symbol, where it
//   has no ink of its own (ｽﾃｰｼﾞ"選択, the " at the left edge of 選).
void name_stretched_kana(ReadLine& line, int left, const std::vector<NarrowRun>& runs)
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
    constexpr std::u32string_view VOICED_MARKS = U"~”\"ﾞ〃“″'’";
    constexpr std::u32string_view SEMI_VOICED_MARKS = U"°ﾟ";
    constexpr std::u32string_view MARKED = U"ガギグゲゴザジズゼゾダヂヅデドバビブベボパピプペポヴ";
    for (std::size_t i = 1; i < line.symbols.size(); ++i) {
        std::u32string& mark = line.symbols[i].text;
        const std::u32string& kana = line.symbols[i - 1].text;
        if (mark.size() != 1 || kana.size() != 1)
            continue;
        const bool voiced = VOICED_MARKS.find(mark[0]) != std::u32string_view::npos;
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

// Whether the symbol starts in one of the runs: the box of a run's last
// glyph, read stretched, now and then reaches well past it (ｱ of ｽｺｱ
// before a blank), and its middle with it.
bool starts_in_run(const WidthSymbol& symbol, int left, const std::vector<NarrowRun>& runs)
{
    return std::ranges::any_of(
        runs, [&](const NarrowRun& run) { return symbol.left - left >= run.first && symbol.left - left < run.last; });
}

// A full-width katakana, long sound mark or voiced mark: what a stretched
// half-width kana reads as.
bool is_read_katakana(char32_t c)
{
    return (c >= 0x30A1 && c <= 0x30FC) || c == U'゛' || c == U'゜';
}

// Whether the stretched runs (columns of the cut-out at `left`) read as
// katakana, all of them: other text stretched reads as something else
// (a ル as リレ, a kanji as two), and that the recogniser's confidence does
// not tell, as sure of misread narrow glyphs as of the stretched ones.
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

// Whether a stretched reading reads one kana for each glyph of every run,
// its marks read with their kana or on their own: misread, the runs' kana
// come as two for one or are lost.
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

// Whether there is ink in columns [first, last) of the line's rows.
bool ink_in_columns(PIX* band, const ReadLine& line, int first, int last)
{
    const int top = std::max(0, line.top), bottom = std::min(pixGetHeight(band), line.bottom);
    const int left = std::max(0, first), right = std::min(pixGetWidth(band), last);
    const l_uint32* data = pixGetData(band);
    const int words = pixGetWpl(band);
    for (int y = top; y < bottom; ++y) {
        const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * words;
        for (int x = left; x < right; ++x)
            if (GET_DATA_BYTE(row, x) < INK_BELOW)
                return true;
    }
    return false;
}

// Whether there is ink just after the line's last character that no
// character covers. A whole-page read drops a closing mark (。, ！) now and
// then, as a speck beside the line; read as one line, it is kept.
bool ends_in_unread_ink(PIX* band, const ReadLine& line, int height)
{
    if (line.symbols.empty())
        return false;
    const int first = line.symbols.back().right + 1;
    return ink_in_columns(band, line, first, first + height);
}

// The same before the line's first character: a word the whole-page read
// was unsure of (an outlined "Wi" of Wi-Fi on a picture) is dropped from
// the line's start.
bool starts_in_unread_ink(PIX* band, const ReadLine& line, int height)
{
    if (line.symbols.empty())
        return false;
    const int last = line.symbols.front().left;
    return ink_in_columns(band, line, last - height, last);
}

std::u32string line_text(const ReadLine& line)
{
    std::u32string text;
    for (const WidthSymbol& symbol : line.symbols)
        text += symbol.text;
    return text;
}

// Whether `again` reads as `line` with a word before it whose characters
// the recogniser is sure of.
bool adds_leading_word(const ReadLine& line, const ReadLine& again)
{
    const std::u32string before = line_text(line), after = line_text(again);
    if (after.size() <= before.size() || !after.ends_with(before))
        return false;
    const std::size_t added = after.size() - before.size();
    std::size_t seen = 0;
    for (std::size_t i = 0; i < again.symbols.size() && seen < added; ++i) {
        if (again.confidences[i] < SURE_WORD_SYMBOLS)
            return false;
        seen += again.symbols[i].text.size();
    }
    return true;
}

// Whether `again` reads as `line` with characters put in, anywhere, each
// read at 90 or more.
bool adds_sure_characters(const ReadLine& line, const ReadLine& again)
{
    std::size_t kept = 0, added = 0;
    for (std::size_t i = 0; i < again.symbols.size(); ++i) {
        if (kept < line.symbols.size() && again.symbols[i].text == line.symbols[kept].text) {
            ++kept;
            continue;
        }
        if (again.confidences[i] < SURE_WORD_SYMBOLS)
            return false;
        ++added;
    }
    return kept == line.symbols.size() && added > 0;
}

// Whether `again` reads as `line` with closing marks after it.
bool adds_closing_marks(const ReadLine& line, const ReadLine& again)
{
    constexpr std::u32string_view CLOSING_MARKS = U"。、．，！？.,!?";
    const std::u32string before = line_text(line), after = line_text(again);
    if (after.size() <= before.size() || !after.starts_with(before))
        return false;
    return std::ranges::all_of(
        after.substr(before.size()), [&](char32_t c) { return CLOSING_MARKS.find(c) != std::u32string_view::npos; });
}

// A page is scaled as a whole only within a budget, so a large screen keeps
// its small print (a status bar, a footnote) at its own size. Lines whose
// characters stand less than this high are read again on their own, scaled
// up, within a budget of scaled pixels per band.
constexpr int SMALL_LINE_HEIGHT = 14;
constexpr double SMALL_LINE_TARGET = 28;
constexpr double MAX_LINE_SCALE = 4;
constexpr double REREAD_PIXELS = 1'500'000;
// A run read stretched is read at the line's own scale, and where no
// reading there reads a kana for each glyph, again with the line scaled up
// to about this height, if that is at least a quarter larger: the
// recogniser misreads small kana that it reads right a little larger
// (ﾗﾝｷﾝｸﾞ of 14 px as ﾗﾝｯｷﾝﾀﾞ). Small print already read scaled up gains
// nothing from a little more.
// Only where a run's first reading looked misread: full-width kana read
// surely (ゲームデータ of a thin Mincho font, whose strokes make narrow
// cells) came back scaled up as half-width ones (ゲーﾃﾞｭﾗﾃﾞータ).
constexpr double STRETCHED_LINE_HEIGHT = 32;
constexpr double MIN_RESCALE = 1.25;
// The counts of glyphs are rough (a long sound mark of a Mincho font is two
// cells, the strokes of a full-width kana narrow ones): a reading that reads
// a kana for each glyph is kept over a surer one only within this margin.
constexpr float PER_GLYPH_MARGIN = 5;
constexpr double SURE_LINE_CONFIDENCE = 98.5;

// Whether what the recogniser made of columns [first, last) of the band
// looks like misread half-width katakana. The parts of ideographs (門 of 開,
// 川) are narrow too, and an ideograph read surely reaching into the run
// tells that (one read unsurely may be a misread kana: ﾀｲ as 2人). Latin
// words and numbers are narrow too, and read well as they are; but so are
// half-width runs misread as them (ﾁｪｯｸ as 92, ﾓﾝｽﾀｰ as ty29-), so such a
// run is read again, and taken only if read surely as katakana. Read unsurely,
// mostly dropped, or as kana mixed with letters or digits (ﾃﾞｰﾀ as ﾃﾞｰ9),
// a run is worth a second look; so is a run read as signs only (ﾃﾞｰﾀ as
// -?). A run read surely as katakana may be read wrong all the same
// (ｺﾝﾃｨﾆｭｰ as ｺﾂﾃｲﾆｭｰ), or be right: full-width kana have narrow strokes
// too, and kana and digits may stand side by side (ベル25 in a proportional
// font, whose digits are narrow). It is read again, and the second reading
// has to be as sure. Hiragana read surely are left alone: they have no
// half-width forms.
constexpr float SURE_RUN_CONFIDENCE = 97;
// Half-width kana of small Mincho text, stretched, are often read right
// at 90 to 96 (ﾀｰﾝ as ターン at 94, first read as テッ). Where a second
// reading has to be as sure, one under 97 is taken all the same when it
// reads one kana for each glyph of the runs and is surer than the first
// reading, or the first reading was other than katakana (ﾌﾟﾚｲﾔｰ read surely
// as アルイ-): full-width kana read right but not surely, stretched, came
// back less sure (ファイル as ﾌｧﾃｲﾙﾙ), and kana read for narrow digits came
// as more kana than the run has glyphs (ド75% as ﾄﾞｱｧﾗﾗ).
constexpr float COUNTED_RUN_CONFIDENCE = 85;

// Whether the first reading of the runs holds something other than
// katakana, but no hiragana, which have no half-width forms, and no letters
// or digits read surely: stretched, the hiragana and the narrow ？ of か？
// read as ﾁﾊﾞｼﾞ, and 2000 as ﾗﾛﾛﾛ. A letter or digit boxed over more than
// one of the run's steps is no letter or digit, however sure (ｱｲﾃﾑ read as
// 7 at 99).
constexpr double WIDEST_LETTER_IN_RUN = 1.5;

bool misread_as_other(const ReadLine& line, int left, const std::vector<NarrowRun>& runs)
{
    bool other = false;
    for (std::size_t i = 0; i < line.symbols.size(); ++i) {
        const WidthSymbol& symbol = line.symbols[i];
        const auto run = std::ranges::find_if(runs, [&](const NarrowRun& r) { return in_run(symbol, left, r); });
        if (run == runs.end())
            continue;
        const bool over_glyphs = symbol.right - symbol.left > WIDEST_LETTER_IN_RUN * run->pitch;
        for (char32_t c : symbol.text) {
            if (is_hiragana(c) || (is_letter_or_digit(c) && line.confidences[i] >= SURE_RUN_CONFIDENCE && !over_glyphs))
                return false;
            other = other || !is_read_katakana(c);
        }
    }
    return other;
}

// Sure: read surely, as kana or as letters and digits (`Letters`): a second
// reading is taken only if as sure.
enum class FirstReading { Fine, Misread, Sure, Letters };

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

// Cells [begin, end) of `run` as a run of their own, or nothing when too
// few glyphs are left.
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

// The left-hand parts of ideographs are narrow too (糸 of 終, 言 of 設), and
// a run of half-width kana before an ideograph reaches into it: ﾀｰﾝ終了
// makes a run of ﾀｰﾝ and the two halves of 終. An ideograph read surely at
// a run's end, or its start, is cut off it; the kana are what is left.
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

// A run read stretched as katakana up to ideographs at its end (ｵﾌﾟｼｮﾝ設定
// as オフ゛ション言定): the ideograph's narrow left-hand part (言 of 設) was
// taken into the run, and stretched it reads as something else. The run
// without it, when `line` read so; `run` itself otherwise.
NarrowRun kana_before_ideographs(const ReadLine& line, int left, const NarrowRun& run)
{
    std::vector<const WidthSymbol*> symbols;
    for (const WidthSymbol& symbol : line.symbols)
        if (in_run(symbol, left, run))
            symbols.push_back(&symbol);
    auto katakana = [](const WidthSymbol* symbol) { return std::ranges::all_of(symbol->text, is_read_katakana); };
    auto ideograph = [](const WidthSymbol* symbol) { return is_one_ideograph(symbol->text); };
    std::size_t kana = 0;
    while (kana < symbols.size() && katakana(symbols[kana]))
        ++kana;
    if (kana < 2 || kana == symbols.size()
        || !std::all_of(symbols.begin() + static_cast<std::ptrdiff_t>(kana), symbols.end(), ideograph))
        return run;
    const int end_of_kana = symbols[kana]->left - left;
    std::size_t end = run.cells.size();
    while (end > 0 && run.cells[end - 1].last > end_of_kana + 1)
        --end;
    if (end == 0)
        return run;
    return part_of_run(run, 0, end, run.cells[end].first).value_or(run);
}

// Half-width kana may be read surely as an ideograph (ｸﾄ of ﾋﾞｸﾄﾘｰ as 外, ｲ
// of ﾀｲﾄﾙ as 人). Inside a run, clear of its ends, an ideograph is such a
// misreading, and no sign that the run is none: runs that reach into an
// ideograph are cut at it, and one ideograph of narrow parts (択) is a run
// of its own, as wide as its box.
bool inside_run(const WidthSymbol& symbol, int left, const NarrowRun& run)
{
    return symbol.left > left + run.first + 1 && symbol.right < left + run.last - 1;
}

// The ideographs of `line` read surely inside `runs`.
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

// Whether a stretched reading reads kana where the first reading read
// `ideographs` inside the runs: a real ideograph, stretched, is read as one
// still or lost (ｰﾄﾞ中 of ダウンロード中…, the 中 within a run of the
// strokes of ード and the dots after it).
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

// `ideograph_height`: of the ink of the line's ideographs, 0 when it has
// none. Glyphs that advance by most of it are the full-width kana of a UI
// font, narrowed to fit more text in.
FirstReading judge_run(const ReadLine& line, int left, const NarrowRun& run, int ideograph_height)
{
    if (ideograph_height > 0 && run.pitch >= HALF_KATAKANA_MAX_PITCH_OF_IDEOGRAPHS * ideograph_height)
        return FirstReading::Fine;
    const int first = left + run.first, last = left + run.last;
    bool kana = false, hiragana = false, letters = false, ideographs = false;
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
            hiragana = hiragana || is_hiragana(c);
            letters = letters || is_letter_or_digit(c);
        }
    }
    if (ideographs)
        return FirstReading::Fine;
    if (letters && !kana)
        return FirstReading::Letters;
    if (!kana || weakest < SURE_RUN_CONFIDENCE || 2 * count < run.glyphs)
        return FirstReading::Misread;
    return hiragana && !letters ? FirstReading::Fine : FirstReading::Sure;
}

// The least sure character read in the runs.
float weakest_in_runs(const ReadLine& line, int left, const std::vector<NarrowRun>& runs)
{
    float weakest = 100;
    for (std::size_t i = 0; i < line.symbols.size(); ++i)
        if (in_run(line.symbols[i], left, runs))
            weakest = std::min(weakest, line.confidences[i]);
    return weakest;
}

// Rows of ink no line covers, as lines with nothing read yet: a whole-page
// read now and then drops a line whose every word it was unsure of (tiny
// half-width kana in a Mincho font), and read as one line it is read.
// A block of ink taller than any line read, or than a line could be, is a
// picture or a panel, not a line.
constexpr int MIN_UNREAD_HEIGHT = 8;
constexpr int MAX_UNREAD_HEIGHT = 120;
constexpr double UNREAD_TALLER_THAN_LINES = 2;
// What the recogniser makes of ink that is no text is unsure.
constexpr double UNREAD_LINE_CONFIDENCE = 80;

// The whole-page read now and then makes a line of its own of the top of a
// line's first glyphs (設定 of 設定を変更する, where a font leaves a blank row
// under the top strokes of 設): a short line within the rows of the line
// beside it, at most an em from it. Read again on its own it is cut in two
// and misread; joined to the line beside it, it was read right.
constexpr double FRAGMENT_MAX_HEIGHT = 0.6;
constexpr int FRAGMENT_ROWS_SLACK = 2;
// It also parts a line now and then where the line has a wide space, and
// makes two lines side by side of it (ｵﾌﾟｼｮﾝ and 設定, ＥＸＰ and ３５０
// across the space and a full-width digit's side bearing): lines that share
// most of their rows and stand less than this part of their height apart
// are one. Read apart, the run of half-width kana is cut off the ideographs
// after it, and the measure of its line's height is lost.
constexpr double SIDE_BY_SIDE_SHARED_ROWS = 0.7;
constexpr double SIDE_BY_SIDE_GAP = 1.5;

bool is_fragment_of(const ReadLine& part, const ReadLine& line)
{
    const int height = line.bottom - line.top;
    if (part.symbols.empty() || line.symbols.empty() || height <= 0)
        return false;
    const bool within_rows
        = part.top >= line.top - FRAGMENT_ROWS_SLACK && part.bottom <= line.bottom + FRAGMENT_ROWS_SLACK;
    const bool short_one = part.bottom - part.top <= FRAGMENT_MAX_HEIGHT * height;
    const int gap = std::max(part.left, line.left) - std::min(part.right, line.right);
    const int shared = std::min(part.bottom, line.bottom) - std::max(part.top, line.top);
    const bool side_by_side = shared >= SIDE_BY_SIDE_SHARED_ROWS * std::max(part.bottom - part.top, height)
        && gap <= SIDE_BY_SIDE_GAP * height;
    return gap >= 0 && (side_by_side || (within_rows && short_one && gap <= height));
}

void join_line_fragments(std::vector<ReadLine>& lines)
{
    for (std::size_t i = 0; i < lines.size(); ++i) {
        for (std::size_t j = 0; j < lines.size(); ++j) {
            if (i == j || !is_fragment_of(lines[i], lines[j]))
                continue;
            // The left one of the two takes the other's symbols after its own.
            ReadLine& line = lines[j];
            ReadLine more = std::move(lines[i]);
            if (more.left < line.left)
                std::swap(line, more);
            const std::size_t offset = line.symbols.size();
            std::ranges::move(more.symbols, std::back_inserter(line.symbols));
            line.confidences.insert(line.confidences.end(), more.confidences.begin(), more.confidences.end());
            for (ReadWord word : more.words) {
                word.begin += offset;
                word.end += offset;
                line.words.push_back(word);
            }
            line.left = std::min(line.left, more.left);
            line.right = std::max(line.right, more.right);
            line.top = std::min(line.top, more.top);
            line.bottom = std::max(line.bottom, more.bottom);
            line.confidence = mean_confidence(line);
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            --i;
            break;
        }
    }
}

void add_unread_lines(PIX* band, std::vector<ReadLine>& lines)
{
    const int height = pixGetHeight(band);
    std::vector<char> covered(static_cast<std::size_t>(height), 0);
    int tallest = 0;
    for (const ReadLine& line : lines) {
        for (int y = std::max(0, line.top); y < std::min(height, line.bottom); ++y)
            covered[static_cast<std::size_t>(y)] = 1;
        tallest = std::max(tallest, line.bottom - line.top);
    }
    const int most = lines.empty() ? MAX_UNREAD_HEIGHT
                                   : std::min(MAX_UNREAD_HEIGHT, static_cast<int>(UNREAD_TALLER_THAN_LINES * tallest));
    std::vector<ReadLine> found;
    ReadLine block;
    bool in_block = false, touches_line = false;
    int ink = 0;
    auto close_block = [&](int end) {
        block.bottom = end;
        const int rows = block.bottom - block.top;
        if (!touches_line && rows >= MIN_UNREAD_HEIGHT && rows <= most && ink >= 2 * rows)
            found.push_back(block);
        in_block = false;
    };
    const std::vector<InkRow> rows = ink_rows(band);
    for (int y = 0; y < height; ++y) {
        const InkRow& row = rows[static_cast<std::size_t>(y)];
        if (row.count == 0) {
            if (in_block)
                close_block(y);
            continue;
        }
        if (!in_block) {
            block = ReadLine {};
            block.top = y;
            block.left = row.first;
            block.right = row.last + 1;
            in_block = true;
            touches_line = false;
            ink = 0;
        }
        block.left = std::min(block.left, row.first);
        block.right = std::max(block.right, row.last + 1);
        ink += row.count;
        touches_line = touches_line || covered[static_cast<std::size_t>(y)];
    }
    if (in_block)
        close_block(height);
    if (found.empty())
        return;
    lines.insert(lines.end(), found.begin(), found.end());
    std::ranges::stable_sort(lines, {}, &ReadLine::top);
}

// Reads `image` (`cut` with its runs stretched and the whole scaled by
// `factor`) as one line.
std::optional<ReadLine> read_cut_again(tesseract::TessBaseAPI& api, const LineCut& cut,
    const std::vector<NarrowRun>& runs, double stretch, double factor, double page_scale, Deadline& deadline, bool& ok)
{
    Placement placement { factor, cut.left, cut.top, {} };
    UniquePix image;
    if (runs.empty())
        image.reset(pixClone(cut.pix.get()));
    else
        image = stretch_runs(cut.pix.get(), runs, stretch, placement.pieces);
    if (image && factor > 1)
        image.reset(pixScaleGrayLI(image.get(), static_cast<l_float32>(factor), static_cast<l_float32>(factor)));
    if (!image)
        return std::nullopt;
    return read_line_again(api, image.get(), placement, page_scale, deadline, ok);
}

} // namespace

bool cancel_after_deadline(void* data, int /*words*/)
{
    auto* deadline = static_cast<Deadline*>(data);
    if (std::chrono::steady_clock::now() >= deadline->end)
        deadline->passed = true;
    return deadline->passed;
}
void fit_to_ink(PIX* page, int band_top, WidthSymbol& symbol)
{
    const int width = pixGetWidth(page), height = pixGetHeight(page);
    const int left = std::clamp(symbol.left, 0, width), right = std::clamp(symbol.right, 0, width);
    const int top = std::clamp(symbol.top + band_top, 0, height);
    const int bottom = std::clamp(symbol.bottom + band_top, 0, height);
    const l_uint32* data = pixGetData(page);
    const int words = pixGetWpl(page);
    int first = -1, last = -1;
    for (int y = top; y < bottom; ++y) {
        const l_uint32* row = data + static_cast<std::ptrdiff_t>(y) * words;
        for (int x = left; x < right; ++x)
            if (GET_DATA_BYTE(row, x) < INK_BELOW) {
                if (first < 0)
                    first = y;
                last = y;
                break;
            }
    }
    if (first >= 0) {
        symbol.top = first - band_top;
        symbol.bottom = last + 1 - band_top;
    }
}

namespace {

bool is_any_digit(const std::u32string& text)
{
    return text.size() == 1 && ((text[0] >= U'0' && text[0] <= U'9') || (text[0] >= U'\uFF10' && text[0] <= U'\uFF19'));
}

// The mean column of ink in rows [top, bottom) of a cell.
double mean_ink_column(PIX* page, const InkColumns& cell, int top, int bottom)
{
    const l_uint32* data = pixGetData(page);
    const int words = pixGetWpl(page);
    double sum = 0;
    int count = 0;
    for (int y = top; y < bottom; ++y)
        for (int x = cell.first; x < cell.last; ++x)
            if (GET_DATA_BYTE(data + static_cast<std::ptrdiff_t>(y) * words, x) < INK_BELOW) {
                sum += x;
                ++count;
            }
    return count ? sum / count : 0;
}

// A slash is one stroke rising to the right: its ink in the top quarter
// stands right of its ink in the bottom quarter by most of its width.
constexpr double SLASH_LEAN = 0.4;
// A digit's box at least this part of its height wider than high holds
// more than the digit (digits stand 0.5 to 0.75 as wide as high).
constexpr double DIGIT_BOX_WITH_MORE = 1.2;
// A slash reaches above and below the digits beside it (1.15 to 1.25 of
// their height in the fonts measured); a digit as tall as they are is none.
constexpr double SLASH_OVER_DIGITS = 1.08;
constexpr double ONE_DIGIT_WIDTH = 0.9;

bool is_slash_shaped(PIX* page, const InkColumns& cell)
{
    const int height = cell.bottom - cell.top, width = cell.last - cell.first;
    if (height < 4 || width < 2)
        return false;
    const int quarter = std::max(1, height / 4);
    const double upper = mean_ink_column(page, cell, cell.top, cell.top + quarter);
    const double lower = mean_ink_column(page, cell, cell.bottom - quarter, cell.bottom);
    return upper - lower >= SLASH_LEAN * width;
}

WidthSymbol symbol_of(std::u32string text, const InkColumns& cell, int band_top)
{
    return { std::move(text), cell.first, cell.top - band_top, cell.last, cell.bottom - band_top };
}

} // namespace

void find_slashes(PIX* page, int band_top, std::vector<WidthSymbol>& symbols, std::vector<ReadWord>& words)
{
    const int page_width = pixGetWidth(page), page_height = pixGetHeight(page);
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        WidthSymbol& symbol = symbols[i];
        const bool digit_before = i > 0 && is_any_digit(symbols[i - 1].text);
        const bool digit_after = i + 1 < symbols.size() && is_any_digit(symbols[i + 1].text);
        // Within the neighbours' boxes: the recogniser's boxes overlap now
        // and then.
        const int left = std::max({ 0, symbol.left, i > 0 ? symbols[i - 1].right : 0 });
        const int right
            = std::min({ page_width, symbol.right, i + 1 < symbols.size() ? symbols[i + 1].left : page_width });
        const int top = std::clamp(symbol.top + band_top, 0, page_height);
        const int bottom = std::clamp(symbol.bottom + band_top, 0, page_height);
        if (right <= left || bottom <= top)
            continue;
        const bool slash = symbol.text == U"/"
            || (symbol.text.size() == 1 && is_read_for_slash(symbol.text[0]) && digit_before && digit_after);
        if (slash) {
            auto cells = ink_cells(page, left, right, top, bottom);
            if (cells.size() == 1 && is_slash_shaped(page, cells.front()))
                symbol = symbol_of(std::move(symbol.text), cells.front(), band_top);
            continue;
        }
        if (!is_any_digit(symbol.text) || (!digit_before && !digit_after)
            || symbol.right - symbol.left < DIGIT_BOX_WITH_MORE * (symbol.bottom - symbol.top))
            continue;
        auto cells = ink_cells(page, std::max(0, symbol.left), std::min(page_width, symbol.right), top, bottom);
        if (cells.size() < 2)
            continue;
        // The slash stands on the side of the digit next to it.
        const bool at_start = digit_before && is_slash_shaped(page, cells.front());
        const bool at_end = !at_start && digit_after && is_slash_shaped(page, cells.back());
        if (!at_start && !at_end)
            continue;
        const InkColumns slash_cell = at_start ? cells.front() : cells.back();
        InkColumns rest = at_start ? cells[1] : cells.front();
        for (std::size_t k = at_start ? 1 : 0; k < (at_start ? cells.size() : cells.size() - 1); ++k) {
            rest.last = std::max(rest.last, cells[k].last);
            rest.top = std::min(rest.top, cells[k].top);
            rest.bottom = std::max(rest.bottom, cells[k].bottom);
        }
        // The digit and the slash, nothing else: a box the recogniser
        // stretched over several glyphs holds more.
        if (rest.last - rest.first > ONE_DIGIT_WIDTH * (rest.bottom - rest.top))
            continue;
        if (slash_cell.bottom - slash_cell.top < SLASH_OVER_DIGITS * (rest.bottom - rest.top))
            continue;
        symbol = symbol_of(std::move(symbol.text), rest, band_top);
        // The new symbol belongs to the digit's word.
        const std::size_t at = at_start ? i : i + 1;
        symbols.insert(symbols.begin() + static_cast<std::ptrdiff_t>(at), symbol_of(U"/", slash_cell, band_top));
        for (ReadWord& word : words) {
            if (word.begin > i)
                ++word.begin;
            if (word.end > i)
                ++word.end;
        }
        ++i;
    }
}

// A hole smaller than this part of the box is blank the threshold left in
// a stroke.
constexpr double LEAST_HOLE = 0.01;

void name_marked_zero(PIX* page, int band_top, WidthSymbol& symbol)
{
    if (symbol.text.size() != 1)
        return;
    const char32_t c = symbol.text.front();
    const char32_t digit = c >= U'０' && c <= U'９' ? c - U'０' + U'0' : c;
    if (digit != U'6' && digit != U'8' && digit != U'9')
        return;
    const int left = std::max(0, symbol.left), right = std::min(pixGetWidth(page), symbol.right);
    const int top = std::max(0, symbol.top + band_top);
    const int bottom = std::min(pixGetHeight(page), symbol.bottom + band_top);
    const int w = right - left, h = bottom - top;
    if (w < 3 || h < 5)
        return;
    const l_uint32* data = pixGetData(page);
    const int words = pixGetWpl(page);
    // 0 blank, -1 ink; filled parts get numbers from 1.
    auto index = [w](int x, int y) {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x);
    };
    std::vector<int> label(index(0, h));
    auto at = [&](int x, int y) -> int& { return label[index(x, y)]; };
    for (int y = 0; y < h; ++y) {
        const l_uint32* row = data + static_cast<std::ptrdiff_t>(top + y) * words;
        for (int x = 0; x < w; ++x)
            at(x, y) = GET_DATA_BYTE(row, left + x) < INK_BELOW ? -1 : 0;
    }
    const std::vector<int> ink = label;
    struct Part {
        int size = 0, first_row = 0, last_row = 0;
        bool edge = false; // reaches the box's edge
        int ink = 0; // pixels of ink in it (a hole holding a dot)
    };
    // Fills the part holding (x0, y0) with `name`: ink with its eight
    // neighbours, blank with its four (so blank does not leak through a
    // stroke's corners).
    std::vector<std::pair<int, int>> stack;
    auto fill = [&](int x0, int y0, int name) {
        const int kind = at(x0, y0);
        Part part { 0, y0, y0, false, 0 };
        stack.assign(1, { x0, y0 });
        at(x0, y0) = name;
        while (!stack.empty()) {
            auto [x, y] = stack.back();
            stack.pop_back();
            ++part.size;
            part.ink += ink[index(x, y)] < 0;
            part.first_row = std::min(part.first_row, y);
            part.last_row = std::max(part.last_row, y);
            part.edge = part.edge || x == 0 || y == 0 || x == w - 1 || y == h - 1;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if ((dx == 0 && dy == 0) || (kind == 0 && dx != 0 && dy != 0))
                        continue;
                    const int nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < w && ny < h && at(nx, ny) == kind) {
                        at(nx, ny) = name;
                        stack.push_back({ nx, ny });
                    }
                }
        }
        return part;
    };
    // The glyph is the largest piece of ink in the box; the others are a
    // neighbour's strokes or the dot of a zero.
    int name = 0, glyph = 0, most = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (at(x, y) == -1) {
                const Part part = fill(x, y, ++name);
                if (part.size > most) {
                    most = part.size;
                    glyph = name;
                }
            }
    // Its holes: what it encloses, blank or ink.
    for (int& value : label)
        value = value == glyph ? -1 : 0;
    std::vector<Part> holes;
    name = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (at(x, y) == 0) {
                const Part hole = fill(x, y, ++name);
                if (!hole.edge && hole.size >= LEAST_HOLE * w * h)
                    holes.push_back(hole);
            }
    // One hole with ink in it holds a zero's dot. Two holes that share a row
    // are the halves of a slashed zero, however steep the slash; an eight's
    // stand one above the other, its waist between them.
    bool zero = false;
    if (holes.size() == 1)
        zero = holes.front().ink > 0;
    else if (holes.size() == 2)
        zero = std::min(holes[0].last_row, holes[1].last_row) >= std::max(holes[0].first_row, holes[1].first_row);
    if (zero)
        symbol.text = std::u32string(1, c == digit ? U'0' : U'０');
}

std::vector<ReadLine> collect_lines(tesseract::TessBaseAPI& api)
{
    return collect_lines(api, {});
}

bool reread_lines(
    tesseract::TessBaseAPI& api, PIX* band, double page_scale, std::vector<ReadLine>& lines, Deadline& deadline)
{
    join_line_fragments(lines);
    add_unread_lines(band, lines);
    double budget = REREAD_PIXELS;
    bool ok = true;
    for (ReadLine& line : lines) {
        const bool unread = line.symbols.empty();
        const int height = unread ? line.bottom - line.top : ink_height(band, line);
        if (height <= 0)
            continue;
        const double factor = height < SMALL_LINE_HEIGHT ? std::min(MAX_LINE_SCALE, SMALL_LINE_TARGET / height) : 1.0;
        LineCut cut = cut_line(band, line, height);
        if (!cut.pix)
            continue;
        const double pixels
            = static_cast<double>(pixGetWidth(cut.pix.get())) * pixGetHeight(cut.pix.get()) * factor * factor;
        if (pixels > budget)
            continue;

        std::vector<NarrowRun> runs = narrow_runs(cut.pix.get(), line.top - cut.top, line.bottom - cut.top);
        const int ideograph_height = runs.empty() ? 0 : ink_height(band, line, is_ideograph, MEASURING_IDEOGRAPHS);
        bool only_sure = true, short_runs = false;
        // A run all of whose glyphs sure ideographs at its ends cover may be
        // half-width kana read as ideographs (ｸｴｽﾄ as 外人, ﾘﾄﾗｲ as 上7); a
        // line with no other run has it read stretched, and takes it only
        // when read surely, a kana for each glyph. Real ideographs of
        // narrow parts (外, 明) read stretched as themselves or as signs.
        std::vector<NarrowRun> kana_runs, under_ideographs;
        for (const NarrowRun& run : runs)
            if (auto kana = without_ideographs_at_ends(line, cut.left, run))
                kana_runs.push_back(std::move(*kana));
            else if (!run.parted)
                under_ideographs.push_back(run);
        runs = std::move(kana_runs);
        const bool all_under_ideographs = runs.empty() && !under_ideographs.empty();
        if (all_under_ideographs)
            runs = std::move(under_ideographs);
        // Runs under ideographs have no first reading of their own to judge.
        if (!all_under_ideographs)
            std::erase_if(runs, [&](const NarrowRun& run) {
                auto judged = judge_run(line, cut.left, run, ideograph_height);
                const bool short_run = is_short(run);
                if (short_run && judged != FirstReading::Misread && judged != FirstReading::Letters)
                    return true;
                short_runs = short_runs || short_run;
                only_sure = only_sure && judged != FirstReading::Misread;
                return judged == FirstReading::Fine;
            });
        const std::vector<WidthSymbol> misread_kana = sure_ideographs_inside(line, cut.left, runs);
        std::optional<ReadLine> stretched;
        float surest = -1;
        bool surest_per_glyph = false;
        std::vector<NarrowRun> kana_only;
        // The stretches at the line's own scale, then, where a first reading
        // looked misread and no stretched one read a kana for each glyph,
        // scaled up, then without the ideographs' parts.
        const double run_scale = std::max(factor, std::min(MAX_LINE_SCALE, STRETCHED_LINE_HEIGHT / height));
        const std::size_t stretches = std::size(HALF_WIDTH_STRETCHES);
        for (std::size_t pass = 0; pass < 3 * stretches; ++pass) {
            if (pass == stretches && (only_sure || run_scale < factor * MIN_RESCALE || (stretched && surest_per_glyph)))
                pass += stretches;
            const double stretch = HALF_WIDTH_STRETCHES[pass % stretches];
            const bool scaled_up = pass / stretches == 1;
            // Read again without the ideographs' parts only when no reading
            // of the whole runs was taken.
            if (pass == 2 * stretches) {
                if (stretched || kana_only.empty()
                    || std::ranges::equal(kana_only, runs, {}, &NarrowRun::last, &NarrowRun::last))
                    break;
                runs = std::move(kana_only);
                // A run cut down to a few glyphs is taken as surely as one
                // found that short.
                short_runs = short_runs || std::ranges::any_of(runs, is_short);
            }
            const double scale = scaled_up ? run_scale : factor;
            const double cost = pixels * stretch * (scale * scale) / (factor * factor);
            if (runs.empty() || cost > budget)
                break;
            budget -= cost;
            auto again = read_cut_again(api, cut, runs, stretch, scale, page_scale, deadline, ok);
            if (!ok)
                return false;
            if (!again)
                continue;
            name_stretched_kana(*again, cut.left, runs);
            name_marks_by_shape(*again, cut.pix.get(), cut.left, cut.top, runs);
            add_lost_marks(*again, cut.pix.get(), cut.left, cut.top, runs);
            const float weakest = weakest_in_runs(*again, cut.left, runs);
            if (pass == 0)
                for (const NarrowRun& run : runs)
                    kana_only.push_back(kana_before_ideographs(*again, cut.left, run));
            const bool per_glyph = reads_kana_per_glyph(*again, cut.left, runs);
            auto counted = [&] {
                return weakest >= COUNTED_RUN_CONFIDENCE
                    && (weakest > weakest_in_runs(line, cut.left, runs) || misread_as_other(line, cut.left, runs))
                    && per_glyph;
            };
            const bool sure_enough = all_under_ideographs
                ? weakest >= SURE_RUN_CONFIDENCE && per_glyph
                : (!only_sure && !short_runs) || weakest >= SURE_RUN_CONFIDENCE || counted();
            // A reading that loses glyphs or reads two kana for one is worse
            // than one that reads a kana for each and is nearly as sure: the
            // words the recogniser dropped count in no confidence (ｷｬﾝｾﾙ
            // read at 2.0 as キャン at 99, at 1.7 as キャンセル at 97).
            // Scaled up, a reading replaces one of the line's own scale only
            // where it reads a kana for each glyph and that one does not.
            const bool better = per_glyph != surest_per_glyph
                ? (per_glyph ? weakest + PER_GLYPH_MARGIN >= surest : weakest > surest + PER_GLYPH_MARGIN)
                : weakest > surest && !(scaled_up && stretched);
            if (reads_as_katakana(*again, cut.left, runs) && reads_kana_for(*again, misread_kana, cut.left, runs)
                && sure_enough && better) {
                // Read stretched to full width, they are half-width.
                for (WidthSymbol& symbol : again->symbols)
                    if (in_run(symbol, cut.left, runs) || starts_in_run(symbol, cut.left, runs))
                        symbol.text = to_half_width_katakana(symbol.text);
                stretched = std::move(again);
                surest = weakest;
                surest_per_glyph = per_glyph;
            }
        }
        if (stretched) {
            line = std::move(*stretched);
            continue;
        }
        if (unread) {
            if (pixels > budget)
                continue;
            budget -= pixels;
            auto again = read_cut_again(api, cut, {}, 1, factor, page_scale, deadline, ok);
            if (!ok)
                return false;
            if (again && again->confidence >= UNREAD_LINE_CONFIDENCE)
                line = std::move(*again);
            continue;
        }
        if (factor > 1 && line.confidence < SURE_LINE_CONFIDENCE) {
            budget -= pixels;
            auto again = read_cut_again(api, cut, {}, 1, factor, page_scale, deadline, ok);
            if (!ok)
                return false;
            if (again && again->confidence > line.confidence) {
                line = std::move(*again);
                continue;
            }
        }
        if (pixels > budget)
            continue;
        const bool unread_end = ends_in_unread_ink(band, line, height);
        const bool unread_start = starts_in_unread_ink(band, line, height);
        // A word the whole-page read was unsure of may be read surely on
        // its own line (the outlined 力 of 攻撃力 45, read at 8.7 as a word
        // and dropped; read again, at 91).
        const bool dropped = line.dropped_words > 0;
        if (unread_end || unread_start || dropped) {
            budget -= pixels;
            auto again = read_cut_again(api, cut, {}, 1, factor, page_scale, deadline, ok);
            if (!ok)
                return false;
            if (again
                && ((unread_end && adds_closing_marks(line, *again))
                    || (unread_start && adds_leading_word(line, *again))
                    || (dropped && adds_sure_characters(line, *again))))
                line = std::move(*again);
        }
    }
    return true;
}

} // namespace tolvane
