/*
 * Draws a described page into an in-memory Cairo image and returns it encoded as PNG bytes. Panels
 * are painted first in vector order and texts after them, so a later panel covers an earlier one
 * and text ends up above every panel. Measuring and drawing both build their Pango layout in the
 * same helper, so a measured size comes from the same font settings as the drawn text. Cairo and
 * Pango handles with a longer life sit in unique_ptr wrappers, which release them on the throwing
 * paths too.
 */
#include "ocr_text_image.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace tolvane::bench {

namespace {

struct SurfaceDeleter {
    void operator()(cairo_surface_t* surface) const noexcept { cairo_surface_destroy(surface); }
};
struct ContextDeleter {
    void operator()(cairo_t* cairo) const noexcept { cairo_destroy(cairo); }
};
// A PangoLayout is a GObject, so its owner gives up a reference instead of freeing it.
struct LayoutDeleter {
    void operator()(PangoLayout* layout) const noexcept { g_object_unref(layout); }
};
struct FontDeleter {
    void operator()(PangoFontDescription* font) const noexcept { pango_font_description_free(font); }
};

std::unique_ptr<PangoLayout, LayoutDeleter> make_layout(cairo_t* cairo, const TextSpec& text)
{
    std::unique_ptr<PangoLayout, LayoutDeleter> layout(pango_cairo_create_layout(cairo));
    std::unique_ptr<PangoFontDescription, FontDeleter> font(pango_font_description_from_string(text.font.c_str()));
    // An absolute size is in device units times PANGO_SCALE, so no DPI conversion takes part: 16
    // pixels become 16 * 1024 = 16384. It also overrides a size written in the font string.
    pango_font_description_set_absolute_size(font.get(), text.pixel_size * PANGO_SCALE);
    if (text.bold)
        pango_font_description_set_weight(font.get(), PANGO_WEIGHT_BOLD);
    // The layout keeps its own copy of the description, so `font` may be freed when this function
    // returns.
    pango_layout_set_font_description(layout.get(), font.get());
    // Length -1 makes Pango read up to the terminating NUL.
    pango_layout_set_text(layout.get(), text.text.c_str(), -1);
    return layout;
}

// Cairo hands over the PNG in pieces, in order, so each call appends to the vector passed as the
// closure.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// Soft blobs of colour over a base and a fine grain: what a photograph or a
// game's painted scene is to the recogniser, made the same on every run.
void draw_picture(cairo_t* cairo, cairo_surface_t* surface, const PanelSpec& panel)
{
    unsigned state = panel.picture_seed;
    auto next = [&state] {
        // Unsigned overflow wraps, which the generator relies on. The result drops the low eight
        // bits, which vary least in such a generator, and scales the next sixteen to 0..1
        // inclusive. Seed 1 gives state 1103527590, then 50814 / 65535, about 0.775.
        state = state * 1103515245u + 12345u;
        return static_cast<double>((state >> 8) & 0xFFFF) / 65535.0;
    };
    cairo_save(cairo);
    cairo_rectangle(cairo, panel.x, panel.y, panel.width, panel.height);
    // The clip confines both the base fill and the blobs, since cairo_paint covers everything the
    // clip allows. The restore below lifts it again for later panels.
    cairo_clip(cairo);
    cairo_set_source_rgb(cairo, panel.fill.red, panel.fill.green, panel.fill.blue);
    cairo_paint(cairo);
    // The count grows with the area: a 400 x 300 panel gets 6 + 120000 / 20000 = 12 blobs.
    int blobs = 6 + panel.width * panel.height / 20000;
    for (int i = 0; i < blobs; ++i) {
        double cx = panel.x + next() * panel.width;
        double cy = panel.y + next() * panel.height;
        // For a 400 x 300 panel the radius lies between 20 and 320; the floor of 40 keeps small
        // panels from getting only tiny blobs.
        double r = 20 + next() * std::max(40, std::min(panel.width, panel.height));
        cairo_pattern_t* blob = cairo_pattern_create_radial(cx, cy, 0, cx, cy, r);
        cairo_pattern_add_color_stop_rgba(blob, 0, next(), next(), next(), 0.8);
        cairo_pattern_add_color_stop_rgba(blob, 1, next(), next(), next(), 0);
        cairo_set_source(cairo, blob);
        cairo_paint(cairo);
        cairo_pattern_destroy(blob);
    }
    cairo_restore(cairo);
    // Drawing must be flushed before the pixels are touched directly, and the surface marked dirty
    // afterwards, so that Cairo does not work from stale contents.
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    int stride = cairo_image_surface_get_stride(surface);
    // The clip has no effect on direct writes, so the panel has to lie wholly inside the page.
    for (int y = panel.y; y < panel.y + panel.height; ++y)
        for (int x = panel.x; x < panel.x + panel.width; ++x)
            for (int c = 0; c < 3; ++c) {
                unsigned char& v = data[y * stride + x * 4 + c];
                // The grain is -3 to +3, or +4 when next() is exactly 1. A draw of 0.775 gives 5 -
                // 3 = +2, and the clamp holds 254 + 2 at 255 instead of letting it wrap to 0.
                v = static_cast<unsigned char>(std::clamp(v + static_cast<int>(next() * 7) - 3, 0, 255));
            }
    cairo_surface_mark_dirty(surface);
}

void rounded_rectangle(cairo_t* cairo, const PanelSpec& panel)
{
    // Capping at half of each side keeps the arcs from overlapping: a 40 x 20 panel with radius 50
    // gets 10 and becomes a pill.
    double r = std::min({ static_cast<double>(panel.radius), panel.width / 2.0, panel.height / 2.0 });
    double x = panel.x, y = panel.y, w = panel.width, h = panel.height;
    // Starts without a current point, so no stray line leads into the first arc. Cairo joins the
    // four arcs with the straight sides itself.
    cairo_new_sub_path(cairo);
    cairo_arc(cairo, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cairo, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cairo, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cairo, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cairo);
}

} // namespace

// The 1 x 1 surface only supplies a context for the layout; nothing is drawn. Outline and shadow
// are not counted in the size.
void measure_text(const TextSpec& text, int& width, int& height)
{
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1));
    std::unique_ptr<cairo_t, ContextDeleter> cairo(cairo_create(surface.get()));
    auto layout = make_layout(cairo.get(), text);
    pango_layout_get_pixel_size(layout.get(), &width, &height);
}

std::vector<std::uint8_t> render_page_png(const PageSpec& page)
{
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, page.width, page.height));
    // Cairo reports failure through an error surface, not a null pointer, so the status has to be
    // asked for.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo_image_surface_create failed");
    std::unique_ptr<cairo_t, ContextDeleter> cairo(cairo_create(surface.get()));
    cairo_set_source_rgb(cairo.get(), page.background.red, page.background.green, page.background.blue);
    cairo_paint(cairo.get());
    for (const auto& panel : page.panels) {
        // A non-zero seed wins over the other styles: `fill_end` and `radius` are then ignored.
        if (panel.picture_seed) {
            draw_picture(cairo.get(), surface.get(), panel);
            continue;
        }
        if (panel.fill_end) {
            cairo_pattern_t* gradient = cairo_pattern_create_linear(0, panel.y, 0, panel.y + panel.height);
            cairo_pattern_add_color_stop_rgb(gradient, 0, panel.fill.red, panel.fill.green, panel.fill.blue);
            cairo_pattern_add_color_stop_rgb(
                gradient, 1, panel.fill_end->red, panel.fill_end->green, panel.fill_end->blue);
            cairo_set_source(cairo.get(), gradient);
            // The context holds its own reference to the pattern, so this one can go before the
            // fill.
            cairo_pattern_destroy(gradient);
        } else {
            cairo_set_source_rgb(cairo.get(), panel.fill.red, panel.fill.green, panel.fill.blue);
        }
        if (panel.radius > 0)
            rounded_rectangle(cairo.get(), panel);
        else
            cairo_rectangle(cairo.get(), panel.x, panel.y, panel.width, panel.height);
        cairo_fill(cairo.get());
    }
    for (const auto& text : page.texts) {
        auto layout = make_layout(cairo.get(), text);
        // The shadow goes down first so that outline and ink cover it where they overlap.
        if (text.shadow_offset > 0) {
            cairo_set_source_rgb(cairo.get(), text.shadow.red, text.shadow.green, text.shadow.blue);
            cairo_move_to(cairo.get(), text.x + text.shadow_offset, text.y + text.shadow_offset);
            pango_cairo_show_layout(cairo.get(), layout.get());
        }
        cairo_move_to(cairo.get(), text.x, text.y);
        if (text.outline_width > 0) {
            // The stroke is centred on the glyph edge: drawn first and twice
            // as wide, the fill on top leaves `outline_width` outside.
            pango_cairo_layout_path(cairo.get(), layout.get());
            cairo_set_source_rgb(cairo.get(), text.outline.red, text.outline.green, text.outline.blue);
            cairo_set_line_width(cairo.get(), 2 * text.outline_width);
            cairo_set_line_join(cairo.get(), CAIRO_LINE_JOIN_ROUND);
            cairo_stroke(cairo.get());
            // Stroking consumed the path and the current point with it, so the text position must
            // be set again.
            cairo_move_to(cairo.get(), text.x, text.y);
        }
        cairo_set_source_rgb(cairo.get(), text.ink.red, text.ink.green, text.ink.blue);
        pango_cairo_show_layout(cairo.get(), layout.get());
    }
    cairo_surface_flush(surface.get());
    std::vector<std::uint8_t> png;
    if (cairo_surface_write_to_png_stream(surface.get(), append_bytes, &png) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo_surface_write_to_png_stream failed");
    return png;
}

} // namespace tolvane::bench
