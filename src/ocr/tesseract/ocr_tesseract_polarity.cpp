// Local polarity: every piece of text made dark on white against its own
// background. Screens mix light pages with dark bars, coloured buttons and
// badges, and games draw light glyphs with dark outlines and shadows over
// gradients and pictures; one decision for the whole page reads only part of
// them.
//
// The background is what spreads: areas whose neighbouring pixels differ by
// little (flat panels, gradients, soft pictures) and that are larger than a
// glyph. Every other pixel is compared with the nearest background pixel;
// the pixels that differ are ink, grouped into glyphs. A glyph drawn in two
// tones (a fill inside an outline or beside a shadow) keeps the tone that is
// enclosed, the fill: the outline and the shadow are the tone that borders
// the background.

#include "ocr/tesseract/ocr_tesseract_image.hpp"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tolvane {

namespace {

// Neighbouring pixels of one background differ by at most this much: the
// steps of a gradient or of a picture's grain, not the edge of a glyph.
constexpr int FLAT_STEP = 8;
// An area larger than a glyph: at least this many pixels and this wide or
// high, and filling this share of its bounding box (the loop of a large
// glyph's fill is large but hollow).
constexpr int BACKGROUND_MIN_PIXELS = 500;
constexpr int BACKGROUND_MIN_SIDE = 28;
constexpr double BACKGROUND_MIN_FILL = 0.4;
// More pixels than the fill of any glyph a screen shows: background whatever
// its shape (a title bar and a side bar of one colour make an L).
constexpr int BACKGROUND_ANY_SHAPE_PIXELS = 10'000;
// Less difference from the background than this is anti-aliasing or grain.
constexpr int INK_MIN_CONTRAST = 14;
// An outline is met first from outside this many times as often as the fill.
constexpr int OUTER_MAJORITY = 3;

struct Region {
    int count = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
};

// Labels the areas of similar neighbouring pixels (4-connected): the label
// of the background area each pixel is part of, or -1.
std::vector<int> find_background(const std::vector<std::uint8_t>& grey, int width, int height)
{
    const std::size_t size = grey.size();
    std::vector<int> label(size, -1);
    // One byte a region, decided as soon as it is filled: a page of noise
    // is a region a pixel.
    std::vector<std::uint8_t> is_background_region;
    std::vector<int> stack;
    for (std::size_t seed = 0; seed < size; ++seed) {
        if (label[seed] >= 0)
            continue;
        const int id = static_cast<int>(is_background_region.size());
        int sx = static_cast<int>(seed % width), sy = static_cast<int>(seed / width);
        Region region { 0, sx, sy, sx, sy };
        label[seed] = id;
        stack.push_back(static_cast<int>(seed));
        while (!stack.empty()) {
            int at = stack.back();
            stack.pop_back();
            int x = at % width, y = at / width;
            ++region.count;
            region.left = std::min(region.left, x);
            region.right = std::max(region.right, x);
            region.top = std::min(region.top, y);
            region.bottom = std::max(region.bottom, y);
            auto visit = [&](int next) {
                if (label[next] < 0 && std::abs(grey[next] - grey[at]) <= FLAT_STEP) {
                    label[next] = id;
                    stack.push_back(next);
                }
            };
            if (x > 0)
                visit(at - 1);
            if (x + 1 < width)
                visit(at + 1);
            if (y > 0)
                visit(at - width);
            if (y + 1 < height)
                visit(at + width);
        }
        const Region& r = region;
        int w = r.right - r.left + 1, h = r.bottom - r.top + 1;
        is_background_region.push_back(r.count >= BACKGROUND_ANY_SHAPE_PIXELS
            || (r.count >= BACKGROUND_MIN_PIXELS
                && std::max(w, h) >= std::min(BACKGROUND_MIN_SIDE, std::max(width, height) / 2)
                && r.count >= BACKGROUND_MIN_FILL * static_cast<double>(w) * h));
    }
    for (std::size_t i = 0; i < size; ++i)
        if (!is_background_region[static_cast<std::size_t>(label[i])])
            label[i] = -1;
    return label;
}

// For every pixel, the grey level of the nearest background pixel (city-block
// distance, two raster passes). A page without background keeps its own
// levels: nothing on it differs.
std::vector<std::uint8_t> nearest_background(
    const std::vector<std::uint8_t>& grey, const std::vector<int>& background, int width, int height)
{
    const std::size_t size = grey.size();
    // Saturating: beyond 65535 pixels every background is as far.
    constexpr std::uint16_t FAR = 0xFFFF;
    std::vector<std::uint16_t> distance(size, FAR);
    std::vector<std::uint8_t> value = grey;
    for (std::size_t i = 0; i < size; ++i)
        if (background[i] >= 0)
            distance[i] = 0;
    auto relax = [&](int at, int from) {
        if (distance[from] + 1 < distance[at]) {
            distance[at] = static_cast<std::uint16_t>(distance[from] + 1);
            value[at] = value[from];
        }
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            int at = y * width + x;
            if (x > 0)
                relax(at, at - 1);
            if (y > 0)
                relax(at, at - width);
        }
    for (int y = height - 1; y >= 0; --y)
        for (int x = width - 1; x >= 0; --x) {
            int at = y * width + x;
            if (x + 1 < width)
                relax(at, at + 1);
            if (y + 1 < height)
                relax(at, at + width);
        }
    return value;
}

// The tone a two-tone glyph meets first from outside, looking in along its
// rows and columns from the four sides of its box: the outline, which
// surrounds the fill (0 darker, 1 lighter), or -1 when neither tone clearly
// does (a drop shadow is met from two sides only). Dense glyphs (撃) have
// as much outline between their strokes as on their edge, where the edge
// count of the caller cannot tell the tones apart.
int outer_tone(const std::vector<int>& glyph, const std::vector<std::int16_t>& difference,
    const std::vector<int>& members, int id, int width)
{
    int left = width, right = -1, top = -1, bottom = -1;
    for (int at : members) {
        int x = at % width, y = at / width;
        left = std::min(left, x);
        right = std::max(right, x);
        top = top < 0 ? y : std::min(top, y);
        bottom = std::max(bottom, y);
    }
    int met[2] = { 0, 0 };
    auto look = [&](int start, int step, int steps) {
        for (int k = 0, at = start; k < steps; ++k, at += step)
            if (glyph[static_cast<std::size_t>(at)] == id) {
                ++met[difference[static_cast<std::size_t>(at)] > 0 ? 1 : 0];
                return;
            }
    };
    const int columns = right - left + 1, rows = bottom - top + 1;
    for (int y = top; y <= bottom; ++y) {
        look(y * width + left, 1, columns);
        look(y * width + right, -1, columns);
    }
    for (int x = left; x <= right; ++x) {
        look(top * width + x, width, rows);
        look(bottom * width + x, -width, rows);
    }
    if (met[0] >= OUTER_MAJORITY * met[1])
        return 0;
    if (met[1] >= OUTER_MAJORITY * met[0])
        return 1;
    return -1;
}

} // namespace

Result<UniquePix> dark_text_on_light(PIX* grey)
{
    const int width = pixGetWidth(grey), height = pixGetHeight(grey);
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> levels(size);
    const l_uint32* data = pixGetData(grey);
    const int words = pixGetWpl(grey);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            levels[static_cast<std::size_t>(y) * width + x]
                = static_cast<std::uint8_t>(GET_DATA_BYTE(data + static_cast<std::ptrdiff_t>(y) * words, x));

    const std::vector<int> background = find_background(levels, width, height);
    const std::vector<std::uint8_t> behind = nearest_background(levels, background, width, height);
    std::vector<std::int16_t> difference(size, 0);
    for (std::size_t i = 0; i < size; ++i)
        if (background[i] < 0)
            difference[i] = static_cast<std::int16_t>(int(levels[i]) - int(behind[i]));
    auto is_ink = [&](std::size_t i) { return std::abs(difference[i]) >= INK_MIN_CONTRAST; };

    // Glyphs: 8-connected ink. Each keeps one tone, the one with more pixels
    // away from the glyph's edge.
    std::vector<int> glyph(size, -1);
    std::vector<int> sign_of_glyph;
    std::vector<int> peak_of_glyph;
    std::vector<int> stack, members;
    for (std::size_t seed = 0; seed < size; ++seed) {
        if (glyph[seed] >= 0 || !is_ink(seed))
            continue;
        const int id = static_cast<int>(sign_of_glyph.size());
        glyph[seed] = id;
        stack.push_back(static_cast<int>(seed));
        members.clear();
        int score[2] = { 0, 0 }; // darker, lighter
        int count[2] = { 0, 0 };
        int first_area = -1;
        bool between_areas = false;
        while (!stack.empty()) {
            int at = stack.back();
            stack.pop_back();
            members.push_back(at);
            int x = at % width, y = at / width;
            bool edge = false;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if ((dx == 0 && dy == 0) || nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    int next = ny * width + nx;
                    if (!is_ink(static_cast<std::size_t>(next))) {
                        if (dx == 0 || dy == 0)
                            edge = true;
                        if (int area = background[static_cast<std::size_t>(next)]; area >= 0) {
                            between_areas |= first_area >= 0 && area != first_area;
                            first_area = area;
                        }
                        continue;
                    }
                    if (glyph[next] < 0) {
                        glyph[next] = id;
                        stack.push_back(next);
                    }
                }
            // An outline or a shadow is mostly edge, a fill mostly enclosed.
            int tone = difference[at] > 0 ? 1 : 0;
            score[tone] += edge ? -1 : 1;
            ++count[tone];
        }
        // A glyph of one tone (all but a few stray pixels) is that tone
        // however thin its strokes.
        const int total = count[0] + count[1];
        int sign = score[1] > score[0] ? 1 : -1;
        if (count[0] * 10 < total)
            sign = 1;
        else if (count[1] * 10 < total)
            sign = -1;
        else if (int outer = outer_tone(glyph, difference, members, id, width); outer >= 0)
            sign = outer == 0 ? 1 : -1;
        int peak = INK_MIN_CONTRAST;
        for (int at : members)
            peak = std::max(peak, sign * difference[static_cast<std::size_t>(at)]);
        // The anti-aliased rim of a rounded button lies between the button
        // and the page and has no inside: no glyph, and next to the label
        // it reads as a bracket.
        if (between_areas && score[0] + score[1] == -total)
            sign = 0;
        sign_of_glyph.push_back(sign);
        peak_of_glyph.push_back(peak);
    }

    // The faint edge of a stroke (anti-aliasing below the ink contrast)
    // belongs to the glyph beside it: without it thin strokes of small or
    // low-contrast text read thinner than drawn.
    // Marked as -2 - glyph while the pass runs, so an edge never spreads
    // from another edge.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * width + x;
            if (glyph[i] >= 0 || background[i] >= 0 || difference[i] == 0)
                continue;
            for (int dy = -1; dy <= 1 && glyph[i] == -1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= width || ny >= height)
                        continue;
                    int g = glyph[static_cast<std::size_t>(ny) * width + nx];
                    // A faint speck's edge would come out as dark as its
                    // middle.
                    if (g >= 0 && peak_of_glyph[static_cast<std::size_t>(g)] >= 3 * INK_MIN_CONTRAST) {
                        glyph[i] = -2 - g;
                        break;
                    }
                }
        }
    for (std::size_t i = 0; i < size; ++i)
        if (glyph[i] <= -2)
            glyph[i] = -2 - glyph[i];

    UniquePix out(pixCreate(width, height, 8));
    if (!out)
        return fail("RecognizeAsync: cannot allocate the prepared page");
    l_uint32* out_data = pixGetData(out.get());
    const int out_words = pixGetWpl(out.get());
    for (int y = 0; y < height; ++y) {
        l_uint32* row = out_data + static_cast<std::ptrdiff_t>(y) * out_words;
        for (int x = 0; x < width; ++x) {
            std::size_t i = static_cast<std::size_t>(y) * width + x;
            int level = 255;
            if (glyph[i] >= 0) {
                // Each glyph stretched to full black: grey-on-grey text as
                // dark as any, its anti-aliased edge kept as drawn.
                auto g = static_cast<std::size_t>(glyph[i]);
                int contrast = sign_of_glyph[g] * difference[i];
                if (contrast > 0)
                    level = 255 - std::min(255, contrast * 255 / peak_of_glyph[g]);
            }
            SET_DATA_BYTE(row, x, level);
        }
    }
    return out;
}

} // namespace tolvane
