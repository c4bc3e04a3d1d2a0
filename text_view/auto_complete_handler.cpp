/*
 * Turns a completion request into an insertion, an open list or nothing. start_completion records
 * the carets, gathers candidates into the source and two parallel vectors, and has refilter rank
 * them before it decides. While the list is open, the owner reports caret changes to
 * on_selection_modified, which checks the recorded carets and goes on to refilter; false from
 * either leaves the hiding to the caller. Item indexes, not row numbers, link the filtered rows to
 * the stored triggers and snippets. commit needs the source and the recorded carets, so it has to
 * run before release or hide.
 */
#include "auto_complete_handler.h"

#include <algorithm>
#include <chrono>
#include <set>
#include <utility>

#include "arena.h"
#include "atom_table.h"
#include "char_buffer.h"
#include "completion_commands.h"
#include "completion_loader.h"
#include "filter_history.h"
#include "fuzzy_match.h"
#include "settings.h"
#include "snippet_manager.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_editing.h"
#include "word_index.h"

namespace {

// Name of the region set in the view's selection that holds the request's carets; recorded_carets
// reads it back and release empties it.
constexpr const char* region_key = "auto_complete";

// One candidate as the filter sees it: shown as `display`, matched against `match`.
filter_item candidate_item(substring display, substring match, arena& a) {
    // Scratch space for both fuzzy calls below. Each result is copied into the arena before the
    // next call reuses the buffer, so the item keeps no pointer into this local.
    char_buffer buffer;
    filter_item item;
    item.text = arena_copy_substring(display, a);
    // Text and bonuses for matching come from `match`, so a description or hint shown after the
    // tab in `display` cannot match the typed prefix.
    item.normalized = arena_copy_substring(fuzzy_normalize_text(match, false, buffer), a);
    item.bonuses = arena_copy_substring(fuzzy_char_bonuses(match, buffer), a);
    return item;
}

// Answers `fallback` when the view has no settings or the lookup fails, whatever the failed lookup
// left in `b`.
bool view_setting_bool(const TextBufferView& view, const char* key, bool fallback) {
    bool b = fallback;
    if (view.view_settings && view.view_settings->get_bool(substring(key), b))
        return b;
    return fallback;
}

// The part of a trigger before its first tab.
substring before_tab(substring s) {
    // Without a tab the search ends at s.end and the whole text is returned: "print\tfunction"
    // gives "print", "print" stays as it is, "\tx" gives an empty part.
    const char* tab = std::find(s.begin, s.end, '\t');
    return substring(s.begin, tab);
}

} // namespace

// Compares second > best * 2/3 without fractions, in 64 bits so that the products cannot overflow.
// For best -400 the limit is -800: second -266 gives -798 and passes, -267 gives -801 and fails.
bool auto_complete_clear_winner(int32_t rows, int32_t best, int32_t second) {
    return rows >= 2 && best < 0 && 3 * int64_t(second) > 2 * int64_t(best);
}

// The items point into `bytes`, so both go to the base together and the texts live as long as the
// candidates do.
auto_complete_source::auto_complete_source(std::vector<filter_item> items,
                                           std::unique_ptr<arena> bytes, SP<TextBufferView> view)
    : filter_source(std::move(items), std::move(bytes), "auto_complete"), m_view(std::move(view)) {}

SP<control> auto_complete_source::create_row(int32_t row) {
    return filter_source::create_row(row);
}

// The presenter is borrowed, not owned, and may be null: each use checks it. It has to outlive the
// handler, whose destructor may still call it.
auto_complete_handler::auto_complete_handler(SP<TextBufferView> view, services s,
                                             auto_complete_presenter* presenter)
    : m_view(std::move(view)), m_services(std::move(s)), m_presenter(presenter),
      m_words(std::make_unique<word_index>()) {}

// Takes a list still open off the screen and empties the recorded carets, which belong to the view
// and would otherwise stay behind.
auto_complete_handler::~auto_complete_handler() {
    hide();
}

bool auto_complete_handler::words_stale() const {
    return m_words->stale(*m_view->buffer);
}

// Runs to the end however long that takes, unlike catch_up_words_for; costs one staleness check
// when the index is current.
void auto_complete_handler::catch_up_words() {
    if (m_words->stale(*m_view->buffer))
        m_words->catch_up(*m_view->buffer);
}

bool auto_complete_handler::catch_up_words_for(double budget_ms) {
    using clock = std::chrono::steady_clock;
    // A budget of 2.5 ms becomes 2500 microseconds. The clock is first compared after a step, so
    // even a zero budget makes progress on a stale index.
    const clock::time_point end =
        clock::now() + std::chrono::microseconds(int64_t(budget_ms * 1000));
    TextBuffer& buffer = *m_view->buffer;
    while (m_words->stale(buffer)) {
        // One node (a few thousand code points, a fraction of a millisecond) between looks at the
        // clock, so that a slice ends close to its budget.
        if (m_words->catch_up_some(buffer, 1))
            return true;
        if (clock::now() >= end)
            return false;
    }
    return true;
}

// Empty both before any request and after release, which refilter takes as having no list to
// follow.
std::vector<int64_t> auto_complete_handler::recorded_carets() const {
    std::vector<int64_t> out;
    if (const region_entry* e = m_view->selection->find_named_regions(substring(region_key)))
        for (const SelectionRegion& r : e->regions)
            out.push_back(r.b);
    return out;
}

int32_t auto_complete_handler::start_completion(bool insert_best, int32_t index, uint32_t flags) {
    // The old source, carets and selection belong to the previous request. Dropping them first
    // means the early returns below leave nothing open.
    hide();
    TextBufferView& view = *m_view;
    TextBuffer& buffer = *view.buffer;
    // A copy, so the later loops see the carets as they stood when the request began, even if the
    // plugin callback moves them.
    const std::vector<SelectionRegion> selection = view.selection->selection.regions();
    if (selection.empty())
        return completion_nothing;

    // 1. The word before the first caret, its scope and the line before the caret.
    const int64_t caret = selection[0].b;
    const SelectionRegion word = completion_word_start(view, caret);
    const ustring prefix = buffer.substr(word);
    const std::string prefix8 = ustring_to_string(prefix);
    // The scope is taken where the word starts, not at the caret; without one, snippets and
    // completion files are asked with an empty scope.
    const interned_scope* scope_atom = buffer.storage().scope_at(word.a);
    const std::string scope = scope_atom ? scope_atom->text().to_string() : std::string();
    const ustring line = buffer.substr(SelectionRegion(view_line_start(view, caret), caret));
    const bool api_only = (flags & completion_api_only) != 0;
    const bool typing = (flags & completion_disable_auto_insert) != 0;

    // 2. Snippets whose trigger ends the line (insert-best only), and the exact indicator.
    std::vector<const Snippet*> snippets;
    // Gets the line up to the caret rather than the prefix, so a trigger is not limited to the
    // word before the caret.
    if (insert_best && !api_only && m_services.snippets)
        m_services.snippets->snippets_ending_text(
            usubstring(line), usubstring(buffer.word_separators()), substring(scope), snippets);
    const bool ending_snippets = !snippets.empty();
    // Exact shuts out the plugin's items, the completion files and the buffer's words. Snippets
    // ending the line switch it on by themselves when inserting the best.
    bool exact = insert_best ? (ending_snippets || (flags & completion_exact) != 0)
                             : (flags & completion_exact) != 0;

    // 3, 4. Nothing to complete, or carets with different words before them.
    if (prefix.empty()) {
        // Inserting the best needs something before the caret, and completion_nothing lets the
        // command insert its default instead. A plain request goes on with an empty prefix.
        char32_t before = caret > 0 ? buffer.substr(SelectionRegion(caret - 1, caret))[0] : 0;
        if ((caret == 0 || !is_completion_word_char(view, before)) && insert_best &&
            !ending_snippets)
            return completion_nothing;
    } else {
        // One candidate is inserted at all carets, so the words before them must agree; "pr" and
        // "po" end the request here, before the plugin is asked.
        for (size_t i = 1; i < selection.size(); ++i)
            if (buffer.substr(completion_word_start(view, selection[i].b)) != prefix)
                return completion_nothing;
    }

    // 5. The carets the list follows.
    region_entry& recorded = view.selection->named_regions(substring(region_key));
    // Must be done before refilter, which reads the prefix at these carets and not from the
    // selection. Only the caret end of each region is kept.
    recorded.regions = RegionSet();
    for (const SelectionRegion& r : selection)
        recorded.regions.add(SelectionRegion(r.b, r.b));

    // 6. The buffer's words (short ones left out when Tab commits).
    const bool commit_on_tab = view_setting_bool(view, "auto_complete_commit_on_tab", false);

    // 7. Snippets whose trigger starts with (or, inserting the best, equals) the prefix.
    if (!ending_snippets && !prefix.empty() && !api_only && m_services.snippets)
        m_services.snippets->snippets_for_trigger(usubstring(prefix), substring(scope), insert_best,
                                                  snippets);
    // Shorter triggers come first, so "prf" precedes "pr_long"; the stable sort leaves triggers of
    // equal length in the order they were found.
    std::stable_sort(snippets.begin(), snippets.end(), [](const Snippet* a, const Snippet* b) {
        return a->tab_trigger.size() < b->tab_trigger.size();
    });

    // 8. Words the buffer's words must not repeat.
    std::set<ustring> excluded;
    // For "al|pha" this keeps "alpha" and "al" out of the list. A list opened by typing keeps
    // both, unless Tab commits.
    if (commit_on_tab || !typing) {
        excluded.insert(buffer.substr(completion_word_region(view, caret)));
        excluded.insert(prefix);
    }

    // 9. The candidates, in order.
    auto bytes = std::make_unique<arena>(4096);
    // items, m_triggers and m_snippets grow together: each candidate pushes one entry to all
    // three, because refilter and commit use one item index for them.
    std::vector<filter_item> items;
    m_triggers.clear();
    m_snippets.clear();
    bool non_word = false; // Z
    bool snippets_only = false;
    for (const Snippet* s : snippets) {
        std::string trigger = ustring_to_string(s->tab_trigger);
        std::string display = trigger + "\t" + s->description;
        items.push_back(candidate_item(substring(display), substring(trigger), *bytes));
        m_triggers.push_back(trigger);
        m_snippets.push_back(s->content);
        excluded.insert(s->tab_trigger);
    }
    // With several snippets to choose from there is no single best, so the request turns into a
    // plain one that lists the snippets alone.
    if (insert_best && snippets.size() >= 2) {
        insert_best = false;
        snippets_only = true;
    }
    uint32_t plugin_flags = 0;
    if (!snippets_only) {
        if (m_services.plugin) {
            std::vector<int64_t> carets;
            for (const SelectionRegion& r : selection)
                carets.push_back(r.b);
            plugin_completions answer = m_services.plugin(substring(prefix8), carets);
            plugin_flags = answer.flags;
            if (!exact) {
                for (const plugin_completion& c : answer.items) {
                    // The hint after the tab is shown but neither matched nor inserted. Inserting
                    // the best skips a plugin item with no text before its tab.
                    substring match = before_tab(substring(c.trigger));
                    if (insert_best && match.empty())
                        continue;
                    const std::string& display = c.annotation.empty() ? c.trigger : c.annotation;
                    items.push_back(candidate_item(substring(display), match, *bytes));
                    m_triggers.push_back(match.to_string());
                    m_snippets.push_back(c.contents);
                    ustring match32 = substring_to_ustring(match);
                    if (!match32.empty())
                        excluded.insert(match32);
                    // A trigger with a lead, such as "$foo", is not a plain word. That blocks
                    // completion files and buffer words, and also the automatic choice of a clear
                    // winner.
                    if (!completion_lead(view, usubstring(match32)).empty())
                        non_word = true;
                }
            }
        }
        // Worked out after the plugin's items and before the files are read, so a lead found among
        // the files does not stop the remaining files.
        const bool others_allowed =
            !non_word && !exact && (!prefix.empty() || !insert_best) && !api_only;
        if (others_allowed && !(plugin_flags & plugin_no_completion_files) &&
            m_services.completions) {
            std::vector<completion_item> found;
            m_services.completions->find_completions(substring(prefix8), substring(scope), found);
            const ustring& separators = buffer.word_separators();
            for (const completion_item& c : found) {
                // Steps over leading dashes and ASCII separators: "$name" is matched as "name" and
                // shown as "name\t$name". Bytes from 0x80 up belong to longer UTF-8 sequences and
                // must not be compared with code points.
                const char* p = c.trigger.begin;
                while (p < c.trigger.end &&
                       (*p == '-' || (static_cast<unsigned char>(*p) < 0x80 &&
                                      separators.find(char32_t(*p)) != ustring::npos)))
                    ++p;
                std::string display;
                substring match;
                if (p != c.trigger.begin) {
                    display = std::string(p, c.trigger.end) + "\t" + c.trigger.to_string();
                    match = substring(p, c.trigger.end);
                } else {
                    display = c.trigger.to_string();
                    match = c.trigger;
                }
                items.push_back(candidate_item(substring(display), match, *bytes));
                // Stores the whole trigger, lead included, because this is what gets inserted; the
                // match text alone would lose the "$".
                m_triggers.push_back(c.trigger.to_string());
                // An entry without contents uses its trigger as the snippet. An empty snippet
                // therefore marks a candidate without contents of its own, such as a buffer word.
                m_snippets.push_back(c.contents.empty() ? c.trigger.to_string()
                                                        : c.contents.to_string());
                ustring trigger32 = substring_to_ustring(c.trigger);
                excluded.insert(trigger32);
                if (!completion_lead(view, usubstring(trigger32)).empty())
                    non_word = true;
            }
        }
        // non_word is tested again because the files may have set it since others_allowed was
        // worked out.
        if (others_allowed && !non_word && !(plugin_flags & plugin_no_buffer_words)) {
            catch_up_words();
            arena word_bytes;
            std::vector<usubstring> words;
            // The words live in word_bytes, which ends with this block; candidate_item copies them
            // into the source's arena. The caret orders them by nearness, and 4 drops words of up
            // to three letters.
            m_words->extract_words(caret, commit_on_tab ? 4 : 0, words, word_bytes,
                                   usubstring(prefix));
            for (usubstring w : words) {
                if (excluded.count(w.to_ustring()))
                    continue;
                std::string w8 = ustring_to_string(w.to_ustring());
                items.push_back(candidate_item(substring(w8), substring(w8), *bytes));
                m_triggers.push_back(w8);
                m_snippets.emplace_back();
            }
        }
    }
    // 10. Word starts only when every candidate is a plain word.
    m_match_flags = (non_word || exact) ? 3u : 7u;

    // Deciding.
    m_source = make_sp<auto_complete_source>(std::move(items), std::move(bytes), m_view);
    // The options and the state below must be set before refilter, which filters through this
    // source and reads m_typing, m_navigated and m_selected.
    m_source->fold_query = false;
    m_source->cut_off = true;
    m_source->single_line = true;
    m_source->match_flags = m_match_flags;
    m_selected = 0;
    m_navigated = false;
    m_empty_prefix = prefix.empty();
    m_typing = typing;
    m_word_start = word.a;

    int32_t result;
    if (!refilter(!insert_best)) {
        // refilter also fails on a cancel pattern or an already complete word; the message is kept
        // for a plain request in which no row matched.
        if (m_source->size() == 0 && !exact && !insert_best && !typing && m_services.status)
            m_services.status("No available completion");
        result = completion_nothing;
    } else if (insert_best && !exact && !non_word && m_source->score_of_row(0) > 0) {
        // Lower scores are better, so a best row above 0 is too weak to insert unasked.
        result = completion_nothing;
    } else if (insert_best || (m_source->size() == 1 && !typing)) {
        // A negative index commits the selected row. by_user is false, so an automatic insertion
        // is not written to the history.
        commit(false, insert_best ? index : -1);
        result = completion_inserted;
    } else if (!typing && !non_word && !snippets_only &&
               auto_complete_clear_winner(m_source->size(), m_source->score_of_row(0),
                                          m_source->size() >= 2 ? m_source->score_of_row(1) : 0)) {
        commit(false, -1);
        result = completion_inserted;
    } else if (!m_presenter || !m_presenter->show(*m_source, m_word_start, m_selected)) {
        result = completion_not_placed;
    } else {
        // From here on refilter moves the list through the presenter and release hides it.
        m_shown = true;
        view_show_point(view, caret, false, true);
        result = completion_shown;
    }
    // Runs after any commit above, which needs the source. The triggers and snippets stay, so the
    // accessors can still report what was gathered.
    if (result != completion_shown)
        release();
    return result;
}

// Reports false without hiding anything itself. During start_completion m_shown is still false, so
// the presenter is not called from here.
bool auto_complete_handler::refilter(bool history_allowed) {
    if (!m_source)
        return false;
    // The first caret stands for all: start_completion and on_selection_modified have checked that
    // the words before the carets are equal.
    std::vector<int64_t> carets = recorded_carets();
    if (carets.empty())
        return false;
    TextBuffer& buffer = *m_view->buffer;
    const std::string prefix =
        ustring_to_string(buffer.substr(completion_word_start(*m_view, carets[0])));
    // A list opened by typing closes when the syntax says so for the line being typed.
    if (m_typing) {
        const int64_t caret = std::clamp<int64_t>(carets[0], 0, buffer.size());
        const ustring line =
            buffer.substr(view_line_of_region(*m_view, SelectionRegion(caret, caret)));
        if (buffer.indent_rules().matches(IndentRules::cancel_completion, usubstring(line),
                                          buffer.storage().scope_at(caret)))
            return false;
    }
    // Remembers the candidate, not the row, since filtering renumbers rows: an item in row 2 may
    // come back as row 0 and stays selected.
    int32_t noted = -1;
    if (m_navigated && m_selected >= 0 && m_selected < m_source->size())
        noted = m_source->item_of_row(m_selected);
    m_source->set_filter(substring(prefix));
    int32_t row = noted >= 0 ? m_source->row_of_item(noted) : -1;
    if (row >= 0 && row < m_source->size()) {
        m_selected = row;
    } else {
        // The chosen candidate is gone or none was chosen, so history or the top row decides
        // again.
        m_navigated = false;
        m_selected = history_allowed && m_services.history
                         ? m_source->select_from_history(*m_services.history)
                         : 0;
    }
    const int32_t rows = m_source->size();
    if (rows == 0)
        return false;
    // The last row is exactly what has been typed and has no snippet, so committing it would
    // change nothing.
    if (rows == 1) {
        size_t item = static_cast<size_t>(m_source->item_of_row(0));
        if (m_triggers[item] == prefix && m_snippets[item].empty())
            return false;
    }
    if (m_shown && m_presenter && !m_presenter->show(*m_source, m_word_start, m_selected))
        return false;
    return true;
}

bool auto_complete_handler::on_selection_modified() {
    if (!m_source)
        return false;
    const std::vector<SelectionRegion> selection = m_view->selection->selection.regions();
    const std::vector<int64_t> carets = recorded_carets();
    if (selection.size() != carets.size())
        return false;
    TextBuffer& buffer = *m_view->buffer;
    ustring first;
    for (size_t i = 0; i < carets.size(); ++i) {
        SelectionRegion word = completion_word_start(*m_view, carets[i]);
        // Selection i is checked against the word before recorded caret i and may move or extend
        // inside that word, both ends included.
        if (selection[i].begin() < word.a || selection[i].end() > word.b)
            return false;
        // Deleting back to an empty word closes the list, unless it was opened with an empty
        // prefix.
        if (word.empty() && !m_empty_prefix)
            return false;
        ustring text = buffer.substr(word);
        if (i == 0)
            first = text;
        else if (text != first)
            return false;
    }
    return refilter(true);
}

// Leaves the list open; callers follow with release or hide.
void auto_complete_handler::commit(bool by_user, int32_t index) {
    if (!m_source)
        return;
    const int32_t rows = m_source->size();
    int32_t row;
    if (index < 0 || rows == 0) {
        if (m_selected < 0 || m_selected >= rows)
            return;
        row = m_selected;
    } else {
        // Index 3 with two rows commits row 1.
        row = completion_row_modulo(index, rows);
    }
    const size_t item = static_cast<size_t>(m_source->item_of_row(row));
    const std::string display = m_source->items()[item].text.to_string();
    const std::string trigger = m_triggers[item];
    const std::string snippet = m_snippets[item];
    std::vector<int64_t> carets = recorded_carets();
    // Recorded before the command runs, because the insertion replaces the prefix. A row the user
    // did not navigate to teaches the history nothing.
    if (by_user && m_navigated && m_services.history && !carets.empty()) {
        ustring prefix = m_view->buffer->substr(completion_word_start(*m_view, carets[0]));
        if (!prefix.empty())
            m_services.history->record(substring(ustring_to_string(prefix)), substring(display));
    }
    if (!m_services.run_command)
        return;
    value_object args;
    args["trigger"] = value::construct_from_string(trigger);
    args["snippet"] = value::construct_from_string(snippet);
    args["completion"] = value::construct_from_string(trigger);
    m_services.run_command(substring("insert_completion"),
                           value::construct_object_move(std::move(args)));
}

void auto_complete_handler::select(int32_t direction) {
    if (!m_source || m_source->size() == 0)
        return;
    // With three rows, 2 + 1 wraps to 0 and 0 - 1 to 2. The sum is taken in 64 bits so it cannot
    // overflow.
    m_selected = completion_row_modulo(int64_t(m_selected) + direction, m_source->size());
    m_navigated = true;
    if (m_presenter && m_shown)
        m_presenter->select(m_selected);
}

void auto_complete_handler::select_row(int32_t row) {
    if (!m_source || row < 0 || row >= m_source->size())
        return;
    // Counts as navigation like select, but does not notify the presenter.
    m_selected = row;
    m_navigated = true;
}

void auto_complete_handler::release() {
    // The presenter was given a reference to the source, so it is hidden before the source is
    // dropped.
    if (m_shown && m_presenter)
        m_presenter->hide();
    m_shown = false;
    m_source = nullptr;
    if (region_entry* e = m_view->selection->find_named_regions(substring(region_key)))
        e->regions = RegionSet();
}

void auto_complete_handler::hide() {
    // Can be repeated: m_shown is already false the second time, so the presenter hears of the
    // hiding once.
    release();
    m_navigated = false;
    m_empty_prefix = false;
    m_typing = false;
    m_selected = -1;
    m_triggers.clear();
    m_snippets.clear();
}
