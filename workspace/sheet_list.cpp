/*
 * Keeps the tabs, previews, selection and recency stack of a set of groups in step, and reports
 * changes to the handlers and to the tab strips. Adding, removing or moving a tab edits a group's
 * vector and its listed count, tells the strip through the group's data source, then settles what
 * the group shows through select or set_selected. Those two share m_active_group and
 * m_active_sheet, while touch keeps m_stack in order of use. Handlers run synchronously inside
 * these operations, so the order of state changes and calls matters. Labels are worked out last,
 * once the tabs are in place, and are put off while an update batch is open.
 */
#include "sheet_list.h"

#include <algorithm>
#include <map>
#include <string>
#include <string_view>

#include "group_data_source.h"
#include "path.h"
#include "path_disambiguation_labels.h"

namespace {

// An unlisted tab still has a row in its tab strip; it is only left out of listed_count and of the
// row numbers from open_files_row. Whoever changes this flag on a member tab must adjust the
// group's listed_count too.
bool listed(const sheet& s) {
    return (s.flags() & sheet_not_listed) == 0;
}
bool semi_transient(const sheet& s) {
    return (s.flags() & sheet_semi_transient) != 0;
}

} // namespace

// Starts with one group and its source, so m_active_group 0 is a valid index from the start.
// set_group_count refuses counts below 1 and keeps it so.
sheet_list::sheet_list() : m_groups(1) {
    m_sources.push_back(make_sp<group_data_source>(this, 0));
}

// The sources are reference counted and were made with a pointer to this list, so they are
// detached before the list goes.
sheet_list::~sheet_list() {
    for (const SP<group_data_source>& source : m_sources)
        source->detach();
    for (sheet_group& g : m_groups) {
        // A sheet that has meanwhile been given another handler keeps it; only pointers back to
        // this list are cleared.
        if (g.preview && g.preview->get_handler() == this)
            g.preview->set_handler(nullptr);
        for (SP<sheet>& s : g.sheets)
            if (s->get_handler() == this)
                s->set_handler(nullptr);
    }
}

// Nothing checks for duplicates: a handler added twice is called twice for each event, and one
// remove_handler call takes out both entries.
void sheet_list::add_handler(handler* h) {
    m_handlers.push_back(h);
}

void sheet_list::remove_handler(handler* h) {
    m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), h), m_handlers.end());
}

group_data_source* sheet_list::data_source(int32_t group) const {
    return valid_group(group) ? m_sources[static_cast<size_t>(group)].get() : nullptr;
}

// The group must be valid, as it is not checked here. A source without a subscriber, or a count of
// zero or less, sends nothing, not even an empty batch.
void sheet_list::rows_inserted(int32_t group, int32_t row, int32_t count, bool animate) {
    table_data_source::subscriber* sub = m_sources[static_cast<size_t>(group)]->get_subscriber();
    if (!sub || count <= 0)
        return;
    sub->begin_changes();
    sub->on_rows_inserted(row, count, animate);
    sub->end_changes();
}

void sheet_list::rows_removed(int32_t group, int32_t row, int32_t count, bool animate) {
    table_data_source::subscriber* sub = m_sources[static_cast<size_t>(group)]->get_subscriber();
    if (!sub || count <= 0)
        return;
    sub->begin_changes();
    sub->on_rows_removed(row, count, animate);
    sub->end_changes();
}

// Reports one row as changed in place; the tab order and the row count stay the same.
void sheet_list::rows_changed(int32_t group, int32_t row) {
    table_data_source::subscriber* sub = m_sources[static_cast<size_t>(group)]->get_subscriber();
    if (!sub)
        return;
    sub->begin_changes();
    sub->on_rows_changed(row, 1);
    sub->end_changes();
}

void sheet_list::notify_window_emptied(sheet& s) {
    each_handler([&](handler& h) { h.on_window_emptied(s); });
}

const sheet_group* sheet_list::group(int32_t index) const {
    return valid_group(index) ? &m_groups[static_cast<size_t>(index)] : nullptr;
}

// A linear search by identity. It answers -1 for a null sheet, a bad group and a preview alike, so
// callers that must recognise a preview compare g.preview themselves.
int32_t sheet_list::tab_index(int32_t group, const sheet* s) const {
    if (!valid_group(group) || !s)
        return -1;
    const auto& tabs = m_groups[static_cast<size_t>(group)].sheets;
    for (size_t i = 0; i < tabs.size(); ++i)
        if (tabs[i].get() == s)
            return static_cast<int32_t>(i);
    return -1;
}

// Turns a tab's place into its row in OPEN FILES, where unlisted tabs take no row. With two listed
// tabs in group 0, the tab at index 1 of group 1 gets 3 rows for group 0, 1 for the listed tab
// before it and 1 for its own group node: row 5. The group must be valid.
int32_t sheet_list::open_files_row(int32_t group, int32_t index) const {
    // Each group node is followed by its listed tabs.
    int32_t row = 0;
    for (int32_t g = 0; g < group; ++g)
        row += 1 + m_groups[static_cast<size_t>(g)].listed_count;
    int32_t within = 0;
    const auto& tabs = m_groups[static_cast<size_t>(group)].sheets;
    for (int32_t i = 0; i < index && i < static_cast<int32_t>(tabs.size()); ++i)
        if (listed(*tabs[static_cast<size_t>(i)]))
            ++within;
    return row + within + 1;
}

// A selected tab is returned whatever allow_preview says. The flag matters when the group shows
// its preview or nothing: then the answer is the preview or null.
SP<sheet> sheet_list::selected_sheet_in_group(int32_t group, bool allow_preview) const {
    if (!valid_group(group))
        return nullptr;
    const sheet_group& g = m_groups[static_cast<size_t>(group)];
    if (g.selected && tab_index(group, g.selected.get()) >= 0)
        return g.selected;
    if (allow_preview)
        return g.preview;
    return nullptr;
}

SP<sheet> sheet_list::sheet_at(int32_t group, int32_t index) const {
    if (!valid_group(group))
        return nullptr;
    const sheet_group& g = m_groups[static_cast<size_t>(group)];
    if (index == -1)
        return g.preview;
    if (index < 0 || index >= static_cast<int32_t>(g.sheets.size()))
        return nullptr;
    return g.sheets[static_cast<size_t>(index)];
}

// Looks through the groups in order, the preview before the tabs. The answer is unique because
// add_sheet and set_preview refuse a sheet that is already a member.
sheet_location sheet_list::locate(const sheet* s) const {
    for (int32_t g = 0; g < group_count(); ++g) {
        // Without the test for null, a null sheet would match the first group that has no preview.
        if (s && m_groups[static_cast<size_t>(g)].preview.get() == s)
            return {g, -1};
        int32_t i = tab_index(g, s);
        if (i >= 0)
            return {g, i};
    }
    return {group_count(), -1};
}

// Turns the out-of-range group that locate uses for "nowhere" into an empty optional, so callers
// can test membership directly.
std::optional<sheet_location> sheet_list::sheet_index(const sheet* s) const {
    sheet_location at = locate(s);
    if (at.group >= group_count())
        return std::nullopt;
    return at;
}

std::vector<SP<sheet>> sheet_list::all_sheets() const {
    std::vector<SP<sheet>> out;
    for (const sheet_group& g : m_groups)
        out.insert(out.end(), g.sheets.begin(), g.sheets.end());
    return out;
}

// Puts a group's preview before its tabs; select_next_sheet steps through the sheets in this
// order.
std::vector<SP<sheet>> sheet_list::all_sheets_with_previews() const {
    std::vector<SP<sheet>> out;
    for (const sheet_group& g : m_groups) {
        if (g.preview)
            out.push_back(g.preview);
        out.insert(out.end(), g.sheets.begin(), g.sheets.end());
    }
    return out;
}

std::vector<SP<sheet>> sheet_list::transient_sheets() const {
    std::vector<SP<sheet>> out;
    for (const sheet_group& g : m_groups)
        if (g.preview)
            out.push_back(g.preview);
    return out;
}

// Filters the stack down to one group, most recent first. Previews are missing because they have
// no place in the stack.
std::vector<SP<sheet>> sheet_list::group_sheets_in_stack_order(int32_t group) const {
    std::vector<SP<sheet>> out;
    for (const SP<sheet>& s : m_stack)
        if (tab_index(group, s.get()) >= 0)
            out.push_back(s);
    return out;
}

// Inserts a tab, optionally selects it, then closes the other semi-transient tabs of the group. A
// null sheet, a bad group or index, or a sheet that is already a member changes nothing.
void sheet_list::add_sheet(SP<sheet> s, int32_t group, bool select, int32_t index) {
    if (!s || !valid_group(group) || sheet_index(s.get()))
        return;
    sheet_group& g = m_groups[static_cast<size_t>(group)];
    int32_t count = static_cast<int32_t>(g.sheets.size());
    // The new tab goes right after the selected one: with tab 1 of four selected, it gets index 2.
    // When the group shows a preview or nothing, the group's most recently used tab stands in, and
    // with no tab at all the new one goes to the end, at index 0.
    if (index == -1) {
        int32_t selected_at = tab_index(group, g.selected.get());
        if (selected_at < 0) {
            for (const SP<sheet>& recent : m_stack) {
                selected_at = tab_index(group, recent.get());
                if (selected_at >= 0)
                    break;
            }
        }
        index = selected_at >= 0 ? selected_at + 1 : count;
    }
    if (index < 0 || index > count)
        return;
    // When the tab just left of the new one is semi-transient too, the new tab takes its place, so
    // both the insertion here and the removals below skip the animation.
    bool animate = !(semi_transient(*s) && index > 0 &&
                     semi_transient(*g.sheets[static_cast<size_t>(index - 1)]));

    // The handler is set and on_sheet_added sent before the sheet enters the group, so listeners
    // hear of the sheet before any selection or row event about it.
    s->set_handler(this);
    each_handler([&](handler& h) { h.on_sheet_added(*s); });
    g.sheets.insert(g.sheets.begin() + index, s);
    if (listed(*s))
        ++g.listed_count;
    // New tabs start as the least recently used. Selecting one moves it to the front through
    // touch, unless the stack is frozen; a tab opened in the background stays at the back.
    m_stack.push_back(s);
    each_handler([&](handler& h) { h.on_stack_changed(); });
    rows_inserted(group, index, 1, animate);

    if (select) {
        int32_t row = open_files_row(group, index);
        each_handler([&](handler& h) { h.on_sheet_selected(*s, row); });
        set_selected(group, s, false);
        touch(s);
    }
    // The others are gathered first because remove_sheet changes the vector being walked. If the
    // new tab was selected above, removing an old one no longer has to choose a neighbour to show.
    if (semi_transient(*s)) {
        std::vector<SP<sheet>> others;
        for (const SP<sheet>& other : m_groups[static_cast<size_t>(group)].sheets)
            if (other != s && semi_transient(*other))
                others.push_back(other);
        for (auto it = others.rbegin(); it != others.rend(); ++it)
            remove_sheet(*it, animate ? sheet_remove_notify
                                      : sheet_remove_notify | sheet_remove_no_animation);
    }
    update_labels();
}

// Replaces the group's preview and makes the new one the active sheet. The old preview gets
// on_sheet_closed before the switch and on_sheet_removed and on_sheet_detached after it, so those
// last two arrive when the new preview is already showing. The stack is left alone.
void sheet_list::set_preview(SP<sheet> s, int32_t group) {
    if (!s || !valid_group(group) || sheet_index(s.get()))
        return;
    s->set_handler(this);
    each_handler([&](handler& h) { h.on_sheet_added(*s); });
    sheet_group& g = m_groups[static_cast<size_t>(group)];
    // Holding the old preview here keeps it alive until its last notifications have been sent.
    SP<sheet> old = std::move(g.preview);
    g.preview = nullptr;
    if (old) {
        each_handler([&](handler& h) { h.on_sheet_closed(*old); });
        old->set_handler(nullptr);
        if (g.selected == old)
            g.selected = nullptr;
    }
    g.preview = s;
    set_selected(group, s, false);
    if (old) {
        each_handler([&](handler& h) { h.on_sheet_removed(*old); });
        each_handler([&](handler& h) { h.on_sheet_detached(*old); });
    }
}

// Takes out a tab or a preview and picks what the group shows next. The notify flag governs only
// on_sheet_closed and on_sheet_removed; on_sheet_detached is sent for any sheet that was a member.
void sheet_list::remove_sheet(const SP<sheet>& doomed, int32_t flags) {
    if (!doomed)
        return;
    SP<sheet> s = doomed; // the caller's reference may be the list's own
    // The stack entry goes first, so neither the search for a successor below nor a handler asking
    // for the stack can come upon the sheet being removed.
    auto in_stack = std::find(m_stack.begin(), m_stack.end(), s);
    if (in_stack != m_stack.end()) {
        m_stack.erase(in_stack);
        each_handler([&](handler& h) { h.on_stack_changed(); });
    }
    std::optional<sheet_location> at = sheet_index(s.get());
    if (!at)
        return;
    sheet_group& g = m_groups[static_cast<size_t>(at->group)];
    if (flags & sheet_remove_notify)
        each_handler([&](handler& h) { h.on_sheet_closed(*s); });
    bool was_selected = g.selected == s;
    // The selection is cleared before the rows go, so the group never names a sheet it no longer
    // holds while the strip is being told.
    if (was_selected)
        g.selected = nullptr;
    s->set_handler(nullptr);
    if (at->index == -1) {
        g.preview = nullptr;
    } else {
        g.sheets.erase(g.sheets.begin() + at->index);
        if (listed(*s))
            --g.listed_count;
        rows_removed(at->group, at->index, 1, (flags & sheet_remove_no_animation) == 0);
    }

    // After a preview closes, the group's most recently used tab takes over. After a tab closes,
    // its left neighbour does: closing tab 2 shows tab 1, and closing tab 0 shows the tab that
    // slid into index 0.
    if (was_selected) {
        int32_t next = -1;
        if (at->index == -1) {
            for (const SP<sheet>& recent : m_stack) {
                next = tab_index(at->group, recent.get());
                if (next >= 0)
                    break;
            }
        } else if (!g.sheets.empty()) {
            next = at->index > 0 ? at->index - 1 : 0;
        }
        if (next >= 0) {
            select(at->group, next, true);
        } else {
            // Nothing is left to select, so the handlers get index -1 and a null sheet. The active
            // sheet is cleared only if this was the active group.
            each_handler([&](handler& h) { h.on_group_sheet_changed(at->group, -1, nullptr); });
            if (at->group == m_active_group) {
                m_active_sheet = nullptr;
                each_handler([&](handler& h) { h.on_sheet_activated(at->group, nullptr); });
            }
        }
    } else if (m_active_sheet == s) {
        m_active_sheet = nullptr;
    }
    update_labels();
    if (flags & sheet_remove_notify)
        each_handler([&](handler& h) { h.on_sheet_removed(*s); });
    each_handler([&](handler& h) { h.on_sheet_detached(*s); });
}

// The batch keeps the strips' changes together and puts off the labels, which are then worked out
// once instead of after each removal.
void sheet_list::remove_all() {
    begin_update();
    // all_sheets returns a copy, so the removals do not disturb the walk. The previews are
    // collected only after the tabs are gone, since selecting a neighbour on the way can close a
    // group's preview.
    for (const SP<sheet>& s : all_sheets())
        remove_sheet(s, sheet_remove_notify);
    for (const SP<sheet>& s : transient_sheets())
        remove_sheet(s, sheet_remove_notify);
    end_update();
}

// Moves a tab within or between groups, or a preview between groups when both indexes are -1.
// Within a group to_index is the final place, counted after the tab has been taken out: moving tab
// 0 of three to index 2 makes it the last.
void sheet_list::move_sheet(int32_t from_group, int32_t from_index, int32_t to_group,
                            int32_t to_index, bool animate) {
    if (!valid_group(from_group) || !valid_group(to_group))
        return;
    if (from_index == -1) {
        SP<sheet> preview = m_groups[static_cast<size_t>(from_group)].preview;
        if (to_index != -1 || !preview)
            return;
        // Flags 0 leave out the closed and removed events, as the sheet is only changing place.
        // Handlers still get on_sheet_detached here and on_sheet_added from set_preview.
        remove_sheet(preview, 0);
        set_preview(preview, to_group);
        return;
    }
    sheet_group& from = m_groups[static_cast<size_t>(from_group)];
    if (from_index < 0 || from_index >= static_cast<int32_t>(from.sheets.size()))
        return;
    int32_t target_count =
        static_cast<int32_t>(m_groups[static_cast<size_t>(to_group)].sheets.size());
    if (to_index < 0 || to_index > target_count)
        return;
    // Within one group the tab leaves before it is put back, so an index equal to the old count
    // would lie past the end. Another group does accept its count, which means append.
    if (from_group == to_group && to_index == target_count)
        return;
    SP<sheet> s = from.sheets[static_cast<size_t>(from_index)];
    from.sheets.erase(from.sheets.begin() + from_index);
    sheet_group& to = m_groups[static_cast<size_t>(to_group)];
    to.sheets.insert(to.sheets.begin() + to_index, s);
    {
        table_data_source::subscriber* from_sub =
            m_sources[static_cast<size_t>(from_group)]->get_subscriber();
        table_data_source::subscriber* to_sub =
            m_sources[static_cast<size_t>(to_group)]->get_subscriber();
        // Both strips are told inside overlapping batches. Within one group the two subscribers
        // are the same, and the comparisons keep its batch from being opened and closed twice.
        if (from_sub)
            from_sub->begin_changes();
        if (to_sub && to_sub != from_sub)
            to_sub->begin_changes();
        // The removal is reported before the insertion, in the order the vectors were changed,
        // because to_index counts rows after the removal.
        if (from_sub)
            from_sub->on_rows_removed(from_index, 1, animate);
        if (to_sub)
            to_sub->on_rows_inserted(to_index, 1, animate);
        if (to_sub && to_sub != from_sub)
            to_sub->end_changes();
        if (from_sub)
            from_sub->end_changes();
    }
    if (from_group == to_group) {
        each_handler([&](handler& h) { h.on_group_sheet_changed(to_group, to_index, s.get()); });
        update_labels();
        return;
    }
    // open_files_row adds up these counts, so an unlisted tab must leave both alone. A move within
    // a group returned earlier, as its total does not change.
    if (listed(*s)) {
        --from.listed_count;
        ++to.listed_count;
    }
    if (from.selected == s) {
        from.selected = nullptr;
        if (from.sheets.empty()) {
            each_handler([&](handler& h) { h.on_group_sheet_changed(from_group, -1, nullptr); });
        } else {
            // The tab that slid into the gap is shown, or the new last one: taking tab 2 out of
            // three leaves two, so min(2, 1) gives 1. Passing keep_active stops this from changing
            // the active group.
            int32_t next = std::min(from_index, static_cast<int32_t>(from.sheets.size()) - 1);
            set_selected(from_group, from.sheets[static_cast<size_t>(next)], true);
        }
    }
    select(to_group, to_index, true);
    update_labels();
}

// Selects by place, where index -1 means the preview, and makes the group active. Handlers get the
// OPEN FILES row before the selection changes; a preview has no row and no stack entry, so it
// skips that call and the touch.
void sheet_list::select(int32_t group, int32_t index, bool do_touch) {
    SP<sheet> s = sheet_at(group, index);
    if (!s)
        return;
    if (index >= 0) {
        int32_t row = open_files_row(group, index);
        each_handler([&](handler& h) { h.on_sheet_selected(*s, row); });
    }
    // This must be worked out before set_selected, which makes all three comparisons true.
    const bool again = group == m_active_group && s == m_active_sheet &&
                       m_groups[static_cast<size_t>(group)].selected == s;
    set_selected(group, s, false);
    if (again)
        each_handler([&](handler& h) { h.on_sheet_chosen_again(group, s.get()); });
    if (index >= 0 && do_touch)
        touch(s);
}

void sheet_list::select_sheet(sheet_location location, bool do_touch) {
    select(location.group, location.index, do_touch);
}

bool sheet_list::focus_sheet(const SP<sheet>& s) {
    std::optional<sheet_location> at = sheet_index(s.get());
    if (!at)
        return false;
    select_sheet(*at, true);
    return true;
}

// Does the first half of closing a preview, which must exist. The sheet is handed over in closed
// so that it stays alive until the caller sends on_sheet_removed and on_sheet_detached. Clearing
// g.selected, where needed, is left to the caller.
void sheet_list::close_preview(sheet_group& g, std::vector<SP<sheet>>& closed) {
    SP<sheet> preview = std::move(g.preview);
    g.preview = nullptr;
    each_handler([&](handler& h) { h.on_sheet_closed(*preview); });
    preview->set_handler(nullptr);
    closed.push_back(std::move(preview));
}

// Makes a tab or the preview the one its group shows. All state is updated before the group, focus
// and activation events go out. With keep_active the active group stays as it is, but the active
// sheet still follows when that group is this one.
void sheet_list::set_selected(int32_t group, const SP<sheet>& s, bool keep_active) {
    if (!valid_group(group) || !s)
        return;
    sheet_group& g = m_groups[static_cast<size_t>(group)];
    int32_t index = tab_index(group, s.get());
    if (index < 0 && g.preview != s)
        return;
    // Nothing changes, but the tab's index may have, so the group event is repeated without focus
    // or activation events.
    if (g.selected == s && m_active_sheet == s) {
        each_handler([&](handler& h) { h.on_group_sheet_changed(group, index, s.get()); });
        return;
    }
    g.selected = s;
    bool group_changed = false;
    if (!keep_active && m_active_group != group) {
        m_active_group = group;
        group_changed = true;
    }
    bool sheet_changed = false;
    if (m_active_group == group && m_active_sheet != s) {
        m_active_sheet = s;
        sheet_changed = true;
    }
    std::vector<SP<sheet>> closed;
    // A preview lasts only while it is the sheet shown: selecting a tab closes it.
    if (g.preview && g.preview != s)
        close_preview(g, closed);
    each_handler([&](handler& h) { h.on_group_sheet_changed(group, index, s.get()); });
    if (group_changed)
        each_handler([&](handler& h) { h.on_group_focused(group); });
    if (sheet_changed)
        each_handler([&](handler& h) { h.on_sheet_activated(group, s.get()); });
    for (const SP<sheet>& preview : closed) {
        each_handler([&](handler& h) { h.on_sheet_removed(*preview); });
        each_handler([&](handler& h) { h.on_sheet_detached(*preview); });
    }
}

// Switches focus without changing what the group shows. The active sheet becomes null, and is
// reported so, when the group shows nothing.
void sheet_list::set_active_group(int32_t group) {
    if (!valid_group(group) || group == m_active_group)
        return;
    m_active_group = group;
    m_active_sheet = m_groups[static_cast<size_t>(group)].selected;
    each_handler([&](handler& h) { h.on_group_focused(group); });
    each_handler([&](handler& h) { h.on_sheet_activated(group, m_active_sheet.get()); });
}

// Steps through the tabs and previews of all groups, wrapping at both ends. The stack is not
// touched, so stepping through does not reorder it.
void sheet_list::select_next_sheet(int32_t delta) {
    std::vector<SP<sheet>> sheets = all_sheets_with_previews();
    if (sheets.empty())
        return;
    int32_t count = static_cast<int32_t>(sheets.size());
    SP<sheet> current = m_groups[static_cast<size_t>(m_active_group)].selected;
    int32_t at = 0;
    for (int32_t i = 0; i < count; ++i)
        if (sheets[static_cast<size_t>(i)] == current)
            at = i;
    // The remainder of a negative number is negative in C++, hence the added count: from 0 with
    // delta -1 and five sheets, -1 becomes 4. The 64-bit sum cannot overflow for any delta.
    int32_t next = static_cast<int32_t>(((int64_t(at) + delta) % count + count) % count);
    select_sheet(locate(sheets[static_cast<size_t>(next)].get()), false);
}

// Steps through the recently used tabs of the active group, passing over stack entries of other
// groups. If the group shows no tab that is in the stack, the front entry is chosen, whatever its
// group.
void sheet_list::select_next_in_stack(int32_t delta) {
    if (m_stack.empty())
        return;
    int32_t count = static_cast<int32_t>(m_stack.size());
    SP<sheet> current = selected_sheet_in_group(m_active_group, false);
    int32_t start = 0;
    bool found = false;
    for (int32_t i = 0; i < count; ++i) {
        if (m_stack[static_cast<size_t>(i)] == current) {
            start = i;
            found = true;
            break;
        }
    }
    int32_t at = start;
    if (found && delta != 0) {
        for (;;) {
            at = static_cast<int32_t>(((int64_t(at) + delta) % count + count) % count);
            // Adding the same delta modulo count comes back to the start sooner or later, so the
            // loop ends even when no other entry belongs to the group.
            if (at == start ||
                tab_index(m_active_group, m_stack[static_cast<size_t>(at)].get()) >= 0)
                break;
        }
    }
    SP<sheet> target = m_stack[static_cast<size_t>(at)];
    // The tab is selected without a touch; moving it to the front here would change the order that
    // the next step follows.
    select_sheet(locate(target.get()), false);
}

// Moves a sheet to the front of the stack, or inserts it if it has no entry yet. While the stack
// is frozen nothing happens, and a sheet already in front sends no event.
void sheet_list::touch(const SP<sheet>& s) {
    if (m_stack_freeze > 0 || !s)
        return;
    auto it = std::find(m_stack.begin(), m_stack.end(), s);
    // In an empty stack begin equals end, so the second test lets the first sheet through to be
    // inserted.
    if (it == m_stack.begin() && it != m_stack.end())
        return;
    if (it != m_stack.end())
        m_stack.erase(it);
    m_stack.insert(m_stack.begin(), s);
    each_handler([&](handler& h) { h.on_stack_changed(); });
}

// Unlike touch, this pays no heed to the freeze count and moves only an existing entry. A selected
// preview, which has none, is therefore not added.
void sheet_list::touch_active() {
    SP<sheet> s = m_groups[static_cast<size_t>(m_active_group)].selected;
    if (!s)
        return;
    auto it = std::find(m_stack.begin(), m_stack.end(), s);
    if (it == m_stack.end() || it == m_stack.begin())
        return;
    m_stack.erase(it);
    m_stack.insert(m_stack.begin(), s);
    each_handler([&](handler& h) { h.on_stack_changed(); });
}

void sheet_list::freeze_stack() {
    ++m_stack_freeze;
}

// Freezes nest, and only the last thaw brings the active group's tab to the front. A thaw without
// a matching freeze does nothing.
void sheet_list::thaw_stack() {
    if (m_stack_freeze > 0 && --m_stack_freeze == 0)
        touch_active();
}

// Turns a preview into a tab, or clears the semi-transient and unlisted flags of a tab. A tab with
// neither flag is left alone and sends no event.
void sheet_list::make_permanent(const SP<sheet>& s) {
    std::optional<sheet_location> at = sheet_index(s.get());
    if (!at)
        return;
    sheet_group& g = m_groups[static_cast<size_t>(at->group)];
    if (at->index == -1) {
        // The extra reference matters because s may be the very g.preview cleared on the next
        // line. add_sheet refuses members, so the sheet has to leave the group before it is added;
        // the detached event here precedes the added event sent there.
        SP<sheet> keep = s;
        g.preview = nullptr;
        if (g.selected == keep)
            g.selected = nullptr;
        each_handler([&](handler& h) { h.on_sheet_detached(*keep); });
        keep->set_handler(nullptr);
        add_sheet(keep, at->group, true, -1);
        return;
    }
    uint32_t flags = s->flags();
    if (!(flags & (sheet_semi_transient | sheet_not_listed)))
        return;
    // Read before the flags are cleared, since listed() looks at them. Only a tab that was
    // unlisted raises the count.
    bool was_listed = listed(*s);
    s->set_flags(flags & ~uint32_t(sheet_semi_transient | sheet_not_listed));
    if (!was_listed)
        ++g.listed_count;
    on_sheet_changed(*s);
}

// Batches nest, and only the outermost one reaches the strips.
void sheet_list::begin_update() {
    if (m_batch++ > 0)
        return;
    for (const SP<group_data_source>& source : m_sources)
        if (table_data_source::subscriber* sub = source->get_subscriber())
            sub->begin_changes();
}

void sheet_list::end_update() {
    if (m_batch == 0 || --m_batch > 0)
        return;
    // The count is already zero, so update_labels does its work now. It runs before the strips'
    // batches end, so the row changes caused by new labels fall within them.
    if (m_relabel_pending)
        update_labels();
    // A copy, because ending a batch calls into the strips and the member vector could change
    // under the loop.
    std::vector<SP<group_data_source>> sources = m_sources;
    for (const SP<group_data_source>& source : sources)
        if (table_data_source::subscriber* sub = source->get_subscriber())
            sub->end_changes();
}

// Gives tabs that share a base name but show different files a telling label, and clears the label
// of tabs whose name needs none. Previews and sheets without a file take no part. set_label
// reports only real changes, so unaffected rows are not refreshed.
void sheet_list::update_labels() {
    if (m_batch > 0) {
        m_relabel_pending = true;
        return;
    }
    m_relabel_pending = false;
    struct named {
        SP<sheet> s;
        std::string path;
        std::string_view base;
    };
    size_t total = 0;
    for (const sheet_group& g : m_groups)
        total += g.sheets.size();
    std::vector<named> all;
    all.reserve(total);
    for (const sheet_group& g : m_groups) {
        for (const SP<sheet>& s : g.sheets) {
            std::string path = s->file_name();
            if (!path.empty())
                all.push_back(named{s, std::move(path), {}});
        }
    }
    // The vector no longer grows, so the names may point into its paths.
    for (named& n : all) {
        substring base = path_basename(substring(n.path));
        n.base = std::string_view(base.begin, base.size());
    }
    // Base names compare byte for byte (paths are case-sensitive); within a name the list's
    // order is kept.
    std::vector<size_t> order(all.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    // Sorting brings equal base names together, so each name is one run of neighbours in order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return all[a].base < all[b].base; });
    std::map<std::string, label_run> runs;
    for (size_t first = 0; first < order.size();) {
        const named& head = all[order[first]];
        size_t end = first + 1;
        bool same_file = true;
        for (; end < order.size() && all[order[end]].base == head.base; ++end)
            same_file = same_file && all[order[end]].path == head.path;
        // A name used once needs no label, and neither does one file open in several tabs, as a
        // label could not tell those apart. Two tabs on a/x.txt and b/x.txt differ in path and go
        // on to get labels.
        if (end - first == 1 || same_file) {
            for (size_t k = first; k < end; ++k)
                all[order[k]].s->set_label(substring());
            first = end;
            continue;
        }
        std::string name(head.base);
        auto kept = m_label_runs.find(name);
        // The kept labels are reused only if the same paths come in the same order, because labels
        // are matched to tabs by position within the run.
        bool unchanged = kept != m_label_runs.end() && kept->second.paths.size() == end - first;
        for (size_t k = first; unchanged && k < end; ++k)
            unchanged = kept->second.paths[k - first] == all[order[k]].path;
        label_run run;
        if (unchanged) {
            run = std::move(kept->second);
        } else {
            for (size_t k = first; k < end; ++k)
                run.paths.push_back(all[order[k]].path);
            // The labels start as the full paths and are rewritten in place, so each stays at its
            // path's index, which the loop below relies on.
            run.labels = run.paths;
            path_disambiguation_labels(run.labels);
        }
        for (size_t k = first; k < end; ++k)
            all[order[k]].s->set_label(substring(run.labels[k - first]));
        runs.emplace(std::move(name), std::move(run));
        first = end;
    }
    // Only runs met this time are kept, so names that are no longer shared drop out of the cache.
    m_label_runs = std::move(runs);
}

// Growing adds empty groups at the end. Shrinking closes the previews of the groups that go and
// appends their tabs to the last group that stays, which keeps its own selection. Counts below 1
// are ignored.
void sheet_list::set_group_count(int32_t n) {
    if (n < 1 || n == group_count())
        return;
    if (n > group_count()) {
        for (int32_t gi = group_count(); gi < n; ++gi)
            m_sources.push_back(make_sp<group_data_source>(this, gi));
        m_groups.resize(static_cast<size_t>(n));
        return;
    }
    std::vector<SP<sheet>> closed;
    for (int32_t gi = n; gi < group_count(); ++gi) {
        sheet_group& g = m_groups[static_cast<size_t>(gi)];
        if (g.preview) {
            if (g.selected == g.preview)
                g.selected = nullptr;
            close_preview(g, closed);
        }
    }
    // The strips of the groups that go lose all their rows at once, without animation.
    for (int32_t gi = n; gi < group_count(); ++gi) {
        const SP<group_data_source>& source = m_sources[static_cast<size_t>(gi)];
        int32_t rows = static_cast<int32_t>(m_groups[static_cast<size_t>(gi)].sheets.size());
        if (table_data_source::subscriber* sub = source->get_subscriber()) {
            sub->begin_changes();
            if (rows > 0)
                sub->on_rows_removed(0, rows, false);
            sub->end_changes();
        }
        source->detach();
    }
    sheet_group& last = m_groups[static_cast<size_t>(n - 1)];
    // The first row the moved tabs will take. Going from three groups to one, with 2, 3 and 1
    // tabs, gives first_moved 2 and reports 4 inserted rows at row 2.
    int32_t first_moved = static_cast<int32_t>(last.sheets.size());
    for (int32_t gi = n; gi < group_count(); ++gi) {
        sheet_group& g = m_groups[static_cast<size_t>(gi)];
        for (SP<sheet>& s : g.sheets)
            last.sheets.push_back(std::move(s));
        last.listed_count += g.listed_count;
    }
    bool active_went = m_active_group >= n;
    // Shrinking a vector does not reallocate it, so the reference last stays valid below.
    m_groups.resize(static_cast<size_t>(n));
    m_sources.resize(static_cast<size_t>(n));
    rows_inserted(n - 1, first_moved, static_cast<int32_t>(last.sheets.size()) - first_moved, true);
    // The active index must not point past the remaining groups, so focus goes to the last one;
    // the active sheet is null if that group had nothing selected.
    if (active_went) {
        m_active_group = n - 1;
        m_active_sheet = m_groups[static_cast<size_t>(n - 1)].selected;
        each_handler([&](handler& h) { h.on_group_focused(m_active_group); });
        each_handler(
            [&](handler& h) { h.on_sheet_activated(m_active_group, m_active_sheet.get()); });
    }
    for (const SP<sheet>& preview : closed) {
        each_handler([&](handler& h) { h.on_sheet_removed(*preview); });
        each_handler([&](handler& h) { h.on_sheet_detached(*preview); });
    }
}

// An edited sheet must not vanish when another is shown or opened, so its preview or
// semi-transient state ends here.
void sheet_list::on_first_edit(sheet& s) {
    make_permanent(SP<sheet>(&s));
}

// A preview has no strip row to refresh. If the sheet is the one the active group shows, handlers
// get on_sheet_activated again although the selection has not moved, so they can pick up its new
// state.
void sheet_list::on_sheet_changed(sheet& s) {
    sheet_location at = locate(&s);
    if (at.group < group_count() && at.index >= 0)
        rows_changed(at.group, at.index);
    if (m_groups[static_cast<size_t>(m_active_group)].selected.get() == &s)
        each_handler([&](handler& h) { h.on_sheet_activated(m_active_group, &s); });
}

// All labels are worked out again, because a new name can create or end a clash with other tabs.
void sheet_list::on_name_changed(sheet& /*s*/) {
    update_labels();
}

void sheet_list::on_modified(sheet& s) {
    each_handler([&](handler& h) { h.on_session_changed(s); });
}

void sheet_list::on_saved(sheet& s) {
    each_handler([&](handler& h) { h.on_session_changed_now(s); });
}

void sheet_list::on_file_missing(sheet& s) {
    remove_sheet(SP<sheet>(&s), sheet_remove_notify | sheet_remove_no_animation | 1);
}
