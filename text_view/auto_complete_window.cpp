/*
 * A completion table in a scroll area is measured once, placed at the word, and driven by a
 * presenter that forwards row clicks to the text control. The presenter prepares the table, its
 * selection and its click handler before it builds the window. Showing the same source again only
 * moves the selection and the window; another source closes the old window and builds a new one.
 * The presenter's destructor, a change of source and a failed first placement all end in hide.
 */
#include "auto_complete_window.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "auto_complete_host.h"
#include "scroll_area_control.h"
#include "table_control.h"
#include "text_control.h"
#include "window.h"
#include "window_impl.h"

auto_complete_window::auto_complete_window(SP<table_control> table, default_window_factory& factory,
                                           dozudev_text_control& control, int64_t word_start)
    : text_control_popup_window(factory, control, word_start), m_table(std::move(table)) {
    set_class("popup_control auto_complete_popup");
    m_table->fit_rows_to_viewport = true;
    m_table->focus_on_click = false;
    m_area = make_sp<scroll_area_control>(m_table.get(), m_table.get());
    m_area->follow_end = false;
    m_area->follow_right = false;
    add_child(m_area.get());
}

auto_complete_window::~auto_complete_window() {
    // Members are destroyed before the base class that keeps the child list, so the area leaves
    // the list while m_area still holds it.
    remove_child(m_area.get());
}

bool auto_complete_window::show() {
    table_control& t = *m_table;
    // m_sized is set even if placement then fails, so a later attempt reuses the first
    // measurement.
    if (!popup_native_window() && !m_sized) {
        m_sized = true;
        t.set_theme(get_theme());
        t.measure_row_height();
        // Starting at min_width keeps an empty or narrow list at 300.
        double widest = min_width;
        int32_t rows = std::min(t.source()->size(), measured_rows);
        for (int32_t row = 0; row < rows; ++row) {
            SP<control> content = t.source()->create_row(row);
            if (!content)
                continue;
            SP<table_row> wrapper = t.create_row_wrapper(row, content);
            wrapper->set_theme(get_theme());
            widest = std::max(widest, wrapper->get_size_constraints().preferred.x);
            // The wrapper exists only for measuring; the content is detached before both go out of
            // scope.
            wrapper->remove_child(content.get());
        }
        rect margin = t.content_margin();
        // The cap applies to the rows, and the margins are added on top: a widest row of 1500
        // gives 1200 plus both margins. With rows 20 high, the height stops at 160.
        m_area->max_size = {margin.x0 + margin.x1 + std::min(max_width, widest),
                            shown_rows * t.row_height()};
        m_area->min_size = {min_width, 0};
        m_area->on_child_changed(t);
    }
    // The rows' text, not the table's frame, starts at the word: a single-line entry sets its
    // label 2 units in.
    constexpr double label_inset = 2;
    x_offset = t.content_margin().x0 + t.row_padding().x0 + label_inset;
    // Read before placing, because a native window may exist afterwards. Only the first showing
    // scrolls to the selection, which was made before there was a window.
    bool first = !popup_native_window();
    if (!place_at_text())
        return false;
    if (first && !t.selection().ranges.empty())
        t.scroll_to_row(t.selection().ranges.front().start, 0, false);
    return true;
}

auto_complete_window_presenter::auto_complete_window_presenter(dozudev_text_control& control)
    : m_control(control) {}

auto_complete_window_presenter::~auto_complete_window_presenter() {
    hide();
}

bool auto_complete_window_presenter::show(auto_complete_source& source, int64_t word_start,
                                          int32_t selected_row) {
    // m_source serves only this identity check; the same object may hold different rows by now, so
    // the row is selected anew.
    if (m_window && m_source == &source) {
        select(selected_row);
        return m_window->show();
    }
    hide();
    auto* owner = dynamic_cast<window_impl*>(m_control.get_window());
    if (!owner || !owner->native_window())
        return false;
    SP<table_control> table = make_sp<table_control>(SP<table_data_source>(&source),
                                                     "auto_complete", "auto_complete", false);
    // A row outside the source, such as -1, opens the list with nothing selected.
    if (selected_row >= 0 && selected_row < source.size())
        table->select(selected_row, select_flags);
    table->set_handler(this);
    m_window = make_sp<auto_complete_window>(table, owner->factory(), m_control, word_start);
    m_source = &source;
    if (!m_window->show()) {
        hide();
        return false;
    }
    return true;
}

void auto_complete_window_presenter::select(int32_t row) {
    if (!m_window)
        return;
    table_control& t = m_window->table();
    if (row >= 0 && row < t.source()->size())
        t.select(row, select_flags);
    else
        t.clear_selection();
}

void auto_complete_window_presenter::hide() {
    if (!m_window)
        return;
    // Moving the pointer out first makes m_window null for anything that calls back during
    // closing, while w keeps the window alive until the function ends.
    SP<auto_complete_window> w = std::move(m_window);
    m_source = nullptr;
    w->table().set_handler(nullptr);
    // Its layers go with the control, not with the native window destroyed later.
    w->release_layers();
    w->close();
}

bool auto_complete_window_presenter::reshow() {
    return m_window && m_window->show();
}

bool auto_complete_window_presenter::on_row_clicked(int32_t item, const px_event& event) {
    // The row is checked against the source's present size, and anything refused returns false
    // without committing.
    if (event.type != px_event_button || event.button != 1 || event.clicks != 0 || !m_window ||
        item < 0 || item >= m_window->table().source()->size())
        return false;
    m_control.auto_complete().commit_clicked_row(item);
    return true;
}

rect auto_complete_window_presenter::window_rect() const {
    if (m_window && m_window->popup_native_window())
        return m_window->screen_rect();
    constexpr double big = std::numeric_limits<double>::max();
    // No point passes a containment test here: x = 10 is already left of x0.
    return {big, big, -big, -big};
}
