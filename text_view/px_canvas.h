#pragma once
// px_canvas: the text view's Canvas over the toolkit's render context, made by each painter for
// one paint. Dotted lines and pixel-exact polylines write device pixels directly (through the
// context's custom drawing, so tiled and recorded contexts replay them per tile); everything else
// goes through the context's own operations.
//
// Dotted lines and polylines clip their segments to the context's clip in double precision before
// any pixel is visited, so a segment millions of pixels long costs what it shows.

#include "canvas.h"

class px_render_context;

class px_canvas final : public Canvas {
public:
    // `context` is not owned and must outlive the canvas. In minimap mode lines and polylines draw
    // nothing and the fonts skip runs that begin with a blank.
    px_canvas(px_render_context& context, bool minimap);

    px_render_context& context() const { return m_context; }
    bool is_minimap() const { return m_minimap; }

    void fill_rect(const canvas_rect& r, uint32_t rgba) override;
    void fill_rect_exact(const canvas_rect& r, uint32_t rgba) override;
    void draw_line(vec2 from, vec2 to, uint32_t rgba) override;
    void draw_dotted_line(vec2 from, vec2 to, uint32_t rgba) override;
    void draw_polyline(const vec2* points, uint32_t count, uint32_t rgba, float width,
                       float style) override;
    void draw_polygon(const vec2* points, uint32_t count, uint32_t fill, uint32_t stroke,
                      float stroke_width, float corner_rounding, uint32_t flags) override;
    // `polygons` polygons of one set (counts[i] points each, one after another), drawn as
    // draw_polygon draws each; on a drawing library's own context as one shape, so that hundreds
    // of small regions cost about what one does.
    void draw_polygons(const vec2* points, const uint32_t* counts, uint32_t polygons, uint32_t fill,
                       uint32_t stroke, float stroke_width, float corner_rounding, uint32_t flags);
    double device_scale() override;

private:
    px_render_context& m_context;
    bool m_minimap;
};
