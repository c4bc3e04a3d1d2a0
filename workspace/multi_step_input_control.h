#pragma once
// multi_step_input_control: what the command palette shows. It asks a
// multi_step_input_data_source for one step at a time: a text field, under it the fuzzy-filtered
// list of a list step, under that an optional preview. Every completed step stays visible as a
// small HTML block in front of the field's text (the first showing the chosen command's caption);
// Backspace in an empty field goes one step back. When the data source reports that no step is
// left, the control hands it the collected values and the command runs. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "color.h"
#include "command_palette_data_source.h"
#include "filter_source.h"
#include "html_control.h"
#include "layout_containers.h"
#include "overlay_state.h"
#include "table_control.h"

class html_control;
class TextBufferView;
class plugin_text_widget_control;
class scroll_area_control;

// The filter of one step: its rows come from the data source when it makes them.
class value_filter_source final : public filter_source {
public:
    value_filter_source(std::vector<filter_item> items, std::unique_ptr<arena> bytes,
                        multi_step_input_data_source* data, std::vector<value> values);
    SP<control> create_row(int32_t row) override;

private:
    multi_step_input_data_source* m_data;
    std::vector<value> m_values;
};

// The block of a completed step: the first with the id command-palette-command, later ones
// command-palette-input; the text HTML-escaped.
std::string multi_step_block_html(bool first, substring display);
// The preview's style: the font family written as a CSS string, the rule closed.
std::string multi_step_preview_css(substring font_face, double font_size, color fg);
// The style of a completed step's block in a field: a rounded tag filled with 0.85 of the field's
// background and 0.15 of its text colour, then the field's base phantom CSS, its font flags from
// "font_options".
html_control_style_info multi_step_block_style(const TextBufferView& view);

class multi_step_input_control final : public themed_container_control,
                                       public table_control_handler {
public:
    using field_factory = std::function<SP<plugin_text_widget_control>()>;

    // `initial` is null or an entry index (then the entry is committed at once).
    multi_step_input_control(std::unique_ptr<multi_step_input_data_source> source,
                             field_factory factory, overlay_state* state, const value& initial,
                             bool text_given);
    ~multi_step_input_control() override;

    void build_step(bool rebuild, bool text_given);
    void commit(const std::string& typed, int32_t row);
    void push_step(const std::string& typed, const value& v, const std::string& display,
                   bool force);
    void drop_step();
    void move_selection(bool forward);
    void cancel_steps();
    void refilter();
    void preview_row(int32_t row);
    void preview_value(const value& v);
    size_constraints size_constraints_for(double parent_width);

    multi_step_input_data_source* source() const { return m_source.get(); }
    plugin_text_widget_control* field() const { return m_field.get(); }
    table_control* table() const { return m_table.get(); }
    value_filter_source* filter() const { return m_filter.get(); }
    html_control* preview_control() const { return m_preview.get(); }
    bool preview_shown() const { return m_preview_shown; }
    const std::string& preview_text() const { return m_preview_text; }
    const std::vector<std::string>& texts() const { return m_texts; }
    const std::vector<value>& values() const { return m_values; }
    const std::vector<std::string>& rows() const { return m_rows; }
    double list_width() const { return m_list_width; }
    bool is_list_step() const { return m_filter != nullptr; }
    // The selected row of a list step, or -1.
    int32_t selected_row() const;
    std::string query() const;

    // ---- control ----
    bool preview_event(const px_event& event) override;
    void layout() override;
    size_constraints get_size_constraints() override;
    void on_update() override;
    void on_theme_changed() override;

    // ---- table_control_handler ----
    void on_selection_changed(int32_t row) override;
    bool on_row_clicked(int32_t row, const px_event& event) override;

private:
    void remove_step_controls();
    bool field_focused() const;
    bool is_entry_step() const { return m_values.empty(); }

    std::unique_ptr<multi_step_input_data_source> m_source;
    field_factory m_factory;
    overlay_state* m_state;
    std::vector<std::string> m_texts;
    std::vector<value> m_values;
    std::vector<std::string> m_rows;
    std::vector<value> m_previewed;
    bool m_has_previewed = false;
    SP<plugin_text_widget_control> m_field;
    SP<control> m_field_line;
    SP<value_filter_source> m_filter;
    SP<table_control> m_table;
    SP<scroll_area_control> m_list;
    SP<html_control> m_preview;
    std::string m_preview_text;
    bool m_preview_shown = false;
    bool m_moved = false;
    double m_list_width = 0;
    std::vector<std::string> m_items;
};
