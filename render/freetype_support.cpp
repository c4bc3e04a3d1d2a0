/*
 * Starts the process's one FreeType library and merges its bitmaps into a pixel_buffer. Text goes
 * through render_glyph_coverage, which shifts and renders a copy of an outline, and then
 * copy_glyph_coverage, which cuts the result to the buffer. Colour bitmaps take copy_colour_bitmap
 * instead, which resamples and blends. synthesize_style alters a loaded glyph, and face_ink_box
 * allows for the same slant and weight in its bounds, so a change to one has to be matched in the
 * other.
 */
#include "freetype_support.h"

#include FT_LCD_FILTER_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>

FT_Library freetype_library() {
    // The initialiser of a local static runs once, even when several threads arrive together; a
    // failed start is kept as null and not tried again.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib) != 0)
            return static_cast<FT_Library>(nullptr);
        FT_Library_SetLcdFilter(lib, FT_LCD_FILTER_DEFAULT);
        return lib;
    }();
    return library;
}

void copy_glyph_coverage(const FT_Bitmap& b, int32_t x0, int32_t y0, bool average_lcd,
                         pixel_buffer& out) {
    // A negative pitch means rows stored bottom up, which the row arithmetic below cannot follow.
    if (b.pitch < 0 || !b.buffer || !out.pixels)
        return;
    int32_t columns = static_cast<int32_t>(b.width);
    bool lcd = b.pixel_mode == FT_PIXEL_MODE_LCD;
    // An LCD bitmap counts subpixels in its width: 30 bytes of a row make 10 device columns.
    if (lcd)
        columns /= 3;
    else if (b.pixel_mode != FT_PIXEL_MODE_GRAY && b.pixel_mode != FT_PIXEL_MODE_MONO)
        return;
    for (int32_t r = 0; r < static_cast<int32_t>(b.rows); ++r) {
        int32_t ty = y0 + r;
        if (ty < 0 || ty >= out.height)
            continue;
        const unsigned char* row = b.buffer + size_t(r) * size_t(b.pitch);
        uint32_t* line = out.pixels + size_t(ty) * size_t(out.stride);
        for (int32_t c = 0; c < columns; ++c) {
            int32_t tx = x0 + c;
            if (tx < 0 || tx >= out.width)
                continue;
            uint32_t red, green, blue;
            if (b.pixel_mode == FT_PIXEL_MODE_MONO) {
                // Mono rows pack eight pixels to a byte, highest bit first: c = 10 reads byte 1
                // shifted right by 5.
                red = green = blue = (row[c >> 3] >> (7 - (c & 7)) & 1) ? 255 : 0;
            } else if (lcd) {
                red = row[3 * c];
                green = row[3 * c + 1];
                blue = row[3 * c + 2];
                if (average_lcd)
                    red = green = blue = (red + green + blue) / 3;
            } else {
                red = green = blue = row[c];
            }
            uint32_t& px = line[tx];
            uint32_t r0 = px >> 16 & 0xff, g0 = px >> 8 & 0xff, b0 = px & 0xff;
            px = 0xff000000u | (red > r0 ? red : r0) << 16 | (green > g0 ? green : g0) << 8 |
                 (blue > b0 ? blue : b0);
        }
    }
}

void copy_colour_bitmap(const FT_Bitmap& b, double left, double top, double factor,
                        pixel_buffer& out) {
    if (b.pixel_mode != FT_PIXEL_MODE_BGRA || b.pitch < 0 || !b.buffer || !out.pixels)
        return;
    // Negated range tests also turn away NaN, which would pass a plain "out of range" comparison;
    // the lower bound on factor keeps the divisions below away from zero.
    if (!(factor > 0.001 && factor < 1000) || !(std::fabs(left) < 1e6 && std::fabs(top) < 1e6))
        return;
    const double width = double(b.width), height = double(b.rows);
    int32_t x0 = static_cast<int32_t>(std::floor(left)), y0 = static_cast<int32_t>(std::floor(top));
    int32_t x1 = static_cast<int32_t>(std::ceil(left + width * factor));
    int32_t y1 = static_cast<int32_t>(std::ceil(top + height * factor));
    if (x0 < 0)
        x0 = 0;
    if (y0 < 0)
        y0 = 0;
    if (x1 > out.width)
        x1 = out.width;
    if (y1 > out.height)
        y1 = out.height;
    // Each device pixel averages the part of the bitmap it covers (a box filter, which both
    // shrinks and enlarges without gaps).
    const double area = factor * factor;
    for (int32_t dy = y0; dy < y1; ++dy) {
        double sy0 = std::max(0.0, (dy - top) / factor);
        double sy1 = std::min(height, (dy + 1 - top) / factor);
        if (sy1 <= sy0)
            continue;
        uint32_t* line = out.pixels + size_t(dy) * size_t(out.stride);
        for (int32_t dx = x0; dx < x1; ++dx) {
            double sx0 = std::max(0.0, (dx - left) / factor);
            double sx1 = std::min(width, (dx + 1 - left) / factor);
            if (sx1 <= sx0)
                continue;
            // Weights are measured in source pixels, so multiplying by factor squared turns the
            // sum into an average. At factor 0.5 a device pixel covers 2 x 2 source pixels of
            // weight 1, and area is 0.25. At the bitmap's edge the weights sum to less, which
            // fades the pixel.
            double sum[4] = {0, 0, 0, 0};
            for (int32_t sy = static_cast<int32_t>(sy0); double(sy) < sy1; ++sy) {
                double wy = std::min(double(sy + 1), sy1) - std::max(double(sy), sy0);
                const unsigned char* row = b.buffer + size_t(sy) * size_t(b.pitch);
                for (int32_t sx = static_cast<int32_t>(sx0); double(sx) < sx1; ++sx) {
                    double w = wy * (std::min(double(sx + 1), sx1) - std::max(double(sx), sx0));
                    const unsigned char* px = row + 4 * size_t(sx);
                    for (int k = 0; k < 4; ++k)
                        sum[k] += w * px[k];
                }
            }
            uint32_t channel[4]; // blue, green, red, alpha
            for (int k = 0; k < 4; ++k) {
                double v = std::round(sum[k] * area);
                channel[k] = v <= 0 ? 0 : v >= 255 ? 255 : static_cast<uint32_t>(v);
            }
            if (channel[3] == 0)
                continue;
            uint32_t& d = line[dx];
            uint32_t keep = 255 - channel[3];
            uint32_t result = 0;
            for (int k = 0; k < 4; ++k) {
                uint32_t under = d >> (8 * k) & 0xff;
                // The source is premultiplied and is added whole; only what lies under it is
                // scaled, with 127 added to round to nearest. Alpha 128 over 255 keeps (255 * 127
                // + 127) / 255 = 127, giving 255 in all. The clamp below stops a larger sum from
                // spilling into the next channel.
                uint32_t v = channel[k] + (under * keep + 127) / 255;
                result |= (v > 255 ? 255 : v) << (8 * k);
            }
            d = result;
        }
    }
}

void synthesize_style(FT_GlyphSlot slot, bool embolden, bool oblique) {
    // Embedded bitmaps have no outline to change and stay as loaded.
    if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
        return;
    if (oblique)
        FT_GlyphSlot_Oblique(slot);
    // Emboldening also widens the slot's advance, so an advance read afterwards includes it.
    if (embolden)
        FT_GlyphSlot_Embolden(slot);
}

bool face_ink_box(FT_Face face, double em_units, double ascent, bool embolden, bool oblique,
                  rect& box) {
    if (!face || !FT_IS_SCALABLE(face) || face->units_per_EM == 0)
        return false;
    const FT_BBox& b = face->bbox;
    if (b.xMin >= b.xMax || b.yMin >= b.yMax)
        return false;
    double s = em_units / face->units_per_EM;
    double x0 = double(b.xMin) * s, x1 = double(b.xMax) * s;
    double top = double(b.yMax) * s, bottom = double(b.yMin) * s; // above the baseline
    // Ink above the baseline leans right and ink below it leans left, so each side grows only by
    // its own part: a top of 15 adds 3.3 to x1, a bottom of -5 takes 1.1 from x0.
    if (oblique) {
        // FreeType's slant moves a point right by about a fifth of its height over the baseline.
        x0 += 0.22 * std::min(bottom, 0.0);
        x1 += 0.22 * std::max(top, 0.0);
    }
    double grow = 2 + (embolden ? em_units / 24 : 0);
    // Font y runs up from the baseline and box y runs down from the origin: ascent 15, top 16 and
    // grow 2 give y0 = -3.
    box = {x0 - grow, ascent - top - grow, x1 + grow, ascent - bottom + grow};
    return true;
}

void render_glyph_coverage(FT_Glyph outline, double x, int32_t baseline, FT_Render_Mode mode,
                           bool average_lcd, pixel_buffer& out) {
    double left = std::floor(x);
    // The remainder is in 1/64 pixel: x = 10.25 gives column 10 and a shift of 16, and x = -0.25
    // gives column -1 and a shift of 48.
    FT_Vector delta{static_cast<FT_Pos>(std::lround((x - left) * 64)), 0};
    FT_Glyph image = nullptr;
    if (FT_Glyph_Copy(outline, &image) != 0)
        return;
    // Success replaces image with the bitmap and frees the copied outline; failure leaves the copy
    // in place. Either way one FT_Done_Glyph is due, and the caller's outline is untouched.
    if (FT_Glyph_To_Bitmap(&image, mode, &delta, 1) == 0) {
        auto* rendered = reinterpret_cast<FT_BitmapGlyph>(image);
        copy_glyph_coverage(rendered->bitmap, static_cast<int32_t>(left) + rendered->left,
                            baseline - rendered->top, average_lcd, out);
    }
    FT_Done_Glyph(image);
}
