#pragma once
// What both FreeType-backed fonts share: the process's FreeType library (LCD filter set) and the
// copy of a rendered FreeType bitmap into white-on-black coverage pixels. Included only by the
// font sources, so that no FreeType type reaches the font interface.

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H

#include <cstdint>

#include "render_context.h"

// Made on first use; null when FreeType cannot start (nothing is then drawn or measured).
FT_Library freetype_library();

// Writes the bitmap's coverage with its top left at device (x0, y0), cut to the buffer, keeping the
// larger value per channel over what is there (glyphs of one tile never darken each other): grey
// in all three channels, per channel for LCD bitmaps (or their average with `average_lcd`), 0 or
// 255 for mono. Other pixel modes draw nothing.
void copy_glyph_coverage(const FT_Bitmap& bitmap, int32_t x0, int32_t y0, bool average_lcd,
                         pixel_buffer& out);

// Renders an outline (kept between calls) with its origin at device column x and its baseline
// at device row `baseline`, and copies the coverage as copy_glyph_coverage does. The fraction of
// a pixel in x moves the outline, so that every sub-pixel position renders differently.
void render_glyph_coverage(FT_Glyph outline, double x, int32_t baseline, FT_Render_Mode mode,
                           bool average_lcd, pixel_buffer& out);

// Draws a colour (BGRA, premultiplied) bitmap scaled by `factor` with its top left at device
// (left, top), averaging the source pixels each device pixel covers, over what is in the buffer
// (premultiplied 0xAARRGGBB, source over). Other pixel modes draw nothing.
void copy_colour_bitmap(const FT_Bitmap& bitmap, double left, double top, double factor,
                        pixel_buffer& out);

// The synthetic styles a face without its own bold or italic gets, applied to a loaded outline.
void synthesize_style(FT_GlyphSlot slot, bool embolden, bool oblique);

// Where any glyph of the face may put ink (fx_font::ink_box), from the face's bounding box: for
// an em of em_units, the baseline `ascent` below the origin, with the synthetic styles and the
// spread of hinting and rendering. False for a face without a usable box (bitmap faces).
bool face_ink_box(FT_Face face, double em_units, double ascent, bool embolden, bool oblique,
                  rect& box);
