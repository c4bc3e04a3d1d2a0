/*
 * Turns sets of text regions into fills, outlines and underlines. A draw call narrows the set to
 * the regions touching the visible text, then makes one layout walk whose visitor cuts each run of
 * text at the regions' borders. Depending on the pass, the pieces are filled at once, underlined
 * at once, or gathered into lines per region that become one polygon. Walks and visitors rely on
 * the regions being in text order, since a region is closed as soon as the walk has passed its
 * end. Empty regions are left out of the walks and get marks of their own.
 */
#include "region_draw_context.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>

#include "canvas.h"
#include "measuring_font.h"
#include "px_canvas.h"
#include "region_set.h"
#include "style.h"
#include "text_draw_context.h"
#include "token_storage.h"

namespace {

// What a region walk hands over: the visible pieces of the regions' text, cut to each region.
// One walk serves every region of a set that the clip shows: the regions are disjoint and in
// text order, and so are the pieces, so each region is finished as soon as a piece lies past it.
class region_walk_visitor : public layout_walk_visitor {
public:
    // The record and the region vector are held by reference and must outlive the visitor; the
    // clip is copied.
    region_walk_visitor(const layout_record& record, const layout_rect& clip,
                        const std::vector<SelectionRegion>& regions)
        : m_record(record), m_clip(clip), m_regions(regions), m_line_height(record.line_height()) {}

    // Cuts one run against the regions. For a run of 5 characters at position 10 and a region [12,
    // 20), s is 12 and e is 15: the piece holds characters 2 to 5, its left edge is x plus the
    // width of the first two, and its right edge stays at x + width.
    void run(const TokenRecord*, const char32_t* begin, const char32_t* end, int64_t position,
             double x, double row_top, double width) override {
        int64_t n = end - begin;
        advance(position);
        MeasuringFont* font = m_record.measuring_font;
        // Starts at the first open region but leaves m_current alone, because a region that
        // reaches past this run goes on in the next one; advance() alone retires regions.
        for (size_t j = m_current; j < m_regions.size() && m_regions[j].begin() < position + n;
             ++j) {
            int64_t s = std::max(position, m_regions[j].begin());
            int64_t e = std::min(position + n, m_regions[j].end());
            // A run without characters ends here, as both ends fall on the same position.
            if (s >= e)
                continue;
            double left = x;
            double right = x + width;
            // Both edges are measured from the run's start, and only when the region's border lies
            // inside the run. Without a font the piece keeps the run's full extent.
            if (s > position && font)
                left = x + font->measure(usubstring(begin, begin + (s - position)));
            if (e < position + n && font)
                right = x + font->measure(usubstring(begin, begin + (e - position)));
            piece(j, left, row_top, right, begin + (s - position), begin + (e - position));
        }
    }
    void newline(const TokenRecord*, int64_t position, double x, double row_top,
                 double width) override {
        // The walk hands over no characters for a line feed, so the piece points at this one.
        static const char32_t lf = U'\n';
        single(position, x, row_top, x + width, &lf, &lf + 1);
    }
    void fold_marker(int64_t fold_begin, double x, double row_top, double width) override {
        // Null pointers make an empty character range, which draw_underline accepts: it finds no
        // blanks to trim.
        single(fold_begin, x, row_top, x + width, nullptr, nullptr);
    }
    // After the walk: the regions not finished yet.
    void finish() { advance(INT64_MAX); }

protected:
    // A piece [x, right) of region `j` on the row at `row_top`, holding [begin, end).
    virtual void piece(size_t j, double x, double row_top, double right, const char32_t* begin,
                       const char32_t* end) = 0;
    // Region `j` has all its pieces.
    virtual void finished(size_t j) { (void)j; }
    bool meets_clip(double row_top) const {
        // A row whose bottom just meets the clip's top still counts. With rows 20 high and a clip
        // from 100 to 200, the row at 80 is drawn and the row at 200 is not.
        return m_clip.y0 <= row_top + m_line_height && row_top < m_clip.y1;
    }

    const layout_record& m_record;
    layout_rect m_clip;
    const std::vector<SelectionRegion>& m_regions;
    double m_line_height;

private:
    // Region ends are exclusive, so [3, 7) is finished at position 7. The positions passed in must
    // not fall during a walk, since a finished region is not opened again.
    void advance(int64_t position) {
        while (m_current < m_regions.size() && m_regions[m_current].end() <= position)
            finished(m_current++);
    }
    // A piece one position long (a line feed, or a fold marker in front of the fold's text).
    void single(int64_t position, double x, double row_top, double right, const char32_t* begin,
                const char32_t* end) {
        advance(position);
        for (size_t j = m_current; j < m_regions.size() && m_regions[j].begin() <= position; ++j)
            if (position < m_regions[j].end())
                piece(j, x, row_top, right, begin, end);
    }
    // The first region not finished yet. It only grows, so a visitor serves a single walk.
    size_t m_current = 0;
};

// The outline walk: one entry per visual line of each region, each region drawn as soon as it is
// complete.
class outline_visitor final : public region_walk_visitor {
public:
    template <class Draw>
    outline_visitor(const layout_record& record, const layout_rect& clip,
                    const std::vector<SelectionRegion>& regions, Draw&& draw)
        : region_walk_visitor(record, clip, regions), m_draw(std::forward<Draw>(draw)) {}

private:
    // Pieces come left to right within a row, so a later piece on the same row only moves the
    // right edge: [10, 50) and [50, 90) become one line from 10 to 90.
    void piece(size_t j, double x, double row_top, double right, const char32_t*,
               const char32_t*) override {
        if (!meets_clip(row_top))
            return;
        // The first piece of another region starts a fresh list of lines.
        if (j != m_region) {
            m_lines.clear();
            m_region = j;
        }
        float left = static_cast<float>(std::floor(x));
        // A region at the very left of the text is drawn from -1, so x = 0.4 becomes 0 and then
        // -1.
        if (left == 0)
            left = -1;
        float r = static_cast<float>(std::ceil(right));
        // Row tops are computed values, so they are compared with a tolerance.
        if (!m_lines.empty() && std::fabs(m_lines.back().top - row_top) < 0.001) {
            m_lines.back().right = r;
            return;
        }
        m_lines.push_back({row_top, left, r});
    }
    // A finished region other than m_region had no piece inside the clip and is not drawn. The
    // lines are cleared right after the callback, which therefore must not keep a reference to
    // them.
    void finished(size_t j) override {
        if (j == m_region && !m_lines.empty())
            m_draw(m_lines);
        if (j == m_region)
            m_lines.clear();
    }
    std::function<void(const std::vector<region_line>&)> m_draw;
    std::vector<region_line> m_lines;
    size_t m_region = SIZE_MAX;
};

// The scaled fill walk: run backgrounds, line feeds not widened.
class fill_visitor final : public region_walk_visitor {
public:
    fill_visitor(const layout_record& record, const layout_rect& clip,
                 const std::vector<SelectionRegion>& regions, Canvas* canvas, uint32_t color)
        : region_walk_visitor(record, clip, regions), m_canvas(canvas), m_color(color) {}

private:
    void piece(size_t, double x, double row_top, double right, const char32_t*,
               const char32_t*) override {
        if (!meets_clip(row_top))
            return;
        // The edges are rounded outwards, so neighbouring pieces leave no gap between them; the
        // height stops one unit short of the line height, which keeps rows apart.
        m_canvas->fill_rect({std::floor(x), row_top, std::ceil(right), row_top + m_line_height - 1},
                            m_color);
    }
    Canvas* m_canvas;
    uint32_t m_color;
};

// The underline walk.
class underline_visitor final : public region_walk_visitor {
public:
    underline_visitor(const layout_record& record, const layout_rect& clip,
                      const std::vector<SelectionRegion>& regions, Canvas* canvas,
                      const Style& style, bool scaled)
        : region_walk_visitor(record, clip, regions), m_canvas(canvas), m_style(style),
          m_scaled(scaled) {}

private:
    void piece(size_t, double x, double row_top, double right, const char32_t* begin,
               const char32_t* end) override {
        if (!meets_clip(row_top) || m_style.underline_style == 0)
            return;
        const float_color& c = m_style.underline_color;
        // The row's top padding is added because draw_underline expects the top of the text, not
        // of the row.
        draw_underline(m_canvas, style_rgba(c.r, c.g, c.b, c.a), m_record.measuring_font, x,
                       row_top + m_record.line_padding_top, right, begin, end,
                       m_scaled ? 1 : m_style.underline_style);
    }
    Canvas* m_canvas;
    const Style& m_style;
    bool m_scaled;
};

// The non-empty regions of `set` that touch `visible`, in order.
std::vector<SelectionRegion> shown_regions(const SelectionRegion& visible, const RegionSet& set) {
    // The range search also returns empty regions, which have no text to walk. The others are
    // copied with their ends in order, so a region from 9 back to 4 becomes 4 to 9.
    auto [first, last] = regions_in_range(visible, set);
    std::vector<SelectionRegion> out;
    out.reserve(last - first);
    for (size_t i = first; i < last; ++i)
        if (!set[i].empty())
            out.push_back(SelectionRegion(set[i].begin(), set[i].end()));
    return out;
}

// Limits the walk to the text from the first region's start to the last one's end; front() and
// back() need the list not to be empty.
void walk_regions(TokenStorage& storage, uint32_t k, const layout_rect& clip,
                  const std::vector<SelectionRegion>& regions, region_walk_visitor& v) {
    if (regions.empty())
        return;
    layout_walk_limits limits;
    limits.clip = clip;
    limits.region_walk = true;
    limits.region_begin = regions.front().begin();
    limits.region_end = regions.back().end();
    walk_layout(storage, k, limits, limits.region_end, v);
    // Closes the regions that no later piece has passed. Without it the last outline of a walk
    // could stay undrawn.
    v.finish();
}

uint32_t rgba_of(const float_color& c) {
    return style_rgba(c.r, c.g, c.b, c.a);
}

} // namespace

// Two binary searches, both inclusive at the border. For the range 10 to 20 over (0,5), (5,10),
// (12,15), (20,25), (30,40), the first search stops at index 1 and the second at 4, so {1, 4} is
// returned.
std::pair<size_t, size_t> regions_in_range(const SelectionRegion& range, const RegionSet& set) {
    const std::vector<SelectionRegion>& r = set.regions();
    int64_t lo = range.begin();
    int64_t hi = range.end();
    auto first = std::partition_point(r.begin(), r.end(),
                                      [lo](const SelectionRegion& x) { return x.end() < lo; });
    auto last = std::partition_point(first, r.end(),
                                     [hi](const SelectionRegion& x) { return x.begin() <= hi; });
    return {size_t(first - r.begin()), size_t(last - r.begin())};
}

void point_list::push(double x, double y) {
    size_t n = points.size();
    // An edge needs two earlier points. After (0,0) and (0,10), pushing (0,20) leaves (0,0) and
    // (0,20).
    if (n >= 2 && points[n - 1].x == x && points[n - 2].x == x) {
        points[n - 1].y = y;
    } else if (n >= 2 && points[n - 1].y == y && points[n - 2].y == y) {
        points[n - 1].x = x;
    } else {
        points.push_back({x, y});
    }
}

region_shape region_shape_of(const scheme_view_styles& colors) {
    region_shape s;
    s.border_width = std::clamp(colors.selection_border_width, 0, 4);
    s.corner_style = std::clamp(colors.selection_corner_style, 0, 2);
    s.corner_radius = s.corner_style == 0 ? 0 : std::clamp(colors.selection_corner_radius, 0, 10);
    return s;
}

void region_outline_polygon(const std::vector<region_line>& lines, double h, bool outline,
                            int32_t w, std::vector<vec2>& out) {
    out.clear();
    if (lines.empty())
        return;
    // How far the polygon grows beyond the lines: `a` above and to the sides, `b` below. A border
    // of 3 gives 1 and 2; without an outline they are 0 and 1.
    double a = 0;
    double b = 1;
    if (outline && w != 0) {
        a = std::floor(w / 2.0);
        b = std::ceil(w / 2.0);
    }
    point_list right;
    point_list left;
    for (size_t i = 0; i < lines.size(); ++i) {
        const region_line& e = lines[i];
        double L = e.left;
        double R = e.right;
        if (i == 0) {
            right.push(L - a, e.top - a);
            right.push(R + a, e.top - a);
        }
        if (i + 1 == lines.size()) {
            right.push(R + a, e.top + h + b);
            left.push(L - a, e.top + h + b);
            break;
        }
        double L2 = lines[i + 1].left;
        double R2 = lines[i + 1].right;
        // The step between two rows follows the edge of the wider one: just above the next row
        // when that is wider, below this row when this one is.
        if (R < R2) {
            right.push(R + a, e.top + h - a);
            right.push(R2 + a, e.top + h - a);
        } else if (R > R2) {
            right.push(R + a, e.top + h + b);
            right.push(R2 + a, e.top + h + b);
        } else {
            right.push(R + a, e.top + h);
        }
        if (L != L2) {
            left.push(L - a, e.top + h - a);
            left.push(L2 - a, e.top + h - a);
        } else {
            left.push(L - a, e.top + h);
        }
    }
    out = std::move(right.points);
    out.insert(out.end(), left.points.rbegin(), left.points.rend());
    size_t n = out.size();
    // point_list cannot merge across the seam of the loop. When both rows start at 10, the last
    // point (10,20) lies on the edge from (10,41) to (10,0) and is dropped.
    if (n >= 3 && out[n - 1].x == out[0].x && out[n - 1].x == out[n - 2].x)
        out.pop_back();
}

void draw_regions(TokenStorage& storage, uint32_t k, Canvas* canvas, const layout_rect& clip,
                  const SelectionRegion& visible, const RegionSet& set, const Style* style,
                  bool outline, bool fill, bool scaled, uint32_t outline_color,
                  const region_shape& shape) {
    if (!canvas || set.size() == 0 || (set.size() == 1 && set[0].empty()) ||
        k >= storage.layout_count())
        return;
    static const Style plain;
    if (!style)
        style = &plain;
    const layout_record& record = storage.layout(k);
    uint32_t fill_color = rgba_of(style->background);
    std::vector<SelectionRegion> regions = shown_regions(visible, set);
    // A scaled pass looks only at the style's background; the outline, fill and shape arguments
    // have no effect in it.
    if (scaled) {
        fill_visitor v(record, clip, regions, canvas, fill_color);
        walk_regions(storage, k, clip, regions, v);
        return;
    }
    int32_t w = shape.border_width;
    // An outline without a fill would show nothing at width 0, so it gets one pixel.
    if (outline && !fill && w == 0)
        w = 1;
    const double h = record.line_height();
    // Corners cannot be rounder than half a row: a radius of 10 on rows 16 high is drawn as 8.
    const float radius = static_cast<float>(std::min(h / 2, double(shape.corner_radius)));
    std::vector<vec2> polygon;
    uint32_t fill_rgba = fill ? fill_color : 0;
    uint32_t outline_rgba = outline ? outline_color : 0;
    float width = outline ? float(w) : 0.0f;
    auto* px = dynamic_cast<px_canvas*>(canvas);
    // On a pixel canvas the polygons of the set are drawn together once the walk is done: a
    // drawing library call per region costs more than the region's pixels.
    std::vector<vec2> points;
    // The length of each polygon within the flat `points` list, in the same order.
    std::vector<uint32_t> counts;
    outline_visitor v(record, clip, regions, [&](const std::vector<region_line>& lines) {
        region_outline_polygon(lines, h, outline, w, polygon);
        if (polygon.empty())
            return;
        if (px) {
            points.insert(points.end(), polygon.begin(), polygon.end());
            counts.push_back(static_cast<uint32_t>(polygon.size()));
            return;
        }
        canvas->draw_polygon(polygon.data(), static_cast<uint32_t>(polygon.size()), fill_rgba,
                             outline_rgba, width, radius, uint32_t(shape.corner_style));
    });
    // The callback uses the locals above by reference, and the walk's end closes the last region,
    // so the batch below is complete only after this call.
    walk_regions(storage, k, clip, regions, v);
    if (px)
        px->draw_polygons(points.data(), counts.data(), static_cast<uint32_t>(counts.size()),
                          fill_rgba, outline_rgba, width, radius, uint32_t(shape.corner_style));
}

void underline_regions(TokenStorage& storage, uint32_t k, Canvas* canvas, const layout_rect& clip,
                       const SelectionRegion& visible, const RegionSet& set, const Style& style,
                       bool scaled) {
    if (!canvas || style.underline_style == 0 || k >= storage.layout_count())
        return;
    const layout_record& record = storage.layout(k);
    std::vector<SelectionRegion> regions = shown_regions(visible, set);
    underline_visitor v(record, clip, regions, canvas, style, scaled);
    walk_regions(storage, k, clip, regions, v);
}

void draw_empty_region_marks(TokenRenderer& renderer, Canvas* canvas,
                             const SelectionRegion& visible, const RegionSet& set, uint32_t color,
                             bool overwrite) {
    TokenStorage* storage = renderer.params().storage;
    if (!canvas || !storage)
        return;
    uint32_t k = renderer.layout_index();
    if (k >= storage->layout_count())
        return;
    MeasuringFont* font = storage->layout(k).measuring_font;
    double s = font ? font->height() : 0.0;
    auto [first, last] = regions_in_range(visible, set);
    for (size_t i = first; i < last; ++i) {
        if (!set[i].empty())
            continue;
        int64_t position = set[i].b;
        vec2 at = renderer.text_to_layout(position);
        // A position at the end of the text has no character, so the mark takes the width of a
        // blank there.
        char32_t c =
            position >= 0 && position < storage->size() ? storage->char_at(position) : U' ';
        double cw = font ? font->char_width(c) : 0.0;
        double x = std::floor(at.x);
        double y = at.y;
        // Two parallel lines one unit apart make the two-pixel mark; the bar's second line lies to
        // the left of the position.
        if (overwrite) {
            canvas->draw_line({x, y + s}, {x + cw, y + s}, color);
            canvas->draw_line({x, y + s + 1}, {x + cw, y + s + 1}, color);
        } else {
            canvas->draw_line({x, y}, {x, y + s}, color);
            canvas->draw_line({x - 1, y}, {x - 1, y + s}, color);
        }
    }
}

void draw_underline(Canvas* canvas, uint32_t color, MeasuringFont* font, double x, double y,
                    double right, const char32_t* begin, const char32_t* end, int kind) {
    if (!canvas)
        return;
    if (font) {
        // Each trailing blank moves the right end back by one blank's width: "ab" and two blanks 8
        // wide lose 16. `p > begin` is tested before p[-1] is read.
        for (const char32_t* p = end; p > begin && p[-1] == U' '; --p)
            right -= font->char_width(U' ');
    }
    double line_y = y + (font ? font->height() : 0.0);
    if (kind == 1)
        canvas->draw_line({x, line_y}, {right, line_y}, color);
    else if (kind == 3)
        canvas->draw_dotted_line({x, line_y}, {right, line_y}, color);
    else
        draw_squiggle(canvas, x, line_y, right, color);
}

void draw_squiggle(Canvas* canvas, double x, double y, double right, uint32_t color) {
    // Written as a negation so that a NaN edge also ends here.
    if (!(right > x))
        return;
    constexpr int most = 1024;
    vec2 points[most];
    int n = 0;
    // A point every 2 units, alternating between y - 2 and y: a width of 5 gives points at 0, 2
    // and 4.
    for (int i = 0; n < most && x + 2.0 * i < right; ++i)
        points[n++] = {x + 2.0 * i, (i % 2 == 0) ? y - 2 : y};
    // The array holds 1024 points, enough for about 2048 units. For a wider underline the last
    // point is moved to `right` at its neighbour's height, so the rest is a straight line.
    if (n == most)
        points[most - 1] = {right, points[most - 2].y};
    canvas->draw_polyline(points, uint32_t(n), color, 1.0f, 0.0f);
}
