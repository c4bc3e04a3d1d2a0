/*
 * Carries out the location part of a query on the sheet given at construction: a row, a symbol or
 * a word. The row plugin moves the caret straight from update. The symbol and word plugins share a
 * list: their constructors collect the names and call build, update filters the rows and selects
 * one, and the table reports the choice to on_selection_changed, which moves the view's selection.
 * A row the user moved to is kept across updates for as long as it still matches.
 */
#include "goto_anything_plugins.h"

#include <algorithm>
#include <memory>

#include "arena.h"
#include "fuzzy_match.h"
#include "goto_anything_file_handler.h"
#include "px_event.h"
#include "scroll_area_control.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "unicode.h"
#include "view_editing.h"

// Null for a null target as well as for one that is not a text sheet.
text_sheet* goto_text_sheet(const SP<sheet>& target) {
    return dynamic_cast<text_sheet*>(target.get());
}

// ---- goto_line_plugin ----

void goto_line_plugin::update(substring query) {
    text_sheet* ts = goto_text_sheet(m_target);
    if (query.empty() || !ts || !ts->buffer())
        return;
    goto_line_target target = read_goto_line_query(query);
    // A buffer still loading has no last row yet; goto_row_col then keeps the caret inside the
    // text once it has loaded.
    if (!ts->buffer()->loading())
        target = clamp_goto_line_target(*ts->buffer(), target);
    ts->goto_row_col(target.row, target.column, false);
}

// ---- goto_list_plugin ----

goto_list_plugin::goto_list_plugin(SP<sheet> target, std::function<void()> commit)
    : m_target(std::move(target)), m_commit(std::move(commit)) {}

goto_list_plugin::~goto_list_plugin() {
    if (m_table)
        m_table->set_handler(nullptr);
}

// Called by the derived constructors once they have their names; the other methods use the source
// and the table unchecked. An item's index is its position in names.
void goto_list_plugin::build(const std::vector<std::string>& names) {
    auto bytes = std::make_unique<arena>();
    std::vector<filter_item> items = make_filter_items(names, *bytes, true);
    m_source = make_sp<filter_source>(std::move(items), std::move(bytes), "quick_panel");
    m_source->single_line = true;
    m_table = make_sp<table_control>(m_source, "quick_panel", "mini_quick_panel_row", false);
    m_table->fit_rows_to_viewport = true;
    m_table->focus_on_click = false;
    m_table->set_handler(this);
    m_scroll = make_sp<scroll_area_control>(m_table.get(), m_table.get());
}

class control* goto_list_plugin::control() {
    return m_scroll.get();
}

int32_t goto_list_plugin::selected_row() const {
    if (m_source->size() == 0 || m_table->selection().ranges.empty())
        return -1;
    return m_table->selected_row();
}

// The item the user moved to, or -1. Callers ask before set_filter, because the selected row
// refers to the rows of the old filter.
int32_t goto_list_plugin::remembered_item() const {
    if (!m_moved)
        return -1;
    const int32_t row = selected_row();
    return row >= 0 ? m_source->item_of_row(row) : -1;
}

void goto_list_plugin::select_row(int32_t row, bool animated) {
    m_table->scroll_to_row(0, 0, false);
    const int32_t rows = m_source->size();
    // A negative row means no selection here and is not clamped to the first row. The direct
    // on_selection_changed(-1) lets the word plugin still search for its prefix and suffix.
    if (row < 0 || rows == 0) {
        m_table->clear_selection();
        on_selection_changed(-1);
        return;
    }
    m_table->select(std::clamp(row, 0, rows - 1),
                    select_clear | select_scroll | (animated ? 0 : select_immediate));
}

void goto_list_plugin::move(bool forward) {
    const int32_t rows = m_source->size();
    if (rows == 0)
        return;
    select_row(std::clamp(selected_row() + (forward ? 1 : -1), 0, rows - 1), true);
    m_moved = true;
}

bool goto_list_plugin::on_row_clicked(int32_t row, const px_event& event) {
    if (event.type != px_event_button || event.button != 1 || event.clicks != 0 || row < 0 ||
        row >= m_source->size())
        return false;
    if (m_commit)
        m_commit();
    return true;
}

// ---- goto_symbol_plugin ----

goto_symbol_plugin::goto_symbol_plugin(SP<sheet> target, std::function<void()> commit)
    : goto_list_plugin(std::move(target), std::move(commit)) {
    std::vector<std::string> names;
    if (text_sheet* ts = goto_text_sheet(m_target)) {
        if (SP<TextBufferView> view = ts->view()) {
            m_symbols = extract_view_symbols(*view, ts->environment().meta_info());
            const RegionSet& selection = view->selection->selection;
            const int64_t caret = selection.empty() ? 0 : selection[selection.size() - 1].b;
            // Finds the last symbol that begins at or before the caret of the last region: with
            // symbols at 10, 50 and 90 and a caret at 60 that is index 1. The break relies on the
            // symbols being in order of position.
            for (size_t i = 0; i < m_symbols.size(); ++i) {
                if (m_symbols[i].region.begin() > caret)
                    break;
                m_current_index = static_cast<int32_t>(i);
            }
        }
    }
    names.reserve(m_symbols.size());
    for (const view_symbol& s : m_symbols)
        names.push_back(s.name);
    build(names);
}

void goto_symbol_plugin::update(substring query) {
    const int32_t remembered = remembered_item();
    m_source->set_filter(query);
    int32_t row = remembered >= 0 ? m_source->row_of_item(remembered) : -1;
    if (row < 0 || row >= m_source->size()) {
        m_moved = false;
        // An empty query starts at the symbol the constructor found for the caret; a typed one
        // starts at the first match.
        row = query.empty() ? m_source->row_of_item(m_current_index) : 0;
        if (row < 0)
            row = 0;
    }
    select_row(row, false);
}

void goto_symbol_plugin::on_selection_changed(int32_t row) {
    if (row < 0 || row >= m_source->size())
        return;
    // The names were added in the order of m_symbols, so the item index is also the symbol's
    // index.
    const view_symbol& symbol = m_symbols[static_cast<size_t>(m_source->item_of_row(row))];
    text_sheet* ts = goto_text_sheet(m_target);
    SP<TextBufferView> view = ts ? ts->view() : nullptr;
    if (!view)
        return;
    view->buffer->begin_edit(substring(""));
    view->selection->selection = RegionSet(symbol.region);
    view->buffer->end_edit(false, false);
    view_show_region(*view, symbol.region, true);
}

// ---- goto_word_plugin ----

goto_word_plugin::goto_word_plugin(SP<sheet> target, std::function<void()> commit,
                                   goto_anything_file_handler* file_handler)
    : goto_list_plugin(std::move(target), std::move(commit)), m_file_handler(file_handler) {
    std::vector<std::string> names;
    text_sheet* ts = goto_text_sheet(m_target);
    if (ts && ts->buffer()) {
        arena words_arena;
        std::vector<usubstring> words;
        ts->buffer()->extract_words(-1, 3, words, words_arena);
        names.reserve(words.size());
        // The words are copied into strings here, because the arena they were extracted into ends
        // with this block.
        for (const usubstring& w : words)
            names.push_back(usubstring_to_string(w));
    }
    build(names);
}

void goto_word_plugin::update(substring query) {
    text_sheet* ts = goto_text_sheet(m_target);
    if (!ts || !ts->view())
        return;
    const int32_t remembered = remembered_item();
    const ustring separators = goto_word_separators(*ts->buffer());
    const ustring text = utf8_to_u32string(query);
    goto_word_parts parts = split_goto_word_query(usubstring(text), usubstring(separators));
    // Stored before select_row, because the selection change it causes reads them.
    m_prefix = std::move(parts.prefix);
    m_suffix = std::move(parts.suffix);
    const std::string word = usubstring_to_string(usubstring(parts.word));
    m_source->set_filter(substring(word));
    int32_t row = remembered >= 0 ? m_source->row_of_item(remembered) : -1;
    if (row < 0 || row >= m_source->size()) {
        m_moved = false;
        row = 0;
    }
    // With no word typed no row is selected, and the search is built from the prefix and suffix
    // alone.
    select_row(word.empty() ? -1 : row, false);
}

void goto_word_plugin::on_selection_changed(int32_t row) {
    // Puts the chosen word between the typed prefix and suffix: "(" and "foo" make "(foo". Without
    // a view that text goes to the file handler as it is; with one, the result of goto_word_select
    // replaces it.
    goto_word_parts parts;
    parts.prefix = m_prefix;
    parts.suffix = m_suffix;
    if (row >= 0 && row < m_source->size())
        parts.word = utf8_to_u32string(
            m_source->items()[static_cast<size_t>(m_source->item_of_row(row))].text);
    ustring search = parts.prefix + parts.word + parts.suffix;
    text_sheet* ts = goto_text_sheet(m_target);
    if (SP<TextBufferView> view = ts ? ts->view() : nullptr)
        search = goto_word_select(*view, parts);
    if (m_file_handler)
        m_file_handler->set_find_text(search);
}
