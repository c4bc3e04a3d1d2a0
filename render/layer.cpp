/*
 * Keeps painted pixels in window surfaces and works out how little must be drawn again. In both
 * layers, place turns the control's window geometry into placements of surface parts and marks
 * newly needed areas in m_dirty; invalidate adds to that area, and begin_paint opens a context
 * over it and resets it. The basic layer maps its whole area one to one onto its surface. The
 * tiled layer gives each tile a fixed slot in one surface and a changing content position, so
 * scrolling mostly moves placements. Painting depends on an earlier place, because only placed
 * surfaces and tiles are drawn.
 */
#include "layer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "composite_render_context.h"

namespace {

// (int)v without undefined behaviour: truncated toward zero, saturated, NaN as 0.
int32_t to_int(double v) {
    // NaN fails both range comparisons below, so it would reach the cast if it were not caught
    // here.
    if (std::isnan(v))
        return 0;
    if (v <= double(std::numeric_limits<int32_t>::min()))
        return std::numeric_limits<int32_t>::min();
    if (v >= double(std::numeric_limits<int32_t>::max()))
        return std::numeric_limits<int32_t>::max();
    return int32_t(v);
}

// Rounds outward so that partly touched units count: {0.5, 0.5, 1.5, 1.5} becomes {0, 0, 2, 2}.
irect covering(const rect& r) {
    return rect_to_irect_clamped(
        {std::floor(r.x0), std::floor(r.y0), std::ceil(r.x1), std::ceil(r.y1)});
}

// Has no special case for an empty operand. Accumulating into m_dirty therefore relies on
// empty_irect giving way to the other rectangle under min and max.
irect unite(const irect& a, const irect& b) {
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

// Disjoint inputs give a rectangle whose end lies before its start, so callers test empty() before
// using its size.
irect intersect(const irect& a, const irect& b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// Edges are half-open: rectangles that merely touch do not overlap, so a tile ending at 100 is not
// shown by an area starting there.
bool overlaps(const irect& a, const irect& b) {
    return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

rect to_rect(const irect& r) {
    return {double(r.x0), double(r.y0), double(r.x1), double(r.y1)};
}

// Rounds toward negative infinity, where % alone would round toward zero: for v = -130 and m = 100
// the remainder becomes 70 and the result -200. m must be above 0, which the tiled layer's
// constructor ensures for tile sizes.
int32_t floor_to_multiple(int32_t v, int32_t m) {
    int64_t r = ((int64_t(v) % m) + m) % m;
    return int32_t(int64_t(v) - r);
}

int32_t ceil_to_multiple(int32_t v, int32_t m) {
    int64_t down = floor_to_multiple(v, m);
    int64_t up = down == v ? down : down + m;
    // Near the top of the range the result saturates and may then not be a multiple of m.
    return int32_t(std::min<int64_t>(up, std::numeric_limits<int32_t>::max()));
}

// Negative and NaN sizes become 0, which the basic layer treats as having no surface.
int32_t ceil_size(double v) {
    return std::max(0, to_int(std::ceil(v)));
}

// A null result stands for the window's own list; it is used when there is no parent or the parent
// has no node for children.
px_placement_list* list_of(layer* parent) {
    px_surface_placement* node = parent ? parent->placement_for_children() : nullptr;
    return node ? &node->children : nullptr;
}

} // namespace

// --- basic layer ------------------------------------------------------------------------------

basic_layer::basic_layer(px_surface_host* window, vec2 size, int32_t z, bool opaque)
    : m_window(window), m_width(ceil_size(size.x)), m_height(ceil_size(size.y)), m_z(z) {
    if (m_width > 0 && m_height > 0)
        m_surface = px_create_surface(window, m_width, m_height, opaque);
}

// Runs before the members are destroyed, so the placement is gone before the surface it shows.
basic_layer::~basic_layer() {
    if (m_placement)
        m_placement->remove();
}

bool basic_layer::place(layer* parent, vec2 origin, vec2 size, rect visible) {
    // Compares the rounded sizes: going from 10.2 to 10.7 stays at 11 and is accepted, while 11.2
    // needs 12 and a new layer.
    if (ceil_size(size.x) != m_width || ceil_size(size.y) != m_height)
        return false;
    if (m_width <= 0 || m_height <= 0)
        return true;
    int32_t vx = to_int(visible.x0), vy = to_int(visible.y0);
    // The visible part's start within the layer, which is also its start in the surface.
    int32_t ox = to_int(visible.x0 - origin.x), oy = to_int(visible.y0 - origin.y);
    // A control scrolled out of sight has an empty visible part: it shows nothing.
    int32_t ex = std::max(0, to_int(visible.x1 - visible.x0));
    int32_t ey = std::max(0, to_int(visible.y1 - visible.y0));
    irect part{ox, oy, ox + ex, oy + ey};
    // Nothing moved, so the existing node is kept as it is. A node without a list has to go
    // through the full placing below.
    if (m_placement && m_placement->list && parent == m_parent && m_placement->x == vx &&
        m_placement->y == vy && part == m_visible) {
        m_placement->keep();
        return true;
    }
    m_parent = parent;
    m_placement = px_window_place_surface(m_placement, list_of(parent), m_surface.get(), vx, vy, ox,
                                          oy, ex, ey, m_z);
    // Only a change of the part shown needs painting. When control and visible area move together,
    // part stays equal and the old pixels serve at the new position.
    if (part != m_visible) {
        m_visible = part;
        m_dirty = part;
        m_needs_paint = true;
    }
    return true;
}

std::unique_ptr<px_render_context> basic_layer::begin_paint() {
    if (!m_placement || !m_surface)
        return nullptr;
    // The first paint covers the whole surface, even what is out of sight, as no pixel has been
    // drawn yet.
    if (!m_painted)
        m_dirty = {0, 0, m_width, m_height};
    rect dirty = to_rect(m_dirty);
    std::unique_ptr<px_render_context> context =
        m_surface->create_render_context(m_placement, dirty);
    // A surface too large for pixels gives no context; the layer stays without contents.
    if (!context)
        return nullptr;
    // State changes only once a context exists, so a failed attempt leaves needs_paint set.
    m_painted = true;
    m_has_contents = true;
    m_needs_paint = false;
    m_dirty = empty_irect;
    return context;
}

// Mirrors the choice in begin_paint, so the owner can ask for the area before opening the context.
rect basic_layer::dirty_rect() {
    if (!m_painted)
        return {0, 0, double(m_width), double(m_height)};
    return to_rect(m_dirty);
}

void basic_layer::invalidate(rect r) {
    irect i = covering(r);
    if (i.empty())
        return;
    m_dirty = unite(m_dirty, i);
    m_needs_paint = true;
}

// Resetting m_painted makes the next begin_paint cover everything. m_needs_paint is left alone, so
// the owner learns of the loss from has_contents.
void basic_layer::discard_contents() {
    m_has_contents = false;
    m_painted = false;
    if (m_surface)
        m_surface->release_dib();
}

// --- tiled layer ------------------------------------------------------------------------------

tiled_layer::tiled_layer(px_surface_host* window, int32_t tile_width, int32_t tile_height,
                         int32_t cols, int32_t rows, int32_t z)
    : m_window(window), m_tw(std::max(1, tile_width)), m_th(std::max(1, tile_height)),
      m_cols(std::max(0, cols)), m_rows(std::max(0, rows)), m_z(z) {
    // The products are formed in double, so a large grid cannot overflow int32_t here.
    m_surface = px_create_surface(window, double(m_cols) * m_tw, double(m_rows) * m_th, true);
    m_surface->cell_width = m_tw;
    m_surface->cell_height = m_th;
    m_tiles.resize(size_t(m_cols) * size_t(m_rows));
    for (int32_t i = 0; i < m_rows; ++i) {
        for (int32_t j = 0; j < m_cols; ++j) {
            // Row by row: with 3 columns of 50 x 100 tiles, index 4 is column 1, row 1, at surface
            // position (50, 100).
            tile& t = m_tiles[size_t(j) + size_t(m_cols) * size_t(i)];
            t.surface_x = j * m_tw;
            t.surface_y = i * m_th;
        }
    }
}

tiled_layer::~tiled_layer() {
    for (tile& t : m_tiles)
        if (t.placement)
            t.placement->remove();
}

void tiled_layer::choose_grid(double width, double view_height, double line_height, int32_t& tw,
                              int32_t& th, int32_t& cols, int32_t& rows) {
    // A width of 1000 gives one column of 1000; a width of 2000 gives four of 500.
    tw = width <= 1024 ? to_int(std::ceil(width)) : to_int(std::ceil(width / 4));
    th = to_int(std::ceil(16 * line_height));
    // Keeps the divisions below away from zero when the width or line height is 0.
    if (tw <= 0)
        tw = 16;
    if (th <= 0)
        th = 16;
    cols = std::max(1, to_int(std::ceil(width / tw)));
    // The extra row covers views that start inside a tile. With th = 320, a view of 700 needs 3
    // rows when aligned, but at offset 310 it spans 310..1010, which widens to 0..1280, or 4 rows.
    rows = std::max(0, to_int(std::ceil(view_height / th))) + 1;
}

// The control's size is ignored; only the visible part must fit the grid.
bool tiled_layer::place(layer* parent, vec2 origin, vec2, rect visible) {
    if (m_placed_once && parent == m_parent && origin == m_last_origin &&
        visible == m_last_visible) {
        for (tile& t : m_tiles)
            if (t.placement)
                t.placement->keep();
        return true;
    }
    m_placed_once = true;
    m_parent = parent;
    m_last_origin = origin;
    m_last_visible = visible;

    // Columns start at the visible left edge itself, while rows snap to multiples of the tile
    // height. Vertical scrolling thus finds the same tile positions again, whereas a horizontal
    // shift usually moves the column grid.
    int32_t x0 = to_int(visible.x0 - origin.x), x1 = to_int(visible.x1 - origin.x);
    int32_t y0 = floor_to_multiple(to_int(visible.y0 - origin.y), m_th);
    int32_t y1 = ceil_to_multiple(to_int(visible.y1 - origin.y), m_th);
    // With three rows of 100, content 130..250 widens to 100..300 and fits; 0..301 widens to
    // 0..400 and does not.
    if (int64_t(m_cols) * m_tw < int64_t(x1) - x0 || int64_t(m_rows) * m_th < int64_t(y1) - y0)
        return false;
    m_visible = {x0, y0, x1, y1};

    // Tiles that no longer show a part of the visible area, or that stand off the column grid of
    // the new left edge, become free (they keep their pixels and recordings).
    for (tile& t : m_tiles) {
        if (!t.placement)
            continue;
        irect area{t.content_x, t.content_y, t.content_x + m_tw, t.content_y + m_th};
        // With 50-wide tiles, a left edge moving from 0 to 30 puts the tile at 50 off the grid, as
        // 20 is not a multiple of 50.
        bool on_grid = (int64_t(t.content_x) - x0) % m_tw == 0;
        if (!overlaps(area, m_visible) || !on_grid) {
            t.placement->remove();
            t.placement = nullptr;
        }
    }

    px_placement_list* list = list_of(parent);
    irect cut_to = covering(visible);
    int32_t ox = to_int(origin.x), oy = to_int(origin.y);
    // 64-bit counters let the last step pass the int32_t range without overflow.
    for (int64_t y = y0; y < y1; y += m_th) {
        for (int64_t x = x0; x < x1; x += m_tw) {
            int32_t cx = int32_t(x), cy = int32_t(y);
            tile* chosen = nullptr;
            // Searches hidden tiles too, since a row scrolled back into view may still have its
            // pixels. A position is assigned only when no tile holds it, so at most one matches.
            for (tile& t : m_tiles) {
                if (t.content_x == cx && t.content_y == cy) {
                    chosen = &t;
                    break;
                }
            }
            if (chosen) {
                // The tile was invalidated while hidden, and m_dirty has been reset since; only
                // this flag still asks for the repaint.
                if (chosen->stale) {
                    m_dirty = unite(m_dirty, {cx, cy, cx + m_tw, cy + m_th});
                    m_needs_paint = true;
                }
            } else {
                // A free tile: prefer one of the same column, else the one whose content lies
                // farthest from this row (never used counts as farthest).
                auto distance = [&](const tile& t) {
                    if (t.content_y == INT32_MIN)
                        return std::numeric_limits<int64_t>::max();
                    return std::abs(int64_t(t.content_y) - cy);
                };
                // Never used tiles win even over one of the same column. After scrolling down one
                // row in a grid with a spare row, the row just hidden keeps its pixels and can
                // return without a repaint.
                for (tile& t : m_tiles) {
                    if (t.placement)
                        continue;
                    if (!chosen) {
                        chosen = &t;
                    } else if (chosen->content_x != cx && t.content_x == cx) {
                        chosen = &t;
                    } else if (distance(t) > distance(*chosen)) {
                        chosen = &t;
                    }
                }
                if (!chosen)
                    return false; // cannot happen after the size check; never crash on it
                m_dirty = unite(m_dirty, {cx, cy, cx + m_tw, cy + m_th});
                m_needs_paint = true;
            }
            chosen->content_x = cx;
            chosen->content_y = cy;
            irect win{int32_t(int64_t(ox) + cx), int32_t(int64_t(oy) + cy),
                      int32_t(int64_t(ox) + cx + m_tw), int32_t(int64_t(oy) + cy + m_th)};
            // Rows reach beyond the visible area, so each tile is cut to it. With origin y -130
            // and a view of 0..120, row 100 lies at -30..70 in the window and is shown from 30
            // units into its slot, 70 high.
            irect cut = intersect(win, cut_to);
            // A zero-sized part avoids passing on the negative extents of a disjoint intersection.
            if (cut.empty())
                cut = {win.x0, win.y0, win.x0, win.y0};
            chosen->placement = px_window_place_surface(
                chosen->placement, list, m_surface.get(), cut.x0, cut.y0,
                chosen->surface_x + (cut.x0 - win.x0), chosen->surface_y + (cut.y0 - win.y0),
                cut.x1 - cut.x0, cut.y1 - cut.y0, m_z);
        }
    }
    return true;
}

void tiled_layer::invalidate(rect r) {
    irect i = covering(r);
    if (i.empty())
        return;
    // Widens to whole tile rows but leaves x alone. The area is not cut to the visible part, so
    // begin_paint can find hidden tiles that it touches.
    i.y0 = floor_to_multiple(i.y0, m_th);
    i.y1 = ceil_to_multiple(i.y1, m_th);
    m_dirty = unite(m_dirty, i);
    m_needs_paint = true;
}

rect tiled_layer::dirty_rect() {
    if (!m_has_contents)
        return to_rect(m_visible);
    // m_dirty may reach hidden content, which the caller need not draw.
    irect d = intersect(m_dirty, m_visible);
    if (d.empty())
        return {0, 0, 0, 0};
    return to_rect(d);
}

std::unique_ptr<px_render_context> tiled_layer::begin_paint() {
    // The result is never null: when no shown tile is touched it has no children, and drawing into
    // it reaches no tile.
    auto multi = std::make_unique<multi_render_context>(1);
    bool first = !m_has_contents;
    for (size_t k = 0; k < m_tiles.size(); ++k) {
        tile& t = m_tiles[k];
        irect content{t.content_x, t.content_y, t.content_x + m_tw, t.content_y + m_th};
        if (t.content_x == INT32_MIN)
            continue; // never showed anything: nothing to repaint
        if (!first && !overlaps(content, m_dirty))
            continue;
        // Without a placement the tile is not drawn now; place marks its area dirty when it is
        // shown again.
        if (!t.placement) {
            t.stale = true;
            continue;
        }
        t.stale = false;
        // Leads from content to surface coordinates: content row 300 held in the slot at 0 gives a
        // shift of -300, so dirty rows 300..400 become 0..100.
        vec2 shift{double(t.surface_x - t.content_x), double(t.surface_y - t.content_y)};
        irect area{t.surface_x, t.surface_y, t.surface_x + m_tw, t.surface_y + m_th};
        irect part = area;
        if (!first) {
            irect d = m_dirty;
            irect moved{int32_t(d.x0 + int64_t(shift.x)), int32_t(d.y0 + int64_t(shift.y)),
                        int32_t(d.x1 + int64_t(shift.x)), int32_t(d.y1 + int64_t(shift.y))};
            part = intersect(area, moved);
        }
        // Copied into locals so that the factory captures these values instead of reading the
        // layer's members when it runs.
        px_surface* surface = m_surface.get();
        px_surface_placement* placement = t.placement;
        tile_paint_observer observer = m_observer;
        void* user = m_observer_user;
        int32_t index = int32_t(k);
        rect part_rect = to_rect(part);
        // The tile's real context is made only when the recorder calls this, so the observer
        // counts redrawn tiles and not merely visited ones.
        render_context_factory factory = [=]() -> std::unique_ptr<px_render_context> {
            // A fresh copy, because create_render_context may change the rectangle it is given.
            rect dirty = part_rect;
            std::unique_ptr<px_render_context> real =
                surface->create_render_context(placement, dirty);
            if (!real)
                return nullptr;
            if (observer)
                observer(user, index);
            real->translate(shift.x, shift.y);
            return real;
        };
        // The recorder keeps a pointer to the tile's recording. m_tiles is never resized after
        // construction, so the address holds, but the context must not outlive the layer.
        auto recorder =
            std::make_unique<virtual_render_context>(&t.recording, std::move(factory), shift);
        // The same drawing at another content position (a texture spanning tiles) must still
        // repaint a reused tile: the position is part of what is compared.
        recorder->record_position({double(t.content_x), double(t.content_y)});
        multi->add_child(std::move(recorder), part_rect);
    }
    // Reset after the loop, which still compares tiles with m_dirty. This happens before the
    // caller draws, so anything invalidated from here on belongs to the next paint.
    m_needs_paint = false;
    m_has_contents = true;
    m_dirty = empty_irect;
    return multi;
}

void tiled_layer::discard_contents() {
    m_has_contents = false;
    if (m_surface)
        m_surface->release_dib();
    for (tile& t : m_tiles) {
        t.stale = true;
        // An old recording could match the next drawing and suppress the redraw although the
        // pixels are gone.
        t.recording.clear();
    }
}
