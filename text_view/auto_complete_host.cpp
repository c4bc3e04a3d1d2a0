/*
 * Turns control events into calls on one completion handler and into delayed work queue tasks. A
 * typed character passes through before_typed, which may close or commit an open list, then
 * after_typed, which may post a task that calls run_auto_complete. Separately, on_modified stamps
 * the time of the edit, and a word-reading task re-posts itself until the handler has caught up.
 * Both kinds of task share a cell pointing to the host; the destructor nulls it, so a task that
 * outlives the host does nothing. Changing the presenter or the history replaces the handler, so a
 * reference from handler() must not be kept across those calls.
 */
#include "auto_complete_host.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "auto_complete_handler.h"
#include "clock.h"
#include "settings.h"
#include "snippet_insertion.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_environment.h"
#include "token_storage.h"
#include "value.h"
#include "work_queue.h"

namespace {

const value* view_setting(const TextBufferView& view, const char* key) {
    return view.view_settings ? view.view_settings->get(substring(key)) : nullptr;
}

// A value of another type, such as the number 1, gives the fallback rather than counting as true.
bool setting_bool(const TextBufferView& view, const char* key, bool fallback) {
    const value* v = view_setting(view, key);
    return v && v->is_bool() ? v->as_bool() : fallback;
}

// An int or a number (truncated), else the fallback.
double setting_number(const TextBufferView& view, const char* key, double fallback) {
    const value* v = view_setting(view, key);
    if (!v || !v->is_number())
        return fallback;
    if (v->is_integer())
        return static_cast<double>(v->as_int64());
    double d = v->as_double();
    // Truncation is toward zero, so 50.9 gives 50. NaN and infinity take the fallback, which keeps
    // the later clamp and integer cast well defined.
    return std::isfinite(d) ? std::trunc(d) : fallback;
}

bool is_separator(const TextBufferView& view, char32_t c) {
    return view.buffer->word_separators().find(c) != ustring::npos;
}

} // namespace

auto_complete_host::auto_complete_host(dozudev_text_control& control,
                                       text_control_environment& environment)
    : m_control(control), m_environment(environment),
      m_alive(std::make_shared<auto_complete_host*>(this)) {
    make_handler();
    // The buffer's words are read before the first request needs them.
    schedule_words(words_idle_ms);
}

// The cell is nulled first; queued tasks hold their own shared_ptr to it, so they can still read
// it afterwards. The destructor has to be defined here because the header only forward-declares
// the handler that unique_ptr deletes.
auto_complete_host::~auto_complete_host() {
    *m_alive = nullptr;
    m_handler.reset();
}

void auto_complete_host::make_handler() {
    if (m_handler)
        m_handler->hide();
    auto_complete_handler::services s;
    s.snippets = m_environment.snippets;
    s.completions = &m_environment.completions();
    s.history = m_history;
    dozudev_text_control* control = &m_control;
    // The plugin handler is looked up at each query, so one installed or removed later takes
    // effect without rebuilding the services.
    s.plugin = [control](substring prefix, const std::vector<int64_t>& carets) {
        dozudev_text_control::handler* h = control->plugin_handler();
        return h ? h->on_query_completions(prefix, carets) : plugin_completions();
    };
    s.run_command = [control](substring name, const value& args) {
        return control->run_command(name, args);
    };
    s.status = [control](const std::string& text) { control->set_status(text); };
    m_handler =
        std::make_unique<auto_complete_handler>(m_control.view(), std::move(s), m_presenter);
}

void auto_complete_host::set_presenter(auto_complete_presenter* presenter) {
    m_presenter = presenter;
    make_handler();
}

void auto_complete_host::set_history(filter_history* history) {
    m_history = history;
    make_handler();
}

bool auto_complete_host::auto_complete_visible() {
    return m_handler->visible();
}

void auto_complete_host::auto_complete_select(int32_t direction) {
    if (m_handler->visible())
        m_handler->select(direction);
}

void auto_complete_host::run_auto_complete(uint32_t flags) {
    if (m_handler->visible())
        return;
    if (m_handler->start_completion(false, -1, flags) == completion_shown)
        m_control.place_popup();
    else
        m_handler->hide();
}

void auto_complete_host::hide_auto_complete() {
    if (!m_handler->visible())
        return;
    m_handler->hide();
    m_control.place_popup();
}

void auto_complete_host::commit_completion() {
    if (!m_handler->visible())
        return;
    m_handler->commit(true, -1);
    // If the commit already closed the list, this returns early and place_popup is not called
    // again.
    hide_auto_complete();
}

void auto_complete_host::commit_clicked_row(int32_t row) {
    if (!m_handler->visible())
        return;
    // The row must be selected first, since commit_completion is given no row of its own.
    m_handler->select_row(row);
    commit_completion();
}

// While a list is open, index and flags are ignored: the open list is committed and the answer is
// completion_inserted.
int32_t auto_complete_host::insert_best_completion(int32_t index, uint32_t flags) {
    if (m_handler->visible()) {
        commit_completion();
        return completion_inserted;
    }
    int32_t r = m_handler->start_completion(true, index, flags);
    if (r == completion_shown)
        m_control.place_popup();
    else
        m_handler->hide();
    return r;
}

void auto_complete_host::before_typed(char32_t c) {
    // A hyphen returns before the separator test, so it leaves the list open even when
    // word_separators contains it.
    if (!m_handler->visible() || c == U'-')
        return;
    const TextBufferView& view = *m_control.view();
    if (!(c == U' ' || c == U'\t' || is_separator(view, c)))
        return;
    // A list that typing opened never takes a completion on its own.
    if (m_handler->typing_mode())
        hide_auto_complete();
    else
        commit_completion();
}

// Two routes lead to true: the general rule for characters typed at the end of a word, then the
// "auto_complete_triggers" entries. The checks before them block both.
bool auto_complete_host::wants_trigger(char32_t c) {
    TextBufferView& view = *m_control.view();
    TextBuffer& buffer = *view.buffer;
    if (!setting_bool(view, "auto_complete", true) || m_handler->visible())
        return false;
    // The limit itself is excluded: with the default, a buffer of exactly 1048576 is refused.
    if (static_cast<double>(buffer.size()) >=
        setting_number(view, "auto_complete_size_limit", 1048576))
        return false;
    const std::vector<SelectionRegion> regions = view.selection->selection.regions();
    if (regions.empty())
        return false;
    // Only the caret of the last region decides, even with several carets.
    const int64_t b = regions.back().b;
    auto scores = [&](const value* selector) {
        return selector && selector->is_string() &&
               buffer.storage().score_selector(b, selector->str()) > 0;
    };
    // At the end of the buffer there is no next character, so 0 stands in and the b ==
    // buffer.size() test below decides. With the caret before "x" in "fox", the general rule fails
    // unless "x" is a separator.
    const char32_t after = b < buffer.size() ? buffer.substr(SelectionRegion(b, b + 1))[0] : 0;
    bool wanted = !is_separator(view, c) && c != U'\t' && c != U' ' && !(c >= U'0' && c <= U'9') &&
                  scores(view_setting(view, "auto_complete_selector")) &&
                  (b == buffer.size() || after == U' ' || after == U'\t' || after == U'\n' ||
                   is_separator(view, after));
    // Returning here skips the triggers as well, so a list does not open while the view has a next
    // field and Tab is set to commit.
    if (wanted && setting_bool(view, "auto_complete_commit_on_tab", false) &&
        !setting_bool(view, "auto_complete_with_fields", false) && view_has_next_field(view))
        return false;
    if (wanted)
        return true;
    const value* triggers = view_setting(view, "auto_complete_triggers");
    if (!triggers || !triggers->is_array())
        return false;
    // Separators, digits and mid-word positions, refused above, can still open the list here. One
    // matching entry is enough.
    for (const value& t : triggers->as_array()) {
        if (!t.is_object())
            continue;
        const value* characters = t.find_key("characters");
        if (!characters || !characters->is_string() ||
            substring_to_ustring(characters->str()).find(c) == ustring::npos)
            continue;
        const value* selector = t.find_key("selector");
        // An entry without a string selector applies in every scope.
        if (!selector || !selector->is_string() || scores(selector))
            return true;
    }
    return false;
}

void auto_complete_host::after_typed(char32_t c) {
    if (!wants_trigger(c))
        return;
    const TextBufferView& view = *m_control.view();
    // Clamping before the cast keeps the value within int32_t: a setting of 5 becomes 10, and 5000
    // becomes 1000.
    int32_t delay = static_cast<int32_t>(
        std::clamp(setting_number(view, "auto_complete_delay", 50), 10.0, 1000.0));
    // The count is captured now and compared when the task runs; if it has changed by then, the
    // task opens nothing.
    const int32_t count = view.buffer->change_count();
    m_trigger_pending = true;
    ui_work_queue.post_function(
        [alive = m_alive, count] {
            auto_complete_host* host = *alive;
            if (!host)
                return;
            host->m_trigger_pending = false;
            if (host->m_control.view()->buffer->change_count() == count &&
                host->m_control.has_focus())
                host->run_auto_complete(completion_disable_auto_insert);
        },
        delay);
}

void auto_complete_host::on_selection_changed() {
    if (m_handler->visible() && !m_handler->on_selection_modified())
        m_handler->hide();
}

void auto_complete_host::on_modified() {
    on_selection_changed();
    m_last_modified_ms = clock_now_ms();
    schedule_words(words_idle_ms);
}

void auto_complete_host::schedule_words(int32_t delay_ms) {
    // One task at a time is enough: edits made while it waits only move the time stamp, which the
    // task checks when it runs.
    if (m_words_pending)
        return;
    m_words_pending = true;
    // Once the editing pauses (a burst of keys costs one catch-up), in slices short enough that
    // keys typed meanwhile are not held up; a key typed during a pass makes it start over.
    ui_work_queue.post_function(
        [alive = m_alive] {
            auto_complete_host* host = *alive;
            if (!host)
                return;
            // Must be cleared before the calls below, or schedule_words would return at once and
            // the reading would stop.
            host->m_words_pending = false;
            // Text still coming (typing, or output streaming into a panel): wait for the pause.
            const int64_t quiet = clock_now_ms() - host->m_last_modified_ms;
            // An edit 100 ms ago leaves 200 ms to wait. A stamp of 0 means no edit yet, so the
            // first reading does not wait again.
            if (host->m_last_modified_ms != 0 && quiet < words_idle_ms) {
                host->schedule_words(int32_t(words_idle_ms - quiet));
                return;
            }
            // False means words remain; going back through the queue lets other work run between
            // slices.
            if (!host->m_handler->catch_up_words_for(words_slice_ms))
                host->schedule_words(1);
        },
        delay_ms);
}

void auto_complete_host::on_deactivated() {
    hide_auto_complete();
}
