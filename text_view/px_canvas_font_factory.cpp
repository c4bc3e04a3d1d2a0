/*
 * Turns a request for a face, a point size and flags into a cached font object: the first request
 * opens the face at a whole pixel size and wraps it, and later equal requests return the same
 * pointer.
 */
#include "px_canvas_font_factory.h"

#include <cmath>

#include "font.h"
#include "font_registry.h"
#include "px_unicode_font.h"
#include "unicode_font.h"

px_canvas_font_factory::px_canvas_font_factory(double dpi_scale) : m_dpi_scale(dpi_scale) {}

px_canvas_font_factory::~px_canvas_font_factory() = default;

float px_canvas_font_factory::pixel_size(float points) {
    // 10 points come to 13.33 pixels, plus 0.5 is 13.83, floored to 13.
    return std::floor(points * 96.0f / 72.0f + 0.5f);
}

double px_canvas_font_factory::dpi_scale_round(double length) const {
    return std::floor(length * m_dpi_scale + 0.5);
}

MeasuringFont* px_canvas_font_factory::get_font(substring face, float points, uint32_t flags) {
    return unicode_font(face, points, flags);
}

UnicodeFont* px_canvas_font_factory::unicode_font(substring face, float points, uint32_t flags) {
    // A size that is no number would break the map's order.
    if (!std::isfinite(points))
        points = 10;
    font_cache_key key{face.to_string(), points, flags};
    // A miss inserts an empty slot, which the branches below fill through this reference, so the
    // key is looked up once.
    std::unique_ptr<UnicodeFont>& slot = m_fonts[key];
    if (slot)
        return slot.get();
    if (face == substring("#Null")) {
        slot = std::make_unique<NullFont>();
        return slot.get();
    }
    std::string name = face.to_string();
    cached_font* opened = open_font(name.c_str(), pixel_size(points), open_font_flags(flags));
    if (flags & font_option_password)
        slot = std::make_unique<px_password_font>(opened);
    else
        slot = std::make_unique<px_unicode_font>(opened);
    return slot.get();
}
