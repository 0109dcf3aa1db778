#include "ocr_text_image.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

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
    pango_font_description_set_absolute_size(font.get(), text.pixel_size * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), font.get());
    pango_layout_set_text(layout.get(), text.text.c_str(), -1);
    return layout;
}

cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length)
{
    auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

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
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo_image_surface_create failed");
    std::unique_ptr<cairo_t, ContextDeleter> cairo(cairo_create(surface.get()));
    cairo_set_source_rgb(cairo.get(), page.background.red, page.background.green, page.background.blue);
    cairo_paint(cairo.get());
    for (const auto& panel : page.panels) {
        cairo_set_source_rgb(cairo.get(), panel.fill.red, panel.fill.green, panel.fill.blue);
        cairo_rectangle(cairo.get(), panel.x, panel.y, panel.width, panel.height);
        cairo_fill(cairo.get());
    }
    for (const auto& text : page.texts) {
        auto layout = make_layout(cairo.get(), text);
        cairo_set_source_rgb(cairo.get(), text.ink.red, text.ink.green, text.ink.blue);
        cairo_move_to(cairo.get(), text.x, text.y);
        pango_cairo_show_layout(cairo.get(), layout.get());
    }
    cairo_surface_flush(surface.get());
    std::vector<std::uint8_t> png;
    if (cairo_surface_write_to_png_stream(surface.get(), append_bytes, &png) != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error("cairo_surface_write_to_png_stream failed");
    return png;
}

} // namespace tolvane::bench
