#pragma once
// Software pixel routines over 32-bit premultiplied pixels (A·2^24 + R·2^16 + G·2^8 + B). Strides
// are in pixels; (x, y) is where the rectangle starts in dst.

#include <cstdint>

// Source-over of premultiplied rows: each channel = s + ((d × (255 − sa) × 257 + 257) >> 16).
void blend_argb_source_over(uint32_t* dst, int32_t dst_stride, int32_t x, int32_t y,
                            const uint32_t* src, int32_t src_stride, int32_t width, int32_t height);
// The same arithmetic one pixel at a time (the reference for the vector path).
void blend_argb_source_over_scalar(uint32_t* dst, int32_t dst_stride, int32_t x, int32_t y,
                                   const uint32_t* src, int32_t src_stride, int32_t width,
                                   int32_t height);
// One pixel of the blend.
uint32_t blend_pixel_source_over(uint32_t dst, uint32_t src);
// Writes colour into width × height pixels.
void fill_pixels(uint32_t* dst, int32_t stride, int32_t x, int32_t y, uint32_t colour,
                 int32_t width, int32_t height);

struct pixel_buffer;
// Puts width × height pixels of src, from (src_x, src_y) on, onto dst at (x, y): copied, or with
// over premultiplied source-over in the raster context's own arithmetic, so that a surface
// composed onto a frame gives what drawing straight onto the frame gives. Source positions
// outside src take its nearest edge pixel. dst must hold the destination rectangle.
void composite_argb(const pixel_buffer& dst, int32_t x, int32_t y, const pixel_buffer& src,
                    int32_t src_x, int32_t src_y, int32_t width, int32_t height, bool over);
