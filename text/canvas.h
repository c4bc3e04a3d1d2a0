#pragma once
// Canvas: the drawing surface the text model's drawing code paints on. The text view implements it
// over the toolkit's render context; the text model never sees that context.
//
// Coordinates are doubles in the surface's current units (its origin and scale apply). Colours
// are RGBA with red in the lowest byte, alpha in the highest.

#include <cstdint>

#include "vec2.h"

// A rectangle {x0, y0, x1, y1}. Which edges are inclusive is said by each operation.
struct canvas_rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;
};

class Canvas {
public:
    Canvas() = default;
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    virtual ~Canvas() = default;

    // Fills the pixels from (x0, y0) to the last pixel (x1, y1): the area {x0, y0, x1 + 1, y1 + 1}.
    virtual void fill_rect(const canvas_rect& r, uint32_t rgba) = 0;
    // Fills exactly {x0, y0, x1, y1}.
    virtual void fill_rect_exact(const canvas_rect& r, uint32_t rgba) = 0;
    // A one-pixel line; vertical and horizontal ones are put on pixel centres.
    virtual void draw_line(vec2 from, vec2 to, uint32_t rgba) = 0;
    // Every second device pixel of a vertical or horizontal line, on even device coordinates, so
    // that dotted lines of neighbouring rows and columns line up. Other lines draw nothing.
    virtual void draw_dotted_line(vec2 from, vec2 to, uint32_t rgba) = 0;
    // `style` not 0: rounded corners of that radius.
    virtual void draw_polyline(const vec2* points, uint32_t count, uint32_t rgba, float width,
                               float style) = 0;
    virtual void draw_polygon(const vec2* points, uint32_t count, uint32_t fill, uint32_t stroke,
                              float stroke_width, float corner_rounding, uint32_t flags) = 0;
    // Device pixels per unit.
    virtual double device_scale() = 0;
};
