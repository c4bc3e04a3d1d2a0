#include "glyph_cache.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A premultiplied colour pixel faded by `alpha` and laid over an opaque destination pixel.
uint32_t over_colour(uint32_t src, uint32_t dst, uint32_t alpha) {
    uint32_t result = 0xff000000u;
    uint32_t a = src >> 24;
    if (alpha != 0xff)
        a = (a * alpha * 257 + 257) >> 16;
    for (int shift = 0; shift < 24; shift += 8) {
        uint32_t s = src >> shift & 0xff;
        if (alpha != 0xff)
            s = (s * alpha * 257 + 257) >> 16;
        uint32_t v = s + ((dst >> shift & 0xff) * (255 - a) + 127) / 255;
        result |= (v > 255 ? 255 : v) << shift;
    }
    return result;
}

} // namespace

int32_t glyph_tile_size(float line_height, float scale) {
    int32_t c = 8;
    // Sizes are capped well below this; the bound only keeps a broken metric from looping.
    while (line_height * 8 / 6 >= float(c) && c < (1 << 14))
        c *= 2;
    float s = std::ceil(scale);
    c *= s >= 1 && s <= 16 ? static_cast<int32_t>(s) : 1;
    // A tile is 3c × c pixels of four bytes: keep one under 50 MB even for the largest font at a
    // high scale (such a glyph is merely cut at the tile's edge).
    return c < 2048 ? c : 2048;
}

glyph_cache::glyph_cache(fx_font* font, float scale)
    : m_font(font), m_gamma(font->gamma_table()), m_scale(scale) {
    font_metrics m = font->metrics();
    m_line_height = m.ascent + m.descent;
    m_tile = glyph_tile_size(m_line_height, scale);
}

const glyph_cache::glyph& glyph_cache::lookup(uint32_t id) {
    if (glyph* g = m_glyphs.find(id))
        return *g;
    // Faint edge coverage (1 or 2 of 255) falls to 0 in linear light; it keeps the least
    // coverage instead, so the glyph's ink box stays that of its rendering.
    auto to_linear = [this](uint32_t v) -> uint32_t { return v && !m_gamma[v] ? 1 : m_gamma[v]; };
    glyph made;
    made.colour = m_font->has_color_glyph(id);
    const int32_t c = m_tile, w = 3 * c;
    const uint32_t background = made.colour ? 0 : 0xff000000u;
    // The scratch tile is kept all background between variants: only the inked box is reset.
    std::vector<uint32_t>& tile = m_tile_pixels;
    if (tile.size() != size_t(w) * c || m_tile_background != background) {
        tile.assign(size_t(w) * c, background);
        m_tile_background = background;
    }
    pixel_buffer pb{tile.data(), w, c, w};
    for (int i = 0; i < 6; ++i) {
        // The origin lands at device (2c + i/6 of a pixel, c / 4).
        m_font->rasterize(id, (2 * c + i / 6.0) / m_scale, (c / 4) / double(m_scale), m_scale, pb);
        // Most of the tile is background: find the inked rows with a plain sweep first, then
        // the columns, and convert to linear light only inside the box.
        int32_t x0 = w, y0 = c, x1 = -1, y1 = -1;
        for (int32_t y = 0; y < c; ++y) {
            const uint32_t* row = &tile[size_t(y) * w];
            uint32_t any = 0;
            for (int32_t x = 0; x < w; ++x)
                any |= row[x] ^ background;
            if (!any)
                continue;
            if (y0 == c)
                y0 = y;
            y1 = y;
            int32_t first = 0, last = w - 1;
            while (row[first] == background)
                ++first;
            while (row[last] == background)
                --last;
            if (first < x0)
                x0 = first;
            if (last > x1)
                x1 = last;
        }
        if (!made.colour && x1 >= x0)
            for (int32_t y = y0; y <= y1; ++y)
                for (int32_t x = x0; x <= x1; ++x) {
                    uint32_t& p = tile[size_t(y) * w + x];
                    if (p != background)
                        p = (p & 0xff000000u) | uint32_t(to_linear(p >> 16 & 0xff)) << 16 |
                            uint32_t(to_linear(p >> 8 & 0xff)) << 8 | to_linear(p & 0xff);
                }
        glyph_variant& v = made.variants[i];
        if (x1 < x0)
            continue;
        v.width = static_cast<uint16_t>(x1 - x0 + 1);
        v.height = static_cast<uint16_t>(y1 - y0 + 1);
        v.left = static_cast<int16_t>(x0 - 2 * c);
        v.top = static_cast<int16_t>(y0 - c / 4);
        auto* px = static_cast<uint32_t*>(
            m_arena.alloc_aligned(4, size_t(v.width) * v.height * sizeof(uint32_t)));
        for (int32_t y = 0; y < v.height; ++y)
            std::memcpy(px + size_t(y) * v.width, &tile[size_t(y0 + y) * w + x0],
                        v.width * sizeof(uint32_t));
        v.pixels = px;
        for (int32_t y = y0; y <= y1; ++y)
            std::fill_n(&tile[size_t(y) * w + x0], x1 - x0 + 1, background);
    }
    glyph& slot = m_glyphs.insert(id);
    slot = made;
    return slot;
}

void glyph_cache::draw(const glyph_run& run, color c, double x, double y, irect clip,
                       pixel_buffer& pixels) {
    if (!pixels.pixels)
        return;
    if (clip.x0 < 0)
        clip.x0 = 0;
    if (clip.y0 < 0)
        clip.y0 = 0;
    if (clip.x1 > pixels.width)
        clip.x1 = pixels.width;
    if (clip.y1 > pixels.height)
        clip.y1 = pixels.height;
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1)
        return;
    const uint8_t* forward = m_gamma;
    const uint8_t* inverse = m_gamma + 256;
    // Colour bytes in linear light, in the destination's channel order (red at bits 16-23).
    const int32_t col_r = forward[c & 0xff], col_g = forward[c >> 8 & 0xff],
                  col_b = forward[c >> 16 & 0xff];
    const uint32_t alpha = c >> 24;
    // Full coverage of an opaque colour lands exactly on the colour: mixed = col for every
    // destination, since floor(((col − d) × 65535 + 257) / 65536) = col − d.
    const uint32_t solid = 0xff000000u | uint32_t(inverse[col_r]) << 16 |
                           uint32_t(inverse[col_g]) << 8 | inverse[col_b];
    auto mix = [forward, inverse](uint32_t d, int32_t col, uint32_t cov) -> uint32_t {
        int32_t linear = forward[d];
        // Stays within [min(col, linear), max(col, linear)], so the index is a byte.
        return inverse[linear + (((col - linear) * int32_t(cov) * 257 + 257) >> 16)];
    };
    const glyph_run_entry* entries = run.entries();
    for (uint32_t i = 0; i < run.count; ++i) {
        double gx = m_scale * entries[i].x + x;
        double gy = std::round(m_scale * entries[i].y + y);
        if (!(std::fabs(gx) < 1e9 && std::fabs(gy) < 1e9))
            continue;
        const glyph& g = lookup(entries[i].glyph);
        const glyph_variant& v = g.variants[variant_for(gx)];
        if (!v.width)
            continue;
        int32_t x0 = static_cast<int32_t>(gx) + v.left, y0 = static_cast<int32_t>(gy) + v.top;
        int32_t cx0 = x0 > clip.x0 ? x0 : clip.x0, cy0 = y0 > clip.y0 ? y0 : clip.y0;
        int32_t cx1 = x0 + v.width < clip.x1 ? x0 + v.width : clip.x1;
        int32_t cy1 = y0 + v.height < clip.y1 ? y0 + v.height : clip.y1;
        if (g.colour) {
            // A colour glyph (emoji) keeps its own colours: premultiplied pixels laid over the
            // destination, only the colour's alpha fading them.
            for (int32_t yy = cy0; yy < cy1; ++yy) {
                const uint32_t* src = v.pixels + size_t(yy - y0) * v.width + (cx0 - x0);
                uint32_t* dst = pixels.pixels + size_t(yy) * pixels.stride + cx0;
                for (int32_t n = cx1 - cx0; n > 0; --n, ++src, ++dst)
                    if (*src)
                        *dst = over_colour(*src, *dst, alpha);
            }
            continue;
        }
        for (int32_t yy = cy0; yy < cy1; ++yy) {
            const uint32_t* src = v.pixels + size_t(yy - y0) * v.width + (cx0 - x0);
            uint32_t* dst = pixels.pixels + size_t(yy) * pixels.stride + cx0;
            for (int32_t n = cx1 - cx0; n > 0; --n, ++src, ++dst) {
                uint32_t s = *src;
                if (s == 0xff000000u)
                    continue; // no coverage at all
                uint32_t cr = s >> 16 & 0xff, cg = s >> 8 & 0xff, cb = s & 0xff;
                if (alpha == 0xff) {
                    if (s == 0xffffffffu) {
                        *dst = solid;
                        continue;
                    }
                } else {
                    cr = (cr * alpha * 257 + 257) >> 16;
                    cg = (cg * alpha * 257 + 257) >> 16;
                    cb = (cb * alpha * 257 + 257) >> 16;
                }
                uint32_t d = *dst;
                *dst = 0xff000000u | mix(d >> 16 & 0xff, col_r, cr) << 16 |
                       mix(d >> 8 & 0xff, col_g, cg) << 8 | mix(d & 0xff, col_b, cb);
            }
        }
    }
}
