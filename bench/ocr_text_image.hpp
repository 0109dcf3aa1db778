#pragma once

// Screen-like images of known text, drawn with Pango and Cairo in the
// installed CJK fonts: the material of the OCR evaluation and of the OCR
// end-to-end tests.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolvane::bench {

struct Colour {
    double red = 0;
    double green = 0;
    double blue = 0;
};

// A filled rectangle: flat, a vertical gradient from `fill` to `fill_end`,
// with rounded corners (buttons, badges), or a picture-like area of soft
// coloured blobs and fine grain drawn from `seed`.
struct PanelSpec {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    Colour fill;
    std::optional<Colour> fill_end = {};
    int radius = 0;
    unsigned picture_seed = 0; // non-zero: a picture instead of a fill
};

struct TextSpec {
    std::string text; // UTF-8, one line
    std::string font; // fontconfig family, e.g. "Noto Sans CJK JP"
    int pixel_size = 16; // em size in pixels
    int x = 0;
    int y = 0;
    Colour ink;
    bool bold = false;
    double outline_width = 0; // game text: a stroke of `outline` round each glyph
    Colour outline = {};
    int shadow_offset = 0; // a copy in `shadow` this many pixels down and right
    Colour shadow = {};
};

struct PageSpec {
    int width = 0;
    int height = 0;
    Colour background;
    std::vector<PanelSpec> panels;
    std::vector<TextSpec> texts;
};

// The page as a PNG file (8-bit RGBA). Throws std::runtime_error when Cairo
// cannot draw or encode it.
std::vector<std::uint8_t> render_page_png(const PageSpec& page);

// The logical width and height of the text as laid out by Pango.
void measure_text(const TextSpec& text, int& width, int& height);

} // namespace tolvane::bench
