#include "ocr/tesseract/ocr_tesseract_read.hpp"

#include "core/utf8.hpp"

#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// Tesseract hands out its texts as new[]'d arrays.
inline void delete_text(char* text) noexcept
{
    delete[] text;
}
using UniqueText = UniqueHandle<char*, delete_text>;

// Words the recogniser is this unsure of are mostly icons, borders and
// other non-text shapes of a screen, unless their characters are sure
// (`SURE_WORD_SYMBOLS`).
constexpr float MIN_WORD_CONFIDENCE = 20.0f;

} // namespace

double unwarp(const std::vector<Piece>& pieces, double x)
{
    if (pieces.empty())
        return x;
    auto piece = std::ranges::upper_bound(pieces, x, {}, &Piece::out_start);
    const Piece& p = piece == pieces.begin() ? pieces.front() : *std::prev(piece);
    return p.source_start + (x - p.out_start) / p.stretch;
}

namespace {

// The model now and then reads the upper ring of a per cent sign as a 9
// before it as well (75% as 759%): a digit lying mostly within the box of
// the % after it is that ring. A digit of its own stands beside the sign.
constexpr double GHOST_DIGIT_OVERLAP = 0.4;
// The ring reads as a digit of its shape; a 5 or a 7 is a digit of its own,
// boxed into the sign's box now and then in outlined text (75% as 7%).
constexpr std::u32string_view RING_DIGITS = U"0689";

} // namespace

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

void insert_symbol(ReadLine& line, std::size_t i, const WidthSymbol& symbol, float confidence)
{
    line.symbols.insert(line.symbols.begin() + static_cast<std::ptrdiff_t>(i), symbol);
    line.confidences.insert(line.confidences.begin() + static_cast<std::ptrdiff_t>(i), confidence);
    // Inside a word, it joins that word.
    bool inside = false;
    for (ReadWord& word : line.words) {
        inside = inside || (word.begin < i && word.end > i);
        if (word.begin >= i)
            ++word.begin;
        if (word.end > i)
            ++word.end;
    }
    if (inside)
        return;
    auto at = std::ranges::find_if(line.words, [&](const ReadWord& word) { return word.begin > i; });
    line.words.insert(at, ReadWord { i, i + 1, true, symbol.left, symbol.top, symbol.right, symbol.bottom });
}

namespace {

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

} // namespace

double mean_confidence(const ReadLine& line)
{
    double sum = 0;
    for (float c : line.confidences)
        sum += c;
    return line.confidences.empty() ? 0 : sum / static_cast<double>(line.confidences.size());
}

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

bool cancel_after_deadline(void* data, int /*words*/)
{
    auto* deadline = static_cast<Deadline*>(data);
    if (std::chrono::steady_clock::now() >= deadline->end)
        deadline->passed = true;
    return deadline->passed;
}

std::vector<ReadLine> collect_lines(tesseract::TessBaseAPI& api)
{
    return collect_lines(api, {});
}

} // namespace tolvane
