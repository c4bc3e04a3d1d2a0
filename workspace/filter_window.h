#pragma once
// filter_window: the type-to-filter list that the quick panel, the command palette and the
// Switch Project dialog are made of: a one-line field on top and the fuzzy-ranked items of a
// filter_source below. Typing re-ranks, Up and Down move the highlighted row, Enter or a click
// chooses, Escape gives up. The overlay_state it is given keeps the size, the last query and the
// history of choices between showings. UI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "control.h"
#include "filter_source.h"
#include "layout_containers.h"
#include "overlay_state.h"
#include "table_control.h"

class plugin_text_widget_control;
class scroll_area_control;
class text_control_environment;
class text_line_control;

// Keeps 4 units below the field; set again whenever the theme is applied.
class filter_window_input_wrapper final : public themed_container_control {
public:
    filter_window_input_wrapper();
    void on_theme_changed() override;
};

class filter_window : public control, public table_control_handler {
public:
    // How the owner hears of the highlight and of the outcome. After on_select or on_cancel the
    // window never uses the handler again.
    class handler {
    public:
        virtual ~handler() = default;
        virtual void on_highlight(int32_t item, substring text) = 0;
        virtual void on_select(int32_t item, substring text) = 0;
        virtual void on_cancel() = 0;
    };

    enum flag_bits : int32_t {
        flag_switch_project = 1,
        flag_compact = 2,
        flag_select_last_filter = 4,
    };

    // Called with the chosen item index, or -1 when the user gives up. Required.
    using done_function = std::function<void(filter_window&, int32_t)>;

    // The handler may be null; the state must outlive the window.
    filter_window(handler* h, overlay_state* state, SP<filter_source> source,
                  text_control_environment& environment, int32_t flags, done_function done);
    ~filter_window() override;

    // Called after every re-ranking.
    void set_changed_function(std::function<void()> f) { m_changed = std::move(f); }
    // Stops telling the handler anything.
    void clear_handler() { m_handler = nullptr; }

    handler* get_handler() const { return m_handler; }
    overlay_state* state() const { return m_state; }
    filter_source* source() const { return m_source.get(); }
    int32_t flags() const { return m_flags; }
    plugin_text_widget_control* field() const { return m_field.get(); }
    control* field_container() const { return m_field_container.get(); }
    table_control* table() const { return m_table.get(); }
    scroll_area_control* list() const { return m_list.get(); }
    bool moved() const { return m_moved; }
    std::string query() const;
    // The selected row, or -1.
    int32_t selected_row() const;

    void move_selection(bool forward);
    void cancel();
    // Chooses the selected row (row 0 when none is selected); nothing on an empty list.
    void commit();
    void refilter();
    // Selects the row, telling the row handler, so that the handler hears on_highlight.
    void select_row_notifying(int32_t row);

    // ---- control ----
    const class_info* get_class_info() const override;
    bool preview_event(const px_event& event) override;
    void layout() override;
    size_constraints get_size_constraints() override;
    void add_commands(std::vector<command*>& out) override;

    // ---- table_control_handler ----
    void on_selection_changed(int32_t row) override;
    bool on_row_clicked(int32_t row, const px_event& event) override;

private:
    void choose(int32_t row, bool highlight_first);
    void highlight(int32_t row);
    substring item_text(int32_t item) const;

    handler* m_handler;
    overlay_state* m_state;
    SP<filter_source> m_source;
    int32_t m_flags;
    done_function m_done;
    std::function<void()> m_changed;
    SP<plugin_text_widget_control> m_field;
    SP<control> m_field_container;
    SP<table_control> m_table;
    SP<scroll_area_control> m_list;
    bool m_moved = false;
};
