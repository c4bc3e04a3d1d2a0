#include "group_data_source.h"

#include <algorithm>

#include "sheet_list.h"
#include "theme_rule.h"

namespace {

// A drop between tab strips of one window (or from another window) moves the sheet itself; the
// source strip's removal of its row that follows on the same call chain must then leave it be.
SP<sheet> g_moved_by_drop;

} // namespace

tab_label_control::tab_label_control(std::string text) : label_control(std::move(text)) {
    set_class("tab_label");
}

sheet* dragged_sheet(drag_data* data) {
    auto* d = dynamic_cast<sheet_drag_data*>(data);
    if (!d || d->format() != sheet_drag_format)
        return nullptr;
    return d->dragged.get();
}

SP<label_control> create_tab_label(sheet& s) {
    std::string text = s.name().to_string();
    if (!s.label().empty())
        text += " \u2014 " + s.label();
    SP<tab_label_control> label = make_sp<tab_label_control>(std::move(text));
    label->tooltip = s.native_file_name();
    uint64_t attributes = 0;
    if (s.is_dirty())
        attributes |= attribute_dirty;
    if (s.flags() & sheet_semi_transient)
        attributes |= attribute_transient;
    if (attributes)
        label->add_attributes(attributes, false);
    label->set_color(s.foreground_color());
    label->background = s.background_color();
    label->accent = s.accent_color();
    label->set_frame(rect{0, 0, 0, 0});
    label->resize_to_preferred_if_changed();
    return label;
}

void group_data_source::set_subscriber(subscriber* s) {
    if (s == m_subscriber)
        return;
    m_subscriber = s;
    // The update's end tells it that changes ended: it must have heard that they began.
    if (s && m_list && m_list->in_update())
        s->begin_changes();
}

SP<control> group_data_source::create_row(int32_t row) {
    SP<sheet> s = m_list ? m_list->sheet_at(m_group, row) : nullptr;
    if (!s || row < 0)
        return nullptr;
    return create_tab_label(*s);
}

int32_t group_data_source::size() {
    const sheet_group* g = m_list ? m_list->group(m_group) : nullptr;
    return g ? static_cast<int32_t>(g->sheets.size()) : 0;
}

std::unique_ptr<drag_data> group_data_source::create_drag_data(int32_t row) {
    g_moved_by_drop = nullptr;
    if (!m_list || row < 0)
        return nullptr;
    SP<sheet> s = m_list->sheet_at(m_group, row);
    if (!s)
        return nullptr;
    m_list->make_permanent(s);
    return std::make_unique<sheet_drag_data>(s);
}

void group_data_source::remove_row(int32_t row) {
    if (g_moved_by_drop) {
        g_moved_by_drop = nullptr;
        return;
    }
    if (!m_list || row < 0)
        return;
    SP<sheet> s = m_list->sheet_at(m_group, row);
    if (!s)
        return;
    SP<sheet_list> keep(m_list);
    keep->remove_sheet(s, 0);
    keep->notify_window_emptied(*s);
}

void group_data_source::drop(int32_t row, drag_data* data) {
    sheet* carried = dragged_sheet(data);
    if (!carried || !m_list)
        return;
    SP<sheet> s(carried);
    SP<sheet_list> keep(m_list);
    int32_t count = size();
    row = std::clamp(row, 0, count);
    auto* owner = dynamic_cast<sheet_list*>(s->get_handler());
    if (owner == m_list) {
        std::optional<sheet_location> at = m_list->sheet_index(s.get());
        if (!at)
            return;
        g_moved_by_drop = s;
        if (at->index == -1) {
            m_list->make_permanent(s);
            at = m_list->sheet_index(s.get());
            if (!at || at->index < 0)
                return;
        }
        // Within its own group the drop row counts the rows without the dragged one.
        if (at->group == m_group)
            row = std::min(row, count - 1);
        if (at->group != m_group || at->index != row)
            m_list->move_sheet(at->group, at->index, m_group, row, true);
        else
            m_list->select(m_group, row, true);
        return;
    }
    if (owner) {
        // From another window: it leaves that window's list before it joins this one.
        SP<sheet_list> other(owner);
        g_moved_by_drop = s;
        other->remove_sheet(s, 0);
        other->notify_window_emptied(*s);
    }
    m_list->add_sheet(s, m_group, true, row);
}

SP<control> group_data_source::drag_preview(drag_data* data) {
    sheet* s = dragged_sheet(data);
    return s ? SP<control>(create_tab_label(*s)) : nullptr;
}
