#include "ocr/tesseract/ocr_tesseract_halfwidth.hpp"

#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <memory>
#include <string>

namespace tolvane {

namespace {

// As in the page preparation: darker than mid-grey is ink.
constexpr int INK_LEVEL = 128;
// Stretched twice: half-width glyphs are half as wide as full-width ones.
constexpr l_float32 STRETCH = 2.0f;
// Full-width characters follow each other by an em, 1.05 to 1.2 of a line's
// ink height; half-width ones by half that.
constexpr double MIN_FULL_WIDTH_PITCH = 0.75;
// Columns of a run no kept character covers, at least a full-width
// character's width: the first reading dropped some of it.
constexpr double MIN_DROPPED_WIDTH = 0.9;

bool is_ink(const l_uint32* row, int x)
{
    return static_cast<int>(GET_DATA_BYTE(row, x)) < INK_LEVEL;
}

// The ink of the line: its height, and its columns grouped into spans.
struct LineInk {
    int top = 0, bottom = 0;
    std::vector<InkSpan> spans;
};

LineInk line_ink(PIX* image, const PixelBox& box)
{
    const l_uint32* data = pixGetData(image);
    const int words = pixGetWpl(image);
    LineInk ink { box.bottom, box.top, {} };
    bool in_span = false;
    for (int x = box.left; x < box.right; ++x) {
        bool column = false;
        for (int y = box.top; y < box.bottom; ++y)
            if (is_ink(data + static_cast<std::ptrdiff_t>(y) * words, x)) {
                column = true;
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y + 1);
            }
        if (column && !in_span)
            ink.spans.push_back({ x, x + 1 });
        else if (column)
            ink.spans.back().right = x + 1;
        in_span = column;
    }
    return ink;
}

// The columns of the run no character of the first reading covers.
int uncovered_width(const std::vector<WidthSymbol>& first_reading, const InkSpan& run)
{
    int uncovered = 0;
    for (int x = run.left; x < run.right; ++x)
        uncovered += std::ranges::none_of(
            first_reading, [x](const WidthSymbol& symbol) { return symbol.left <= x && x < symbol.right; });
    return uncovered;
}

// Whether the first reading of a run looks like half-width katakana misread:
// more characters than full-width ones would fit in it (29-ト for ｽﾀｰﾄ), an
// em or more of it left uncovered (テ alone for ﾃﾞｰﾀ, the rest too unsure to
// keep), only the hyphens and question marks the model makes of ｰ and ﾃﾞ, or
// nothing at all. Kanji and kana with separate strokes and dots (が, 必, ッ)
// make narrow spans too, but read as kanji or hiragana, or one to an em;
// Latin words (Wi-Fi) read well.
bool worth_reading_again(const std::vector<WidthSymbol>& first_reading, const InkSpan& run, int height)
{
    std::size_t count = 0;
    bool only_signs = true;
    for (const WidthSymbol& symbol : first_reading) {
        int middle = (symbol.left + symbol.right) / 2;
        if (middle < run.left || middle >= run.right || symbol.text.empty())
            continue;
        ++count;
        char32_t c = symbol.text.front();
        bool latin = (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
        bool kanji_or_hiragana = (c >= 0x3040 && c < 0x30A0) || (c >= 0x3400 && c < 0xA000);
        if (latin || kanji_or_hiragana)
            return false;
        only_signs &= c == U'-' || c == U'?' || c == U'~';
    }
    return count == 0 || only_signs || run.right - run.left < MIN_FULL_WIDTH_PITCH * height * static_cast<double>(count)
        || uncovered_width(first_reading, run) >= MIN_DROPPED_WIDTH * height;
}

// Reads columns [left, right) of the line stretched, in pixels of `image`.
std::vector<WidthSymbol> read_stretched(
    tesseract::TessBaseAPI& api, PIX* image, const PixelBox& cut, tesseract::ETEXT_DESC& monitor)
{
    std::vector<WidthSymbol> symbols;
    UniqueBox box(boxCreate(cut.left, cut.top, cut.right - cut.left, cut.bottom - cut.top));
    UniquePix part(box ? pixClipRectangle(image, box.get(), nullptr) : nullptr);
    UniquePix wide(part ? pixScale(part.get(), STRETCH, 1.0f) : nullptr);
    // The recogniser wants a margin of paper round a line.
    const int margin = std::max(8, (cut.bottom - cut.top) / 2);
    UniquePix padded(wide ? pixAddBorderGeneral(wide.get(), margin, margin, margin, margin, 255) : nullptr);
    if (!padded)
        return symbols;
    api.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    api.SetImage(padded.get());
    if (api.Recognize(&monitor) != 0)
        return symbols;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return symbols;
    do {
        if (it->Empty(tesseract::RIL_SYMBOL))
            continue;
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_SYMBOL));
        if (!text || !*text.get())
            continue;
        WidthSymbol symbol { symbol_text(text.get()) };
        it->BoundingBox(tesseract::RIL_SYMBOL, &symbol.left, &symbol.top, &symbol.right, &symbol.bottom);
        symbol.left = cut.left + (symbol.left - margin) / 2;
        symbol.right = cut.left + (symbol.right - margin + 1) / 2;
        symbol.top += cut.top - margin;
        symbol.bottom += cut.top - margin;
        symbol.confidence = it->Confidence(tesseract::RIL_SYMBOL);
        symbols.push_back(std::move(symbol));
    } while (it->Next(tesseract::RIL_SYMBOL));
    return symbols;
}

// A voiced mark (ﾞ) drawn as a cell of its own is two short strokes at the
// top of the line, which the model, stretched, now and then reads as a long
// vowel mark (ｰ) or a tilde, both drawn lower. Whether the ink under the box stays
// in the top third of the line tells them apart.
void restore_voiced_marks(std::vector<WidthSymbol>& read, PIX* image, const LineInk& ink)
{
    const l_uint32* data = pixGetData(image);
    const int words = pixGetWpl(image);
    const int height = ink.bottom - ink.top;
    for (WidthSymbol& symbol : read) {
        if (symbol.text != U"ー" && symbol.text != U"-" && symbol.text != U"~")
            continue;
        int lowest = -1;
        for (int y = ink.top; y < ink.bottom; ++y)
            for (int x = std::max(0, symbol.left); x < std::min(symbol.right, pixGetWidth(image)); ++x)
                if (is_ink(data + static_cast<std::ptrdiff_t>(y) * words, x))
                    lowest = y;
        if (lowest >= 0 && lowest < ink.top + height / 3)
            symbol.text = U"゛";
    }
}

} // namespace

std::vector<HalfWidthRun> read_half_width_runs(tesseract::TessBaseAPI& api, PIX* image, const PixelBox& line,
    const std::vector<WidthSymbol>& first_reading, tesseract::ETEXT_DESC& monitor)
{
    std::vector<HalfWidthRun> runs;
    PixelBox box { std::max(0, line.left), std::max(0, line.top), std::min(line.right, pixGetWidth(image)),
        std::min(line.bottom, pixGetHeight(image)) };
    if (box.right <= box.left || box.bottom <= box.top)
        return runs;
    LineInk ink = line_ink(image, box);
    const int height = ink.bottom - ink.top;
    for (const InkSpan& span : half_width_runs(ink.spans, height)) {
        if (!worth_reading_again(first_reading, span, height))
            continue;
        // A quarter of the height above and below for accents and marks the
        // line's box left out; a column either side, short of the neighbours.
        const int extra = height / 4;
        PixelBox cut { std::max(0, span.left - 1), std::max(0, ink.top - extra),
            std::min(pixGetWidth(image), span.right + 1), std::min(pixGetHeight(image), ink.bottom + extra) };
        std::vector<WidthSymbol> read = read_stretched(api, image, cut, monitor);
        restore_voiced_marks(read, image, ink);
        tidy_stretched_reading(read);
        std::u32string text;
        for (const WidthSymbol& symbol : read)
            text += symbol.text;
        if (!fits_half_width_run(text, span.right - span.left, height))
            continue;
        for (WidthSymbol& symbol : read) {
            std::u32string half;
            for (char32_t c : symbol.text)
                half += half_width_form(c);
            symbol.text = std::move(half);
        }
        runs.push_back({ span.left, span.right, std::move(read) });
    }
    return runs;
}

} // namespace tolvane
