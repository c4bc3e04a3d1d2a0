/*
 * Runs a filter window inside a themed container. The long show() builds the window and stores the
 * caller's callback; a choice comes back through on_filter_done(), while hide() reports -1. Both
 * take the callback out of m_done before calling it, so whichever runs first is the only one to
 * report. Filling has to come before showing in the pane, because show(sheet*) only focuses and
 * places what is already there. The width rests on the row width measured at filling, and place()
 * runs again when the window reports a change or the theme changes.
 */
#include "quick_panel_overlay.h"

#include <algorithm>
#include <cmath>

#include "dialog_panel_control.h"
#include "filter_label_control.h"
#include "geometry.h"
#include "table_control.h"
#include "text_buffer_view.h"

quick_panel_overlay::quick_panel_overlay() {
    m_container = make_sp<themed_container_control>();
    m_container->set_class("overlay_control");
    add_child(m_container.get());
}

quick_panel_overlay::~quick_panel_overlay() {
    // The window is reference counted and may outlive the panel, so it is cut off from its handler
    // here.
    if (m_window)
        m_window->clear_handler();
}

void quick_panel_overlay::show(filter_window::handler* h, SP<filter_source> source,
                               overlay_state* state, text_control_environment& environment,
                               int32_t selected_item, bool compact, int32_t flags,
                               std::function<void(int32_t)> done) {
    SP<control> keep(this);
    if (m_window) {
        // Filled again while still filled: the earlier showing ends without a choice.
        hide();
    }
    m_own_state.reset();
    m_flags = flags;
    m_compact = compact;
    m_window = make_sp<filter_window>(
        h, state ? state : &m_own_state, std::move(source), environment,
        (compact ? filter_window::flag_compact : 0) | (flags & flag_last_filter),
        [this](filter_window&, int32_t index) { on_filter_done(index); });
    m_window->set_changed_function([this] { place(); });
    m_done = std::move(done);
    measure_rows();
    m_container->add_child(m_window.get());
    control::set_focus(m_window->field());
    // A negative index means no initial selection, and flag_last_filter makes the given index
    // ignored.
    if (selected_item >= 0 && !(flags & flag_last_filter))
        m_window->select_row_notifying(selected_item);
}

void quick_panel_overlay::measure_rows() {
    if (!m_window)
        return;
    filter_source* source = m_window->source();
    // Measured with the same row class the compact or normal table uses, so place() must come
    // after this to see the new width.
    m_row_width = filter_items_max_text_width(
        source->items(), get_theme(), (m_flags & flag_monospace) != 0,
        m_compact ? "mini_quick_panel_row" : "quick_panel_row", source->label_class().c_str());
}

void quick_panel_overlay::on_filter_done(int32_t index) {
    // The callback may drop the last outside reference to the panel, so one is held until the end
    // of the call.
    SP<control> keep(this);
    if (std::function<void(int32_t)> done = std::move(m_done)) {
        // A moved-from std::function has an unspecified value, so it is emptied explicitly; a
        // hide() that follows then sends no -1.
        m_done = nullptr;
        done(index);
    }
    if (handler* h = overlay_handler())
        h->hide_overlay();
}

void quick_panel_overlay::show(sheet*, const value&) {
    if (m_window)
        control::set_focus(m_window->field());
    place();
}

void quick_panel_overlay::hide() {
    SP<control> keep(this);
    if (std::function<void(int32_t)> done = std::move(m_done)) {
        m_done = nullptr;
        done(-1);
    }
    if (SP<filter_window> w = std::move(m_window)) {
        m_window = nullptr;
        w->clear_handler();
        // The window is removed only if it still sits in this container.
        if (w->parent() == m_container.get())
            m_container->remove_child(w.get());
    }
}

void quick_panel_overlay::place() {
    control* p = parent();
    if (!p)
        return;
    const double pw = p->width();
    const double ph = p->height();
    const double preferred = get_size_constraints().preferred.y;
    const rect margin = m_container->content_margin();
    quick_panel_margins margins{margin.x0, margin.y0, margin.x1, margin.y1};
    double padding = 0;
    if (m_window) {
        rect row_padding = m_window->table()->row_padding();
        padding = row_padding.x0 + row_padding.x1;
    }
    const double w = quick_panel_width(pw, m_row_width, margins, padding);
    // At a scale of 1, a pane 1000 high allows min(800, 400) = 400, and one 300 high allows 240.
    const double max_height = std::floor(std::min(ph * 4 / 5, dpi_scale_round(400)));
    const double h = std::min(max_height, preferred);
    const double x = std::floor((pw - w) * 0.5);
    // Only the horizontal position is computed; the top edge stays where the current frame has it.
    const double top = frame().y0;
    set_frame(rect{x, top, x + w, top + h});
}

size_constraints quick_panel_overlay::get_size_constraints() {
    return m_container->get_size_constraints();
}

void quick_panel_overlay::layout() {
    m_container->set_frame(rect{0, 0, width(), height()});
    control::layout();
}

void quick_panel_overlay::on_theme_changed() {
    control::on_theme_changed();
    measure_rows();
    place();
}

void quick_panel_overlay::on_deactivated() {
    control::on_deactivated();
    if (!(m_flags & flag_keep_open_on_deactivate))
        if (handler* h = overlay_handler())
            h->hide_overlay();
}
