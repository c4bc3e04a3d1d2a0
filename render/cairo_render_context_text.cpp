// Text in the raster context: glyphs are drawn by the fonts' own renderers straight into the
// pixel memory (the glyph cache at scale 1 and above, the small-size renderer below), not through
// the drawing library.

#include <cmath>

#include "cairo_render_context.h"
#include "font_registry.h"
#include "glyph_cache.h"
#include "small_text_renderer.h"

namespace {

struct glyph_draw {
    cached_font* font;
    vec2 device;
    vec2 scale;
    color c;
    const glyph_run* run;
};

void draw_glyphs_into_pixels(px_render_context& context, const void* data, uint32_t, const void*,
                             uint32_t) {
    const glyph_draw& d = *static_cast<const glyph_draw*>(data);
    pixel_buffer pixels;
    if (!context.get_pixels(pixels))
        return;
    irect clip = context.get_clip();
    if (d.scale.y >= 1) {
        d.font->glyph_cache_for(static_cast<int32_t>(d.scale.y * 100))
            ->draw(*d.run, d.c, d.device.x, d.device.y, clip, pixels);
    } else {
        double rows = std::floor(d.font->size() * d.scale.y);
        int32_t r = rows < 2 ? 2 : rows > 6 ? 6 : static_cast<int32_t>(rows);
        d.font->small_text()->draw(*d.run, d.c, d.device.x, d.device.y, d.scale.x, clip, r, pixels);
    }
}

} // namespace

void cairo_render_context::draw_text(cached_font* font, vec2 origin, color c, substring utf8) {
    if (!font)
        return;
    glyph_run* run =
        font->font()->shape_utf8(reinterpret_cast<const uint8_t*>(utf8.begin), utf8.size());
    draw_glyphs(font, origin, c, run);
    free_glyph_run(run);
}

void cairo_render_context::draw_glyphs(cached_font* font, vec2 origin, color c,
                                       const glyph_run* run) {
    if (!font || !run || run->count == 0)
        return;
    // Scales beyond what any screen uses (or not numbers at all) draw nothing rather than ask
    // the fonts for absurd sizes.
    if (!(m_scale.y > 0 && m_scale.y <= 16 && m_scale.x > 0 && m_scale.x <= 16))
        return;
    glyph_draw d{font, to_device(origin), m_scale, c, run};
    if (!(std::fabs(d.device.x) < 1e9 && std::fabs(d.device.y) < 1e9))
        return;
    draw_custom(rect{}, &d, sizeof d, nullptr, 0, draw_glyphs_into_pixels);
}
