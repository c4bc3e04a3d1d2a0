/*
 * Keeps the find and replace strings, the options and the histories, and runs searches and
 * replacements on the attached view. Options exist twice: user holds what was chosen, effective is
 * what searches read, and a change in user is copied over effective, while commands that pick up
 * text from the buffer change effective alone. Changes are gathered in a pending_notifications and
 * announced together once all values are in place. Highlighting runs in slices through the
 * scheduler: update_highlights starts a job, run_slice carries it on, and the last slice publishes
 * the "find" regions. A view has to be attached with set_view first, as the operations do nothing
 * without one.
 */
#include "find_state.h"

#include <algorithm>
#include <utility>

#include "command.h"
#include "notification_manager.h"
#include "regex_error.h"
#include "region_entry.h"
#include "selection_ops.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "unicode.h"
#include "view_editing.h"
#include "view_find.h"
#include "work_queue.h"

namespace {

// Without a notification manager the message is dropped.
void post_status(const std::string& text) {
    if (NotificationManager* manager = notification_manager())
        manager->set_status(text);
}

// Regions are keyed by the buffer's own pointer for a name, not by its text, so the name is looked
// up first. A name the buffer does not know has nothing to erase.
void erase_named(TextBufferView& view, const char* key) {
    const unsigned char* k = view.buffer->region_names().find(substring(key));
    if (k)
        view.selection->regions.erase(k);
}

// Callers change the regions and find_highlight directly and call this last, so listeners see the
// finished state.
void fire_region_change(TextBufferView& view) {
    view.selection->region_listeners.fire();
    view.changed_listeners.fire();
}

// What the slurp commands copy: the selection, else the word at the caret; empty without a view.
SelectionRegion slurp_region(TextBufferView* view, bool& from_word) {
    return view ? selection_or_word(*view, from_word) : SelectionRegion();
}

} // namespace

// A source is kept once however often it is added, so two changes to one value lead to one
// notification. Only the pointer is stored: the source must live until notify.
void pending_notifications::add(stream_source_base* source) {
    if (std::find(m_sources.begin(), m_sources.end(), source) == m_sources.end())
        m_sources.push_back(source);
}

// The list is moved out before listeners run, so one that adds to this object starts a new list
// and does not disturb the loop. What it adds waits for another notify.
void pending_notifications::notify() {
    std::vector<stream_source_base*> sources = std::move(m_sources);
    m_sources.clear();
    for (stream_source_base* s : sources)
        s->notify_listeners();
}

// Entry i names option i. apply_args, to_value and load_value pair keys[i] with values[i], so the
// order here must match find_options::index.
const char* const find_options::keys[find_options::count] = {
    "in_selection", "regex",         "case_sensitive", "whole_word", "reverse",    "wrap",
    "highlight",    "preserve_case", "show_context",   "use_buffer", "select_text"};

find_options::find_options() {
    values[wrap].set(true);
    values[highlight].set(true);
    values[show_context].set(true);
    values[use_buffer].set(true);
    values[select_text].set(true);
}

// Sets every value before announcing any, so a listener on one option never reads a mix of old and
// new ones.
void find_options::assign(const find_options& other) {
    pending_notifications pending;
    for (int32_t i = 0; i < count; ++i)
        observable_set(values[i], other.values[i].get(), pending);
    pending.notify();
}

// Only keys that name an option and hold a bool count. With {"panel": "find", "regex": true} just
// regex is set, and arguments that are not an object change nothing.
void find_options::apply_args(const value& args) {
    if (!args.is_object())
        return;
    pending_notifications pending;
    for (int32_t i = 0; i < count; ++i) {
        const value* v = args.find_key(substring(keys[i]));
        if (v && v->is_bool())
            observable_set(values[i], v->as_bool(), pending);
    }
    pending.notify();
}

// One highlight search in flight: the areas left to search, where it stands, what it found.
struct find_state::highlight_job {
    // The value of m_generation when the job began. A slice carries the same number and does
    // nothing if the two differ.
    uint64_t generation = 0;
    find_pattern pattern;
    std::vector<SelectionRegion> areas;
    size_t area = 0;
    // Where the next slice starts within areas[area]; what lies before it in that area has been
    // searched.
    int64_t position = 0;
    std::vector<SelectionRegion> matches;
};

// The slice size is raised to at least 1 so that each slice moves forward; with 0 a slice starting
// at a line end could stop where it began and the job would never finish.
find_state::find_state(scheduler schedule, int64_t slice_size)
    : m_schedule(std::move(schedule)), m_slice_size(std::max<int64_t>(slice_size, 1)) {
    if (!m_schedule)
        m_schedule = [](std::function<void()> work) {
            ui_work_queue.post_function(std::move(work), 0);
        };
    m_highlight_observer.set_callback([this] {
        if (m_view)
            update_highlights();
    });
    find_string.add_listener(&m_highlight_observer);
    // Option indices in the order of keys. Left out are 8 (show_context) and 9 (use_buffer), which
    // play no part in building the pattern or choosing the area.
    for (int32_t i : {0, 1, 2, 3, 4, 5, 6, 7, 10})
        effective.values[i].add_listener(&m_highlight_observer);
    // Any change in user copies the whole set, not just the changed option. If find_under switched
    // regex off in effective while it is on in user, toggling wrap switches it on again there.
    m_sync_observer.set_callback([this] { effective.assign(user); });
    for (observable<bool>& o : user.values)
        o.add_listener(&m_sync_observer);
}

// Takes the modified listener, which captures this, off the buffer. A job exists only while a view
// is attached, so detach frees that too.
find_state::~find_state() {
    detach();
}

// Calling again with the same pair changes nothing, so "findarea" keeps the selection recorded at
// the first call. A change of panel_shown alone detaches and attaches again, which records the
// selection anew.
void find_state::set_view(SP<TextBufferView> view, bool panel_shown) {
    if (view == m_view && panel_shown == m_panel_shown)
        return;
    m_panel_shown = panel_shown;
    // detach clears m_view; the parameter holds its own reference, so the view survives even when
    // it is the same one.
    if (m_view)
        detach();
    m_view = std::move(view);
    if (!m_view)
        return;
    region_entry& area = m_view->selection->named_regions(substring("findarea"));
    // Searching moves the selection, so the one present now is copied for "in selection" to search
    // later.
    area.regions = m_view->selection->selection;
    area.scope = nullptr;
    area.flags = 0;
    m_view->buffer->add_modified_listener(this, [this] { update_highlights(); });
    update_highlights();
}

// Highlights go first because clear_highlights needs m_view to reach the view's regions. The
// listener is removed by the same this it was added with.
void find_state::detach() {
    if (!m_view)
        return;
    clear_highlights();
    erase_named(*m_view, "findarea");
    m_view->buffer->remove_listeners(this);
    m_view = nullptr;
}

uint32_t find_state::find_flags() const {
    uint32_t f = 0;
    if (effective.get(find_options::regex))
        f |= find_flag_regex;
    if (effective.get(find_options::case_sensitive))
        f |= find_flag_case_sensitive;
    if (effective.get(find_options::whole_word))
        f |= find_flag_whole_word;
    if (effective.get(find_options::reverse))
        f |= find_flag_reverse;
    if (effective.get(find_options::wrap))
        f |= find_flag_wrap;
    if (effective.get(find_options::preserve_case))
        f |= find_flag_preserve_case;
    // The flag has the opposite sense of the option: it is set when select_text is off.
    if (!effective.get(find_options::select_text))
        f |= find_flag_select_text_off;
    return f;
}

// An empty set stands for the whole buffer. It is returned when the option is off, without a view,
// or when no "findarea" is recorded.
RegionSet find_state::find_area() const {
    if (!m_view || !effective.get(find_options::in_selection))
        return {};
    const region_entry* area = m_view->selection->find_named_regions(substring("findarea"));
    return area ? area->regions : RegionSet();
}

// Does not tell the listeners; the caller has to call pending.notify() when its other changes are
// made.
void find_state::set_find_string(const ustring& text, pending_notifications& pending) {
    observable_set(find_string, text, pending);
}

void find_state::push_find_history() {
    find_history.push(ustring_to_string(find_string.get()));
}

void find_state::push_replace_history() {
    replace_history.push(ustring_to_string(replace_string.get()));
}

// --- Highlights ------------------------------------------------------------------------------

void find_state::clear_highlights() {
    delete m_job;
    m_job = nullptr;
    // Makes slices already posted stale, since they carry an older number. This happens without a
    // view as well.
    ++m_generation;
    if (!m_view)
        return;
    erase_named(*m_view, "find");
    m_view->find_highlight = 0;
    fire_region_change(*m_view);
}

void find_state::update_highlights() {
    const ustring text = find_string.get();
    const bool regex = effective.get(find_options::regex);
    // As a regex a lone "." matches each character by itself, so it is treated like an empty
    // string and gets no highlights.
    if (!m_view || !effective.get(find_options::highlight) || !m_panel_shown || text.empty() ||
        (regex && text == U".")) {
        clear_highlights();
        return;
    }
    // The newest request wins: a running search is dropped and its next slice finds itself
    // stale.
    delete m_job;
    // The regions published earlier are left alone here, so the old highlights stay visible until
    // the last slice of this job replaces or erases them.
    m_job = new highlight_job;
    m_job->generation = ++m_generation;
    m_job->pattern =
        build_find_pattern(usubstring(text), regex, effective.get(find_options::case_sensitive),
                           effective.get(find_options::whole_word));
    const RegionSet area = find_area();
    if (area.empty())
        m_job->areas.emplace_back(0, m_view->buffer->size());
    else
        for (const SelectionRegion& r : area)
            m_job->areas.emplace_back(r.begin(), r.end());
    m_job->position = m_job->areas.empty() ? 0 : m_job->areas[0].a;
    // Must stay the last use of m_job: a scheduler that runs work at once may finish the search
    // and delete the job before this call returns.
    schedule_slice(m_job->generation);
}

void find_state::schedule_slice(uint64_t generation) {
    // A slice posted before the state was destroyed finds its token gone.
    std::weak_ptr<int> alive = m_alive;
    m_schedule([this, alive, generation] {
        if (!alive.expired())
            run_slice(generation);
    });
}

// Searches one slice of the job, then either schedules the next or publishes the matches. If slice
// 5 is waiting when a key press starts job 6, slice 5 returns here without touching the new job.
void find_state::run_slice(uint64_t generation) {
    if (!m_job || m_job->generation != generation || !m_view)
        return;
    highlight_job& job = *m_job;
    TokenStorage& storage = m_view->buffer->storage();
    const int64_t size = storage.size();
    if (job.area < job.areas.size()) {
        // The areas were measured when the job began, so both ends are held within the present
        // size.
        const SelectionRegion area(std::min(job.areas[job.area].a, size),
                                   std::min(job.areas[job.area].b, size));
        const int64_t from = std::max(job.position, area.a);
        int64_t to = area.b;
        // Stretches the slice to the end of a line so that a match within one line is not cut in
        // two. With a slice size of 100, from 0 and a line ending at 130, this slice is [0,130]
        // and the next starts at 130.
        if (to - from > m_slice_size)
            to = std::min(area.b, view_line_end(*m_view, from + m_slice_size));
        RegionSet found;
        try {
            if (from == 0 && to == size)
                storage.find_all(job.pattern.pattern, job.pattern.flags, found);
            else
                storage.find_all_in_regions(job.pattern.pattern, job.pattern.flags,
                                            {SelectionRegion(from, to)}, found);
        } catch (const RegexError&) {
            // An invalid pattern highlights nothing; the searches themselves say why.
            clear_highlights();
            // clear_highlights has deleted the job that the reference job points to, so nothing
            // below may run.
            return;
        }
        for (const SelectionRegion& m : found) {
            // An empty match at a slice boundary is seen from both sides.
            if (!job.matches.empty() && job.matches.back().a == m.a && job.matches.back().b == m.b)
                continue;
            job.matches.push_back(m);
        }
        job.position = to;
        // A finished area hands over to the start of the next one. After the last, job.area equals
        // the number of areas, which is what lets the code below publish.
        if (to >= area.b) {
            ++job.area;
            if (job.area < job.areas.size())
                job.position = job.areas[job.area].a;
        }
    }
    if (job.area < job.areas.size()) {
        schedule_slice(generation);
        return;
    }
    std::vector<SelectionRegion> matches = std::move(job.matches);
    delete m_job;
    m_job = nullptr;
    // Counts searches that ran to the end, with or without matches; dropped ones and invalid
    // patterns are not counted.
    ++m_finished;
    if (matches.empty()) {
        erase_named(*m_view, "find");
        m_view->find_highlight = 0;
        fire_region_change(*m_view);
        return;
    }
    region_entry& entry = m_view->selection->named_regions(substring("find"));
    // Assigning a new set would bring that set's own count along, so the old count plus one is put
    // back: 7 becomes 8, and the change can be told from the count.
    const int32_t count = entry.regions.change_count() + 1;
    entry.regions = RegionSet::from_ordered(std::move(matches));
    entry.regions.set_change_count(count);
    // An empty scope, not none: the view draws a set with a scope, and flag 64 draws an empty
    // one in the highlight style.
    entry.scope = m_view->buffer->region_names().intern(substring(""));
    entry.flags = 96;
    fire_region_change(*m_view);
}

// --- Operations --------------------------------------------------------------------------------

void find_state::record(bool found) {
    if (m_panel_shown && m_view)
        m_view->find_highlight = found ? 1 : 0;
}

// Flips the direction instead of forcing it: with reverse on, Find Prev searches forwards. Callers
// make sure that there is a view and a find string.
void find_state::search_next(bool invert_reverse) {
    uint32_t flags = find_flags();
    if (invert_reverse)
        flags ^= find_flag_reverse;
    const ustring text = find_string.get();
    record(view_find_next_from_selection(*m_view, find_area(), usubstring(text), flags));
}

// The string goes into the history whether or not it was found.
void find_state::find_next() {
    if (!m_view || find_string.get().empty())
        return;
    search_next(false);
    push_find_history();
}

void find_state::find_prev() {
    if (!m_view || find_string.get().empty())
        return;
    search_next(true);
    push_find_history();
}

void find_state::find_all() {
    if (!m_view || find_string.get().empty())
        return;
    const ustring text = find_string.get();
    view_find_all(*m_view, find_area(), usubstring(text), find_flags());
    push_find_history();
}

// Makes the selection, or else the word at the caret, the find string, and needs a view. Only
// effective changes, so the user's own options come back with the next change to any of them. A
// caret in a word switches whole_word on, selected text switches it off. Returns false, with
// nothing changed, when there is no text to take.
bool find_state::take_text_under_caret(bool keep_in_selection) {
    bool from_word = false;
    const SelectionRegion r = selection_or_word(*m_view, from_word);
    if (r.empty())
        return false;
    pending_notifications pending;
    observable_set(effective.values[find_options::regex], false, pending);
    if (!keep_in_selection)
        observable_set(effective.values[find_options::in_selection], false, pending);
    observable_set(effective.values[find_options::whole_word], from_word, pending);
    observable_set(effective.values[find_options::reverse], false, pending);
    set_find_string(m_view->buffer->substr(r), pending);
    pending.notify();
    return true;
}

void find_state::find_under() {
    if (!m_view || !take_text_under_caret(false))
        return;
    search_next(false);
    push_find_history();
}

// take_text_under_caret has switched reverse off, so the inverted search goes backwards whatever
// the user's setting is.
void find_state::find_under_prev() {
    if (!m_view || !take_text_under_caret(false))
        return;
    search_next(true);
    push_find_history();
}

void find_state::find_all_under() {
    if (!m_view || !take_text_under_caret(false))
        return;
    const ustring text = find_string.get();
    view_find_all(*m_view, find_area(), usubstring(text), find_flags());
    push_find_history();
}

// With a caret, the first call only grows it to a word; later calls add the next occurrence to the
// selection. With skip, the region the text came from is dropped as the next one is added.
void find_state::find_under_expand(bool skip) {
    if (!m_view)
        return;
    TextBufferView& view = *m_view;
    bool expanded = false;
    for (const SelectionRegion& r : view.selection->selection) {
        if (r.empty()) {
            view_expand_to_words(view);
            expanded = true;
            break;
        }
    }
    bool from_word = false;
    const SelectionRegion taken = selection_or_word(view, from_word);
    if (taken.empty())
        return;
    pending_notifications pending;
    // A repeated call finds the word already selected, so expanded is false and would switch
    // whole_word off. Keeping the value from the first call means that a caret in "beta" goes on
    // to match "beta" and not "betas".
    if (view.buffer->top_soft_undo_command().command != "find_under_expand")
        observable_set(effective.values[find_options::whole_word], expanded, pending);
    set_find_string(view.buffer->substr(taken), pending);
    observable_set(effective.values[find_options::regex], false, pending);
    observable_set(effective.values[find_options::in_selection], false, pending);
    observable_set(effective.values[find_options::reverse], false, pending);
    observable_set(effective.values[find_options::select_text], true, pending);
    pending.notify();
    if (expanded && !skip)
        return;
    const ustring text = find_string.get();
    const find_pattern pattern =
        build_find_pattern(usubstring(text), false, effective.get(find_options::case_sensitive),
                           effective.get(find_options::whole_word));
    // Work is done on a copy that is set at the end, so a failed search leaves the selection as it
    // was.
    RegionSet copy = view.selection->selection;
    const std::vector<SelectionRegion> regions = copy.regions();
    TokenStorage& storage = view.buffer->storage();
    bool found = false;
    try {
        // Starts with the last region and searches from one past its beginning, so that it does
        // not find itself, then from 0 if nothing follows. With [0,6] and [11,17] selected and a
        // third match at [26,32], the search from 12 adds the third. A match that is already
        // selected passes the turn to the region before.
        for (size_t i = regions.size(); i-- > 0;) {
            SelectionRegion m =
                storage.find(pattern.pattern, pattern.flags, regions[i].begin() + 1);
            if (m.a == -1)
                m = storage.find(pattern.pattern, pattern.flags, 0);
            if (m.a == -1)
                continue;
            found = true;
            if (copy.contains(m))
                continue;
            copy.add(m);
            view_show_region(view, m, false);
            break;
        }
    } catch (const RegexError& e) {
        post_status(e.what());
        return;
    }
    if (skip)
        copy.subtract(taken);
    view_set_selection(view, std::move(copy));
    record(found);
}

// Only the find string must not be empty; an empty replacement is allowed and goes through.
void find_state::replace_next() {
    if (!m_view || find_string.get().empty())
        return;
    const ustring text = find_string.get();
    view_replace_next(*m_view, find_area(), usubstring(text), replace_string.get(), find_flags());
    push_find_history();
    push_replace_history();
}

void find_state::replace_all() {
    if (!m_view || find_string.get().empty())
        return;
    // Drops the old highlights and any running search before the text changes under them.
    clear_highlights();
    const ustring text = find_string.get();
    const RegionSet area = find_area();
    view_replace_all(*m_view, area, usubstring(text), replace_string.get(), find_flags(),
                     area.empty() ? substring() : substring("findarea"));
    push_find_history();
    push_replace_history();
}

// Copies text without searching. Unlike take_text_under_caret it leaves in_selection alone.
// Without a view the region is empty, so m_view can be used after the check.
void find_state::slurp_find_string() {
    bool from_word = false;
    const SelectionRegion r = slurp_region(m_view.get(), from_word);
    if (r.empty())
        return;
    pending_notifications pending;
    observable_set(effective.values[find_options::regex], false, pending);
    observable_set(effective.values[find_options::whole_word], from_word, pending);
    observable_set(effective.values[find_options::reverse], false, pending);
    set_find_string(m_view->buffer->substr(r), pending);
    pending.notify();
    push_find_history();
    post_status("Copied find string from buffer");
}

void find_state::slurp_replace_string() {
    bool from_word = false;
    const SelectionRegion r = slurp_region(m_view.get(), from_word);
    if (r.empty())
        return;
    pending_notifications pending;
    observable_set(replace_string, m_view->buffer->substr(r), pending);
    pending.notify();
    push_replace_history();
    post_status("Copied replace string from buffer");
}

// --- Session -----------------------------------------------------------------------------------

value find_state::to_value() const {
    value_object out;
    out["find_history"] = find_history.to_value();
    out["replace_history"] = replace_history.to_value();
    for (int32_t i = 0; i < find_options::count; ++i) {
        if (i == find_options::select_text)
            continue;
        const std::string key =
            i == find_options::use_buffer ? "use_buffer2" : find_options::keys[i];
        out[key] = value::construct_from_bool(user.get(find_options::index(i)));
    }
    return value::construct_object_move(std::move(out));
}

// Entries that are missing or of the wrong type leave the present value in place. The strings are
// not stored themselves: each is taken from the first entry of its history, which is why the
// histories are read first.
void find_state::load_value(const value& v) {
    if (!v.is_object())
        return;
    if (const value* h = v.find_key(substring("find_history")); h && h->is_array())
        find_history.from_value(*h);
    if (const value* h = v.find_key(substring("replace_history")); h && h->is_array())
        replace_history.from_value(*h);
    pending_notifications pending;
    for (int32_t i = 0; i < find_options::count; ++i) {
        if (i == find_options::select_text)
            continue;
        const char* key = i == find_options::use_buffer ? "use_buffer2" : find_options::keys[i];
        const value* b = v.find_key(substring(key));
        if (b && b->is_bool())
            observable_set(user.values[i], b->as_bool(), pending);
    }
    if (!find_history.empty())
        set_find_string(string_to_ustring(find_history[0]), pending);
    if (!replace_history.empty())
        observable_set(replace_string, string_to_ustring(replace_history[0]), pending);
    pending.notify();
}

// --- Toggle commands -------------------------------------------------------------------------

namespace {

// Switches one option and tells its listeners. It keeps a reference to the option, so it must not
// be run after the find_state is gone.
class toggle_command final : public command {
public:
    toggle_command(const char* name, observable<bool>& option) : m_name(name), m_option(option) {}
    const char* name() const override { return m_name; }
    void run(const value&) override {
        m_option.set(!m_option.get());
        m_option.notify_listeners();
    }
    bool is_enabled(const value&) override { return true; }
    bool is_checked(const value&) override { return false; }

private:
    const char* m_name;
    observable<bool>& m_option;
};

} // namespace

// Adds a command for each option but select_text. They act on user, and the observer set up in the
// constructor carries the change to effective. The commands are made with new and are not deleted
// here.
void find_state::add_toggle_commands(std::vector<command*>& out) {
    struct row {
        const char* name;
        find_options::index option;
    };
    static const row rows[] = {
        {"toggle_in_selection", find_options::in_selection},
        {"toggle_regex", find_options::regex},
        {"toggle_case_sensitive", find_options::case_sensitive},
        {"toggle_whole_word", find_options::whole_word},
        {"toggle_reverse", find_options::reverse},
        {"toggle_wrap", find_options::wrap},
        {"toggle_highlight", find_options::highlight},
        {"toggle_show_context", find_options::show_context},
        {"toggle_use_buffer", find_options::use_buffer},
        {"toggle_preserve_case", find_options::preserve_case},
    };
    for (const row& r : rows)
        out.push_back(new toggle_command(r.name, user.values[r.option]));
}

// Looks only at the last region of the selection. If that is a caret, as at 12 in "needle
// one\nneedle two", the word around it is returned and from_word is true. That word can be empty
// while from_word is true, so callers test the region first.
SelectionRegion selection_or_word(TextBufferView& view, bool& from_word) {
    from_word = false;
    const RegionSet& selection = view.selection->selection;
    if (selection.empty())
        return {0, 0};
    const SelectionRegion last = selection[selection.size() - 1];
    if (!last.empty())
        return last;
    from_word = true;
    return view_word_region(view, last.b);
}
