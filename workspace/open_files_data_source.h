#pragma once
// The OPEN FILES section of the side bar: the listed tabs of every group of a window's sheet
// list, group by group under a heading ("OPEN FILES" with one group, else "GROUP n"), each row
// with a close button. The section follows the sheet list as one of its handlers: after every
// change it compares the rows it reported with the list and reports the difference (groups that
// came or went, tabs inserted or removed as runs, rows whose text or marks changed), so its rows
// always match what its subscriber was told; it compares once more when the UI turn is over, for
// what the list changes without telling its handlers (labels set when an update ends). Tabs are
// dragged within and between groups with the format "lumarin_text/open_file". UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "drag_data_source.h"
#include "label_control.h"
#include "sheet_list.h"
#include "tree_node_data_source.h"

class button_control;
class open_files_data_source;

inline constexpr const char* open_file_drag_format = "lumarin_text/open_file";

class open_file_drag_data final : public drag_data {
public:
    explicit open_file_drag_data(SP<sheet> s)
        : drag_data(open_file_drag_format), dragged(std::move(s)) {}
    SP<sheet> dragged;
};

// A label drawn one pixel higher than label_control draws it, except in fonts rendered with the
// "gdi" or ClearType modes (whose metrics already sit one pixel higher).
class offset_label_control : public label_control {
public:
    explicit offset_label_control(std::string text) : label_control(std::move(text)) {}
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
};

// One OPEN FILES row: a close button, then the sheet's label.
class meta_info_control final : public control {
public:
    meta_info_control(sheet_list* list, SP<sheet> s, SP<button_control> button,
                      SP<label_control> label);

    sheet* held_sheet() const { return m_sheet.get(); }
    button_control* close_button() const { return m_button.get(); }
    label_control* label() const { return m_label.get(); }
    // What the close button does: brings a sheet that will ask to the front, asks, closes.
    void close_clicked();

    // ---- control ----
    void layout() override;
    void on_child_changed(control& child) override;
    vec2 get_baseline() const override;

private:
    sheet_list* m_list;
    SP<sheet> m_sheet;
    SP<button_control> m_button;
    SP<label_control> m_label;
};

// One group: its heading row, then its listed tabs as rows without nodes.
class open_files_group_data_source final : public tree_node_data_source {
public:
    explicit open_files_group_data_source(open_files_data_source* section);

    int32_t group() const;

    // ---- tree_node_data_source ----
    bool can_expand() const override { return false; }
    int32_t child_count() const override;
    tree_node_data_source* child_at(int32_t) const override { return nullptr; }
    std::unique_ptr<drag_data> create_drag_data(int32_t child_index) override;
    bool accepts_drop(drag_data* data) override;
    int32_t drop_index(int32_t child_index, drag_data*) override { return child_index; }
    void drop(int32_t child_index, drag_data* data) override;

private:
    open_files_data_source* m_section;
};

class open_files_data_source final : public tree_node_data_source, public sheet_list::handler {
public:
    // Registers itself as a handler of the list (unregistered when destroyed).
    explicit open_files_data_source(SP<sheet_list> list);
    ~open_files_data_source() override;

    sheet_list& list() const { return *m_list; }
    // Not owned; null while the section is not in the side bar. Swapped inside a sheet list
    // update, the old subscriber's batch is ended and the new one's begun.
    void set_subscriber(subscriber* s);
    subscriber* get_subscriber() const { return m_subscriber; }

    // Brings the rows in line with the sheet list, reporting every difference.
    void sync();
    // Brings the rows' order in line with the list: rows of tabs that came or went are reported
    // and the new ones read, the others keep their texts and marks until the full comparison at
    // the turn's end (a group that came or went still compares in full at once).
    void sync_order();

    // {group, tab index} of a row of the section; a heading gives index -1. False for no row.
    bool row_to_sheet(int32_t row, int32_t& group, int32_t& index);
    // The listed tabs before tab `index` of group g; -1 when the tab is not listed.
    int32_t row_of_tab(int32_t group, int32_t index) const;
    // The tab index of the n-th listed tab of a group as last reported; -1 when none.
    int32_t tab_of_row(int32_t group, int32_t row) const;
    // The sheet of a reported row.
    SP<sheet> sheet_of_row(int32_t group, int32_t row) const;
    int32_t reported_rows(int32_t group) const;
    int32_t group_index_of(const open_files_group_data_source* node) const;

    // ---- tree_node_data_source ----
    SP<control> create_row_control(const row_location& location) override;
    bool shows_own_row() const override { return false; }
    bool can_expand() const override { return false; }
    int32_t child_count() const override { return static_cast<int32_t>(m_groups.size()); }
    tree_node_data_source* child_at(int32_t index) const override;

    // ---- sheet_list::handler ----
    void on_sheet_activated(int32_t group, sheet* s) override;
    void on_group_sheet_changed(int32_t, int32_t, sheet*) override { selection_changed(); }
    void on_group_focused(int32_t) override { selection_changed(); }
    void on_stack_changed() override { selection_changed(); }
    void on_sheet_selected(sheet&, int32_t) override { selection_changed(); }
    void on_sheet_removed(sheet&) override { list_changed(); }
    void on_session_changed(sheet&) override { list_changed(); }
    void on_session_changed_now(sheet&) override { list_changed(); }
    void on_sheet_added(sheet&) override { selection_changed(); }
    void on_sheet_detached(sheet&) override { list_changed(); }

    // Full comparisons of the rows with the list so far (each one reads every row's text and
    // dirty mark), for tests.
    int64_t sync_count() const { return m_sync_count; }

private:
    struct reported_row {
        SP<sheet> s;
        int32_t tab_index = -1;
        std::string text;
        bool dirty = false;
        bool transient = false;
        bool same_look(const reported_row& o) const {
            return text == o.text && dirty == o.dirty && transient == o.transient;
        }
    };
    // Syncs now, and once more when the UI turn is over: what the list changes without telling
    // its handlers (the labels set when an update ends, a background tab made permanent) shows
    // then.
    void list_changed();
    // For the events of a selection or an addition, which come four or five to one switch: the
    // rows do not depend on the selection, so only their order is brought in line at once (the
    // sheets compared, the new rows read); the full comparison waits for the end of the turn.
    void selection_changed();
    void post_resync();
    void sync_group_order(int32_t g);
    static reported_row make_row(const SP<sheet>& s, int32_t tab_index);
    std::vector<reported_row> listed_rows(int32_t group) const;
    void sync_group(int32_t g, std::vector<reported_row> now);

    SP<sheet_list> m_list;
    std::vector<SP<open_files_group_data_source>> m_groups;
    std::vector<std::vector<reported_row>> m_rows;
    subscriber* m_subscriber = nullptr;
    bool m_syncing = false;
    bool m_resync_posted = false;
    int64_t m_sync_count = 0;
    // The sheet last activated, only compared: activated again, it reports a change of its own.
    const sheet* m_last_activated = nullptr;
};

// The text of a sheet's row: its name, and " — " and its distinguishing label when it has one.
std::string open_file_row_text(const sheet& s);
