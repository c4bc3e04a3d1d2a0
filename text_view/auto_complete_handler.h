#pragma once
// auto_complete_handler: the completion list of one text control. A request gathers candidates
// from four sources in a fixed order (snippets, the plugin, completion files, the buffer's own
// words), ranks them with the fuzzy filter against the word before the caret, and then inserts the
// best one at once, shows the list, or does nothing. While the list is open the handler narrows it
// as the user types, follows the carets (closing when they leave the word), and commits a row
// through the "insert_completion" command so that the insertion is one undo step.
//
// The buffer's words come from a word_index kept by the handler; the text control lets it catch up
// after edits (catch_up_words), so a request reads the index instead of walking the text.
//
// Where the list appears is the presenter's business (the popup window, or a test's stand-in).
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auto_complete_types.h"
#include "filter_source.h"
#include "ref_counted.h"
#include "substring.h"
#include "ustring.h"
#include "value.h"

class SnippetManager;
class TextBufferView;
class completion_loader;
class filter_history;
class word_index;

// The candidates as a filtered table: rows split the display text at its first tab into the
// trigger label and an italic annotation on the right.
class auto_complete_source final : public filter_source {
public:
    auto_complete_source(std::vector<filter_item> items, std::unique_ptr<arena> bytes,
                         SP<TextBufferView> view);
    SP<control> create_row(int32_t row) override;
    const SP<TextBufferView>& view() const { return m_view; }

private:
    SP<TextBufferView> m_view;
};

// Whether the best of several rows is a clear winner: at least 2 rows, the best score (lower is
// better) below 0 and the second above two thirds of it.
bool auto_complete_clear_winner(int32_t rows, int32_t best, int32_t second);

// Where the list is shown.
class auto_complete_presenter {
public:
    virtual ~auto_complete_presenter() = default;
    // Shows (first call) or moves the list for the source with the word starting at `word_start`;
    // false when it cannot be placed.
    virtual bool show(auto_complete_source& source, int64_t word_start, int32_t selected_row) = 0;
    // The selection moved (the list scrolls it into view).
    virtual void select(int32_t row) = 0;
    virtual void hide() = 0;
};

class auto_complete_handler {
public:
    struct services {
        const SnippetManager* snippets = nullptr;
        completion_loader* completions = nullptr;
        filter_history* history = nullptr;
        // The plugin's completions for the prefix at the carets; none when empty.
        std::function<plugin_completions(substring prefix, const std::vector<int64_t>& carets)>
            plugin;
        // Runs a command of the text control; false when it does not exist or is disabled.
        std::function<bool(substring name, const value& args)> run_command;
        // A status message.
        std::function<void(const std::string&)> status;
    };

    auto_complete_handler(SP<TextBufferView> view, services s, auto_complete_presenter* presenter);
    ~auto_complete_handler();
    auto_complete_handler(const auto_complete_handler&) = delete;
    auto_complete_handler& operator=(const auto_complete_handler&) = delete;

    // Gathers, filters and decides (completion_result of completion_commands.h). `index` is the
    // row insert-best mode commits (-1: the selected one).
    int32_t start_completion(bool insert_best, int32_t index, uint32_t flags);
    // Narrows the open list to the word before the first recorded caret; false: hide it.
    bool refilter(bool history_allowed);
    // The carets changed while the list is open; false: hide it.
    bool on_selection_modified();
    // Commits the row (index below 0: the selected one; else modulo the rows).
    void commit(bool by_user, int32_t index);
    void hide();
    // Moves the selection by `direction` rows, wrapping.
    void select(int32_t direction);
    // The user picked a row with the pointer: it becomes the selected row (ignored outside the
    // list).
    void select_row(int32_t row);

    bool visible() const { return m_shown; }
    // Whether the open list was asked for without automatic insertion (typing opened it).
    bool typing_mode() const { return m_typing; }
    // Brings the word index up to date with the buffer (a request calls it before reading).
    void catch_up_words();
    // Goes on bringing it up to date for about `budget_ms`; true when it is current. The text
    // control runs it in slices when idle, so that reading a large buffer never holds up typing.
    bool catch_up_words_for(double budget_ms);
    bool words_stale() const;

    // What the last request gathered, in candidate order (tests).
    const std::vector<std::string>& triggers() const { return m_triggers; }
    const std::vector<std::string>& snippet_entries() const { return m_snippets; }
    auto_complete_source* source() const { return m_source.get(); }
    int32_t selected_row() const { return m_selected; }
    uint32_t match_flags() const { return m_match_flags; }

private:
    void release();
    std::vector<int64_t> recorded_carets() const;

    SP<TextBufferView> m_view;
    services m_services;
    auto_complete_presenter* m_presenter;
    std::unique_ptr<word_index> m_words;
    SP<auto_complete_source> m_source;
    bool m_shown = false;
    bool m_navigated = false;
    bool m_empty_prefix = false;
    bool m_typing = false;
    int32_t m_selected = -1;
    int64_t m_word_start = 0;
    uint32_t m_match_flags = 0;
    std::vector<std::string> m_triggers;
    std::vector<std::string> m_snippets;
};
