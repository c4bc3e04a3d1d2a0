#pragma once
// sheet_list: the groups of an editor window and the sheets in them. It decides where a new sheet
// goes, which sheet a group shows after a close or a move, which group is active, the focus stack
// (every tab of every group, most recently used first) that tab cycling follows, each group's
// preview (a sheet shown without a tab), the one semi-transient tab of a group, and the labels
// that tell apart tabs showing files of the same name. It draws nothing: the window and the side
// bar follow it through sheet_list::handler calls. The list is also every member sheet's
// sheet::handler.
//
// Invalid groups, indexes and sheets that belong to no group are ignored by every operation
// (queries answer null or false). UI thread only.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ref_counted.h"
#include "sheet.h"
#include "vec2.h"

class group_data_source;

struct sheet_group {
    // Shown in the group's pane without a tab and without a place in the stack.
    SP<sheet> preview;
    // The sheet the group shows: one of its tabs or the preview.
    SP<sheet> selected;
    // Tabs listed in OPEN FILES (flag bit 1 clear).
    int32_t listed_count = 0;
    // The tabs in tab order.
    std::vector<SP<sheet>> sheets;
};

// A place in the list; index -1 is the group's preview.
struct sheet_location {
    int32_t group = 0;
    int32_t index = 0;
    friend bool operator==(const sheet_location&, const sheet_location&) = default;
};

// Flags of sheet_list::remove_sheet.
enum sheet_remove_flags : int32_t {
    // Send on_sheet_closed before and on_sheet_removed after.
    sheet_remove_notify = 0x2,
    // Rows go without animation.
    sheet_remove_no_animation = 0x4,
};

class sheet_list : public ref_counted, public sheet::handler {
public:
    // A listener of the list; every operation defaults to nothing.
    class handler {
    public:
        virtual ~handler() = default;
        virtual void on_sheet_activated(int32_t /*group*/, sheet* /*s*/) {}
        // The active sheet was chosen again (its tab clicked, focused by name): nothing changed.
        virtual void on_sheet_chosen_again(int32_t /*group*/, sheet* /*s*/) {}
        virtual void on_group_sheet_changed(int32_t /*group*/, int32_t /*index*/, sheet* /*s*/) {}
        virtual void on_group_focused(int32_t /*group*/) {}
        virtual void on_stack_changed() {}
        virtual void on_sheet_selected(sheet& /*s*/, int32_t /*open_files_row*/) {}
        virtual void on_sheet_closed(sheet& /*s*/) {}
        virtual void on_sheet_removed(sheet& /*s*/) {}
        virtual void on_session_changed(sheet& /*s*/) {}
        virtual void on_session_changed_now(sheet& /*s*/) {}
        virtual bool on_sheet_dropped_outside(sheet& /*s*/, vec2 /*point*/) { return false; }
        virtual void on_window_emptied(sheet& /*s*/) {}
        virtual void on_new_file_requested(int32_t /*group*/) {}
        virtual void on_sheet_added(sheet& /*s*/) {}
        virtual void on_sheet_detached(sheet& /*s*/) {}
    };

    // One empty group.
    sheet_list();
    ~sheet_list() override;
    sheet_list(const sheet_list&) = delete;
    sheet_list& operator=(const sheet_list&) = delete;

    // Handlers are called in registration order and are not owned.
    void add_handler(handler* h);
    void remove_handler(handler* h);
    void set_group_count(int32_t n);
    int32_t group_count() const { return static_cast<int32_t>(m_groups.size()); }

    // index -1: after the group's current tab.
    void add_sheet(SP<sheet> s, int32_t group, bool select, int32_t index);
    void set_preview(SP<sheet> s, int32_t group);
    void remove_sheet(const SP<sheet>& s, int32_t flags);
    void remove_all();
    void move_sheet(int32_t from_group, int32_t from_index, int32_t to_group, int32_t to_index,
                    bool animate);

    void select(int32_t group, int32_t index, bool touch);
    void select_sheet(sheet_location location, bool touch);
    // False when the sheet is in no group; otherwise selects it with touch.
    bool focus_sheet(const SP<sheet>& s);
    void set_selected(int32_t group, const SP<sheet>& s, bool keep_active);
    void set_active_group(int32_t group);
    void select_next_sheet(int32_t delta);
    void select_next_in_stack(int32_t delta);

    void touch(const SP<sheet>& s);
    void touch_active();
    // While frozen, selecting does not reorder the stack; thawing touches the active sheet.
    void freeze_stack();
    void thaw_stack();

    void make_permanent(const SP<sheet>& s);

    void begin_update();
    void end_update();
    bool in_update() const { return m_batch > 0; }
    void update_labels();
    // A tab was dragged out of the window: on_window_emptied to every handler.
    void notify_window_emptied(sheet& s);
    // Calls f on every handler in registration order (the tab strips ask them on the list's
    // behalf).
    template <class F> void ask_handlers(F&& f) { each_handler(std::forward<F>(f)); }
    // The tabs of a group as the rows of its tab strip; null for an invalid group.
    group_data_source* data_source(int32_t group) const;

    // --- Queries ------------------------------------------------------------------------------
    int32_t active_group() const { return m_active_group; }
    const SP<sheet>& active_sheet() const { return m_active_sheet; }
    const std::vector<SP<sheet>>& stack() const { return m_stack; }
    const sheet_group* group(int32_t index) const;
    SP<sheet> selected_sheet_in_group(int32_t group, bool allow_preview) const;
    SP<sheet> sheet_at(int32_t group, int32_t index) const;
    std::optional<sheet_location> sheet_index(const sheet* s) const;
    // The group (group_count() when in none) and the tab index (-1 for a preview).
    sheet_location locate(const sheet* s) const;
    std::vector<SP<sheet>> all_sheets() const;
    std::vector<SP<sheet>> all_sheets_with_previews() const;
    std::vector<SP<sheet>> transient_sheets() const;
    std::vector<SP<sheet>> group_sheets_in_stack_order(int32_t group) const;

    // --- sheet::handler -------------------------------------------------------------------------
    void on_first_edit(sheet& s) override;
    void on_sheet_changed(sheet& s) override;
    void on_name_changed(sheet& s) override;
    void on_modified(sheet& s) override;
    void on_saved(sheet& s) override;
    void on_file_missing(sheet& s) override;

private:
    bool valid_group(int32_t group) const {
        return group >= 0 && group < static_cast<int32_t>(m_groups.size());
    }
    int32_t tab_index(int32_t group, const sheet* s) const;
    int32_t open_files_row(int32_t group, int32_t index) const;
    template <class F> void each_handler(F&& f) {
        std::vector<handler*> handlers = m_handlers;
        for (handler* h : handlers)
            f(*h);
    }
    void close_preview(sheet_group& g, std::vector<SP<sheet>>& closed);
    // Tells the group's tab strip, in a batch of its own, what happened to its rows.
    void rows_inserted(int32_t group, int32_t row, int32_t count, bool animate);
    void rows_removed(int32_t group, int32_t row, int32_t count, bool animate);
    void rows_changed(int32_t group, int32_t row);

    std::vector<sheet_group> m_groups;
    // One per group, in group order.
    std::vector<SP<group_data_source>> m_sources;
    int32_t m_active_group = 0;
    SP<sheet> m_active_sheet;
    std::vector<SP<sheet>> m_stack;
    std::vector<handler*> m_handlers;
    int32_t m_stack_freeze = 0;
    int32_t m_batch = 0;
    bool m_relabel_pending = false;
    // The labels last worked out for each base name shared by different files, with the paths
    // (in list order) they were worked out from: most changes leave a name's files as they were.
    struct label_run {
        std::vector<std::string> paths;
        std::vector<std::string> labels;
    };
    std::map<std::string, label_run> m_label_runs;
};
