/*
 * Measures child controls and gives them their frames, as a weighted grid or as one child inside a
 * margin. In the grid, get_size_constraints and layout both start from measure_tracks, which folds
 * the children's constraints into rows and columns. The first adds those up with axis_totals; the
 * second turns them into device pixels, shares out the length with distribute and sets each
 * child's frame. m_cells ties a child to its place and must agree with the control tree, so cells
 * whose child has another parent are skipped. The themed grid also tells its parent when a spacing
 * changes.
 */
#include "layout_containers.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "class_info.h"
#include "property_impl.h"
#include "window.h"

namespace {

constexpr double unbounded = std::numeric_limits<double>::infinity();

// Up to the next device pixel; unbounded stays unbounded.
double ceil_to_pixels(double v, double scale) {
    if (!std::isfinite(v) || scale <= 0)
        return v;
    return std::ceil(v * scale) / scale;
}

vec2 ceil_to_pixels(vec2 v, double scale) {
    return {ceil_to_pixels(v.x, scale), ceil_to_pixels(v.y, scale)};
}

size_constraints ceil_to_pixels(size_constraints c, double scale) {
    return {ceil_to_pixels(c.min, scale), ceil_to_pixels(c.max, scale),
            ceil_to_pixels(c.preferred, scale)};
}

// Lengths as counts of device pixels. A length that is a whole number of pixels in logical
// units (31 px at 1.25 is 24.8) multiplies back to a hair above or below that number; within a
// millionth of a pixel it counts as whole.
constexpr double pixel_slack = 1e-6;

double ceil_to_whole_pixels(double v, double scale) {
    if (!std::isfinite(v))
        return v;
    // The slack comes off before the ceil: 31.0000001 px counts as 31 and not 32, while 10.1 units
    // at 1.5 are 15.15 px and give 16.
    return std::ceil(v * scale - pixel_slack);
}

double floor_to_whole_pixels(double v, double scale) {
    if (!std::isfinite(v))
        return v;
    return std::floor(v * scale + pixel_slack);
}

// The nearest whole pixel, rounded as snap_to_pixel_grid rounds (halves toward zero).
double round_to_pixels(double v, double scale) {
    // Just under one half, so that 1.5 px gives 1 and not 2, and -1.5 gives -1 through the
    // mirrored branch.
    constexpr double just_below_half = 0.4999999999999998;
    double x = v * scale;
    return x < 0 ? std::ceil(x - just_below_half) : std::floor(x + just_below_half);
}

// A pixel edge in logical units, never a hair below the edge: whoever floors it back to
// pixels gets the same pixel.
double from_pixels(double pixels, double scale) {
    double v = pixels / scale;
    while (v * scale < pixels)
        v = std::nextafter(v, unbounded);
    return v;
}

// The share of the inside spacing a track holds: none alone, one half at an outer edge, two
// halves between two tracks.
int inner_edges(size_t i, size_t n) {
    // Over n tracks this makes 2 * (n - 1) halves, one whole spacing for each gap: three tracks
    // hold 1, 2 and 1.
    if (n == 1)
        return 0;
    return i == 0 || i + 1 == n ? 1 : 2;
}

float weight_at(const std::vector<float>& weights, size_t i) {
    return i < weights.size() ? weights[i] : 0.0f;
}

// The sum of the first `count` sizes (clamped to the sizes there are).
double sum_before(const std::vector<double>& sizes, int32_t count) {
    double total = 0;
    for (int32_t i = 0; i < count && static_cast<size_t>(i) < sizes.size(); ++i)
        total += sizes[i];
    return total;
}

bool shows_in_native_window(const control& c) {
    return c.get_window() && c.get_window()->native_window();
}

} // namespace

// ---- grid_container_control ----

grid_container_control::grid_container_control(int32_t rows, int32_t columns)
    : row_weights(static_cast<size_t>(std::max(rows, 0)), 0.0f),
      column_weights(static_cast<size_t>(std::max(columns, 0)), 0.0f),
      m_inside_spacing(dpi_scale_round(4)), m_outside_vspacing(dpi_scale_round(4)),
      m_outside_hspacing(dpi_scale_round(4)) {}

void grid_container_control::set_inside_spacing(double spacing) {
    m_inside_spacing = dpi_scale_round(spacing);
}

void grid_container_control::set_outside_spacing(double spacing) {
    m_outside_vspacing = m_outside_hspacing = dpi_scale_round(spacing);
}

void grid_container_control::set_outside_vspacing(double spacing) {
    m_outside_vspacing = dpi_scale_round(spacing);
}

void grid_container_control::set_outside_hspacing(double spacing) {
    m_outside_hspacing = dpi_scale_round(spacing);
}

void grid_container_control::add(control* child, int32_t row, int32_t column, int32_t flags) {
    // The cell comes after the child: adding a child of this grid again first removes it, and
    // with it the cell it had.
    add_child(child);
    m_cells.push_back({SP<control>(child), column, row, column + 1, row + 1, flags});
    set_needs_layout();
}

void grid_container_control::remove(control* child) {
    auto it = std::find_if(m_cells.begin(), m_cells.end(),
                           [&](const grid_cell& c) { return c.child.get() == child; });
    if (it != m_cells.end())
        m_cells.erase(it);
    remove_child(child);
    set_needs_layout();
}

void grid_container_control::measure_tracks(std::vector<track>& rows, std::vector<track>& columns) {
    // The number of tracks comes from the weight vectors, so resizing row_weights or
    // column_weights resizes the grid. The max starts unbounded and is only ever raised, so a
    // child's max does not limit its track; layout applies it inside the cell.
    rows.assign(row_weights.size(), track{0, unbounded, 0});
    columns.assign(column_weights.size(), track{0, unbounded, 0});
    const double s = dpi_scale();
    // Copied, children held: a child's get_size_constraints may change the cells.
    const std::vector<grid_cell> cells = m_cells;
    for (const grid_cell& cell : cells) {
        // A child measured earlier in this loop may have removed this one. The copy keeps it
        // alive, and the parent check keeps it out of the measure.
        if (cell.child->parent() != this)
            continue;
        size_constraints c = ceil_to_pixels(cell.child->get_size_constraints(), s);
        auto widen = [](std::vector<track>& tracks, int32_t from, int32_t to, double min,
                        double max, double preferred) {
            for (int32_t i = std::max(from, 0); i < to && static_cast<size_t>(i) < tracks.size();
                 ++i) {
                track& t = tracks[static_cast<size_t>(i)];
                t.min = std::max(t.min, min);
                t.max = std::max(t.max, max);
                t.preferred = std::max(t.preferred, preferred);
            }
        };
        widen(rows, cell.row0, cell.row1, c.min.y, c.max.y, c.preferred.y);
        widen(columns, cell.column0, cell.column1, c.min.x, c.max.x, c.preferred.x);
    }
}

// Starts each track at its minimum plus its spacing share, then hands out the rest in rounds by
// weight. With minimums of 10, half 2, weights 0, 1, 1 and length 100 the start is 12, 14, 12; the
// 62 left give 31 to each weighted track, so the result is 12, 45, 43.
std::vector<double> grid_container_control::distribute(const std::vector<track>& tracks,
                                                       const std::vector<float>& weights,
                                                       double length, double half) {
    const size_t n = tracks.size();
    std::vector<double> size(n);
    double total_max = 0;
    double total = 0;
    for (size_t i = 0; i < n; ++i) {
        size[i] = tracks[i].min + inner_edges(i, n) * half;
        total_max += tracks[i].max;
        total += size[i];
    }
    // Negative when the length is too short. The loop is then skipped and the tracks keep their
    // starting sizes, so their sum may exceed the length.
    double remaining = std::min(total_max, length) - total;
    while (remaining > 0) {
        double w_total = 0;
        for (size_t i = 0; i < n; ++i)
            if (weight_at(weights, i) > 0 && size[i] < tracks[i].max)
                w_total += weight_at(weights, i);
        if (w_total == 0)
            break;
        double given = 0;
        for (size_t i = 0; i < n; ++i) {
            double w = weight_at(weights, i);
            if (!(w > 0 && size[i] < tracks[i].max))
                continue;
            // Whole units, but at least one, or a small rest would floor to zero for all tracks
            // and stay unused. With 2 left and three equal weights the tracks get 1, 1 and 0: the
            // earlier ones come first.
            double g = std::max(std::floor(w / w_total * remaining), 1.0);
            g = std::min(g, tracks[i].max - size[i]);
            // Keeps the round from giving more than is left, which the minimum of one unit could
            // otherwise do; it also lets a last fraction below one be handed out.
            g = std::min(g, remaining - given);
            size[i] += g;
            given += g;
        }
        if (!(given > 0))
            break;
        remaining -= given;
    }
    return size;
}

grid_container_control::track grid_container_control::axis_totals(const std::vector<track>& tracks,
                                                                  const std::vector<float>& weights,
                                                                  double outside, double inside) {
    track out{2 * outside, 2 * outside, 0};
    double w_total = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        double spacing = inner_edges(i, tracks.size()) * inside / 2;
        out.min += tracks[i].min + spacing;
        out.max += tracks[i].max + spacing;
        if (weight_at(weights, i) > 0)
            w_total += weight_at(weights, i);
    }
    double extra = 0;
    for (size_t i = 0; i < tracks.size(); ++i) {
        double w = weight_at(weights, i);
        // A weighted track gets w / w_total of the extra length, so it needs its missing size
        // divided by that share. The largest need decides: 20 missing at weight 1 of 4 asks for
        // 80, 6 missing at 3 of 4 for 8, and 80 is taken.
        if (w > 0 && tracks[i].preferred > tracks[i].min)
            extra = std::max(extra, (tracks[i].preferred - tracks[i].min) / (w / w_total));
    }
    out.preferred = out.min + extra;
    return out;
}

size_constraints grid_container_control::get_size_constraints() {
    std::vector<track> rows;
    std::vector<track> columns;
    measure_tracks(rows, columns);
    track w = axis_totals(columns, column_weights, m_outside_hspacing, m_inside_spacing);
    track h = axis_totals(rows, row_weights, m_outside_vspacing, m_inside_spacing);
    return ceil_to_pixels(
        size_constraints{{w.min, h.min}, {w.max, h.max}, {w.preferred, h.preferred}}, dpi_scale());
}

void grid_container_control::layout() {
    // Every edge is counted in whole device pixels and only the finished rects go back to
    // logical units: sums of logical lengths drift below whole pixels (31 px at 1.25 is
    // 24.8, and 4 + 24.8 + ... comes out a hair short), and flooring such an edge takes a pixel
    // from the child.
    const double s = dpi_scale();
    const double h_out = round_to_pixels(m_outside_hspacing, s);
    const double v_out = round_to_pixels(m_outside_vspacing, s);
    // Rounded once as a half and used on both sides of a gap, so the gaps are equally wide: a
    // spacing of 3 at scale 1.5 gives 2.25, hence 2 px per side and 4 between children.
    const double half = round_to_pixels(m_inside_spacing * 0.5, s);
    std::vector<track> rows;
    std::vector<track> columns;
    measure_tracks(rows, columns);
    for (std::vector<track>* tracks : {&rows, &columns})
        for (track& t : *tracks)
            t = {ceil_to_whole_pixels(t.min, s), ceil_to_whole_pixels(t.max, s),
                 ceil_to_whole_pixels(t.preferred, s)};
    std::vector<double> row_sizes =
        distribute(rows, row_weights, floor_to_whole_pixels(height(), s) - 2 * v_out, half);
    std::vector<double> column_sizes =
        distribute(columns, column_weights, floor_to_whole_pixels(width(), s) - 2 * h_out, half);
    const int32_t row_count = static_cast<int32_t>(rows.size());
    const int32_t column_count = static_cast<int32_t>(columns.size());

    // Copied, children held: set_frame may run code that changes the cells or drops children.
    std::vector<grid_cell> cells = m_cells;
    for (const grid_cell& cell : cells) {
        if (cell.child->parent() != this)
            continue;
        double x0 = h_out + sum_before(column_sizes, cell.column0);
        double x1 = h_out + sum_before(column_sizes, cell.column1);
        double y0 = v_out + sum_before(row_sizes, cell.row0);
        double y1 = v_out + sum_before(row_sizes, cell.row1);
        // distribute counted half a spacing into the track at each inner edge; here it is taken
        // out again. The first and last tracks have no half at the outer edge.
        if (cell.column0 != 0)
            x0 += half;
        if (cell.row0 != 0)
            y0 += half;
        if (cell.column1 != column_count)
            x1 -= half;
        if (cell.row1 != row_count)
            y1 -= half;

        size_constraints c = cell.child->get_size_constraints();
        // A max is rounded down and a min up, so that rounding alone breaks neither limit.
        const double max_x = floor_to_whole_pixels(c.max.x, s);
        const double max_y = floor_to_whole_pixels(c.max.y, s);
        if (max_x < x1 - x0) {
            if (cell.flags & align_left) {
                x1 = x0 + max_x;
            } else if (cell.flags & align_right) {
                x0 = x1 - max_x;
            } else {
                // An odd pixel goes to the far side: 31 spare pixels leave 15 before the child and
                // 16 after it.
                x0 += std::floor((x1 - x0 - max_x) / 2);
                x1 = x0 + max_x;
            }
        }
        if (max_y < y1 - y0) {
            if (cell.flags & align_top) {
                y1 = y0 + max_y;
            } else if (cell.flags & align_bottom) {
                y0 = y1 - max_y;
            } else {
                y0 += std::floor((y1 - y0 - max_y) / 2);
                y1 = y0 + max_y;
            }
        }
        const double min_x = ceil_to_whole_pixels(c.min.x, s);
        const double min_y = ceil_to_whole_pixels(c.min.y, s);
        // Applied after the max, so the min wins when the two conflict: with min 30 and max 20 the
        // child ends 30 wide, growing right or down from its start.
        if (min_x > x1 - x0)
            x1 = x0 + min_x;
        if (min_y > y1 - y0)
            y1 = y0 + min_y;
        cell.child->set_frame(
            {from_pixels(x0, s), from_pixels(y0, s), from_pixels(x1, s), from_pixels(y1, s)});
    }
}

void grid_container_control::on_children_changed() {
    // A child taken away by remove_child, or by another parent's add_child, leaves its cell.
    std::erase_if(m_cells, [this](const grid_cell& c) { return c.child->parent() != this; });
    set_needs_layout();
}

void grid_container_control::on_child_changed(control&) {
    // A grid with an empty frame is not marked, but the parent still hears of the change because
    // the grid's own constraints depend on the child.
    if (!frame().empty())
        set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

// ---- themed_grid_container_control ----

const class_info* themed_grid_container_control::record() {
    static const class_info r = [] {
        using self = themed_grid_container_control;
        class_info info{"themed_grid_container_control", control_class_info(),
                        property_table::create()};
        property_table& t = *info.properties;
        // The defaults of 0 differ from the 4 that the base constructor starts from: a grid keeps
        // that until a theme sets or resets the property.
        t.add(std::make_unique<property_impl<self, double>>("inside_spacing", &self::inside_spacing,
                                                            &self::set_inside_spacing, 0.0));
        t.add(std::make_unique<property_impl<self, double>>(
            "outside_vspacing", &self::outside_vspacing, &self::set_outside_vspacing, 0.0));
        t.add(std::make_unique<property_impl<self, double>>(
            "outside_hspacing", &self::outside_hspacing, &self::set_outside_hspacing, 0.0));
        return info;
    }();
    return &r;
}

themed_grid_container_control::themed_grid_container_control(int32_t rows, int32_t columns)
    : grid_container_control(rows, columns) {}

const class_info* themed_grid_container_control::get_class_info() const {
    return record();
}

void themed_grid_container_control::spacing_changed() {
    // The grid's own layout is not enough: spacings are part of its constraints, so the parent may
    // have to size it anew.
    set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

void themed_grid_container_control::set_inside_spacing(double spacing) {
    // Compared after rounding, because the stored value is rounded too. An unchanged spacing
    // returns early and causes no layout and no message to the parent.
    double v = dpi_scale_round(spacing);
    if (v == m_inside_spacing)
        return;
    m_inside_spacing = v;
    spacing_changed();
}

void themed_grid_container_control::set_outside_spacing(double spacing) {
    double v = dpi_scale_round(spacing);
    if (v == m_outside_vspacing && v == m_outside_hspacing)
        return;
    m_outside_vspacing = m_outside_hspacing = v;
    spacing_changed();
}

void themed_grid_container_control::set_outside_vspacing(double spacing) {
    double v = dpi_scale_round(spacing);
    if (v == m_outside_vspacing)
        return;
    m_outside_vspacing = v;
    spacing_changed();
}

void themed_grid_container_control::set_outside_hspacing(double spacing) {
    double v = dpi_scale_round(spacing);
    if (v == m_outside_hspacing)
        return;
    m_outside_hspacing = v;
    spacing_changed();
}

// ---- themed_container_control ----

const class_info* themed_container_control::record() {
    static const class_info r{"themed_container_control", themed_control::record(),
                              property_table::create()};
    return &r;
}

const class_info* themed_container_control::get_class_info() const {
    return record();
}

// The rect holds four widths and not corners: x0 left, y0 top, x1 right, y1 bottom. snapped tells
// get_size_constraints to round the child's values too.
rect themed_container_control::margin(bool& snapped) const {
    snapped = shows_in_native_window(*this);
    return snapped ? snap_rect_to_pixel_grid(dpi_scale(), content_margin()) : content_margin();
}

void themed_container_control::layout() {
    themed_control::layout();
    control* child = first_child();
    if (!child)
        return;
    bool snapped = false;
    rect m = margin(snapped);
    // The child takes all the room inside the margin; its own min and max are not looked at.
    child->set_frame(rect{m.x0, m.y0, width() - m.x1, height() - m.y1});
}

size_constraints themed_container_control::get_size_constraints() {
    control* child = first_child();
    if (!child)
        return {};
    bool snapped = false;
    rect m = margin(snapped);
    size_constraints c = child->get_size_constraints();
    if (snapped)
        c = ceil_to_pixels(c, dpi_scale());
    vec2 add{m.x0 + m.x1, m.y0 + m.y1};
    return {c.min + add, c.max + add, c.preferred + add};
}

// No layout of its own is needed: the child's frame depends on this control's size and margin and
// not on the child's constraints. The parent's measure is what may change.
void themed_container_control::on_child_changed(control&) {
    if (control* p = parent())
        p->on_child_changed(*this);
}

void themed_container_control::on_children_changed() {
    // Another control may now be first and needs the frame.
    set_needs_layout();
}
