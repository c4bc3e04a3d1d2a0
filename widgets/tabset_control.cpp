/*
 * Keeps a strip of tabs in step with a table data source and places them by a shared layout
 * object. Row notifications edit the slot list inside nested batches; closing the outermost batch
 * makes the absent tabs, measures them, then places or animates them. Selection, scrolling and
 * drags use the same slots and indexes. During a drag a second source sits between the base source
 * and this control, hiding the dragged row and adding a placeholder, and it has to be unhooked
 * when the drag ends.
 */
#include "tabset_control.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "animation_settings.h"
#include "class_info.h"
#include "clock.h"
#include "drag_data_source.h"
#include "drag_operation.h"
#include "position_animation.h"
#include "property_impl.h"
#include "px_event.h"
#include "size_animation.h"
#include "tab_control.h"
#include "tab_strip_properties.h"
#include "theme_rule.h"
#include "window.h"

namespace {

constexpr double epsilon = 1e-10;

double now_seconds() {
    return double(clock_now_ms()) / 1000.0;
}

// Gives the value a running animation will end at, or the fallback if there is none. A null from
// find_animation fails both casts and so reaches the fallback too. place_tabs() compares targets
// with this, so a tab already on its way to the right place is not restarted.
double running_end(control* c, const char* name, double fallback) {
    control_animation* a = c->find_animation(name);
    if (auto* p = dynamic_cast<position_animation*>(a))
        return p->last_value(fallback);
    if (auto* z = dynamic_cast<size_animation*>(a))
        return z->end_value();
    return fallback;
}

std::unique_ptr<position_animation> slide(control* c, int32_t axis,
                                          std::initializer_list<frame_keyframe> keys) {
    auto a = std::make_unique<position_animation>(c, axis, position_animation::smoothstep);
    for (const frame_keyframe& k : keys)
        a->add_keyframe(k.time, k.value);
    return a;
}

// Sums and wraps a wheel step into [0, rows): the step may be many rows long.
int32_t wrap_row(int64_t row, int32_t rows) {
    // The remainder keeps the sign of the dividend, hence the correction: row -1 of 5 gives -1,
    // then 4, while row 7 gives 2. rows must be above zero.
    int64_t r = row % rows;
    if (r < 0)
        r += rows;
    return static_cast<int32_t>(r);
}

} // namespace

const class_info* tabset_control::record() {
    static const class_info r = [] {
        using self = tabset_control;
        class_info info{"tabset_control", themed_control::record(), property_table::create()};
        add_tab_strip_properties<self>(*info.properties);
        return info;
    }();
    return &r;
}

const class_info* tabset_control::get_class_info() const {
    return record();
}

tabset_control::tabset_control(default_window_factory& factory, SP<table_data_source> tabs)
    : m_window_factory(factory), m_tabs(tabs), m_base_tabs(std::move(tabs)) {
    m_tab_width = dpi_scale_round(180);
    m_tab_min_width = dpi_scale_round(48);
    m_tab_height = dpi_scale_round(35);
    m_layout.set_overlap(dpi_scale_round(17));
    m_layout.set_tab_width(saturate_int32(m_tab_width));
    m_layout.set_tab_min_width(saturate_int32(m_tab_min_width));
    // An inverted rectangle stands for "no viewport yet": its width is not positive, which
    // scroll_tab_into_view() tests for.
    m_visible_rect = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                      -std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()};
    if (m_base_tabs) {
        m_base_tabs->set_subscriber(this);
        // Slots are only sized here and hold no tabs. The flags below make the first layout()
        // outside a batch run an empty batch that creates them.
        m_slots.resize(static_cast<size_t>(std::max(0, m_base_tabs->size())));
        m_tabs_changed = true;
        m_needs_tab_layout = true;
        m_widths_stale = true;
    }
}

tabset_control::~tabset_control() {
    // The sources are shared and can outlive this control, so each link back to it is cut. m_tabs
    // is the same object as one of the others, and clearing it twice does no harm.
    if (m_drag_tabs)
        m_drag_tabs->set_subscriber(nullptr);
    if (m_tabs)
        m_tabs->set_subscriber(nullptr);
    if (m_base_tabs)
        m_base_tabs->set_subscriber(nullptr);
}

void tabset_control::tell_parent() {
    if (control* p = parent())
        p->on_child_changed(*this);
}

// ---- properties ----

void tabset_control::set_tab_width(double w) {
    double s = dpi_scale_round(w);
    if (s == m_tab_width)
        return;
    m_tab_width = s;
    m_layout.set_tab_width(saturate_int32(s));
    set_needs_layout();
    tell_parent();
}

void tabset_control::set_tab_min_width(double w) {
    double s = dpi_scale_round(w);
    if (s == m_tab_min_width)
        return;
    m_tab_min_width = s;
    m_layout.set_tab_min_width(saturate_int32(s));
    // The minimum is a floor in update_desired_widths(), so the widths measured so far no longer
    // hold.
    m_widths_stale = true;
    tell_parent();
}

void tabset_control::set_tab_height(double h) {
    double s = dpi_scale_round(h);
    if (s == m_tab_height)
        return;
    m_tab_height = s;
    // Frames are set here directly because place_tabs() compares only x and width and keeps the
    // old top and bottom, so a new height would not get through it.
    int32_t n = tab_count();
    for (int32_t i = 0; i < n; ++i)
        if (tab_control* t = tab_at(i))
            t->set_frame(tab_rect(i, n, nullptr));
    tell_parent();
}

void tabset_control::set_tab_overlap(double o) {
    double s = dpi_scale_round(o);
    if (!m_layout.set_overlap(s))
        return;
    set_needs_layout();
    tell_parent();
}

// ---- overridables ----

SP<tab_control> tabset_control::create_tab_control(control* content) {
    return make_sp<tab_control>(this, content);
}

void tabset_control::on_tab_created(int32_t) {}

void tabset_control::start_drag_operation(tab_control* tab, std::unique_ptr<drag_data> data,
                                          vec2 pointer) {
    drag_operation::start(get_window(), tab, m_window_factory, this, std::move(data), pointer,
                          m_grab_offset);
}

// ---- geometry ----

tab_control* tabset_control::tab_at(int32_t index) const {
    // The result is null both for an index out of range and for a slot whose tab is not made yet,
    // so callers test the pointer.
    if (index < 0 || index >= tab_count())
        return nullptr;
    return m_slots[static_cast<size_t>(index)].tab.get();
}

int32_t tabset_control::slot_of(tab_control* tab) const {
    for (size_t i = 0; i < m_slots.size(); ++i)
        if (m_slots[i].tab.get() == tab)
            return static_cast<int32_t>(i);
    return -1;
}

bool tabset_control::animating() const {
    return m_animations_on && animation_enabled;
}

// Measures every slot for the layout. A slot without a tab counts as the minimum width, and a
// narrower tab is raised to it: with a minimum of 48, a preferred 30 becomes 48 and 120 stays 120.
// Margin trims are passed on only when there is no scroller.
void tabset_control::update_desired_widths() {
    std::vector<int32_t> desired(m_slots.size());
    for (size_t i = 0; i < m_slots.size(); ++i) {
        double w = m_tab_min_width;
        if (tab_control* t = m_slots[i].tab.get())
            w = std::max(t->get_size_constraints().preferred.x, m_tab_min_width);
        desired[i] = saturate_int32(w);
    }
    m_layout.set_desired(desired);
    if (!m_scroller) {
        std::vector<int32_t> trims(m_slots.size());
        for (size_t i = 0; i < m_slots.size(); ++i)
            if (tab_control* t = m_slots[i].tab.get())
                trims[i] = saturate_int32(t->max_margin_trim());
        m_layout.set_trims(trims);
    }
    m_widths_stale = false;
}

rect tabset_control::tab_rect(int32_t index, int32_t count, bool* visible) {
    // The widths are refreshed on demand, so callers need not do it first. They are measured from
    // the slots, so count should be the number of slots.
    if (count != static_cast<int32_t>(m_layout.desired().size()) || m_widths_stale)
        update_desired_widths();
    std::optional<tab_geometry> g = m_layout.geometry(index);
    if (visible)
        *visible = g && g->visible;
    // An index the layout does not know gives an empty rectangle and a false visible flag.
    if (!g)
        return {};
    rect m = content_margin();
    return {m.x0 + g->x, m.y0, m.x0 + g->x + g->width, m.y0 + m_tab_height};
}

// The selected tab gets -1 unless the layout has stacked it, in which case it keeps its layout
// order like the rest. The result depends on m_selected, so set that before calling.
int32_t tabset_control::tab_z_order(int32_t index) {
    std::optional<tab_geometry> g = m_layout.geometry(index);
    int32_t z = g ? g->z : index;
    if (index == m_selected && !(g && g->stacked))
        return -1;
    return z;
}

void tabset_control::place_tabs(bool animate) {
    int32_t n = tab_count();
    for (int32_t i = 0; i < n; ++i) {
        tab_slot& slot = m_slots[static_cast<size_t>(i)];
        tab_control* tab = slot.tab.get();
        if (!tab)
            continue;
        bool visible = false;
        rect r = tab_rect(i, n, &visible);
        // The selected tab stays shown even where the layout would hide it.
        if (i == m_selected)
            visible = true;
        tab->set_z_order(tab_z_order(i));
        if (tab->visible() != visible) {
            tab->set_visible(visible);
            tab->invalidate_all();
        }
        rect f = tab->frame();
        // Targets are compared with where the tab will come to rest, not with where it is in
        // mid-slide.
        double left = running_end(tab, "position.x", f.x0);
        double width = running_end(tab, "size.width", f.width());
        // A left edge of -1 is the mark make_tab() leaves on a tab that was never placed. Such a
        // tab jumps to its place instead of sliding in from the left end.
        if (animate && f.x0 != -1) {
            if (r.x0 != left) {
                // A tab still moving vertically is put at its final height first, so the sideways
                // slide starts from the right row.
                if (position_animation* y =
                        find_position_animation(tab, position_animation::axis_y)) {
                    rect now = tab->frame();
                    double top = y->last_value(now.y0);
                    tab->remove_animation("position.y");
                    tab->set_frame({now.x0, top, now.x1, top + now.height()});
                }
                tab->add_animation(
                    slide(tab, position_animation::axis_x,
                          {{m_batch_time, tab->frame().x0}, {m_batch_time + 0.2, r.x0}}));
            }
            if (r.width() != width)
                tab->add_animation(std::make_unique<size_animation>(
                    tab, 0,
                    std::vector<frame_keyframe>{{m_batch_time, tab->frame().width()},
                                                {m_batch_time + 0.2, r.width()}}));
        } else if (std::abs(r.x0 - left) >= epsilon || std::abs(r.width() - width) >= epsilon) {
            // Running animations would go on overwriting the frame, so they are removed before it
            // is set. A tab whose animation already ends at the target does not get here and
            // finishes its slide. The vertical position is kept, so a tab that is rising into the
            // strip is not disturbed.
            tab->remove_animation("position.x");
            tab->remove_animation("size.width");
            rect now = tab->frame();
            tab->set_frame({r.x0, now.y0, r.x1, now.y1});
        }
        slot.index = i;
    }
}

void tabset_control::layout() {
    themed_control::layout();
    rect m = content_margin();
    double available = width() - m.x0 - m.x1;
    // A scrolling strip lays out against its view range, not its width.
    if (!m_layout.scrolls())
        m_layout.set_available(available);
    // Slots may lack tabs in the middle of a batch, so the work is left to the closing
    // end_changes().
    if (m_batch_depth > 0) {
        m_needs_tab_layout = true;
        return;
    }
    if (m_tabs_changed) {
        // Rows that have no tab yet (the source's rows at construction) get theirs now.
        begin_changes();
        m_needs_tab_layout = true;
        end_changes();
    }
    if (m_widths_stale)
        update_desired_widths();
    place_tabs(false);
    // Retries a scroll that had to wait for a viewport or for the strip to grow.
    if (m_scroller && m_pending_scroll_into_view)
        scroll_tab_into_view(m_selected);
}

size_constraints tabset_control::get_size_constraints() {
    if (m_widths_stale || m_layout.desired().size() != m_slots.size())
        update_desired_widths();
    rect m = content_margin();
    size_constraints c;
    c.preferred = {m_layout.total_width(), m.y0 + m_tab_height + m.y1};
    return c;
}

void tabset_control::on_child_changed(control& child) {
    child.set_needs_layout();
    // A change in a tab may alter its preferred width, so all widths are measured again at the
    // next use.
    m_widths_stale = true;
    set_needs_layout();
}

// ---- batches ----

void tabset_control::begin_changes() {
    // Only the outermost call resets the animate flag and reads the clock, so all animations of
    // one batch share a start time. m_animate_batch therefore has to be set after this call, not
    // before it.
    if (m_batch_depth++ == 0) {
        m_animate_batch = false;
        m_batch_time = now_seconds();
    }
}

void tabset_control::end_changes() {
    // Inner calls only count down. The outermost one creates tabs first, because the widths come
    // from their preferred sizes, and places them after that.
    if (--m_batch_depth > 0)
        return;
    m_batch_depth = 0;
    if (m_tabs_changed) {
        for (int32_t i = 0; i < tab_count(); ++i)
            if (!m_slots[static_cast<size_t>(i)].tab)
                make_tab(i, m_tabs ? m_tabs->create_row(i) : nullptr);
    }
    if (m_needs_tab_layout) {
        update_desired_widths();
        bool animate = animating();
        place_tabs(m_animate_batch && animate);
        // While a drop placeholder is shown the content size is left alone. Otherwise the
        // scroller's content changes over the same 0.2 seconds as the tab slides, or the parent is
        // told at once when animations are off.
        if (m_drop_index == -1 && parent() && m_scroller &&
            std::abs(width() - m_layout.total_width()) >= epsilon) {
            vec2 preferred = get_size_constraints().preferred;
            if (animate) {
                if (frame().size() != preferred) {
                    content_size_keyframe k[2] = {{m_batch_time, frame().size()},
                                                  {m_batch_time + 0.2, preferred}};
                    m_scroller->animate_content_size(k, 2);
                }
            } else {
                tell_parent();
            }
        }
    }
    m_tabs_changed = false;
    m_needs_tab_layout = false;
}

// Brings the stored indexes back in line with the slot positions; needed after every insertion or
// removal in m_slots.
void tabset_control::renumber() {
    for (size_t i = 0; i < m_slots.size(); ++i) {
        m_slots[i].index = static_cast<int32_t>(i);
        if (tab_control* t = m_slots[i].tab.get())
            t->set_index(static_cast<int32_t>(i));
    }
}

void tabset_control::on_rows_inserted(int32_t row, int32_t count, bool animate) {
    if (count <= 0)
        return;
    begin_changes();
    row = std::clamp(row, 0, tab_count());
    // The new slots stay empty until the outermost end_changes() asks the source for their rows.
    m_slots.insert(m_slots.begin() + row, static_cast<size_t>(count), tab_slot{animate, -1, {}});
    renumber();
    // The selection follows its tab: with tab 2 selected, three rows inserted at 1 or at 2 move it
    // to 5. A selection of -1 is never shifted, since row is at least 0.
    if (m_selected >= row)
        m_selected += count;
    m_tabs_changed = m_needs_tab_layout = m_widths_stale = true;
    m_animate_batch |= animate;
    end_changes();
}

void tabset_control::on_rows_removed(int32_t row, int32_t count, bool animate) {
    if (count < 1)
        return;
    begin_changes();
    int32_t first = std::clamp(row, 0, tab_count());
    int32_t last = std::clamp(row + count, first, tab_count());
    for (int32_t i = first; i < last; ++i) {
        // This reference keeps the tab alive while it is taken out of the control.
        SP<tab_control> tab = m_slots[static_cast<size_t>(i)].tab;
        if (!tab)
            continue;
        // The drop placeholder goes at once even in an animated batch. Other tabs may stay on as
        // children without a slot while they move out.
        if (i == m_drop_index || !animate || !animating()) {
            remove_child(tab.get());
            continue;
        }
        double top = tab->frame().y0;
        tab->remove_animation("position.x");
        // The global qualifier is needed because the member function of the same name hides the
        // class. The tab drops by the strip's height over the same 0.15 seconds.
        tab->add_animation(std::make_unique<::remove_animation>(tab.get(), m_batch_time + 0.15));
        tab->add_animation(slide(tab.get(), position_animation::axis_y,
                                 {{m_batch_time, top}, {m_batch_time + 0.15, top + height()}}));
        // The tab no longer has a slot, so it must not act on this control or report an old index
        // while it moves out.
        tab->set_owner(nullptr);
        tab->set_index(-1);
    }
    m_slots.erase(m_slots.begin() + first, m_slots.begin() + last);
    renumber();
    // A removed selection becomes -1 without a call to the handler. A later one moves down: with
    // tab 5 selected, removing rows 1 and 2 leaves 3.
    if (m_selected >= first && m_selected < last)
        m_selected = -1;
    else if (m_selected >= last)
        m_selected -= last - first;
    m_tabs_changed = m_needs_tab_layout = m_widths_stale = true;
    m_animate_batch |= animate;
    end_changes();
}

void tabset_control::on_rows_changed(int32_t row, int32_t count) {
    if (count <= 0)
        return;
    begin_changes();
    int32_t first = std::clamp(row, 0, tab_count());
    int32_t last = std::clamp(row + count, first, tab_count());
    for (int32_t i = first; i < last; ++i) {
        // Moving the tab out empties the slot, which makes end_changes() create it again from the
        // source. The slot itself stays, so the indexes and the selection still hold.
        if (SP<tab_control> tab = std::move(m_slots[static_cast<size_t>(i)].tab))
            remove_child(tab.get());
    }
    m_tabs_changed = m_needs_tab_layout = m_widths_stale = true;
    end_changes();
}

void tabset_control::make_tab(int32_t i, SP<control> content) {
    tab_slot& slot = m_slots[static_cast<size_t>(i)];
    if (SP<tab_control> old = std::move(slot.tab))
        remove_child(old.get());
    // The placeholder of a drag is always the selected tab and never slides in, since
    // update_drag_position() puts it under the pointer.
    if (i == m_drop_index) {
        slot.animate_in = false;
        m_selected = i;
    }
    rect m = content_margin();
    // The -1 edges mark the tab as not yet placed; place_tabs() looks for them.
    rect f{-1, m.y0, -1, m.y0 + m_tab_height};
    SP<tab_control> p = create_tab_control(content.get());
    bool slide_in = slot.animate_in && animating();
    if (slide_in)
        f = f.translated({0, height()});
    slot.animate_in = false;
    p->set_theme(get_theme());
    p->set_frame(f);
    p->set_z_order(tab_z_order(i));
    if (i == m_selected)
        p->add_attributes(attribute_selected, false);
    else
        p->remove_attributes(attribute_selected, false);
    slot.tab = p;
    slot.index = i;
    add_child(p.get());
    p->set_index(i);
    // The tab waits below the strip for 0.2 seconds, while its neighbours slide apart, and then
    // rises in 0.15. With a strip 35 high and no top margin, y stays at 35 until 0.2 and reaches 0
    // at 0.35.
    if (slide_in)
        p->add_animation(
            slide(p.get(), position_animation::axis_y,
                  {{m_batch_time, f.y0}, {m_batch_time + 0.2, f.y0}, {m_batch_time + 0.35, m.y0}}));
    on_tab_created(i);
}

// ---- selection and scrolling ----

void tabset_control::select_tab(int32_t index, int32_t flags) {
    // Choosing the current tab again does nothing, except that the always-notify flag still
    // reaches the handler.
    if (index == m_selected) {
        if ((flags & tab_select_always_notify) && m_handler)
            m_handler->on_tab_selected(m_selected);
        return;
    }
    scroll_tab_into_view(index);
    int32_t old = m_selected;
    // An index out of range clears the selection. This comes before the tab_z_order() calls below,
    // which read m_selected for both the old and the new tab.
    m_selected = index >= 0 && index < tab_count() ? index : -1;
    if (tab_control* t = tab_at(old)) {
        t->remove_attributes(attribute_selected, true);
        t->set_z_order(tab_z_order(old));
    }
    if (tab_control* t = tab_at(m_selected)) {
        t->add_attributes(attribute_selected, true);
        t->set_z_order(tab_z_order(m_selected));
        if (!t->visible()) {
            t->set_visible(true);
            t->invalidate_all();
        }
    }
    if (!(flags & tab_select_quiet) && m_handler)
        m_handler->on_tab_selected(m_selected);
}

// Only passes the request to the handler. The tab stays until the source reports its row as
// removed.
void tabset_control::close_tab(tab_control* tab) {
    int32_t i = slot_of(tab);
    if (i >= 0 && m_handler)
        m_handler->on_tab_close(i);
}

void tabset_control::scroll_tab_into_view(int32_t index) {
    if (index < 0 || index >= tab_count() || !m_scroller || m_suppress_scroll_into_view) {
        m_pending_scroll_into_view = false;
        return;
    }
    // No viewport is known yet, so the request is kept and layout() tries again.
    if (!(m_visible_rect.width() > 0)) {
        m_pending_scroll_into_view = true;
        return;
    }
    if (m_widths_stale || m_layout.desired().size() != m_slots.size())
        update_desired_widths();
    tab_geometry g = m_layout.rest_geometry(index);
    rect m = content_margin();
    double x0 = m.x0 + g.x, x1 = x0 + g.width;
    if (m_visible_rect.x0 <= x0 && x1 <= m_visible_rect.x1)
        return;
    // The tab lies beyond the current width because the strip has not grown to its new size yet.
    // In a strip 300 wide, a tab at 320 to 400 has to wait for the next layout.
    if (x1 > width()) {
        m_pending_scroll_into_view = true;
        return;
    }
    // The margin brings a piece of the neighbours into view as well. With an unscaled overlap of
    // 17 it is 41, so a tab at 500 to 600 asks for 459 to 641, cut off at the ends of the strip.
    double margin = dpi_scale_round(24) + m_layout.overlap();
    m_scroller->scroll_into_view(
        {std::max(m.x0, x0 - margin), 0, std::min(width() - m.x0 - m.x1, x1 + margin), 0}, 0, true);
    m_pending_scroll_into_view = false;
}

void tabset_control::set_scroller(scroller* s) {
    m_scroller = s;
    if (s) {
        tell_parent();
        return;
    }
    // Without a scroller the viewport goes back to the inverted rectangle of the constructor, so a
    // scroller set later starts with no known view.
    double big = std::numeric_limits<double>::max();
    on_viewport_changed({big, big, -big, -big}, {big, big, -big, -big});
}

void tabset_control::on_viewport_changed(const rect& current, const rect&) {
    if (current == m_visible_rect)
        return;
    m_visible_rect = current;
    rect m = content_margin();
    // The layout depends on the visible range, so the tabs are placed again right away and without
    // animation, to keep up with the scrolling.
    m_layout.set_view_range(current.x0 + m.x0, current.x1 - m.x1);
    place_tabs(false);
}

vec2 tabset_control::line_step() const {
    return {dpi_scale_round(15), 0};
}

// Tells how far the neighbours with a lower z order reach over this tab beyond the normal overlap.
// With an overlap of 17, a tab at 100 to 200 and a left neighbour at 60 to 130, 30 units are
// covered and the result is 13. Neighbours at another height, such as tabs still rising, do not
// count.
std::pair<double, double> tabset_control::neighbour_overlaps(tab_control* tab) {
    int32_t i = slot_of(tab);
    if (i < 0)
        return {0, 0};
    rect t = tab->frame();
    double left = 0, right = 0;
    if (tab_control* n = tab_at(i - 1)) {
        rect f = n->frame();
        if (n->z_order() < tab->z_order() && std::abs(f.y0 - t.y0) <= epsilon &&
            t.x1 > f.x1 + epsilon && !(f.x0 > t.x0 + epsilon) && !(f.x1 + epsilon < t.x0))
            left = std::max(0.0, f.x1 - t.x0);
    }
    if (tab_control* n = tab_at(i + 1)) {
        rect f = n->frame();
        if (n->z_order() < tab->z_order() && std::abs(f.y0 - t.y0) <= epsilon &&
            f.x0 > t.x0 + epsilon) {
            right = t.x1 - f.x0;
            // A right neighbour that ends inside this tab, or starts past its end, counts as no
            // overlap.
            if (t.x1 > f.x1 + epsilon || f.x0 > t.x1 + epsilon || right < 0)
                right = 0;
        }
    }
    double o = m_layout.overlap();
    if (left > 0)
        left = std::max(0.0, left - o);
    if (right > 0)
        right = std::max(0.0, right - o);
    return {left, right};
}

// ---- events ----

bool tabset_control::on_event(const px_event& event) {
    if (event.type == px_event_wheel && tab_count() > 0 && m_mouse_wheel_switch) {
        // The step is limited to 32 bits and then added in 64, so the sum cannot overflow. From
        // tab 0 of 4, a step of -1 selects tab 3.
        int64_t step = static_cast<int64_t>(saturate_int32(event.notches_y));
        select_tab(wrap_row(static_cast<int64_t>(m_selected) + step, tab_count()), 0);
        return true;
    }
    if (event.type == px_event_button && event.button == 1 && event.clicks == 2 && m_handler)
        m_handler->on_double_click();
    return themed_control::on_event(event);
}

// ---- tab drags ----

void tabset_control::make_base_current() {
    m_tabs = m_base_tabs;
    // The local reference keeps the drag source alive until its links on both sides are cut; the
    // base source holds only a plain pointer to it.
    if (SP<drag_data_source> d = std::move(m_drag_tabs)) {
        d->set_subscriber(nullptr);
        if (m_base_tabs)
            m_base_tabs->set_subscriber(nullptr);
    }
    if (m_base_tabs)
        m_base_tabs->set_subscriber(this);
}

void tabset_control::begin_tab_drag(tab_control* tab, vec2 pointer, vec2 grab_offset) {
    m_grab_offset = grab_offset;
    int32_t i = slot_of(tab);
    if (i < 0 || !m_tabs)
        return;
    // The source can refuse the drag by returning null, and nothing has been changed by then apart
    // from the grab offset.
    std::unique_ptr<drag_data> d = m_tabs->create_drag_data(i);
    if (!d)
        return;
    // The removal below takes the tab out of its slot and out of the children, while the drag
    // operation still needs it.
    SP<tab_control> keep(tab);
    if (m_drag_tabs) {
        m_drag_tabs->set_subscriber(nullptr);
        m_drag_tabs = nullptr;
    }
    // From here on notifications go from the base source to the drag source and from there to this
    // control.
    m_drag_tabs = make_sp<drag_data_source>(m_base_tabs, i);
    m_tabs = m_drag_tabs;
    m_drag_tabs->set_subscriber(this);
    m_base_tabs->set_subscriber(m_drag_tabs.get());
    begin_changes();
    // The drag source starts with the row already hidden, so its removal is reported by hand to
    // bring the slots in line.
    on_rows_removed(i, 1, false);
    start_drag_operation(tab, std::move(d), pointer);
    end_changes();
    // on_drag_enter() skips this step while a batch is open, so an enter during the start of the
    // drag is caught up here.
    update_drag_position();
}

bool tabset_control::on_drag_enter(vec2 point, drag_data* data, vec2 grab_offset) {
    m_drag_point = point;
    m_grab_offset = grab_offset;
    SP<control> preview = m_base_tabs ? m_base_tabs->drag_preview(data) : nullptr;
    // Without a preview the drag is refused before the selection or the sources are touched.
    if (!preview)
        return false;
    m_saved_selection = m_selected;
    select_tab(-1, 0);
    // A drag that began elsewhere hides no row, hence -1. For a tab of this strip the drag source
    // already exists and is used again.
    if (!m_drag_tabs) {
        m_drag_tabs = make_sp<drag_data_source>(m_base_tabs, -1);
        m_tabs = m_drag_tabs;
        m_base_tabs->set_subscriber(m_drag_tabs.get());
        m_drag_tabs->set_subscriber(this);
    }
    // Set before the placeholder row appears, so that make_tab() treats the tab of row 0 as the
    // placeholder.
    m_drop_index = 0;
    m_drag_tabs->set_placeholder_control(preview);
    m_drag_tabs->set_placeholder_row(0);
    if (m_batch_depth == 0)
        update_drag_position();
    return true;
}

bool tabset_control::on_drag_move(vec2 point, drag_data*) {
    m_drag_point = point;
    update_drag_position();
    return true;
}

void tabset_control::update_drag_position() {
    if (!m_drag_tabs || m_drag_tabs->placeholder_row() == -1)
        return;
    rect in_window = frame_in_window();
    // This is the top left corner of the dragged tab within the strip. With the pointer at 350,
    // the strip at 100 and a grab offset of 30, x is 220.
    vec2 local = m_drag_point - in_window.origin() - m_grab_offset;
    tab_control* dragged = tab_at(m_drop_index);
    double w = dragged ? dragged->get_size_constraints().preferred.x : m_tab_min_width;
    int32_t g = drop_index(local, w, m_tabs->size());
    begin_changes();
    // The order matters: removals reported here are matched against the old m_drop_index, so the
    // old placeholder goes at once, and the new index must be in place before end_changes() makes
    // its tab.
    m_drag_tabs->set_placeholder_row(g);
    m_drop_index = g;
    end_changes();
    if (tab_control* t = tab_at(g)) {
        rect m = content_margin();
        rect f = t->frame();
        double x = local.x < m.x0 ? m.x0 : std::min(local.x, width() - m.x1 - f.width());
        // The batch has put the tab in its slot. Now it is moved under the pointer, within the
        // margins, and a slide that would pull it back is removed.
        t->remove_animation("position.x");
        t->set_frame({x, f.y0, x + f.width(), f.y1});
    }
}

// Finds the row whose edge is nearest to the dragged tab: right edges when its middle is past the
// centre of the view, left edges otherwise. With tabs 100 wide and no overlap, a view of 0 to 400
// and a dragged tab of 100 at 130, the distances are 130, 30 and 70. Row 1 wins, and the loop
// stops at 70 because that is more than 10 worse.
int32_t tabset_control::drop_index(vec2 local, double w, int32_t count) {
    bool right = local.x + w / 2 > (m_visible_rect.x0 + m_visible_rect.x1) / 2;
    int32_t best = 0;
    double best_e = std::numeric_limits<double>::infinity();
    for (int32_t i = 0; i < count; ++i) {
        rect r = tab_rect(i, count, nullptr);
        // A narrower dragged tab is compared with rectangles cut to its own width: rows before the
        // placeholder keep their left edge, the others their right edge.
        if (m_drop_index != -1 && w < r.width()) {
            if (i < m_drop_index)
                r.x1 = r.x0 + w;
            else
                r.x0 = r.x1 - w;
        }
        double e = right ? std::abs(local.x + w - r.x1) : std::abs(local.x - r.x0);
        if (e <= best_e) {
            best = i;
            best_e = e;
        } else if (e > best_e + 10) {
            break;
        }
    }
    return best;
}

bool tabset_control::on_drag_drop(vec2, drag_data* data) {
    if (m_drag_tabs)
        make_base_current();
    int32_t at = m_drop_index;
    if (m_base_tabs) {
        // The placeholder's slot already stands for the dropped row, so the base source must not
        // report the insertion, which would add a second slot.
        m_base_tabs->set_subscriber(nullptr);
        m_base_tabs->drop(at, data);
        m_base_tabs->set_subscriber(this);
    }
    m_drop_index = -1;
    m_saved_selection = -1;
    m_drag_point = {0, 0};
    begin_changes();
    // Set after begin_changes(), which clears the animate flag. The dropped tab then slides from
    // under the pointer into its place.
    m_needs_tab_layout = m_animate_batch = m_widths_stale = true;
    end_changes();
    return true;
}

bool tabset_control::on_drag_leave(drag_source* source) {
    if (!m_drag_tabs)
        return true;
    begin_changes();
    // The placeholder is taken out while m_drop_index still names it, so its tab goes without an
    // animation.
    m_drag_tabs->set_placeholder_row(-1);
    m_drop_index = -1;
    end_changes();
    // When the drag began in this strip the drag source stays, as it still hides the row until the
    // drag is accepted or cancelled.
    if (source != static_cast<drag_source*>(this))
        make_base_current();
    select_tab(m_saved_selection, 0);
    m_saved_selection = -1;
    return true;
}

bool tabset_control::on_drag_tick(double seconds) {
    if (!m_drag_tabs || m_drag_tabs->placeholder_row() == -1 || !m_scroller)
        return false;
    double speed = dpi_scale_round(400) * seconds;
    rect r = tab_rect(m_drag_tabs->placeholder_row(), m_tabs->size(), nullptr);
    double p = m_drag_point.x - frame_in_window().x0;
    // Scrolling starts when half a tab width around the pointer reaches the edge. With a
    // placeholder 100 wide and a view of 0 to 500, that is at 50 and below or 450 and above.
    double c = r.width() / 2;
    if (m_visible_rect.x0 >= p - c)
        m_scroller->scroll_by({-speed, 0}, false);
    else if (m_visible_rect.x1 <= p + c)
        m_scroller->scroll_by({speed, 0}, false);
    else
        return true;
    // The strip has moved under a pointer that may be at rest, so the drop row is worked out
    // again. A point of zero is what on_drag_drop() leaves behind.
    if (m_drag_point != vec2{0, 0})
        update_drag_position();
    return true;
}

void tabset_control::on_drop_accepted() {
    int32_t a = m_drag_tabs ? m_drag_tabs->hidden_row() : -1;
    bool was = m_suppress_scroll_into_view;
    m_suppress_scroll_into_view = true;
    if (m_base_tabs && a >= 0) {
        table_data_source::subscriber* sub = m_drag_tabs.get();
        // The tab left the slots when the drag began. If the source reported this removal too,
        // another tab would be lost.
        m_base_tabs->set_subscriber(nullptr);
        m_base_tabs->remove_row(a);
        m_base_tabs->set_subscriber(sub);
    }
    m_suppress_scroll_into_view = was;
    make_base_current();
}

void tabset_control::on_drag_cancelled() {
    // Read before make_base_current(), which lets go of the drag source that knows the row.
    int32_t a = m_drag_tabs ? m_drag_tabs->hidden_row() : -1;
    make_base_current();
    if (a < 0)
        return;
    begin_changes();
    // The base source never lost the row, so its return is reported by hand. The selection is set
    // inside the batch, after the insertion has shifted it, so that make_tab() creates the tab as
    // selected.
    on_rows_inserted(a, 1, false);
    m_selected = a;
    end_changes();
    if (tab_control* t = tab_at(a))
        t->add_attributes(attribute_selected, false);
}

void tabset_control::on_dropped_outside(vec2 point, drag_data* data) {
    if (!m_handler) {
        on_drag_cancelled();
        return;
    }
    // The row is removed and the base source is current again before the handler hears of the
    // drop. Without a handler the tab goes back to its old place.
    on_drop_accepted();
    m_handler->on_tab_dropped_outside(point, data);
}
