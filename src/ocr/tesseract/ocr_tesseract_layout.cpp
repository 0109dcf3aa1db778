#include "ocr/tesseract/ocr_tesseract_layout.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <utility>
#include <vector>

namespace tolvane {

namespace {

// A block of ink taller than any line read, or than a line could be, is a
// picture or a panel, not a line.
constexpr int MIN_UNREAD_HEIGHT = 8;
constexpr int MAX_UNREAD_HEIGHT = 120;
constexpr double UNREAD_TALLER_THAN_LINES = 2;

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

} // namespace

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

} // namespace tolvane
