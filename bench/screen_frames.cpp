/*
 * Paints a synthetic desktop screenshot from back to front: desktop, window areas, text-like
 * strokes, then a photo-like area. Later steps overwrite earlier ones, and all sizes derive from
 * the frame's width and height. The first fill sets alpha to 255 everywhere, and the steps that
 * write pixels directly change only the three colour bytes. Text and photo draw from one seeded
 * generator in sequence, so an added or removed draw in the text changes the noise after it.
 */
#include "screen_frames.hpp"

#include <algorithm>
#include <cmath>
#include <random>

namespace tolvane::bench {

namespace {

// The rectangle is half-open: x1 and y1 are not painted. Only the far edges are clipped, which is
// enough because a start beyond them leaves the loops empty.
void fill_rect(RgbaFrame& frame, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
    const std::uint8_t colour[4])
{
    x1 = std::min(x1, frame.width);
    y1 = std::min(y1, frame.height);
    for (std::uint32_t y = y0; y < y1; ++y) {
        for (std::uint32_t x = x0; x < x1; ++x)
            std::copy(colour, colour + 4, &frame.pixels[(std::size_t { y } * frame.width + x) * 4]);
    }
}

} // namespace

RgbaFrame make_screen_frame(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    std::mt19937 random(seed);
    RgbaFrame frame { width, height, std::vector<std::uint8_t>(std::size_t { width } * height * 4) };
    const std::uint8_t desktop[4] = { 32, 36, 44, 255 };
    const std::uint8_t page[4] = { 250, 250, 248, 255 };
    const std::uint8_t sidebar[4] = { 236, 238, 242, 255 };
    fill_rect(frame, 0, 0, width, height, desktop);

    // A window: title bar gradient, sidebar, page with lines of "words".
    const std::uint32_t wx = width / 20, wy = height / 20, ww = width * 9 / 10, wh = height * 9 / 10;
    // At 1920 x 1080 the window starts at (96, 54), measures 1728 x 972 and has a title bar 36
    // pixels high.
    const std::uint32_t title = std::max(8u, height / 30);
    for (std::uint32_t y = wy; y < wy + title && y < height; ++y) {
        for (std::uint32_t x = wx; x < wx + ww && x < width; ++x) {
            std::uint8_t* p = &frame.pixels[(std::size_t { y } * width + x) * 4];
            // Red and blue rise from left to right, green from top to bottom. Halfway across a
            // 1728-pixel window red is 40 + 120 * 864 / 1728 = 100. Multiplying before dividing
            // keeps the integer ramp from collapsing to zero.
            p[0] = static_cast<std::uint8_t>(40 + 120 * (x - wx) / ww);
            p[1] = static_cast<std::uint8_t>(70 + 60 * (y - wy) / title);
            p[2] = static_cast<std::uint8_t>(160 + 60 * (x - wx) / ww);
        }
    }
    fill_rect(frame, wx, wy + title, wx + ww / 5, wy + wh, sidebar);
    fill_rect(frame, wx + ww / 5, wy + title, wx + ww, wy + wh, page);

    // Text: glyph-sized boxes of random strokes, grouped into words and lines.
    const std::uint32_t glyph_w = std::max(4u, height / 150), glyph_h = std::max(6u, height / 80);
    // At height 1080 a glyph is 7 x 13 pixels and lines start 26 pixels apart.
    const std::uint32_t line_gap = glyph_h * 2;
    auto draw_text = [&](std::uint32_t x0, std::uint32_t x1, std::uint32_t y0, std::uint32_t y1, std::uint8_t ink) {
        for (std::uint32_t y = y0; y + glyph_h < y1; y += line_gap) {
            std::uint32_t x = x0;
            // Each line ends at 60 to 99 percent of the column, giving a ragged right edge.
            std::uint32_t line_end = x0 + (x1 - x0) * (60 + random() % 40) / 100;
            while (x + glyph_w < line_end) {
                // A word has 2 to 9 glyphs, fewer where the line ends first.
                std::uint32_t word = 2 + random() % 8;
                for (std::uint32_t g = 0; g < word && x + glyph_w < line_end; ++g, x += glyph_w + 1) {
                    // One draw decides the whole glyph: bits 0-7 switch columns, bits 8-15 rows.
                    // Only every third column and fourth row can carry a stroke, so a 7 x 13 glyph
                    // chooses among columns 0, 3, 6 and rows 0, 4, 8, 12. Rows 0 and 8 share a
                    // bit, as do 4 and 12.
                    std::uint32_t strokes = random();
                    for (std::uint32_t gy = 0; gy < glyph_h; ++gy) {
                        for (std::uint32_t gx = 0; gx < glyph_w; ++gx) {
                            bool vertical = (strokes >> (gx % 8)) & 1 && gx % 3 == 0;
                            bool horizontal = (strokes >> (8 + gy % 8)) & 1 && gy % 4 == 0;
                            if (!vertical && !horizontal)
                                continue;
                            std::uint8_t* p = &frame.pixels[(std::size_t { y + gy } * width + x + gx) * 4];
                            // Anti-aliased edge shades, as rendered text has.
                            std::uint8_t shade = static_cast<std::uint8_t>(ink + (gx == 0 ? 60 : 0));
                            p[0] = p[1] = p[2] = shade;
                        }
                    }
                }
                x += glyph_w * 2;
            }
        }
    };
    // The page text stops at two thirds of the window width, short of the photo, which starts at
    // seven tenths.
    draw_text(wx + ww / 5 + glyph_w * 4, wx + ww * 2 / 3, wy + title + glyph_h * 2, wy + wh * 3 / 4, 20);
    draw_text(wx + glyph_w * 2, wx + ww / 5 - glyph_w, wy + title + glyph_h, wy + wh, 70);

    // A photo: smooth colour fields with sensor-like noise.
    const std::uint32_t px0 = wx + ww * 7 / 10, py0 = wy + title + height / 10;
    const std::uint32_t px1 = wx + ww - glyph_w * 4, py1 = py0 + height * 2 / 5;
    std::normal_distribution<float> noise(0.0f, 6.0f);
    for (std::uint32_t y = py0; y < py1 && y < height; ++y) {
        for (std::uint32_t x = px0; x < px1 && x < width; ++x) {
            float u = static_cast<float>(x - px0) / static_cast<float>(px1 - px0);
            float v = static_cast<float>(y - py0) / static_cast<float>(py1 - py0);
            // At the top left corner u and v are 0, so the colour before noise is 120, 200, 90.
            float base[3] = { 120 + 80 * std::sin(6 * u + 2 * v), 140 + 60 * std::cos(4 * v - u), 90 + 70 * u * v };
            std::uint8_t* p = &frame.pixels[(std::size_t { y } * width + x) * 4];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>(std::clamp(base[c] + noise(random), 0.0f, 255.0f));
        }
    }
    return frame;
}

} // namespace tolvane::bench
