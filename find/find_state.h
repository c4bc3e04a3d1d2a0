#pragma once
// find_state: one window's find and replace strings, its eleven find options in two groups (the
// user's, which the toggles, panels and session change, and the effective ones every search
// reads), its find and replace histories, and the one text view the find operations act on. While
// a find panel is shown it keeps the matches of the find string highlighted in that view.
//
// Highlights are computed off the keystroke path: a change asks for them, and the search runs in
// slices posted through the scheduler (the UI work queue in the editor), the newest request
// winning, so typing never waits for a whole-buffer search. Slices end at line ends; a match that
// spans a slice boundary (a pattern that crosses lines) is not highlighted, which only the
// highlights can miss: the searches themselves always see the whole buffer.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "history_list.h"
#include "ref_counted.h"
#include "region_set.h"
#include "selection_region.h"
#include "stream_source.h"
#include "ustring.h"
#include "value.h"

class TextBufferView;
class command;

// The search flag word of the view operations.
enum find_flag_bits : uint32_t {
    find_flag_regex = 1,
    find_flag_case_sensitive = 2,
    find_flag_whole_word = 4,
    find_flag_reverse = 8,
    find_flag_wrap = 16,
    find_flag_preserve_case = 32,
    find_flag_select_text_off = 64,
};

// Listeners to notify once each after a batch of changes, in the order first added.
class pending_notifications {
public:
    void add(stream_source_base* source);
    void notify();
    bool empty() const { return m_sources.empty(); }

private:
    std::vector<stream_source_base*> m_sources;
};

// Sets an observable and, when the value really changed, queues its listeners.
template <class T> void observable_set(observable<T>& o, T v, pending_notifications& pending) {
    if (o.get() == v)
        return;
    o.set(std::move(v));
    pending.add(&o);
}

struct find_options {
    enum index : int32_t {
        in_selection,
        regex,
        case_sensitive,
        whole_word,
        reverse,
        wrap,
        highlight,
        preserve_case,
        show_context,
        use_buffer,
        select_text,
        count
    };
    // The argument and session keys, in the order above.
    static const char* const keys[count];

    find_options();
    observable<bool> values[count];

    bool get(index i) const { return values[i].get(); }
    // Copies the eleven values of another set, notifying once at the end.
    void assign(const find_options& other);
    // Each key present as a bool in an object sets its option; anything else changes nothing.
    void apply_args(const value& args);
};

class find_state {
public:
    // Runs `work` later on the UI thread (a highlight slice).
    using scheduler = std::function<void(std::function<void()> work)>;
    // Code points one highlight slice searches at most (it ends at the next line end).
    static constexpr int64_t default_slice_size = 1 << 18;

    // Without a scheduler the slices go to the UI work queue.
    explicit find_state(scheduler schedule = nullptr, int64_t slice_size = default_slice_size);
    ~find_state();
    find_state(const find_state&) = delete;
    find_state& operator=(const find_state&) = delete;

    observable<ustring> find_string;
    observable<ustring> replace_string;
    find_options effective;
    find_options user;
    history_list find_history{history_list::show_newest};
    history_list replace_history{history_list::show_newest | history_list::keep_empty};

    void set_view(SP<TextBufferView> view, bool panel_shown);
    void detach();
    TextBufferView* view() const { return m_view.get(); }
    bool panel_shown() const { return m_panel_shown; }

    uint32_t find_flags() const;
    // The "findarea" regions with in_selection on, else empty (the whole buffer).
    RegionSet find_area() const;
    void set_find_string(const ustring& text, pending_notifications& pending);
    void push_find_history();
    void push_replace_history();

    void find_next();
    void find_prev();
    void find_all();
    void find_under();
    void find_under_prev();
    void find_under_expand(bool skip);
    void find_all_under();
    void replace_next();
    void replace_all();
    void slurp_find_string();
    void slurp_replace_string();

    value to_value() const;
    void load_value(const value& v);

    // The ten toggles, each bound to one user option; the caller owns them.
    void add_toggle_commands(std::vector<command*>& out);

    // Asks for the highlights again (the search runs in later slices).
    void update_highlights();
    // Whether a highlight search is still running.
    bool highlights_pending() const { return m_job != nullptr; }
    // How many highlight searches have started and finished (for tests and benchmarks).
    int64_t highlight_searches_finished() const { return m_finished; }

private:
    struct highlight_job;
    void clear_highlights();
    void schedule_slice(uint64_t generation);
    void run_slice(uint64_t generation);
    void finish_highlights(RegionSet&& matches);
    void record(bool found);
    void search_next(bool invert_reverse);
    // find_under's batch: regex, in_selection, reverse off, whole_word as the text came, and the
    // text as the find string. False when there is nothing under the caret.
    bool take_text_under_caret(bool keep_in_selection);

    scheduler m_schedule;
    int64_t m_slice_size;
    observer m_highlight_observer;
    observer m_sync_observer;
    bool m_panel_shown = false;
    SP<TextBufferView> m_view;
    highlight_job* m_job = nullptr;
    uint64_t m_generation = 0;
    int64_t m_finished = 0;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

// The selection's last region when it is not empty (false), else the word around its caret
// (true); a view without selection regions gives {0, 0} and false.
SelectionRegion selection_or_word(TextBufferView& view, bool& from_word);
