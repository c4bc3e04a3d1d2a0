#pragma once
// goto_anything_overlay ("goto"): one query field that jumps to a file and a place in it. The
// text before the first ':', '@' or '#' fuzzy-finds a file among the open sheets and the window's
// folders; the rest goes to a location plugin (row, symbol, word) working on the sheet that was
// active when the overlay opened, or on the file previewed since. While the user types, the
// highlighted file is shown as the group's transient preview; Enter keeps what is shown, Escape
// puts back the sheet, its selection and its view's scroll position of before.
//
// The query is processed once per update pass, however many edits came in between. The file list
// is made once per showing (the folders' files as the add-on keeps them while the folders do not
// change, the open sheets listed anew) and the preview bracket (begin_preview .. end_preview of
// the file handler, during which the focus stack keeps its order) spans the whole showing.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "filter_source.h"
#include "goto_anything_file_handler.h"
#include "goto_anything_file_list.h"
#include "goto_anything_plugins.h"
#include "overlay_state.h"
#include "pane_container_control.h"
#include "region_set.h"
#include "table_control.h"
#include "vec2.h"

class plugin_text_widget_control;
class scroll_area_control;
class text_control_environment;
class themed_container_control;

class goto_anything_overlay final : public overlay_control, public table_control_handler {
public:
    // The environment and the state must outlive the overlay.
    goto_anything_overlay(text_control_environment& environment, overlay_state* state);
    ~goto_anything_overlay() override;

    void set_file_handler(goto_anything_file_handler* h) { m_file_handler = h; }

    // Processes the query; `target_changed` when the target sheet was just replaced.
    void update(bool target_changed);
    void open_entry(int32_t entry, bool preview);
    // Escape: the start sheet focused again (its activation runs no query on it), its selection
    // and its view's scroll position as they were when the overlay was shown; then hides.
    void cancel();
    void open_selected();
    void commit_location();
    void place();
    // Another sheet became active (null: none).
    void on_sheet_activated(sheet* s);
    // The user chose the sheet the overlay shows (its tab clicked): the overlay goes away and
    // the sheet stays.
    void on_sheet_chosen_again(sheet* s);

    // What tests and the window look at.
    plugin_text_widget_control* field() const { return m_field.get(); }
    std::string query() const;
    void set_query(const std::string& text);
    const goto_anything_list& entries() const { return m_entries; }
    bool has_file_list() const { return static_cast<bool>(m_source); }
    filter_source* files() const { return m_source.get(); }
    table_control* file_table() const { return m_table.get(); }
    location_plugin* plugin() const { return m_plugin.get(); }
    char trigger() const { return m_trigger; }
    bool waiting_for_load() const { return m_waiting_for_load; }
    const SP<sheet>& target() const { return m_target; }
    class control* result_control() const {
        return m_result;
    }
    // The selected file row, or -1.
    int32_t selected_file_row() const;

    // ---- overlay_control ----
    std::string name() const override { return "goto"; }
    void show(sheet* s, const value& args) override;
    void hide() override;

    // ---- control ----
    bool preview_event(const px_event& event) override;
    void on_update() override;
    void layout() override;
    size_constraints get_size_constraints() override;
    void on_theme_changed() override;
    void add_commands(std::vector<command*>& out) override;

    // ---- table_control_handler ----
    void on_selection_changed(int32_t row) override;
    bool on_row_clicked(int32_t row, const px_event& event) override;

    // Key "move" by lines.
    void move_lines(bool forward);

private:
    class body;

    void build_file_list();
    void select_row(int32_t row, bool animated);
    void remove_plugin();
    void set_result(class control* c);
    void record_history(int32_t row);
    void hide_host();
    void post_hide();
    void process_pending();
    void drop_load_wait();
    void load_finished();

    text_control_environment& m_environment;
    overlay_state* m_state;
    goto_anything_file_handler* m_file_handler = nullptr;
    SP<plugin_text_widget_control> m_field;
    SP<themed_container_control> m_container;
    SP<body> m_body;
    SP<class control> m_field_container;
    class control* m_result = nullptr;

    goto_anything_list m_entries;
    SP<filter_source> m_source;
    SP<table_control> m_table;
    SP<scroll_area_control> m_scroll;

    SP<sheet> m_target;
    SP<sheet> m_start_sheet;
    RegionSet m_start_selection;
    // The start sheet's view's scroll position (its target, when it was scrolling).
    vec2 m_start_viewport;
    bool m_start_has_selection = false;
    std::unique_ptr<location_plugin> m_plugin;
    char m_trigger = 0;

    bool m_moved = false;
    bool m_suppress = false;
    bool m_self_opened = false;
    bool m_pending = false;
    bool m_waiting_for_load = false;
    bool m_shown = false;
};
