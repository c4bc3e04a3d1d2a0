/*
 * Shows a sheet list as tree rows and tells a subscriber how those rows change. m_groups and
 * m_rows run in parallel, one entry per group, and hold what was last reported; queries about rows
 * answer from them, not from the live list. List events arrive through list_changed or
 * selection_changed, which update at once and post one full sync for later. A close click or a
 * drop changes only the sheet list, and the rows follow through its events. While m_syncing is
 * set, a nested sync returns at once, so m_rows cannot be resized under a running comparison.
 */
#include "open_files_data_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>

#include "button_control.h"
#include "render_context.h"
#include "theme_rule.h"
#include "window.h"
#include "work_queue.h"

namespace {

// Font flag bits of the rendering modes whose text already sits where the side bar wants it.
constexpr int32_t unshifted_font_modes = 0x40 | 0x200 | 0x400;

} // namespace

void offset_label_control::draw(px_render_context& context, const rect& dirty, vec2 offset) {
    if (font()->flags() & unshifted_font_modes) {
        label_control::draw(context, dirty, offset);
        return;
    }
    // The shift is undone after drawing, since the context is shared with whatever is drawn next.
    context.translate(0, -1);
    label_control::draw(context, dirty, offset);
    context.translate(0, 1);
}

std::string open_file_row_text(const sheet& s) {
    std::string text = s.name().to_string();
    if (!s.label().empty())
        text += " \u2014 " + s.label();
    return text;
}

// ---- meta_info_control ---------------------------------------------------------------------

meta_info_control::meta_info_control(sheet_list* list, SP<sheet> s, SP<button_control> button,
                                     SP<label_control> label)
    : m_list(list), m_sheet(std::move(s)), m_button(std::move(button)), m_label(std::move(label)) {
    // The row owns the button and the button owns this callback, so a strong reference here would
    // be a cycle that keeps the row alive for good. The locked reference holds the row while
    // close_clicked runs, as removing the sheet can drop the row.
    weak_ref<meta_info_control> self(this);
    m_button->click_callback = [self](int32_t) {
        if (SP<meta_info_control> row = self.lock())
            row->close_clicked();
    };
    add_child(m_button.get());
    add_child(m_label.get());
    layout();
}

void meta_info_control::close_clicked() {
    if (!m_sheet || !m_list)
        return;
    // A local reference is needed because m_sheet is cleared before the sheet is handed to
    // remove_sheet.
    SP<sheet> s = m_sheet;
    if (s->needs_save_prompt())
        m_list->focus_sheet(s);
    window* w = get_window();
    void* parent = w ? static_cast<void*>(w->native_window()) : nullptr;
    if (!s->confirm_close(parent))
        return;
    // Cleared only once the close is confirmed, so a cancelled prompt leaves the button working.
    // Clearing it before the removal makes a further click during the removal return at the first
    // test.
    m_sheet = nullptr;
    m_list->remove_sheet(s, sheet_remove_notify);
}

// Centres the button and the label on the taller of the two, one unit apart, and sizes the row to
// fit while keeping its top left corner. With a 16x16 button and a 60x19 label the height is 19,
// the button's top is floor(1.5) = 1, the label starts at x = 17 and the row is 77 wide.
void meta_info_control::layout() {
    vec2 b = m_button->get_size_constraints().preferred;
    vec2 l = m_label->get_size_constraints().preferred;
    double h = std::max(b.y, l.y);
    double by = std::floor((h - b.y) / 2);
    double ly = std::floor((h - l.y) / 2);
    m_button->set_frame(rect{0, by, b.x, by + b.y});
    m_label->set_frame(rect{b.x + 1, ly, b.x + 1 + l.x, ly + l.y});
    rect f = frame();
    set_frame(rect{f.x0, f.y0, f.x0 + b.x + 1 + l.x, f.y0 + h});
}

// The row is laid out first, so that the parent sees its new size when it is told.
void meta_info_control::on_child_changed(control&) {
    layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

vec2 meta_info_control::get_baseline() const {
    return vec2{m_button->width() + 1, height()};
}

// ---- group nodes ---------------------------------------------------------------------------

open_files_group_data_source::open_files_group_data_source(open_files_data_source* section)
    : tree_node_data_source(section), m_section(section) {
    set_expanded_flag(true);
}

// Looked up on each call, because a node stores no index. A node already taken out of the section
// gives -1, for which reported_rows answers 0.
int32_t open_files_group_data_source::group() const {
    return m_section->group_index_of(this);
}

int32_t open_files_group_data_source::child_count() const {
    return m_section->reported_rows(group());
}

std::unique_ptr<drag_data> open_files_group_data_source::create_drag_data(int32_t child_index) {
    SP<sheet> s = m_section->sheet_of_row(group(), child_index);
    if (!s)
        return nullptr;
    // This happens when the drag data is made, so the sheet is made permanent even if the drag
    // ends without a drop.
    m_section->list().make_permanent(s);
    return std::make_unique<open_file_drag_data>(s);
}

// The format is tested before the cast, which is valid only for data of this format.
bool open_files_group_data_source::accepts_drop(drag_data* data) {
    return data && data->format() == open_file_drag_format &&
           static_cast<open_file_drag_data*>(data)->dragged;
}

void open_files_group_data_source::drop(int32_t child_index, drag_data* data) {
    if (!accepts_drop(data))
        return;
    sheet_list& list = m_section->list();
    SP<sheet> s = static_cast<open_file_drag_data*>(data)->dragged;
    std::optional<sheet_location> from = list.sheet_index(s.get());
    // The sheet may have left the list during the drag, or have no tab index; neither can be
    // moved.
    if (!from || from->index < 0)
        return;
    int32_t g = group();
    const sheet_group* target = list.group(g);
    if (!target)
        return;
    // Rows skip unlisted tabs, so a row has to be turned into a tab index: with tabs A, B (not
    // listed) and C, row 1 is tab 2. A drop below the last row gives -1 and goes to the end of the
    // group.
    int32_t index = m_section->tab_of_row(g, child_index);
    if (index < 0)
        index = static_cast<int32_t>(target->sheets.size());
    if (g == from->group && index == from->index)
        return;
    list.move_sheet(from->group, from->index, g, index, true);
}

// ---- the section -----------------------------------------------------------------------------

open_files_data_source::open_files_data_source(SP<sheet_list> list) : m_list(std::move(list)) {
    set_expanded_flag(true);
    m_list->add_handler(this);
    sync();
}

open_files_data_source::~open_files_data_source() {
    // The list holds a plain pointer to this handler, so it must be gone before the section is.
    m_list->remove_handler(this);
    for (const SP<open_files_group_data_source>& g : m_groups)
        g->set_parent(nullptr);
}

void open_files_data_source::set_subscriber(subscriber* s) {
    // Setting the same subscriber again must not end and reopen its batch.
    if (s == m_subscriber)
        return;
    if (m_list->in_update()) {
        if (m_subscriber)
            m_subscriber->end_changes();
        if (s)
            s->begin_changes();
    }
    m_subscriber = s;
}

tree_node_data_source* open_files_data_source::child_at(int32_t index) const {
    if (index < 0 || index >= child_count())
        return nullptr;
    return m_groups[static_cast<size_t>(index)].get();
}

int32_t open_files_data_source::group_index_of(const open_files_group_data_source* node) const {
    for (size_t i = 0; i < m_groups.size(); ++i)
        if (m_groups[i].get() == node)
            return static_cast<int32_t>(i);
    return -1;
}

int32_t open_files_data_source::reported_rows(int32_t group) const {
    if (group < 0 || group >= static_cast<int32_t>(m_rows.size()))
        return 0;
    return static_cast<int32_t>(m_rows[static_cast<size_t>(group)].size());
}

SP<sheet> open_files_data_source::sheet_of_row(int32_t group, int32_t row) const {
    if (row < 0 || row >= reported_rows(group))
        return nullptr;
    return m_rows[static_cast<size_t>(group)][static_cast<size_t>(row)].s;
}

int32_t open_files_data_source::tab_of_row(int32_t group, int32_t row) const {
    if (row < 0 || row >= reported_rows(group))
        return -1;
    return m_rows[static_cast<size_t>(group)][static_cast<size_t>(row)].tab_index;
}

// Counts in the live list, whereas tab_of_row reads the reported rows, so the two can disagree
// until the next sync. With A, B (not listed) and C, tab 2 is row 1 and tab 1 gives -1.
int32_t open_files_data_source::row_of_tab(int32_t group, int32_t index) const {
    const sheet_group* g = m_list->group(group);
    if (!g || index < 0 || index >= static_cast<int32_t>(g->sheets.size()))
        return -1;
    if (g->sheets[static_cast<size_t>(index)]->flags() & sheet_not_listed)
        return -1;
    int32_t row = 0;
    for (int32_t i = 0; i < index; ++i)
        if (!(g->sheets[static_cast<size_t>(i)]->flags() & sheet_not_listed))
            ++row;
    return row;
}

bool open_files_data_source::row_to_sheet(int32_t row, int32_t& group, int32_t& index) {
    row_location at = locate_row(this, row);
    if (at.empty())
        return false;
    // A group's heading is located as a child of the section.
    tree_node_data_source* located = at.node == this ? child_at(at.child_index) : at.node;
    auto* node = dynamic_cast<open_files_group_data_source*>(located);
    if (!node)
        return false;
    // The group is written before the index is known, so a caller must not use it when the result
    // is false.
    group = node->group();
    if (at.node == this) {
        index = -1;
        return true;
    }
    index = tab_of_row(group, at.child_index);
    return index >= 0;
}

// Text and marks are copied as they are now; a later sync can find a change only by comparing
// against this copy.
open_files_data_source::reported_row open_files_data_source::make_row(const SP<sheet>& s,
                                                                      int32_t tab_index) {
    return reported_row{s, tab_index, open_file_row_text(*s), s->is_dirty(),
                        (s->flags() & sheet_semi_transient) != 0};
}

std::vector<open_files_data_source::reported_row>
open_files_data_source::listed_rows(int32_t group) const {
    std::vector<reported_row> rows;
    const sheet_group* g = m_list->group(group);
    if (!g)
        return rows;
    for (size_t i = 0; i < g->sheets.size(); ++i) {
        const SP<sheet>& s = g->sheets[i];
        if (s->flags() & sheet_not_listed)
            continue;
        // The index counts unlisted tabs too, as it is the position in the group's sheets.
        rows.push_back(make_row(s, static_cast<int32_t>(i)));
    }
    return rows;
}

void open_files_data_source::list_changed() {
    sync();
    post_resync();
}

void open_files_data_source::selection_changed() {
    sync_order();
    post_resync();
}

void open_files_data_source::on_sheet_activated(int32_t, sheet* s) {
    // The list reports a change of the active sheet's name, dirty state or label by activating
    // it again.
    if (s && s == m_last_activated) {
        list_changed();
        return;
    }
    // A null sheet is remembered as well, so the next activation of the earlier sheet counts as a
    // selection, not as a change of its own.
    m_last_activated = s;
    selection_changed();
}

void open_files_data_source::sync_order() {
    if (m_syncing)
        return;
    // This has to come before m_syncing is set, or sync would return without doing anything. Past
    // this point m_groups and m_rows match the list's groups in number.
    if (static_cast<int32_t>(m_groups.size()) != m_list->group_count()) {
        sync();
        return;
    }
    m_syncing = true;
    for (int32_t g = 0; g < m_list->group_count(); ++g)
        sync_group_order(g);
    m_syncing = false;
}

// Skips the rows that agree at both ends and reports what lies between as one removed and one
// inserted run. Going from A B C D to A C B D gives prefix 1 and suffix 1, so two rows are removed
// and two inserted, both at position 2.
void open_files_data_source::sync_group_order(int32_t g) {
    const sheet_group* group = m_list->group(g);
    std::vector<reported_row>& was = m_rows[static_cast<size_t>(g)];
    // The tab indexes of the listed tabs as they stand.
    std::vector<int32_t> tabs;
    tabs.reserve(group->sheets.size());
    for (size_t i = 0; i < group->sheets.size(); ++i)
        if (!(group->sheets[i]->flags() & sheet_not_listed))
            tabs.push_back(static_cast<int32_t>(i));
    auto listed = [&](size_t row) -> const SP<sheet>& {
        return group->sheets[static_cast<size_t>(tabs[row])];
    };
    size_t prefix = 0;
    while (prefix < was.size() && prefix < tabs.size() && was[prefix].s == listed(prefix))
        ++prefix;
    size_t suffix = 0;
    // The suffix may not reach into the prefix. For three unchanged rows the prefix is 3; an
    // unbounded suffix would count them again and the unsigned 3 - 3 - 3 would wrap.
    while (suffix < was.size() - prefix && suffix < tabs.size() - prefix &&
           was[was.size() - 1 - suffix].s == listed(tabs.size() - 1 - suffix))
        ++suffix;
    size_t removed = was.size() - prefix - suffix;
    size_t inserted = tabs.size() - prefix - suffix;
    tree_node_data_source* node = m_groups[static_cast<size_t>(g)].get();
    if (removed > 0) {
        auto first = was.begin() + static_cast<std::ptrdiff_t>(prefix);
        // The rows go before the subscriber is told, so that child_count already gives the new
        // number if it asks. Positions are prefix + 1 because the node's row 0 is its heading.
        was.erase(first, first + static_cast<std::ptrdiff_t>(removed));
        tree_notify_rows_removed(m_subscriber, node, static_cast<int32_t>(removed),
                                 static_cast<int32_t>(prefix) + 1, true);
    }
    std::vector<reported_row> fresh;
    for (size_t row = prefix; row < prefix + inserted; ++row)
        fresh.push_back(make_row(listed(row), tabs[row]));
    was.insert(was.begin() + static_cast<std::ptrdiff_t>(prefix),
               std::make_move_iterator(fresh.begin()), std::make_move_iterator(fresh.end()));
    // Kept rows need this too: an unlisted tab that came or went moves the tab indexes without
    // changing any row. Both vectors have the same length by now.
    for (size_t row = 0; row < was.size(); ++row)
        was[row].tab_index = tabs[row];
    if (inserted > 0)
        tree_notify_rows_inserted(m_subscriber, node, static_cast<int32_t>(inserted),
                                  static_cast<int32_t>(prefix) + 1, true);
}

void open_files_data_source::post_resync() {
    if (m_resync_posted)
        return;
    // One posted call serves all changes until it runs. It clears the flag before syncing, so a
    // change arriving during that sync can post another; if the section is gone by then, it does
    // nothing.
    m_resync_posted = true;
    weak_ref<open_files_data_source> self(this);
    ui_work_queue.post_function(
        [self] {
            if (SP<open_files_data_source> section = self.lock()) {
                section->m_resync_posted = false;
                section->sync();
            }
        },
        0);
}

void open_files_data_source::sync() {
    // A subscriber told of a change may ask the list, which may call back here.
    if (m_syncing)
        return;
    m_syncing = true;
    ++m_sync_count;
    int32_t want = m_list->group_count();
    // Groups are matched by position, so the last node goes whichever group was closed. If the
    // first of three closes, node 2 is removed and nodes 0 and 1 take over the rows of the groups
    // that moved down.
    while (static_cast<int32_t>(m_groups.size()) > want) {
        int32_t g = static_cast<int32_t>(m_groups.size()) - 1;
        // The rows are reported removed while the node is still in place, and its span is read
        // before it leaves m_groups. The local reference keeps the node alive until its own
        // removal has been reported.
        sync_group(g, {});
        row_span span = m_groups.back()->get_row_span();
        SP<open_files_group_data_source> gone = m_groups.back();
        m_groups.pop_back();
        m_rows.pop_back();
        gone->set_parent(nullptr);
        tree_notify_node_removed(m_subscriber, this, span, false);
        // The heading text of the remaining group may have changed.
        if (m_groups.size() == 1)
            tree_notify_row_changed(m_subscriber, m_groups[0].get(), 0);
    }
    while (static_cast<int32_t>(m_groups.size()) < want) {
        // A new node is reported with no rows; the loop at the end then reports its tabs as an
        // insertion.
        m_groups.push_back(make_sp<open_files_group_data_source>(this));
        m_rows.emplace_back();
        tree_notify_node_inserted(m_subscriber, m_groups.back().get(), false);
        // With a second group the first heading changes from "OPEN FILES" to "GROUP 1".
        if (m_groups.size() == 2)
            tree_notify_row_changed(m_subscriber, m_groups[0].get(), 0);
    }
    for (int32_t g = 0; g < want; ++g)
        sync_group(g, listed_rows(g));
    m_syncing = false;
}

// Finds the runs as sync_group_order does, and also compares the look of the kept rows. From A B C
// to A X C with A renamed, B is removed and X inserted at position 2, then A is reported changed
// at position 1.
void open_files_data_source::sync_group(int32_t g, std::vector<reported_row> now) {
    std::vector<reported_row>& was = m_rows[static_cast<size_t>(g)];
    tree_node_data_source* node = m_groups[static_cast<size_t>(g)].get();
    size_t prefix = 0;
    while (prefix < was.size() && prefix < now.size() && was[prefix].s == now[prefix].s)
        ++prefix;
    size_t suffix = 0;
    while (suffix < was.size() - prefix && suffix < now.size() - prefix &&
           was[was.size() - 1 - suffix].s == now[now.size() - 1 - suffix].s)
        ++suffix;
    int32_t removed = static_cast<int32_t>(was.size() - prefix - suffix);
    int32_t inserted = static_cast<int32_t>(now.size() - prefix - suffix);
    // Rows kept whose look changed, by their new position.
    std::vector<int32_t> changed;
    // Looks are compared before the old rows are erased or replaced, but reported last, because
    // the positions collected are those in the new rows.
    for (size_t i = 0; i < prefix; ++i)
        if (!was[i].same_look(now[i]))
            changed.push_back(static_cast<int32_t>(i));
    for (size_t i = 0; i < suffix; ++i)
        if (!was[was.size() - 1 - i].same_look(now[now.size() - 1 - i]))
            changed.push_back(static_cast<int32_t>(now.size() - 1 - i));
    if (removed > 0) {
        was.erase(was.begin() + static_cast<std::ptrdiff_t>(prefix),
                  was.begin() + static_cast<std::ptrdiff_t>(prefix) + removed);
        tree_notify_rows_removed(m_subscriber, node, removed, static_cast<int32_t>(prefix) + 1,
                                 true);
    }
    // Replacing every row also refreshes the tab indexes of the kept ones.
    was = std::move(now);
    if (inserted > 0)
        tree_notify_rows_inserted(m_subscriber, node, inserted, static_cast<int32_t>(prefix) + 1,
                                  true);
    for (int32_t row : changed)
        tree_notify_row_changed(m_subscriber, node, row + 1);
}

SP<control> open_files_data_source::create_row_control(const row_location& location) {
    if (location.node == this && location.child_index >= 0) {
        // The longest heading is "GROUP " with an 11-character number and the terminator, 18
        // bytes, so 32 is enough.
        char text[32];
        if (m_groups.size() == 1)
            std::snprintf(text, sizeof text, "OPEN FILES");
        else
            std::snprintf(text, sizeof text, "GROUP %d", location.child_index + 1);
        SP<label_control> heading = make_sp<label_control>(text);
        heading->set_class("sidebar_heading");
        heading->resize_to_preferred_if_changed();
        return heading;
    }
    auto* node = dynamic_cast<open_files_group_data_source*>(location.node);
    // A node that was taken out has a null parent and gets no control, nor does the group's own
    // heading row, which is located through the section.
    if (!node || node->parent() != this || location.child_index < 0)
        return nullptr;
    int32_t g = node->group();
    SP<sheet> s = sheet_of_row(g, location.child_index);
    if (!s)
        return nullptr;
    // The text is read from the sheet itself, not from the reported copy, so a new control can be
    // ahead of the row until the next full sync.
    SP<offset_label_control> label = make_sp<offset_label_control>(open_file_row_text(*s));
    label->set_class("sidebar_label");
    label->tooltip = s->native_file_name();
    SP<button_control> button = make_sp<button_control>();
    button->set_class("close_button");
    if (s->is_dirty())
        button->add_attributes(attribute_dirty, false);
    if (s->flags() & sheet_semi_transient)
        label->add_attributes(attribute_transient, false);
    return make_sp<meta_info_control>(m_list.get(), s, button, label);
}
