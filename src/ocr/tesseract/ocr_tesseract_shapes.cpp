#include "ocr/tesseract/ocr_tesseract_shapes.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolvane {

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

namespace {

// A hole smaller than this part of the box is blank the threshold left in
// a stroke.
constexpr double LEAST_HOLE = 0.01;

} // namespace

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

} // namespace tolvane
