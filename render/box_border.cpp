/*
 * Works out which border sides can be painted together and builds the paths for polygon outlines
 * and cut corners. A painter first asks whether the border is visible and uniform, and falls back
 * to border_groups when one stroke will not do. For polygons, polygon_outline_vertex is called
 * once per vertex in order and appends to a shared path, which round_path_corners can then copy
 * with its corners cut. Nothing is kept between calls except what the caller's path holds.
 */
#include "box_border.h"

#include <cmath>

bool border_side_visible(const box_border& b, int32_t side) {
    return b.widths[side] > 0 && color_alpha(b.colors[side]) != 0;
}

bool border_is_visible(const box_border& b) {
    for (int32_t s = 0; s < 4; ++s)
        if (border_side_visible(b, s))
            return true;
    return false;
}

// Two sides are remembered separately: the last one with a width, and the last one that is also
// visible. A transparent side can thus break uniformity by its width but not by its colour. A
// border without any width counts as uniform.
bool border_is_uniform(const box_border& b) {
    int32_t width_side = -1;
    int32_t visible_side = -1;
    for (int32_t s = 0; s < 4; ++s) {
        if (b.widths[s] > 0) {
            if (width_side >= 0 && b.widths[s] != b.widths[width_side])
                return false;
            width_side = s;
        }
        if (border_side_visible(b, s)) {
            if (visible_side >= 0 &&
                (b.styles[s] != b.styles[visible_side] || b.colors[s] != b.colors[visible_side]))
                return false;
            visible_side = s;
        }
    }
    return true;
}

std::vector<border_group> border_groups(const box_border& b) {
    bool painted[4] = {false, false, false, false};
    std::vector<border_group> groups;
    // A side that is already painted never matches, so no side can land in two groups.
    auto matches = [&](int32_t side, int32_t start) {
        return border_side_visible(b, side) && !painted[side] &&
               b.colors[side] == b.colors[start] && b.widths[side] == b.widths[start];
    };
    for (int32_t first = 0; first < 4; ++first) {
        if (painted[first] || !border_side_visible(b, first))
            continue;
        border_group g{first, 1, 1, 1};
        if (first == side_top) {
            // The scan starts at the top, but a group may begin before it, so the left and bottom
            // sides are looked at here and can become the group's first side. If all four sides
            // match, top, right and bottom form one group and left is left for a group of its own.
            bool r = matches(side_right, first), bt = matches(side_bottom, first),
                 l = matches(side_left, first);
            if (!r && !l)
                g = {side_top, 1, 1, 1};
            else if (!r && l && !bt)
                g = {side_left, 2, 1, 1}; // left then top, clockwise
            else if (!r && l && bt)
                g = {side_bottom, 3, 0, 0}; // bottom, left, top
            else if (r && bt)
                g = {side_top, 3, 0, 0}; // top, right, bottom
            else if (r && !bt && !l)
                g = {side_top, 2, -1, 1};
            else
                g = {side_left, 3, 0, 0}; // left, top, right
        } else if (first == side_right) {
            // The top is already painted or invisible by now. Left can join only through a
            // matching bottom, since right and left do not touch.
            bool bt = matches(side_bottom, first), l = matches(side_left, first);
            if (!bt)
                g = {side_right, 1, -1, 1};
            else if (!l)
                g = {side_right, 2, -1, -1};
            else
                g = {side_right, 3, 0, 0};
        } else if (first == side_bottom) {
            g = matches(side_left, first) ? border_group{side_bottom, 2, 1, -1}
                                          : border_group{side_bottom, 1, 1, -1};
        } else {
            g = {side_left, 1, 1, 1};
        }
        // The index wraps past the left side: a group of three from the bottom marks 2, 3 and 0.
        for (int32_t i = 0; i < g.count; ++i)
            painted[(g.first + i) % 4] = true;
        groups.push_back(g);
    }
    return groups;
}

bool offset_line_intersection(vec2 a1, vec2 a2, vec2 b1, vec2 b2, vec2& out) {
    double dax = a2.x - a1.x, day = a2.y - a1.y;
    double dbx = b2.x - b1.x, dby = b2.y - b1.y;
    // The cross product of the directions is zero for parallel lines and also when either line has
    // no length; out is then left unchanged. For (0,1)-(10,1) and (9,0)-(9,10) it is 100, t is 0.9
    // and the lines meet at (9,1).
    double den = dax * dby - day * dbx;
    if (den == 0)
        return false;
    double t = ((b1.x - a1.x) * dby - (b1.y - a1.y) * dbx) / den;
    out = {a1.x + t * dax, a1.y + t * day};
    return true;
}

namespace {
enum dir { d_none, d_up, d_right, d_down, d_left, d_other };

// The comparisons are exact, so a minimal slant already gives d_other. Device y grows downward,
// which makes a negative dy mean up.
dir direction(vec2 a, vec2 b) {
    double dx = b.x - a.x, dy = b.y - a.y;
    if (dx == 0 && dy == 0)
        return d_none;
    if (dx == 0)
        return dy < 0 ? d_up : d_down;
    if (dy == 0)
        return dx > 0 ? d_right : d_left;
    return d_other;
}
} // namespace

void polygon_outline_vertex(vec2 prev, vec2 cur, vec2 next, uint32_t index, vec2 origin, vec2 scale,
                            double h, render_path& path) {
    auto dev = [&](vec2 p) { return vec2{p.x * scale.x + origin.x, p.y * scale.y + origin.y}; };
    prev = dev(prev);
    cur = dev(cur);
    next = dev(next);
    dir in = direction(prev, cur), out = direction(cur, next);
    // An edge without length has no direction to shift along, so the vertices at both of its ends
    // are dropped.
    if (in == d_none || out == d_none)
        return;
    struct move_row {
        dir in, out;
        int mx, my;
    };
    // Multiples of h by which a square corner moves. Going right and then down at (10,0) with h =
    // 1 gives (9,1). A reversal, such as right and then left, has no row and falls through to the
    // general case.
    static const move_row table[] = {
        {d_up, d_right, 1, 1},   {d_right, d_down, -1, 1}, {d_down, d_left, -1, -1},
        {d_left, d_up, 1, -1},   {d_left, d_down, -1, -1}, {d_up, d_left, 1, -1},
        {d_right, d_up, 1, 1},   {d_down, d_right, -1, 1}, {d_right, d_right, 0, 1},
        {d_left, d_left, 0, -1}, {d_up, d_up, 1, 0},       {d_down, d_down, -1, 0},
    };
    vec2 v;
    bool found = false;
    for (const move_row& row : table) {
        if (row.in == in && row.out == out) {
            v = {cur.x + row.mx * h, cur.y + row.my * h};
            found = true;
            break;
        }
    }
    if (!found) {
        // Both edges shifted toward the inside (to the right of travel on screen), as the table
        // does, so that slanted and square corners of one outline agree.
        auto shift = [&](vec2 a, vec2 b, vec2& sa, vec2& sb) {
            // The length cannot be zero here, because edges without direction returned earlier.
            // For travel to the right the normal points down, into a clockwise outline.
            double dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
            vec2 n{-dy / len * h, dx / len * h};
            sa = {a.x + n.x, a.y + n.y};
            sb = {b.x + n.x, b.y + n.y};
        };
        vec2 a1, a2, b1, b2;
        shift(prev, cur, a1, a2);
        shift(cur, next, b1, b2);
        // Slanted edges that run straight on shift to the same point. They are parallel, so the
        // intersection would fail; this test has to come first. A reversal with h above 0 ends in
        // the return below and adds no vertex.
        if (a2.x == b1.x && a2.y == b1.y)
            v = a2;
        else if (!offset_line_intersection(a1, a2, b1, b2, v))
            return;
    }
    // Vertex 0 may have been dropped, so the first one that survives starts the contour.
    if (index == 0 || path.empty())
        path.move_to(v);
    else
        path.line_to(v);
}

void round_path_corners(render_path& out, const render_path& in, float radius, bool bevel) {
    size_t pi = 0;
    // first_offset is the way from the contour's start to its first cut point. The start corner
    // can be cut only at the close, when the last edge is known.
    vec2 pen{}, contour_start{}, first_offset{};
    bool first_line = true;
    vec2 out_end{};
    auto join = [&](vec2 corner, vec2 to) {
        if (bevel)
            out.line_to(to);
        else
            out.quad_to(corner, to);
    };
    auto segment = [&](vec2 s, vec2 e) {
        double dx = e.x - s.x, dy = e.y - s.y, w = std::sqrt(dx * dx + dy * dy);
        // An edge no longer than two radii is cut at its middle, so neighbouring cuts meet without
        // crossing. A length of 10 with radius 3 keeps the piece from 3 to 7; with radius 6 both
        // cuts fall on 5.
        double fraction = w <= 2.0 * radius ? 0.5 : radius / w;
        vec2 d{dx * fraction, dy * fraction};
        vec2 start{s.x + d.x, s.y + d.y};
        if (first_line) {
            out.move_to(start);
            first_offset = d;
            first_line = false;
        } else {
            join(s, start);
        }
        out_end = start;
        if (w > 2.0 * radius) {
            out_end = {e.x - d.x, e.y - d.y};
            out.line_to(out_end);
        }
    };
    for (render_path::verb v : in.verbs) {
        switch (v) {
        case render_path::move:
            pen = contour_start = in.points[pi++];
            first_line = true;
            first_offset = {};
            break;
        case render_path::line: {
            vec2 e = in.points[pi++];
            segment(pen, e);
            pen = e;
            break;
        }
        case render_path::quad: {
            // Not produced by the callers; cut like a line to its end point.
            vec2 e = in.points[pi + 1];
            pi += 2;
            segment(pen, e);
            pen = e;
            break;
        }
        case render_path::close:
            if (!first_line) {
                // The edge back to the start is added only when the contour did not already return
                // there by itself.
                if (pen.x != contour_start.x || pen.y != contour_start.y) {
                    segment(pen, contour_start);
                    pen = contour_start;
                }
                if (first_offset.x != 0 || first_offset.y != 0)
                    join(contour_start,
                         {contour_start.x + first_offset.x, contour_start.y + first_offset.y});
                out.close_path();
            }
            pen = contour_start;
            first_line = true;
            break;
        }
    }
}
