// The window's session map: its layout, groups, sheets and buffers, the closed files' history and
// its settings layers, written into one object and read back from one.

#include "edit_window.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>

#include "log.h"
#include "overlay_state.h"
#include "px_gtk_window_geometry.h"
#include "settings.h"
#include "sheet_session.h"
#include "text_buffer.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "window.h"

namespace {

// More groups than this are not a layout anyone made; the map is read as if it had this many.
constexpr int32_t max_session_groups = 64;

// The result points into the object and lasts only as long as that entry does. A missing key gives
// null.
const value* member(const value_object& o, const char* key) {
    auto it = o.find(substring(key));
    return it == o.end() ? nullptr : &it->second;
}

// A value that is not an object gives null as well, so the readers below can look into damaged or
// partial maps without testing each level first.
const value* member(const value& v, const char* key) {
    return v.is_object() ? member(v.as_object(), key) : nullptr;
}

// `out` is written only on success. Callers set it beforehand to the value that means "not given",
// -1 in read_session.
bool int_member(const value& v, const char* key, int64_t& out) {
    const value* m = member(v, key);
    if (!m || !m->is_integer())
        return false;
    out = m->as_int64();
    return true;
}

// Groups side by side, as many as the window has.
value layout_for(int32_t groups) {
    // `groups` must be at least 1, as it is a divisor. Two groups give cols 0, 0.5, 1, rows 0, 1
    // and the cells [0,0,1,1] and [1,0,2,1]; a cell holds left, top, right and bottom as indexes
    // into cols and rows.
    std::vector<value> cols, rows, cells;
    for (int32_t i = 0; i <= groups; ++i)
        cols.push_back(value::construct_double(double(i) / groups));
    rows.push_back(value::construct_double(0.0));
    rows.push_back(value::construct_double(1.0));
    for (int32_t i = 0; i < groups; ++i)
        cells.push_back(
            value::construct_array_move({value::construct_int(i), value::construct_int(0),
                                         value::construct_int(i + 1), value::construct_int(1)}));
    value_object o;
    o["cols"] = value::construct_array_move(std::move(cols));
    o["rows"] = value::construct_array_move(std::move(rows));
    o["cells"] = value::construct_array_move(std::move(cells));
    return value::construct_object_move(std::move(o));
}

// The group count a "layout" describes: its cells that are four integers; 0 when it names none.
int32_t layout_group_count(const value& layout) {
    const value* cells = member(layout, "cells");
    if (!cells || !cells->is_array())
        return 0;
    // A malformed cell is skipped without spoiling the others, and the count stops at
    // max_session_groups, so a damaged map cannot ask for a huge number of groups.
    int32_t n = 0;
    for (const value& c : cells->as_array()) {
        if (!c.is_array() || c.as_array().size() != 4)
            continue;
        bool ints = std::all_of(c.as_array().begin(), c.as_array().end(),
                                [](const value& x) { return x.is_integer(); });
        if (ints && n < max_session_groups)
            ++n;
    }
    return n;
}

value strings(const std::vector<std::string>& list) {
    return value::from_string_list(list);
}

} // namespace

// `mode` sets how much is written. Mode 0 gives the layout, interface state, file history,
// settings, overlay states and add-on data. Mode 1 adds the groups with their sheets and buffers,
// the selected group and the project. Mode 2 also passes true to save_sheet_session, which brings
// in sheets mode 1 leaves out.
void edit_window::write_session(value_object& map, int32_t mode, substring base,
                                std::vector<deferred_contents>* deferred) {
    map["layout"] = layout_for(m_sheets->group_count());
    write_ui_state_session(map);
    if (mode >= 1) {
        session_buffer_table buffers;
        buffers.deferred = deferred;
        const std::vector<SP<sheet>>& stack = m_sheets->stack();
        // A sheet's place in the focus order counts only the sheets written, so that a map
        // without some sheets (untitled ones in mode 1) still orders all it has.
        struct placed {
            const sheet* s;
            int32_t group;
            int32_t index;
        };
        std::vector<placed> written;
        std::vector<value> groups;
        for (int32_t g = 0; g < m_sheets->group_count(); ++g) {
            const sheet_group* sg = m_sheets->group(g);
            std::vector<value> entries;
            // An index among the entries written, not among the group's sheets. With sheets A, B,
            // C where B is skipped and C is selected, it becomes 1. If the selected sheet itself
            // is skipped it stays -1 and "selected" is left out.
            int32_t selected = -1;
            for (const SP<sheet>& s : sg->sheets) {
                value_object entry;
                if (!save_sheet_session(*s, entry, base, buffers, mode == 2))
                    continue;
                entry["semi_transient"] =
                    value::construct_from_bool((s->flags() & sheet_semi_transient) != 0);
                if (std::find(stack.begin(), stack.end(), s) != stack.end())
                    written.push_back({s.get(), g, static_cast<int32_t>(entries.size())});
                if (s == sg->selected)
                    selected = static_cast<int32_t>(entries.size());
                entries.push_back(value::construct_object_move(std::move(entry)));
            }
            value_object group;
            group["sheets"] = value::construct_array_move(std::move(entries));
            if (selected >= 0)
                group["selected"] = value::construct_int(selected);
            groups.push_back(value::construct_object_move(std::move(group)));
        }
        // Ranks run without gaps over the written sheets: a focus order of A, B, C with B left out
        // gives A 0 and C 1. read_session restores the order only if the indexes fill the whole
        // range.
        int32_t rank = 0;
        for (const SP<sheet>& s : stack) {
            auto at = std::find_if(written.begin(), written.end(),
                                   [&](const placed& p) { return p.s == s.get(); });
            if (at == written.end())
                continue;
            // The sheet's entry is found again through its group and index, because the entries
            // were moved into their group after `written` was filled and a pointer taken then
            // would not be reliable.
            value& sheets_of_group = groups[static_cast<size_t>(at->group)].as_object()["sheets"];
            sheets_of_group.as_array()[static_cast<size_t>(at->index)].as_object()["stack_index"] =
                value::construct_int(rank++);
        }
        map["groups"] = value::construct_array_move(std::move(groups));
        // save_sheet_session is given this table for each sheet, so its entries are moved out only
        // after the last sheet has been written.
        map["buffers"] = value::construct_array_move(std::move(buffers.entries));
        map["selected_group"] = value::construct_int(m_sheets->active_group());
    }
    map["file_history"] = strings(m_file_history);
    map["settings"] = value::construct_object_move(m_window_settings->to_map());
    map["template_settings"] = value::construct_object_move(m_template_settings->to_map());
    value_object_set_overlay_state(map, "select_project", select_project_state());
    value_object_set_overlay_state(map, "command_palette", palette_state());
    write_project_session(map, mode, base);
    save_addon_sessions(map);
}

// Restores what it can recognise and skips the rest. The order matters: the layout creates the
// groups, the sheets are put into them, and only then can selection, focus order and the active
// group be applied. `base` is the directory relative paths start from, and `kept` is handed on to
// the buffer loading.
void edit_window::read_session(const value& map, substring base, const session_kept_texts* kept) {
    if (!map.is_object())
        return;
    // Restored sheets show in their panes at once, loading or not, so that their scroll
    // positions apply to laid-out views.
    begin_session_restore();
    // Ends the restore on whatever way the function is left, an exception included, so that
    // begin_session_restore always has its counterpart.
    struct restore_end {
        edit_window& w;
        ~restore_end() { w.end_session_restore(); }
    } restore_guard{*this};
    const value* layout = member(map, "layout");
    // A layout that names cells but is refused by set_layout_value still gives the number of
    // groups. One without usable cells leaves the window's layout as it is.
    if (int32_t n = layout_group_count(layout ? *layout : value()))
        if (!set_layout_value(*layout, false))
            m_sheets->set_group_count(n);
    const int32_t group_count = m_sheets->group_count();
    read_ui_state_session(map);

    const value* buffer_entries = member(map, "buffers");
    const value* groups = member(map, "groups");
    if (buffer_entries && buffer_entries->is_array() && groups && groups->is_array()) {
        const std::vector<value>& entries = buffer_entries->as_array();
        // The buffers are created empty, one for each entry, before any sheet is read. Sheets can
        // then be attached by index, with sheets that name the same index sharing a buffer, while
        // the loading order is decided later.
        std::map<int32_t, SP<TextBuffer>> buffers;
        for (size_t i = 0; i < entries.size(); ++i)
            buffers[static_cast<int32_t>(i)] = m_environment.create_buffer();

        struct placed {
            SP<sheet> s;
            int32_t group;
            bool selected;
            bool semi_transient;
            int64_t stack_index;
        };
        std::vector<placed> sheets;
        std::vector<int32_t> load_first;
        // Marks groups the map lists without sheets; they get an empty file at the end. Groups
        // beyond the layout are not marked, since they have no pane of their own.
        std::vector<bool> wants_empty_file(static_cast<size_t>(group_count), false);
        const std::vector<value>& group_entries = groups->as_array();
        for (size_t gi = 0; gi < group_entries.size(); ++gi) {
            // A map with more groups than the layout keeps their sheets in the last group.
            int32_t g = std::min(static_cast<int32_t>(gi), group_count - 1);
            const value& ge = group_entries[gi];
            // "views" is accepted where "sheets" is missing.
            const value* list = member(ge, "sheets");
            if (!list)
                list = member(ge, "views");
            if (!list || !list->is_array() || list->as_array().empty()) {
                if (static_cast<int32_t>(gi) < group_count)
                    wants_empty_file[static_cast<size_t>(g)] = true;
                continue;
            }
            int64_t selected = -1;
            int_member(ge, "selected", selected);
            const std::vector<value>& list_entries = list->as_array();
            for (size_t k = 0; k < list_entries.size(); ++k) {
                const value& e = list_entries[k];
                const value* type = member(e, "type");
                if (!type || !type->is_string())
                    continue;
                SP<sheet> s;
                bool is_text = type->as_string() == "text";
                if (is_text) {
                    SP<text_sheet> t = create_text_sheet();
                    load_text_sheet_session(*t, e.as_object(), base, buffers);
                    s = t;
                } else if (type->as_string() == "image") {
                    s = load_image_sheet_session(e.as_object(), base,
                                                 m_services.image_file_system(),
                                                 m_services.image_file_watcher());
                }
                // An entry of another type, or an image that could not be restored, is left out
                // without stopping the rest.
                if (!s)
                    continue;
                int64_t buffer_index = -1;
                // `k` also counts the entries that were skipped, because "selected" is a position
                // in the map's own list.
                bool is_selected = static_cast<int64_t>(k) == selected;
                // The index comes from the map and is used below to index `started` and `entries`,
                // so it is checked against the number of buffers first.
                if (is_text && is_selected && int_member(e, "buffer", buffer_index) &&
                    buffer_index >= 0 && buffer_index < static_cast<int64_t>(entries.size()))
                    load_first.push_back(static_cast<int32_t>(buffer_index));
                const value* semi = member(e, "semi_transient");
                int64_t stack_index = -1;
                int_member(e, "stack_index", stack_index);
                sheets.push_back(
                    {s, g, is_selected, semi && semi->is_bool() && semi->as_bool(), stack_index});
            }
        }

        // The buffers of the sheets that show first load first.
        std::vector<bool> started(entries.size(), false);
        // Loads a buffer at most once, although load_first may repeat an index and the loop over
        // all entries meets it again. With four buffers and load_first holding 2, 2, 0, the
        // loading order is 2, 0, 1, 3.
        auto start = [&](int32_t i) {
            if (started[static_cast<size_t>(i)])
                return;
            started[static_cast<size_t>(i)] = true;
            load_session_buffer(*buffers[i], entries[static_cast<size_t>(i)], base, kept);
        };
        for (int32_t i : load_first)
            start(i);
        for (size_t i = 0; i < entries.size(); ++i)
            start(static_cast<int32_t>(i));

        m_sheets->begin_update();
        for (placed& p : sheets) {
            if (p.semi_transient) {
                // One semi-transient tab per group: the last one wins.
                for (placed& q : sheets)
                    if (&q != &p && q.group == p.group && q.s->flags() & sheet_semi_transient)
                        q.s->set_flags(q.s->flags() & ~uint32_t(sheet_semi_transient));
                p.s->set_flags(p.s->flags() | sheet_semi_transient);
            }
            // Each sheet goes to the end of its group, which keeps the map's order and puts the
            // sheets of surplus groups after those the last group already has.
            const sheet_group* sg = m_sheets->group(p.group);
            add_sheet(p.s, p.group, false, static_cast<int32_t>(sg->sheets.size()));
        }
        for (placed& p : sheets)
            if (p.selected)
                m_sheets->set_selected(p.group, p.s, true);
        // The focus order, when the map gives every restored sheet its own place in it; a place
        // beyond the restored sheets is ignored.
        std::vector<SP<sheet>> order(sheets.size());
        // The indexes must form a full order. Three sheets with 1, 0, 2 do; with 0, 0, 1 the
        // second 0 finds its place taken, and a sheet without an index has -1. In both of those
        // cases the order is given up as a whole.
        bool complete = !sheets.empty();
        for (placed& p : sheets) {
            if (p.stack_index < 0 || p.stack_index >= static_cast<int64_t>(order.size()) ||
                order[static_cast<size_t>(p.stack_index)]) {
                complete = false;
                continue;
            }
            order[static_cast<size_t>(p.stack_index)] = p.s;
        }
        // Touched from last to first, so that the sheet with index 0 is touched last and ends up
        // as the most recent.
        if (complete)
            for (auto it = order.rbegin(); it != order.rend(); ++it)
                m_sheets->touch(*it);
        m_sheets->end_update();
        // The group is tested again because a sheet from a surplus group may have landed in it.
        // With two groups in the layout and three in the map, an empty second group can still
        // receive the third one's sheets.
        for (int32_t g = 0; g < group_count; ++g)
            if (wants_empty_file[static_cast<size_t>(g)] && m_sheets->group(g)->sheets.empty())
                new_file(g, 4, substring());
    }

    // A missing or out-of-range index leaves the active group unchanged. An empty group has no
    // sheet to select, so it is made active directly.
    int64_t selected_group = -1;
    if (int_member(map, "selected_group", selected_group) && selected_group >= 0 &&
        selected_group < group_count) {
        int32_t g = static_cast<int32_t>(selected_group);
        if (SP<sheet> s = m_sheets->selected_sheet_in_group(g, true))
            m_sheets->set_selected(g, s, false);
        else
            m_sheets->set_active_group(g);
    }
    // A map without a history keeps the window's present one. When there is a list it replaces the
    // old one, and items that are not strings are dropped.
    if (const value* history = member(map, "file_history"); history && history->is_array()) {
        m_file_history.clear();
        for (const value& h : history->as_array())
            if (h.is_string())
                m_file_history.push_back(h.as_string());
    }
    // Unlike the file history, a settings layer missing from the map is emptied, so nothing from
    // the window's earlier session stays in force.
    for (auto [key, layer] :
         {std::pair<const char*, settings*>{"settings", m_window_settings.get()},
          {"template_settings", m_template_settings.get()}}) {
        const value* v = member(map, key);
        layer->assign_map(v && v->is_object() ? v->as_object() : value_object());
        layer->notify_changed();
    }
    // A missing or partial state leaves what could not be read reset.
    for (auto [key, state] :
         {std::pair<const char*, overlay_state*>{"select_project", &select_project_state()},
          {"command_palette", &palette_state()}})
        if (!value_object_get_overlay_state(map.as_object(), key, *state) && member(map, key))
            log_line() << "session: \"" << key
                       << "\" could not be read whole; its unread parts start empty";
    read_project_session(map.as_object(), base);
    load_addon_sessions(map.as_object());
    update_title();
}

void edit_window::save_new_window_settings(settings& layer) {
    value_object map;
    // Mode 0 carries no sheets, buffers or project, so a new window takes over only window state.
    // The keys erased next are kept out of that state as well.
    write_session(map, 0);
    for (const char* key : {"layout", "settings", "build_system"})
        map.erase(std::string(key));
    layer.set("new_window_settings", value::construct_object_move(std::move(map)));
    window* w = get_window();
    if (px_window* native = w ? w->native_window() : nullptr) {
        // A window that never had a size on screen (headless) leaves the size it had.
        vec2 size = px_window_restored_client_size(native);
        if (size.x >= 1 && size.y >= 1) {
            layer.set("new_window_width", value::construct_int(static_cast<int64_t>(size.x)));
            layer.set("new_window_height", value::construct_int(static_cast<int64_t>(size.y)));
        }
    }
}

// Asks only about sheets whose text is too large to be kept; the others pass without a question.
// The first refusal returns false and leaves the remaining sheets unasked.
bool edit_window::confirm_unkept_sheets() {
    window* w = get_window();
    px_window* parent = w ? w->native_window() : nullptr;
    for (const SP<sheet>& s : m_sheets->all_sheets()) {
        if (!sheet_text_too_large_to_keep(*s))
            continue;
        // The sheet is brought forward first, so the user can see which text the question is
        // about.
        m_sheets->focus_sheet(s);
        if (!s->confirm_close(parent))
            return false;
    }
    return true;
}
