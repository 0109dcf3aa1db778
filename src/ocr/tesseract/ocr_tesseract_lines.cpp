#include "ocr/tesseract/ocr_tesseract_lines.hpp"

#include "ocr/tesseract/ocr_tesseract_judge.hpp"
#include "ocr/tesseract/ocr_tesseract_layout.hpp"
#include "ocr/tesseract/ocr_tesseract_marks.hpp"
#include "ocr/tesseract/ocr_tesseract_runs.hpp"
#include "ocr/tesseract/ocr_tesseract_shapes.hpp"

#include <tesseract/ocrclass.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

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

// The whole-page read now and then drops the glyphs at a line's start or
// end, and the line's box with them (ﾀﾞﾝｼﾞｮﾝ read as ノツョノ, from the ﾝ on),
// and a line read without its marks has a box below them. Ink beside the
// box, in its rows and in the part of its height above it where marks
// stand, that no other line's box holds and that stands less than
// `DROPPED_INK_GAP` of the line's height from the ink before it, is the
// line's: at most `DROPPED_INK_REACH` of its height on each side, a word or
// two, not a picture beside a caption.
constexpr double DROPPED_INK_GAP = 1.5;
constexpr double DROPPED_INK_REACH = 4;
constexpr double MARKS_ABOVE_BOX = 0.25;

void take_in_dropped_ink(PIX* band, const std::vector<ReadLine>& lines, ReadLine& line, int height)
{
    const int width = pixGetWidth(band);
    const int top = std::max(0, line.top - static_cast<int>(MARKS_ABOVE_BOX * (line.bottom - line.top)));
    const int bottom = std::min(pixGetHeight(band), line.bottom);
    const l_uint32* data = pixGetData(band);
    const int words = pixGetWpl(band);
    auto in_other_line = [&](int x) {
        return std::ranges::any_of(lines, [&](const ReadLine& other) {
            return &other != &line && x >= other.left && x < other.right && other.top < bottom && other.bottom > top;
        });
    };
    const auto gap = static_cast<int>(DROPPED_INK_GAP * height);
    const auto reach = static_cast<int>(DROPPED_INK_REACH * height);
    int ink_top = line.top;
    // The last column of ink from `from` on, stepping by `step`.
    auto farthest_ink = [&](int from, int step) {
        int last = from - step;
        for (int x = from, blank = 0;
             x >= 0 && x < width && blank < gap && std::abs(x - from) < reach && !in_other_line(x); x += step) {
            int highest = -1;
            for (int y = top; y < bottom && highest < 0; ++y)
                if (GET_DATA_BYTE(data + static_cast<std::ptrdiff_t>(y) * words, x) < INK_BELOW)
                    highest = y;
            if (highest < 0) {
                ++blank;
                continue;
            }
            blank = 0;
            last = x;
            ink_top = std::min(ink_top, highest);
        }
        return last;
    };
    line.left = farthest_ink(line.left - 1, -1);
    line.right = farthest_ink(line.right, 1) + 1;
    line.top = ink_top;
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
// A line the whole-page read left out is taken when read at least this
// surely on its own: what the recogniser makes of ink that is no text is
// unsure.
constexpr double UNREAD_LINE_CONFIDENCE = 80;

// Whether the kana read in `run`, those without a mark, are boxed as
// narrow as half-width ones: the lower median of their widths, each at most
// the run's height (a long sound mark's box now and then reaches to the
// line's end), under `HALF_WIDTH_BOX` of it. A half-width kana's box is 0.5
// to 0.7 of the line's height wide; that of a thin Mincho font's full-width
// one, whose strokes make narrow cells too, 0.85 or more (ゲームデータ).
constexpr double HALF_WIDTH_BOX = 0.8;

bool kana_boxed_half_width(const ReadLine& line, int left, const NarrowRun& run)
{
    std::vector<int> widths;
    for (const WidthSymbol& symbol : line.symbols)
        if (in_run(symbol, left, run) && to_half_width_katakana(symbol.text).size() == 1)
            widths.push_back(std::min(symbol.right - symbol.left, run.height));
    if (widths.empty())
        return false;
    auto lower_middle = widths.begin() + static_cast<std::ptrdiff_t>((widths.size() - 1) / 2);
    std::ranges::nth_element(widths, lower_middle);
    return *lower_middle < HALF_WIDTH_BOX * run.height;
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
        if (!unread)
            take_in_dropped_ink(band, lines, line, height);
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
        // scaled up, then without the other text's parts.
        const double run_scale = std::max(factor, std::min(MAX_LINE_SCALE, STRETCHED_LINE_HEIGHT / height));
        const std::size_t stretches = std::size(HALF_WIDTH_STRETCHES);
        for (std::size_t pass = 0; pass < 3 * stretches; ++pass) {
            if (pass == stretches && (only_sure || run_scale < factor * MIN_RESCALE || (stretched && surest_per_glyph)))
                pass += stretches;
            const double stretch = HALF_WIDTH_STRETCHES[pass % stretches];
            const bool scaled_up = pass / stretches == 1;
            // Read again without the other text's parts only when no reading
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
            name_stretched_kana(*again, line, cut.left, runs);
            if (!unread)
                keep_kana_the_stretch_lost(*again, line, cut.left, runs, false);
            name_marks_by_shape(*again, cut.pix.get(), cut.left, cut.top, runs);
            name_n_by_shape(*again, cut.pix.get(), cut.left, cut.top, runs);
            drop_kana_read_twice(*again, cut.left, runs);
            add_lost_marks(*again, cut.pix.get(), cut.left, cut.top, runs);
            drop_marks_without_ink(*again, cut.pix.get(), cut.left, cut.top, runs);
            const float weakest = weakest_in_runs(*again, cut.left, runs);
            if (pass == 0)
                for (const NarrowRun& run : runs)
                    kana_only.push_back(kana_before_other_text(*again, cut.left, run));
            const bool per_glyph = reads_kana_per_glyph(*again, cut.left, runs);
            auto counted = [&] {
                return weakest >= COUNTED_RUN_CONFIDENCE
                    && (unread || weakest > weakest_in_runs(line, cut.left, runs)
                        || misread_as_other(line, cut.left, runs))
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
            if (!unread)
                keep_kana_the_stretch_lost(*stretched, line, cut.left, runs, true);
            line = std::move(*stretched);
            continue;
        }
        // A run of narrow glyphs that the first reading read as a katakana
        // for each glyph, its marks with their kana, boxed as narrow as
        // half-width kana, is half-width though no stretched reading was as
        // sure: read full-width, its pitch counts a kana and its mark as one
        // advance (ﾎﾞｰﾙ as ポール). Its marks are named by their shapes, as a
        // stretched reading's are.
        for (const NarrowRun& run : runs) {
            if (unread || is_short(run) || !reads_as_katakana(line, cut.left, { run })
                || !reads_kana_per_glyph(line, cut.left, { run }) || !kana_boxed_half_width(line, cut.left, run))
                continue;
            name_marks_by_shape(line, cut.pix.get(), cut.left, cut.top, { run });
            for (WidthSymbol& symbol : line.symbols)
                if (in_run(symbol, cut.left, run))
                    symbol.text = to_half_width_katakana(symbol.text);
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
