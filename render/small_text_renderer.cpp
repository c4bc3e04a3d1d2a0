/*
 * Each run entry passes through glyph, which returns the cached bitmap for that row count or has
 * make_glyph build it; draw then clips the bitmap and hands it row by row to blend_coverage_row.
 * The coverage bytes live in the renderer's arena, so the small bitmap structs can be copied
 * freely but point into memory that goes with the renderer. Averaging happens in linear light and
 * is encoded back before caching, so drawing needs no gamma work.
 */
#include "small_text_renderer.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "text_gamma.h"

small_text_renderer::small_text_renderer(fx_font* font) : m_font(font) {
    font_metrics m = font->metrics();
    double h = std::ceil(double(m.ascent) + m.descent + m.line_gap);
    // The height is later a divisor, so it must be at least 1. A NaN fails both comparisons and
    // also ends up as 1.
    m_line_height = h >= 1 && h < 100000 ? static_cast<int32_t>(h) : 1;
}

small_text_renderer::bitmap small_text_renderer::glyph(uint32_t id, int32_t rows) {
    // rows indexes m_maps, which has seven entries; any other value yields an empty bitmap, which
    // draw skips.
    if (rows < 0 || rows > 6)
        return {};
    if (bitmap* b = m_maps[rows].find(id))
        return *b;
    return make_glyph(id, rows);
}

small_text_renderer::bitmap small_text_renderer::make_glyph(uint32_t id, int32_t rows) {
    const text_gamma_tables& gamma = text_gamma();
    // The glyph is rendered at the font's own size into a square buffer (32 or 64 pixels); a
    // line taller than the buffer is rendered smaller so that the whole glyph still fits.
    int32_t size = m_line_height >= 21 ? 64 : 32;
    int32_t line = m_line_height;
    double scale = 1;
    if (line > size) {
        // A line of 80 pixels uses the 64 buffer with scale 0.8, and from here on counts as 64
        // pixels high.
        scale = double(size) / line;
        line = size;
    }
    // The background is opaque black, so any pixel that differs from it after rasterizing counts
    // as ink.
    std::vector<uint32_t> buffer(size_t(size) * size, 0xff000000u);
    pixel_buffer pb{buffer.data(), size, size, size};
    m_font->rasterize(id, 0, 0, scale, pb);

    // e and f become the first and last ink columns. They start crossed, so a glyph without ink
    // keeps f < e and gets width 0.
    int32_t e = size, f = -1;
    for (int32_t j = 0; j < size; ++j)
        for (int32_t o = 0; o < size; ++o)
            if (buffer[size_t(j) * size + o] != 0xff000000u) {
                if (o < e)
                    e = o;
                if (o > f)
                    f = o;
            }
    bitmap out;
    if (f >= e) {
        // h is the reduction factor: 4 rows from a line of 20 give 0.2, and 11 ink columns then
        // need ceil(2.2) = 3 columns.
        double h = double(rows) / line;
        // Both end columns hold ink, so the bitmap spans f - e + 1 columns before reduction.
        out.width = static_cast<int32_t>(std::ceil((f - e + 1) * h));
        size_t cells = size_t(rows) * out.width;
        std::vector<uint32_t> sum(cells, 0), count(cells, 0);
        int32_t last_row = size < line ? size : line;
        for (int32_t j = 0; j < last_row; ++j)
            for (int32_t o = e; o <= f; ++o) {
                uint32_t p = buffer[size_t(j) * size + o];
                uint32_t cov = gamma.linear[((p >> 16 & 0xff) + (p >> 8 & 0xff) + (p & 0xff)) / 3];
                int32_t v = o - e;
                // Each source pixel is split into 8 × 8 samples, so one that straddles a cell
                // border counts in proportion on both sides. With h = 0.3, pixel row 3 covers 0.9
                // to 1.2: three of its sample rows fall in row 0 and five in row 1.
                for (int k = 0; k < 8; ++k) {
                    int32_t row = static_cast<int32_t>((j + (k + 0.5) / 8) * h);
                    if (row >= rows)
                        continue;
                    for (int m = 0; m < 8; ++m) {
                        int32_t col = static_cast<int32_t>((v + (m + 0.5) / 8) * h);
                        if (col >= out.width)
                            continue;
                        size_t cell = size_t(row) * out.width + col;
                        sum[cell] += cov;
                        count[cell] += 1;
                    }
                }
            }
        auto* bytes = static_cast<uint8_t*>(m_arena.alloc(cells));
        // A cell that no sample reached becomes 0 instead of dividing by zero.
        for (size_t i = 0; i < cells; ++i)
            bytes[i] = gamma.encode[count[i] ? sum[i] / count[i] : 0];
        out.pixels = bytes;
    }
    // Empty bitmaps are stored too, so a blank glyph is rasterized only once per row count.
    m_maps[rows].insert(id) = out;
    return out;
}

void blend_coverage_row(const uint8_t* coverage, uint32_t* dst, int32_t count, double frac,
                        color c) {
    // The colour has red in its lowest byte while the pixels have blue there, hence the different
    // shifts here and in blend.
    uint32_t r = c & 0xff, g = c >> 8 & 0xff, b = c >> 16 & 0xff;
    auto blend = [&](uint32_t& px, uint32_t a) {
        uint32_t pr = px >> 16 & 0xff, pg = px >> 8 & 0xff, pb = px & 0xff;
        pr = (r * a + pr * (255 - a)) >> 8;
        pg = (g * a + pg * (255 - a)) >> 8;
        pb = (b * a + pb * (255 - a)) >> 8;
        px = 0xff000000u | pr << 16 | pg << 8 | pb;
    };
    uint32_t keep = 255 - static_cast<uint32_t>(frac * 255);
    for (int32_t k = 0; k < count; ++k) {
        uint32_t cov = coverage[k];
        // This is close to cov × keep / 255 without a division. With frac 0.25, keep is 192;
        // coverage 200 then puts 150 on this pixel and spills 50 to the right.
        uint32_t a = (257 + cov * keep * 257) >> 16;
        // No coverage leaves the pixel as it is (the blend would darken it by one level).
        if (a)
            blend(dst[k], a);
        if (cov > a && k + 1 < count)
            blend(dst[k + 1], cov - a);
    }
}

void small_text_renderer::draw(const glyph_run& run, color c, double x, double y, double scale,
                               irect clip, int32_t rows, pixel_buffer& pixels) {
    // Values beyond these limits would not convert to int32_t reliably, and top + rows must not
    // overflow.
    if (!std::isfinite(x) || !std::isfinite(y) || std::fabs(y) > 1e9 || std::fabs(x) > 1e9)
        return;
    int32_t top = static_cast<int32_t>(y);
    if (clip.x0 < 0)
        clip.x0 = 0;
    if (clip.y0 < 0)
        clip.y0 = 0;
    if (clip.x1 > pixels.width)
        clip.x1 = pixels.width;
    if (clip.y1 > pixels.height)
        clip.y1 = pixels.height;
    int32_t row0 = top > clip.y0 ? top : clip.y0;
    int32_t row1 = clip.y1 < top + rows ? clip.y1 : top + rows;
    if (row0 >= row1)
        return;
    const glyph_run_entry* entries = run.entries();
    for (uint32_t i = 0; i < run.count; ++i) {
        bitmap b = glyph(entries[i].glyph, rows);
        if (b.width <= 0)
            continue;
        double gx = entries[i].x * scale + x;
        // Written as a negated test so that NaN is rejected too.
        if (!(std::fabs(gx) < 1e9))
            continue;
        int32_t left = static_cast<int32_t>(gx);
        int32_t x0 = left > clip.x0 ? left : clip.x0;
        // For gx = 10.25 and a width of 3 the span is 10 to 14: three bitmap columns and one for
        // the spill.
        int32_t right = static_cast<int32_t>(std::ceil(gx)) + b.width;
        int32_t x1 = clip.x1 < right ? clip.x1 : right;
        if (x0 >= x1)
            continue;
        double frac = gx - std::floor(gx);
        // The span may reach one column past the bitmap (ceil(gx) > (int)gx): that column only
        // takes the spill of the last one.
        int32_t columns = x1 - x0;
        // When the clip cuts the glyph's left side, the first bitmap columns are skipped: left 10
        // with x0 12 starts at column 2.
        int32_t skip = x0 - left;
        uint8_t row_buffer[256]; // a bitmap is at most 6 × 64 / 2 + 1 columns wide
        int32_t n = columns < int32_t(sizeof row_buffer) ? columns : int32_t(sizeof row_buffer);
        for (int32_t yy = row0; yy < row1; ++yy) {
            const uint8_t* src = b.pixels + size_t(yy - top) * b.width;
            for (int32_t k = 0; k < n; ++k) {
                int32_t col = skip + k;
                row_buffer[k] = col < b.width ? src[col] : 0;
            }
            uint32_t* dst = pixels.pixels + size_t(yy) * pixels.stride + x0;
            blend_coverage_row(row_buffer, dst, n, frac, c);
        }
    }
}
