/*
 * Maps a sliding window of source rows onto row controls and keeps it right as the view scrolls
 * and the source changes. Slot i holds row m_first_slot_row + i; on_viewport_changed moves the
 * window through update_row_slots, which reuses controls still in range and has fill_row_slots and
 * place_row build the others. The on_rows_* notifications edit the slots, selection and stored row
 * indices at once but put most of the remaining work into dirty flags, which the outermost
 * end_changes works off in a fixed order. A row height of 0 means not yet known, and scrolling and
 * hit lookup wait until a row has been measured.
 */
#include "table_control.h"

#include <algorithm>
#include <cmath>

#include "animation_settings.h"
#include "class_info.h"
#include "clock.h"
#include "position_animation.h"
#include "property_impl.h"
#include "px_event.h"
#include "render_context.h"
#include "theme_rule.h"
#include "window.h"

namespace {

double now_seconds() {
    return static_cast<double>(clock_now_ms()) / 1000.0;
}

// A "position.y" (or x) animation of the control through the keyframes, replacing any running one.
void start_position_animation(control& c, int32_t axis,
                              std::initializer_list<position_animation::keyframe> keyframes) {
    auto a = std::make_unique<position_animation>(&c, axis, position_animation::smoothstep);
    for (const auto& k : keyframes)
        a->add_keyframe(k.time, k.value);
    c.add_animation(std::move(a));
}

// Changes only the top and bottom: a row 20 high moved to y 60 spans 60 to 80, with its x edges
// kept.
void move_to_y(control& c, double y) {
    rect f = c.frame();
    c.set_frame({f.x0, y, f.x1, y + f.height()});
}

// A row leaving with an animation stays a child after its slot is gone, so end_changes finds such
// leftovers by the name of their animation.
bool is_remove_running(control& c) {
    return c.find_animation("_remove") != nullptr;
}

} // namespace

// ---- table_row ----

const class_info* table_row::record() {
    static const class_info r{"table_row", themed_control::record(), property_table::create()};
    return &r;
}
const class_info* table_row::get_class_info() const {
    return record();
}

// Content may be null, which gives an empty row; layout and the size query check for that.
table_row::table_row(table_control* table, SP<control> content, const char* row_class)
    : m_table(table), m_content(std::move(content)) {
    set_class(row_class);
    if (m_content)
        add_child(m_content.get());
}

table_row::~table_row() = default;

// The flag and the themed attribute change together. place_row passes animate as false, so a
// selected row that scrolls into view appears selected from its first frame.
void table_row::set_selected(bool selected, bool animate) {
    m_selected = selected;
    if (selected)
        add_attributes(attribute_selected, animate);
    else
        remove_attributes(attribute_selected, animate);
}

void table_row::draw(px_render_context& context, const rect& dirty, vec2 offset) {
    // The reveal line is a y of the table, so the row's top is subtracted to get a y inside the
    // row. With the line at 60 and the row at 40, the top 20 units are clipped.
    if (m_reveal_line - frame().y0 > 0) {
        // Not restored here: the clip holds for the content drawn after the row, and the parent
        // restores the state once the row's subtree is painted.
        context.clip_rect({0, m_reveal_line - frame().y0, width(), height()});
    }
    // Once the slide is over the line is dropped, so later draws and hit tests see the whole row.
    if (!find_animation("position.y"))
        m_reveal_line = 0;
    themed_control::draw(context, dirty, offset);
}

bool table_row::hit_test(vec2 point) {
    // The part that draw clips away takes no hits either; a press there belongs to what is visible
    // above the line.
    if (point.y < m_reveal_line - frame().y0)
        return false;
    return themed_control::hit_test(point);
}

void table_row::layout() {
    themed_control::layout();
    if (!m_content)
        return;
    // The table is null after detach_table, and the row then lays out without padding. The four
    // values are widths to inset by, not the corners of a rectangle.
    rect pad = m_table ? m_table->row_padding() : rect{};
    // Here the content is stretched to the row minus its padding; otherwise it keeps its own size
    // and may be narrower or wider than the row.
    if (m_table && m_table->fit_rows_to_viewport) {
        m_content->set_frame({pad.x0, pad.y0, width() - pad.x1, height() - pad.y1});
        return;
    }
    // Content that was never given a size takes its preferred one; a size set earlier is kept.
    vec2 size = m_content->frame().size();
    if (size.x == 0 && size.y == 0)
        size = m_content->get_size_constraints().preferred;
    m_content->set_frame({pad.x0, pad.y0, pad.x0 + size.x, pad.y0 + size.y});
}

size_constraints table_row::get_size_constraints() {
    size_constraints c;
    if (m_content) {
        // A preferred size of 0 on either axis falls back to the current size on that axis. A
        // content height of 18 with padding 1 above and below gives a row of 20.
        c = m_content->get_size_constraints();
        if (c.preferred.x == 0)
            c.preferred.x = m_content->width();
        if (c.preferred.y == 0)
            c.preferred.y = m_content->height();
    }
    rect pad = m_table ? m_table->row_padding() : rect{};
    c.preferred.x += pad.x0 + pad.x1;
    c.preferred.y += pad.y0 + pad.y1;
    return c;
}

bool table_row::on_event(const px_event& event) {
    if (event.type == px_event_button) {
        // Button events without a click count are not passed to the table, yet they are consumed
        // like the others.
        if (event.clicks != 0 && m_table)
            m_table->on_row_pressed(*this, event);
        return true;
    }
    return themed_control::on_event(event);
}

// ---- table_control: construction and properties ----

const class_info* table_control::record() {
    static const class_info r = [] {
        using self = table_control;
        class_info info{"table_control", themed_control::record(), property_table::create()};
        // The defaults given to the properties equal the member initialisers in the class, so the
        // two have to change together.
        info.properties->add(std::make_unique<property_impl<self, rect>>(
            "row_padding", &self::row_padding, &self::set_row_padding, rect{1, 1, 1, 1}));
        info.properties->add(std::make_unique<property_impl<self, double>>(
            "indent_offset", &self::indent_offset, &self::set_indent_offset, 0.0));
        info.properties->add(std::make_unique<property_impl<self, bool>>(
            "dark_content", &self::dark_content, &self::set_dark_content, false));
        return info;
    }();
    return &r;
}
const class_info* table_control::get_class_info() const {
    return record();
}

table_control::table_control(SP<table_data_source> source, const char* class_name,
                             const char* row_class, bool defer_rows)
    : m_source(std::move(source)), m_row_class(row_class) {
    // The source is used at once, here and in the destructor, so it must not be null.
    m_source->set_subscriber(this);
    set_class(class_name);
    // Virtual calls made from here reach this class's own create_row_wrapper, not an override,
    // which is why a derived class with its own row type defers. With the height unknown this
    // builds one slot, and its row supplies the height.
    if (!defer_rows)
        update_row_slots();
}

table_control::~table_control() {
    // The source is shared and can live on, so it must stop calling this table before the table
    // goes away.
    m_source->set_subscriber(nullptr);
    // Rows whose removal is still queued outlive the table.
    for (control* c = first_child(); c; c = c->next_sibling())
        if (auto* r = dynamic_cast<table_row*>(c))
            r->detach_table();
}

void table_control::set_row_padding(rect p) {
    // The stored padding is scaled and rounded to pixels, so the comparison below is made on
    // scaled values too.
    p = {dpi_scale_round(p.x0), dpi_scale_round(p.y0), dpi_scale_round(p.x1),
         dpi_scale_round(p.y1)};
    if (p == m_row_padding)
        return;
    // Forgetting the height makes measure_row_height go past its equality check, even if the new
    // padding adds up to the same height. With an empty source the height stays unknown until a
    // row is placed.
    m_row_height = 0;
    m_row_padding = p;
    measure_row_height();
}

void table_control::set_indent_offset(double offset) {
    offset = dpi_scale_round(offset);
    if (offset == m_indent_offset)
        return;
    m_indent_offset = offset;
    for (row_slot& s : m_slots)
        if (s.row)
            s.row->set_needs_layout();
}

bool table_control::switches_on() const {
    return animations_enabled && animation_enabled;
}

bool table_control::batch_animated() const {
    return m_animate_batch && switches_on();
}

double table_control::row_width() const {
    return fit_rows_to_viewport ? m_viewport.width() : width();
}

table_row* table_control::slot_control(int32_t row) const {
    int32_t i = row - m_first_slot_row;
    if (i < 0 || i >= slot_count())
        return nullptr;
    return m_slots[i].row.get();
}

int32_t table_control::row_of_slot_control(const control* c) const {
    // The null check matters because empty slots hold null and would match a null control.
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (c && m_slots[i].row.get() == c)
            return m_first_slot_row + static_cast<int32_t>(i);
    return -1;
}

bool table_control::background_color(color& out) const {
    // The top byte is the alpha. A fully transparent tint means no background of its own, and
    // `out` is left untouched.
    color t = tint();
    if ((t >> 24) == 0)
        return false;
    out = t;
    return true;
}

void table_control::apply_tint_rule() {
    // Runs after either tint setter, since it depends on both the index and the colour. Dark means
    // that all three channels are below 128: 0xff202020 is dark, 0xff2020a0 is not, because one
    // channel is 160. Without an index or with a transparent tint the flag keeps its value.
    color t = tint();
    if (tint_index() != -1 && (t >> 24) > 0)
        m_dark_content = (t & 0xff) < 128 && ((t >> 8) & 0xff) < 128 && ((t >> 16) & 0xff) < 128;
}

void table_control::set_tint_index(int32_t index) {
    themed_control::set_tint_index(index);
    apply_tint_rule();
}

void table_control::set_tint(color t) {
    themed_control::set_tint(t);
    apply_tint_rule();
}

// ---- geometry ----

size_constraints table_control::get_size_constraints() {
    size_constraints c;
    c.preferred = {m_max_row_width, m_source->size() * m_row_height};
    return c;
}

void table_control::layout() {
    themed_control::layout();
    if (m_pending_scroll_row != -1) {
        // The pending row is cleared before the call because scroll_to_row stores it again when
        // the viewport still cannot hold a row.
        int32_t row = std::exchange(m_pending_scroll_row, -1);
        scroll_to_row(row, 2, false);
    }
}

void table_control::on_scale_changed() {
    themed_control::on_scale_changed();
    // A height that already falls on the new pixel grid is kept; only one that would be snapped to
    // another value is measured again.
    if (m_row_height != 0 && snap_to_pixel_grid(dpi_scale(), m_row_height) != m_row_height)
        measure_row_height();
}

void table_control::scroll_to_row(int32_t row, int32_t mode, bool animate) {
    if (m_row_height != 0) {
        if (row < 0 || row >= m_source->size())
            return;
        // At least one whole row has to fit: a viewport of 30 with rows of 20 scrolls now, one of
        // 15 leaves the row pending for layout.
        if (std::trunc(m_viewport.height() / m_row_height) > 0) {
            if (m_scroller)
                m_scroller->scroll_into_view(
                    {m_viewport.x0, row * m_row_height, m_viewport.x0, (row + 1) * m_row_height},
                    mode, animate);
            return;
        }
    }
    // With the height unknown the index has not been checked against the source; that happens when
    // layout asks again, as the source may have changed by then.
    m_pending_scroll_row = row;
}

int32_t table_control::row_at_y(double y) {
    // Written as a negation so that a NaN is rejected along with negative values.
    if (m_row_height == 0 || !(y >= 0))
        return -1;
    // The comparison with the size is made in double, before the cast, so a huge y cannot overflow
    // the integer. With rows of 20, y 45 gives row 2.
    double r = std::trunc(y / m_row_height);
    if (r < m_source->size())
        return static_cast<int32_t>(r);
    return -1;
}

// Row 0 stands for all rows. Its control is used if it sits in the first slot; otherwise a
// temporary wrapper is built just to be measured. An empty source or a null row leaves the height
// as it was.
void table_control::measure_row_height() {
    if (m_source->size() <= 0)
        return;
    double h = 0;
    if (m_first_slot_row == 0 && !m_slots.empty() && m_slots[0].row) {
        h = m_slots[0].row->get_size_constraints().preferred.y;
    } else {
        SP<control> c = m_source->create_row(0);
        if (!c)
            return;
        SP<table_row> w = create_row_wrapper(0, c);
        w->set_theme(get_theme());
        h = w->get_size_constraints().preferred.y;
        // The wrapper lives only in this block, so the content is taken out of it before both
        // references are released.
        w->remove_child(c.get());
    }
    h = snap_to_pixel_grid(dpi_scale(), h);
    if (h == m_row_height)
        return;
    m_row_height = h;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i].row)
            continue;
        table_row& w = *m_slots[i].row;
        // Running animations have keyframes computed from the old height and would pull the row
        // back to a wrong place, so they go before the new frame is set.
        w.remove_animation("position.y");
        w.remove_animation("position.x");
        double r = m_first_slot_row + static_cast<double>(i);
        w.set_frame({0, r * h, row_width(), (r + 1) * h});
    }
    // The height decides how many slots are needed: a viewport of 100 takes 6 slots with rows of
    // 20 and 5 with rows of 25.
    update_row_slots();
    if (control* p = parent())
        p->on_child_changed(*this);
}

bool table_control::update_row_slots() {
    // With no height known, a single slot is enough to place one row and learn it. Otherwise the
    // extra slot covers a partly scrolled view: 100 units over rows of 20, scrolled by 10, show
    // parts of 6 rows.
    int32_t n = 1;
    if (m_row_height != 0)
        n = static_cast<int32_t>(std::max(0.0, std::ceil(m_viewport.height() / m_row_height))) + 1;
    // False means that the window is unchanged, and also that empty slots were not filled;
    // end_changes relies on this to decide whether to fill them itself.
    if (m_first_slot_row == m_first_visible_row && slot_count() == n)
        return false;
    std::vector<row_slot> slots(n);
    for (size_t i = 0; i < m_slots.size(); ++i) {
        int32_t row = m_first_slot_row + static_cast<int32_t>(i);
        int32_t j = row - m_first_visible_row;
        // Controls in both the old and the new window are moved over rather than rebuilt. When the
        // first row goes from 3 to 5, old slot 2 becomes new slot 0, and slots 0 and 1 lose their
        // rows.
        if (j >= 0 && j < n && m_slots[i].row) {
            slots[j] = std::move(m_slots[i]);
        } else if (m_slots[i].row) {
            remove_child(m_slots[i].row.get());
        }
    }
    m_slots = std::move(slots);
    m_first_slot_row = m_first_visible_row;
    fill_row_slots();
    return true;
}

void table_control::fill_row_slots() {
    int32_t size = m_source->size();
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].row)
            continue;
        int32_t r = m_first_slot_row + static_cast<int32_t>(i);
        // Slots past the end stay empty, and so does the slot of the dragged row, whose control is
        // held in m_dragged_control instead.
        if (r >= size || r == m_drag_row)
            continue;
        SP<control> c = m_source->create_row(r);
        if (c)
            place_row(r, std::move(c), static_cast<int32_t>(i));
    }
}

// Wraps the content, picks the frame it starts from, starts any entry animation and hands the
// wrapper to its slot, or to m_dragged_control for the dragged row. Except for that row,
// slot_index must be a valid index into m_slots.
void table_control::place_row(int32_t b, SP<control> content, int32_t slot_index) {
    SP<table_row> w = create_row_wrapper(b, std::move(content));
    w->set_selected(m_selection.contains(b), false);
    w->set_theme(get_theme());
    // The first row placed fixes the height for the table. The slot count was based on an unknown
    // height, so the flag has the next end_changes count again.
    if (m_row_height == 0) {
        m_row_height = snap_to_pixel_grid(dpi_scale(), w->get_size_constraints().preferred.y);
        m_layout_dirty = true;
    }
    double pw = w->get_size_constraints().preferred.x;
    // A wider row raises the maximum directly. If the widest row itself comes back no wider, the
    // maximum may be too large: with 200 from row 7 and row 7 now at 150, it restarts from 0 and
    // recompute_widest_row looks for the new one.
    if (pw > m_max_row_width) {
        m_max_row_width = pw;
        m_widest_row = b;
        m_content_size_dirty = m_widths_dirty = true;
    } else if (b == m_widest_row) {
        m_widest_row = -1;
        m_max_row_width = 0;
        m_widest_unknown = true;
    }
    double h = m_row_height;
    double y = b * h;
    // During a drag the rows between the two positions shift by one height to open the gap.
    // Dragging row 5 to 2 moves rows 2 to 4 down; dragging row 2 to 5 moves rows 3 to 5 up.
    if (m_drag_row != -1) {
        if (m_drop_row <= b && b < m_drag_row)
            y += h;
        else if (m_drag_row < b && b <= m_drop_row)
            y -= h;
    }
    rect f{0, y, row_width(), y + h};
    row_slot* slot = b == m_drag_row ? nullptr : &m_slots[slot_index];
    bool on = switches_on();
    if (slot && slot->appear_animated && on) {
        // On an expand the row starts k heights above its place and slides down, clipped at the
        // bottom edge of the expanding row: for first_row 4 and rows of 20 that edge is 100.
        if (expansion.active) {
            int32_t k = rows_revealed_with(expansion.first_row);
            if (k > 0) {
                f = f.translated({0, -k * h});
                start_position_animation(*w, position_animation::axis_y,
                                         {{m_batch_time, f.y0}, {m_batch_time + 0.15, y}});
                w->set_reveal_line((expansion.first_row + 1) * h);
            }
        } else {
            // An ordinary new row waits one table width to the right for 0.1 s, while end_changes
            // moves the rows below it down, and then slides in.
            double tw = width();
            f = f.translated({tw, 0});
            start_position_animation(
                *w, position_animation::axis_x,
                {{m_batch_time, tw}, {m_batch_time + 0.1, tw}, {m_batch_time + 0.2, 0}});
        }
    }
    // The flag is good for one placement; a later rebuild of this slot does not slide in again.
    if (slot)
        slot->appear_animated = false;
    if (m_appear_from_slot != -1 && slot_index >= m_appear_from_slot && on) {
        // Rows for slots gained at the bottom come up from below the last slot. If 2 of 6 slots at
        // row 0 were removed, with rows of 20, slots 4 and 5 start at 120 and 140 and end at 80
        // and 100.
        double u = (slot_count() + m_first_slot_row) * h + (slot_index - m_appear_from_slot) * h;
        f = {f.x0, u, f.x1, u + h};
        if (expansion.active)
            start_position_animation(*w, position_animation::axis_y,
                                     {{m_batch_time, u}, {m_batch_time + 0.15, y}});
        else
            start_position_animation(
                *w, position_animation::axis_y,
                {{m_batch_time, u}, {m_batch_time + 0.1, u}, {m_batch_time + 0.2, y}});
    }
    // For an animated row this is the starting frame, not its final place.
    w->set_frame(f);
    w->run_pending_layout();
    if (b == m_drag_row) {
        if (m_dragged_control)
            remove_child(m_dragged_control.get());
        m_dragged_control = w;
        w->set_z_order(-1);
    } else {
        m_slots[slot_index].row = w;
    }
    add_child(w.get());
}

// Only raises the maximum, so callers set it to 0 first when it may be too large. Only rows in the
// slots are measured, so the result is the widest of those, not of the whole source.
void table_control::recompute_widest_row() {
    m_widest_unknown = false;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        if (!m_slots[i].row)
            continue;
        double pw = m_slots[i].row->get_size_constraints().preferred.x;
        if (pw > m_max_row_width) {
            m_max_row_width = pw;
            m_widest_row = m_first_slot_row + static_cast<int32_t>(i);
            m_content_size_dirty = m_widths_dirty = true;
        }
    }
}

SP<table_row> table_control::create_row_wrapper(int32_t, SP<control> content) {
    return make_sp<table_row>(this, std::move(content), m_row_class);
}

int32_t table_control::rows_revealed_with(int32_t row) {
    return row >= m_first_slot_row && row <= m_first_slot_row + slot_count() ? 1 : 0;
}

// ---- scroll_target ----

void table_control::on_viewport_changed(const rect& current, const rect&) {
    m_viewport = current;
    int32_t old_first = m_first_visible_row;
    int32_t old_count = slot_count();
    if (m_row_height != 0) {
        // A view scrolled above the top counts as row 0, and the upper bound is applied before the
        // cast so that it fits the integer. With rows of 20, a top of 45 gives row 2 and an offset
        // of 5.
        double r = std::max(0.0, std::trunc(current.y0 / m_row_height));
        m_first_visible_row = static_cast<int32_t>(std::min(r, 2147483647.0));
        m_first_row_offset = current.y0 - m_first_visible_row * m_row_height;
    }
    update_row_slots();
    // When rows fit the viewport their width follows it, so the rows that were kept need resizing
    // too.
    double w = row_width();
    for (row_slot& s : m_slots) {
        if (!s.row)
            continue;
        rect f = s.row->frame();
        s.row->set_frame({f.x0, f.y0, f.x0 + w, f.y1});
    }
    if (m_widest_unknown)
        recompute_widest_row();
    // The second argument is the index of the last slot, not a row.
    if ((m_first_visible_row != old_first || slot_count() != old_count) && m_handler)
        m_handler->on_visible_rows_changed(m_first_visible_row, slot_count() - 1);
}

void table_control::set_scroll_position(vec2 p) {
    if (m_row_height != 0) {
        m_scroll_is_absolute = false;
        // With rows of 20, y 45 is stored as row 2 plus 5. If 3 rows are then inserted above, the
        // anchor becomes 5 and scroll_position returns 105, which shows the same row.
        m_scroll_anchor_row = static_cast<int32_t>(std::trunc(p.y / m_row_height));
        m_scroll_offset = {p.x, p.y - m_scroll_anchor_row * m_row_height};
    } else {
        m_scroll_anchor_row = -1;
        m_scroll_offset = p;
        m_scroll_is_absolute = true;
    }
}

vec2 table_control::scroll_position() const {
    if (m_scroll_is_absolute)
        return m_scroll_offset;
    return {m_scroll_offset.x, m_scroll_offset.y + m_scroll_anchor_row * m_row_height};
}

// ---- batches ----

void table_control::begin_changes() {
    // Only the outermost begin takes the time, so all animations of a batch share one start and
    // stay in step.
    if (m_batch_depth++ == 0) {
        m_animate_batch = false;
        m_batch_time = now_seconds();
    }
}

void table_control::on_rows_inserted(int32_t a, int32_t d, bool animate) {
    if (d < 1 || a < 0)
        return;
    // Each notification is a batch of its own, so one sent outside any batch is applied when this
    // method ends.
    begin_changes();
    if (animate)
        m_animate_batch = true;
    double h = m_row_height;
    int32_t count = slot_count();
    // Only an insertion below the first slot opens a gap. With 6 slots from row 10, inserting 4
    // rows at 13 adds 3 empty slots and pushes the last 3 rows out; one at or above the first slot
    // just shifts the window further down.
    if (m_first_slot_row < a && a < m_first_slot_row + count) {
        int32_t at = a - m_first_slot_row;
        int32_t k = std::min(d, count - at);
        std::vector<row_slot> fresh(k);
        for (row_slot& s : fresh)
            s.appear_animated = animate;
        m_slots.insert(m_slots.begin() + at, std::make_move_iterator(fresh.begin()),
                       std::make_move_iterator(fresh.end()));
        bool animated = animate && switches_on();
        for (size_t i = count; i < m_slots.size(); ++i) {
            if (!m_slots[i].row)
                continue;
            // Pushed-out rows are kept for end_changes, which slides them out; without animation
            // they are removed here.
            if (animated)
                m_removed_rows.push_back(m_slots[i].row);
            else
                remove_child(m_slots[i].row.get());
        }
        m_slots.resize(count);
        m_rows_moved = m_rows_missing = true;
    }
    if (m_first_slot_row >= a) {
        m_first_slot_row += d;
        m_pending_shift += d * h;
    }
    auto shift = [&](int32_t& r) {
        if (r >= a)
            r += d;
    };
    shift(m_scroll_anchor_row);
    shift(m_widest_row);
    shift(m_anchor_row);
    shift(m_extend_end_row);
    // Ranges exclude their end. One that spans the insertion point first grows, then loses the new
    // rows: [3, 8) with 2 rows inserted at 5 becomes [3, 10), then [3, 5) and [7, 10).
    for (row_range& r : m_selection.ranges) {
        if (r.start >= a) {
            r.start += d;
            r.end += d;
        } else if (r.end > a) {
            r.end += d;
        }
    }
    m_selection.remove(a, a + d);
    m_content_size_dirty = true;
    if (m_row_height == 0 || m_first_slot_row != m_first_visible_row)
        m_layout_dirty = true;
    end_changes();
}

void table_control::on_rows_removed(int32_t a, int32_t d, bool animate) {
    if (d <= 0 || a < 0)
        return;
    begin_changes();
    if (animate)
        m_animate_batch = true;
    double h = m_row_height;
    int32_t g = a + d;
    // The part of the removed rows that has slots, with `to` excluded; it is empty when from
    // reaches to.
    int32_t from = std::max(a, m_first_slot_row);
    int32_t to = std::min(g, m_first_slot_row + slot_count());
    if (from < to) {
        bool animated = animate && switches_on();
        auto first = m_slots.begin() + (from - m_first_slot_row);
        auto last = m_slots.begin() + (to - m_first_slot_row);
        for (auto it = first; it != last; ++it) {
            if (!it->row)
                continue;
            table_row& w = *it->row;
            if (!animated) {
                remove_child(&w);
                continue;
            }
            // On a collapse the rows slide up by the height of all hidden rows, under the
            // collapsing row's bottom edge; otherwise they leave to the right. Either way the
            // control stays a child after its slot is erased below.
            if (expansion.active) {
                w.add_animation(std::make_unique<::remove_animation>(&w, m_batch_time + 0.15));
                double y = w.frame().y0;
                start_position_animation(
                    w, position_animation::axis_y,
                    {{m_batch_time, y}, {m_batch_time + 0.15, y - expansion.count * h}});
                w.set_reveal_line((expansion.first_row + 1) * h);
            } else {
                w.add_animation(std::make_unique<::remove_animation>(&w, m_batch_time + 0.1));
                double x = w.frame().x0;
                start_position_animation(w, position_animation::axis_x,
                                         {{m_batch_time, x}, {m_batch_time + 0.1, x + width()}});
            }
        }
        m_slots.erase(first, last);
        m_rows_moved = m_layout_dirty = true;
    }
    // Rows removed wholly above the window shift it by their full count. If the range reaches into
    // it, only the part above counts: with the first slot at 10, removing rows 8 to 11 shifts by 2
    // heights and makes 8 the first slot.
    if (m_first_slot_row >= g) {
        m_first_slot_row -= d;
        m_pending_shift -= d * h;
    } else if (a < m_first_slot_row) {
        m_pending_shift -= (m_first_slot_row - a) * h;
        m_first_slot_row = a;
    }
    if (m_scroll_anchor_row >= g) {
        m_scroll_anchor_row -= d;
    } else if (m_scroll_anchor_row >= a) {
        // The anchor row is gone, so the position becomes a plain point. It has to be computed
        // before the anchor is cleared, because scroll_position reads it.
        m_scroll_offset = scroll_position();
        m_scroll_anchor_row = -1;
        m_scroll_is_absolute = true;
    }
    if (m_widest_row >= g) {
        m_widest_row -= d;
    } else if (m_widest_row >= a) {
        m_widest_row = -1;
        m_max_row_width = 0;
        m_widest_unknown = true;
    }
    m_selection.remove(a, g);
    std::vector<row_range> ranges;
    // Closing the gap can make ranges touch, and they are joined: [2, 4) and [6, 8) with rows 4
    // and 5 removed become [2, 6).
    for (row_range r : m_selection.ranges) {
        if (r.start >= g) {
            r.start -= d;
            r.end -= d;
        }
        if (!ranges.empty() && ranges.back().end >= r.start)
            ranges.back().end = std::max(ranges.back().end, r.end);
        else
            ranges.push_back(r);
    }
    m_selection.ranges = std::move(ranges);
    // The anchor and the end of the extension name rows too: they follow the rows below the
    // removed ones, and are dropped with their own row or once it is no longer selected.
    for (int32_t* r : {&m_anchor_row, &m_extend_end_row}) {
        if (*r >= g)
            *r -= d;
        else if (*r >= a)
            *r = -1;
        if (*r != -1 && !m_selection.contains(*r))
            *r = -1;
    }
    m_content_size_dirty = true;
    end_changes();
}

void table_control::on_rows_changed(int32_t a, int32_t d) {
    if (d <= 0)
        return;
    begin_changes();
    int32_t from = std::max(a, m_first_slot_row);
    // The sum is made in 64 bits so that a very large count, meant to cover everything, does not
    // overflow.
    int32_t to = std::min<int64_t>(int64_t{a} + d, m_first_slot_row + slot_count());
    int32_t size = m_source->size();
    for (int32_t row = from; row < to; ++row) {
        int32_t i = row - m_first_slot_row;
        bool hover = false;
        if (SP<table_row> old = std::move(m_slots[i].row)) {
            // The hover state is carried over to the replacement, so a row changing under the
            // pointer does not lose its highlight.
            hover = (old->attributes() & attribute_hover) != 0;
            remove_child(old.get());
        }
        if (row >= size || row == m_drag_row)
            continue;
        SP<control> c = m_source->create_row(row);
        if (!c)
            continue;
        place_row(row, std::move(c), i);
        if (hover && m_slots[i].row)
            m_slots[i].row->add_attributes(attribute_hover, true);
    }
    end_changes();
}

// With wait the control holds still for 0.1 s and moves during the next 0.1 s, and t1 is not used.
void table_control::animate_y(control& c, double t0, double t1, double to, bool wait) {
    double y = c.frame().y0;
    if (wait)
        start_position_animation(c, position_animation::axis_y,
                                 {{t0, y}, {t0 + 0.1, y}, {t0 + 0.2, to}});
    else
        start_position_animation(c, position_animation::axis_y, {{t0, y}, {t1, to}});
}

void table_control::end_changes() {
    if (m_batch_depth <= 0)
        return; // an end without a begin
    // The depth stays at 1 while the steps below run, so a begin and end pair arriving in the
    // middle nests and does not start them again.
    if (m_batch_depth > 1) {
        --m_batch_depth;
        return;
    }
    double h = m_row_height;
    double bt = m_batch_time;
    double span = expansion.active ? 0.15 : 0.1;
    // 1. Rows pushed out of the slots by an animated insertion slide down out of the list.
    if (!m_removed_rows.empty()) {
        double a = m_removed_rows.front()->frame().y0;
        for (const auto& w : m_removed_rows)
            a = std::min(a, w->frame().y0);
        // One distance for all pushed-out rows, taking the topmost to the bottom of the slots.
        // With 6 slots from row 0, rows of 20 and rows at 80 and 100, it is 40, and they end at
        // 120 and 140.
        double e = (slot_count() + m_first_slot_row) * h - a;
        for (const auto& w : m_removed_rows) {
            w->add_animation(std::make_unique<::remove_animation>(w.get(), bt + span));
            double y = w->frame().y0;
            start_position_animation(*w, position_animation::axis_y, {{bt, y}, {bt + span, y + e}});
        }
        m_removed_rows.clear();
    }
    // 2. Rows inserted or removed above the slots move them all by one distance.
    if (m_pending_shift != 0) {
        for (row_slot& s : m_slots) {
            if (!s.row)
                continue;
            // Keyframes hold absolute positions, so those of a running animation are shifted with
            // the frame; otherwise the row would jump back.
            move_to_y(*s.row, s.row->frame().y0 + m_pending_shift);
            if (position_animation* p = find_position_animation(s.row.get(), 1))
                for (auto& k : p->keyframes())
                    k.value += m_pending_shift;
        }
        m_pending_shift = 0;
        m_rows_moved = true;
    }
    // 3.
    if (m_widest_unknown)
        recompute_widest_row();
    // 4. Every slot row to its place.
    if (m_rows_moved) {
        m_rows_moved = false;
        bool animated = batch_animated();
        for (size_t i = 0; i < m_slots.size(); ++i) {
            if (!m_slots[i].row)
                continue;
            table_row& w = *m_slots[i].row;
            double to = (m_first_slot_row + static_cast<double>(i)) * h;
            if (!animated) {
                w.remove_animation("position.y");
                move_to_y(w, to);
                continue;
            }
            position_animation* running = find_position_animation(&w, 1);
            double from = running ? running->last_value(w.frame().y0) : w.frame().y0;
            // Rows moving up close a gap and wait until the removed rows have slid out, except on
            // a collapse, where both move together. Rows moving down make room and start at once.
            if (from > to)
                animate_y(w, bt, bt + 0.15, to, !expansion.active);
            else if (from < to)
                animate_y(w, bt, bt + span, to, false);
        }
    }
    // 5. New slots when rows came or went.
    if (m_layout_dirty) {
        m_layout_dirty = false;
        // The count before the slots are rebuilt marks where the added ones begin; place_row
        // slides in rows from this slot on.
        if (batch_animated())
            m_appear_from_slot = slot_count();
        // When the window has to jump to another first row, the slide from below does not apply
        // and rows still on their way out are dropped at once.
        if (m_first_slot_row != m_first_visible_row) {
            m_appear_from_slot = -1;
            for (const SP<control>& c : children())
                if (is_remove_running(*c))
                    remove_child(c.get());
        }
        // A rebuild has already filled the empty slots; if nothing was rebuilt, the next step does
        // it.
        if (update_row_slots())
            m_rows_missing = false;
        m_appear_from_slot = -1;
    }
    // 6.
    if (m_rows_missing) {
        fill_row_slots();
        m_rows_missing = false;
    }
    // 7.
    if (m_widths_dirty) {
        // Comes after the steps that measure or place rows, since those raise this flag.
        m_widths_dirty = false;
        double w = row_width();
        for (row_slot& s : m_slots) {
            if (!s.row)
                continue;
            rect f = s.row->frame();
            s.row->set_frame({f.x0, f.y0, f.x0 + w, f.y1});
        }
    }
    // 8. The content size.
    if (m_content_size_dirty && m_scroller) {
        // Without a scroller the flag stays set, and the size is reported by a later batch.
        m_content_size_dirty = false;
        vec2 size{m_max_row_width, m_source->size() * h};
        vec2 current = frame().size();
        if (std::abs(size.x - current.x) >= 1e-10 || std::abs(size.y - current.y) >= 1e-10) {
            // Only an expand or collapse animates the content size, over the same 0.15 s as its
            // rows; in other cases a running size animation is stopped and the parent is told
            // directly.
            if (batch_animated() && expansion.active) {
                content_size_keyframe k[2] = {{bt, current}, {bt + 0.15, size}};
                m_scroller->animate_content_size(k, 2);
            } else {
                m_scroller->stop_content_size_animation();
                if (control* p = parent())
                    p->on_child_changed(*this);
            }
        }
    }
    // 9.
    m_animate_batch = false;
    // The expansion counts for one outermost batch, so the next changes animate as ordinary
    // inserts and removes unless it is set again.
    expansion = {};
    m_batch_depth = 0;
}
