#pragma once
// The location plugins of goto anything: what the part of the query from its trigger on does to
// the target sheet. ':' moves the caret to a row and column, '@' lists the sheet's symbols and
// '#' its words; both lists are fuzzy-filtered under the query field, and the highlighted row is
// previewed at once in the target (its selection moves). The overlay makes a plugin when the
// trigger appears, hands it every change of the location query and destroys it when the trigger
// goes, the target changes or the overlay hides.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "filter_source.h"
#include "goto_anything_query.h"
#include "ref_counted.h"
#include "substring.h"
#include "table_control.h"
#include "view_symbols.h"

class control;
class goto_anything_file_handler;
class scroll_area_control;
class sheet;
class text_sheet;

class location_plugin {
public:
    virtual ~location_plugin() = default;
    // The list to show below the query field, or null.
    virtual class control* control() = 0;
    // The location query (without its trigger) changed.
    virtual void update(substring query) = 0;
    // Moves the highlight of the plugin's list.
    virtual void move(bool forward) = 0;
};

class goto_line_plugin final : public location_plugin {
public:
    explicit goto_line_plugin(SP<sheet> target) : m_target(std::move(target)) {}
    class control* control() override {
        return nullptr;
    }
    // Puts the caret at "row" or "row:column" (from 1) and centres it; a row past the end goes to
    // the last row and a column past its line's end to that end.
    void update(substring query) override;
    void move(bool) override {}

private:
    SP<sheet> m_target;
};

// The shared part of the symbol and word plugins: a filtered single-line list of names.
class goto_list_plugin : public location_plugin, public table_control_handler {
public:
    ~goto_list_plugin() override;
    class control* control() override;
    void move(bool forward) override;
    bool on_row_clicked(int32_t row, const px_event& event) override;

    filter_source& source() const { return *m_source; }
    table_control& table() const { return *m_table; }
    // The selected row, or -1.
    int32_t selected_row() const;

protected:
    goto_list_plugin(SP<sheet> target, std::function<void()> commit);
    void build(const std::vector<std::string>& names);
    // The item of the selected row when the user moved the highlight, else -1.
    int32_t remembered_item() const;
    // Scrolls to the top and selects the row (clamped; -1 selects none), telling the handler.
    void select_row(int32_t row, bool animated);

    SP<sheet> m_target;
    std::function<void()> m_commit;
    SP<filter_source> m_source;
    SP<table_control> m_table;
    SP<scroll_area_control> m_scroll;
    bool m_moved = false;
};

class goto_symbol_plugin final : public goto_list_plugin {
public:
    goto_symbol_plugin(SP<sheet> target, std::function<void()> commit);
    void update(substring query) override;
    void on_selection_changed(int32_t row) override;

    const std::vector<view_symbol>& symbols() const { return m_symbols; }
    int32_t current_index() const { return m_current_index; }

private:
    std::vector<view_symbol> m_symbols;
    int32_t m_current_index = 0;
};

class goto_word_plugin final : public goto_list_plugin {
public:
    goto_word_plugin(SP<sheet> target, std::function<void()> commit,
                     goto_anything_file_handler* file_handler);
    void update(substring query) override;
    void on_selection_changed(int32_t row) override;

private:
    goto_anything_file_handler* m_file_handler;
    ustring m_prefix;
    ustring m_suffix;
};

// The text sheet of a target, or null.
text_sheet* goto_text_sheet(const SP<sheet>& target);
