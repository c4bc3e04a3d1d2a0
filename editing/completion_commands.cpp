/*
 * Finds the word before a caret, replaces it at every caret, and offers this and the host's list
 * operations as commands. One character test serves all the word functions. The best-completion
 * command and its neighbour commands are linked through the soft-undo stack: a neighbour command
 * parses the newest step's command string, undoes that step and runs the same command with another
 * index. Commands keep plain pointers or references to both hosts, so the hosts must outlive them;
 * only the posted hide checks whether its host is still there.
 */
#include "completion_commands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>

#include "char_buffer.h"
#include "command.h"
#include "snippet_insertion.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_command.h"
#include "view_editing.h"
#include "work_queue.h"

namespace {

// Gives 0 when the buffer has no character at `position`, so callers can compare without a bounds
// check.
char32_t char_at(const TextBuffer& buffer, int64_t position) {
    ustring c = buffer.substr(SelectionRegion(position, position + 1));
    return c.empty() ? 0 : c[0];
}

// The command string of a typing step of `text`, as typing records it.
std::string insert_step_name(const ustring& text) {
    value_object members;
    members["characters"] = value::construct_from_string(ustring_to_string(text));
    char_buffer out;
    format_command_string(substring("insert"), value::construct_object_move(std::move(members)),
                          out);
    return out.to_string();
}

} // namespace

bool is_completion_word_char(const TextBufferView& view, char32_t c) {
    if (c == U' ' || c == U'\t' || c == U'\n')
        return false;
    // Tested before the separators, so '-' joins words even where the setting lists it: "foo-bar"
    // is one word.
    if (c == U'-')
        return true;
    return view.buffer->word_separators().find(c) == ustring::npos;
}

SelectionRegion completion_word_start(TextBufferView& view, int64_t point) {
    const TextBuffer& buffer = *view.buffer;
    point = std::clamp<int64_t>(point, 0, buffer.size());
    // Words are short: read back a piece at a time.
    int64_t start = point;
    // i reaching 0 means that the whole piece was word characters and the scan must go on;
    // otherwise piece[i - 1] ended the word. From point 100 in an unbroken run, the pieces are 36
    // to 100 and then 0 to 36.
    while (start > 0) {
        int64_t from = std::max<int64_t>(0, start - 64);
        ustring piece = buffer.substr(SelectionRegion(from, start));
        size_t i = piece.size();
        while (i > 0 && is_completion_word_char(view, piece[i - 1]))
            --i;
        start = from + static_cast<int64_t>(i);
        if (i > 0)
            break;
    }
    // For "--foo" with the point at 5, the scan stops at 0 and this moves the start to 2. A run of
    // nothing but hyphens ends as an empty region at the point.
    while (start < point && char_at(buffer, start) == U'-')
        ++start;
    return SelectionRegion(start, point);
}

SelectionRegion completion_word_region(TextBufferView& view, int64_t point) {
    SelectionRegion r = completion_word_start(view, point);
    const TextBuffer& buffer = *view.buffer;
    int64_t end = r.b;
    const int64_t size = buffer.size();
    // Mirrors the backward scan from the clamped point. Only hyphens left of the point are
    // trimmed: with the point after the first one in "--foo" the region is {1, 5}.
    while (end < size) {
        ustring piece = buffer.substr(SelectionRegion(end, std::min(size, end + 64)));
        size_t i = 0;
        while (i < piece.size() && is_completion_word_char(view, piece[i]))
            ++i;
        end += static_cast<int64_t>(i);
        if (i < piece.size())
            break;
    }
    return SelectionRegion(r.a, end);
}

ustring completion_lead(const TextBufferView& view, usubstring text) {
    const char32_t* e = text.end;
    while (e > text.begin && is_completion_word_char(view, e[-1]))
        --e;
    return ustring(text.begin, e);
}

void view_insert_completion(TextBufferView& view, usubstring trigger, usubstring snippet,
                            usubstring completion) {
    TextBuffer& buffer = *view.buffer;
    ustring lead = completion_lead(view, trigger);
    // A copy, because the edits below can change the view's selection while the loop runs.
    std::vector<SelectionRegion> regions = view.selection->selection.regions();
    // Last region first, so an edit does not shift the positions of the regions still to come.
    for (auto it = regions.rbegin(); it != regions.rend(); ++it) {
        int64_t end = it->b;
        int64_t start = completion_word_start(view, end).a;
        // With trigger "$name" the lead is "$". For "$na" before the caret the start is 1, the
        // character in front matches, and {0, 3} is replaced, so the "$" is not doubled. The size
        // comparison comes first to keep the region from starting below 0.
        if (!lead.empty() && start >= static_cast<int64_t>(lead.size()) &&
            buffer.substr(SelectionRegion(start - static_cast<int64_t>(lead.size()), start)) ==
                lead)
            start -= static_cast<int64_t>(lead.size());
        SelectionRegion gone(start, end);
        buffer.erase(gone);
        // With a snippet the loop only erases; the single call after it then fills all carets
        // together.
        if (snippet.empty())
            buffer.insert(start, completion, false);
    }
    if (!snippet.empty())
        view_insert_snippet(view, snippet, snippet_variables());
}

int32_t completion_index_argument(const value& args, int32_t fallback) {
    if (!args.is_object())
        return fallback;
    const value* v = args.find_key("index");
    if (!v)
        return fallback;
    if (v->is_integer()) {
        int64_t i = v->as_int64();
        // Checked in 64 bits before the cast, which would otherwise change a large value silently.
        if (i < std::numeric_limits<int32_t>::min() || i > std::numeric_limits<int32_t>::max())
            return fallback;
        return static_cast<int32_t>(i);
    }
    if (v->is_real()) {
        double d = v->as_double();
        // All tests come before the cast, since converting an out-of-range or non-finite double to
        // an integer is undefined. 2.0 gives 2, while 2.5 gives the fallback.
        if (!std::isfinite(d) || d != std::floor(d) || d < std::numeric_limits<int32_t>::min() ||
            d > std::numeric_limits<int32_t>::max())
            return fallback;
        return static_cast<int32_t>(d);
    }
    return fallback;
}

int32_t completion_row_modulo(int64_t index, int32_t count) {
    // % takes the sign of the index: -1 with 5 rows leaves -1, and adding the count gives row 4. A
    // count of 0 would divide by zero.
    int64_t m = index % count;
    return static_cast<int32_t>(m < 0 ? m + count : m);
}

namespace {

// Wraps a function as a command, for actions that work through captured hosts. It opens no edit
// step itself, so a body that edits must do so.
class plain_command : public command {
public:
    using body_fn = std::function<void(const value& args)>;
    plain_command(const char* name, body_fn body) : m_name(name), m_body(std::move(body)) {}
    const char* name() const override { return m_name; }
    void run(const value& args) override { m_body(args); }

private:
    // Only the pointer is kept, so the name must outlive the command; the names passed below are
    // string literals.
    const char* m_name;
    body_fn m_body;
};

bool member_bool(const value& args, const char* key, bool fallback) {
    bool b = fallback;
    // Returns the fallback itself when the lookup fails, whatever the call may have left in `b`.
    return value_get_member_bool(args, substring(key), b) ? b : fallback;
}

class insert_completion_command final : public text_command {
public:
    using text_command::text_command;
    const char* name() const override { return "insert_completion"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override {
        ustring trigger, snippet, completion;
        value_get_member_ustring(args, substring("trigger"), trigger);
        value_get_member_ustring(args, substring("snippet"), snippet);
        value_get_member_ustring(args, substring("completion"), completion);
        view_insert_completion(*view, usubstring(trigger), usubstring(snippet),
                               usubstring(completion));
    }
};

class insert_best_completion_command final : public text_command {
public:
    insert_best_completion_command(text_command_host* host, completion_host& completion)
        : text_command(host), m_completion(completion) {}
    const char* name() const override { return "insert_best_completion"; }
    void run_on_view(const SP<TextBufferView>& view, const value& args) override {
        ustring fallback;
        value_get_member_ustring(args, substring("default"), fallback);
        bool exact = member_bool(args, "exact", true);
        // A missing or unusable index becomes -1, which asks the host for its best row.
        int32_t index = completion_index_argument(args, -1);
        int32_t r = m_completion.insert_best_completion(index, exact ? completion_exact : 0);
        // Only completion_nothing leads to typing the default text; a list that was shown, or
        // could not be placed, counts as handled.
        if (r != completion_nothing || fallback.empty())
            return;
        // Typed, not completed: its own step, named and glued as typing is.
        TextBuffer& buffer = *view->buffer;
        // Closes the step already open around this command and opens another in its place. The new
        // one is left open on return, so the closing call meant for the first step ends this one
        // and the calls stay balanced.
        buffer.end_edit(false, false);
        buffer.begin_edit(substring(insert_step_name(fallback)));
        view_insert_text(*view, usubstring(fallback));
    }

private:
    completion_host& m_completion;
};

// Replaces the newest soft-undo step, an "insert_best_completion", by the same command with the
// next or previous index.
class replace_completion_with_neighbour final : public command {
public:
    replace_completion_with_neighbour(const char* name, int32_t step, text_command_host& host)
        : m_name(name), m_step(step), m_host(host) {}
    const char* name() const override { return m_name; }
    bool is_enabled(const value&) override {
        substring command_name;
        value args;
        return last(command_name, args) && command_name == substring("insert_best_completion");
    }
    void run(const value&) override {
        substring command_name;
        value args;
        if (!last(command_name, args))
            return;
        // Copied because `command_name` may point into m_text, which the next call of last()
        // overwrites.
        std::string name = command_name.to_string();
        int64_t index = 0;
        value_get_member_int64(args, substring("index"), index);
        SP<TextBufferView> view = m_host.current_view();
        // Undone before the command runs again, so that it completes the original word and not the
        // text just inserted.
        view_soft_undo(*view);
        // From index 1, next asks for 2 and previous for 0; previous at 0 stays at 0. The upper
        // end is not limited here.
        index = m_step > 0 ? index + 1 : std::max<int64_t>(0, index - 1);
        // Starting from the old arguments carries the others, such as "exact" and "default", into
        // the new run.
        value_object members = args.as_object();
        members["index"] = value::construct_int(index);
        if (command* c = m_host.find_command(substring(name)))
            if (c->is_enabled(value::construct_object_copy(members)))
                c->run(value::construct_object_move(std::move(members)));
        m_host.invalidate_all();
    }

private:
    // Reads the newest soft-undo step's command. m_text is a member so that a `command_name`
    // pointing into it stays valid after the return. Arguments that are not an object count as
    // failure, because run() goes on to call as_object().
    bool last(substring& command_name, value& args) {
        SP<TextBufferView> view = m_host.current_view();
        m_text = view->buffer->top_soft_undo_command().command;
        return parse_command_string(substring(m_text), command_name, args) && args.is_object();
    }

    const char* m_name;
    int32_t m_step;
    text_command_host& m_host;
    std::string m_text;
};

} // namespace

void add_completion_commands(text_command_host& host, completion_host& completion,
                             std::vector<command*>& out) {
    completion_host* c = &completion;
    text_command_host* h = &host;
    out.push_back(new plain_command("auto_complete", [c](const value& args) {
        // With the list already open, the command steps to the next row, or does nothing if told
        // not to; the request flags matter only when opening it.
        if (c->auto_complete_visible()) {
            if (member_bool(args, "next_completion_if_showing", true))
                c->auto_complete_select(1);
            return;
        }
        uint32_t flags = 0;
        if (member_bool(args, "disable_auto_insert", false))
            flags |= completion_disable_auto_insert;
        if (member_bool(args, "api_completions_only", false))
            flags |= completion_api_only;
        c->run_auto_complete(flags);
    }));
    out.push_back(new plain_command("auto_complete_prev",
                                    [c](const value&) { c->auto_complete_select(-1); }));
    out.push_back(new plain_command("hide_auto_complete", [c](const value&) {
        // Not at once: a command run from inside a completion callback must not pull the list
        // from under it.
        ui_work_queue.post_function(
            [alive = c->alive()] {
                // The host's destructor sets this shared pointer's target to null, so a late run
                // finds null instead of a dead host. Visibility is asked again because the list
                // may have closed since posting.
                completion_host* host = *alive;
                if (host && host->auto_complete_visible())
                    host->hide_auto_complete();
            },
            0);
    }));
    out.push_back(new plain_command("commit_completion", [c](const value&) {
        if (c->auto_complete_visible())
            c->commit_completion();
    }));
    out.push_back(new insert_completion_command(h));
    out.push_back(new insert_best_completion_command(h, completion));
    out.push_back(new plain_command("replace_completion_with_tab", [h](const value&) {
        SP<TextBufferView> view = h->current_view();
        // Takes the completion back first, so the tab follows the text as it was typed. The tab
        // then gets a step of its own, named like typing.
        view_undo(*view);
        TextBuffer& buffer = *view->buffer;
        buffer.begin_edit(substring(insert_step_name(U"\t")));
        view_insert_text(*view, usubstring(U"\t"));
        buffer.end_edit(true, false);
        h->invalidate_all();
    }));
    out.push_back(new plain_command("replace_completion_with_auto_complete", [h, c](const value&) {
        // The undo restores the word at the carets before the list opens, so the list is asked for
        // that word and not for the completed one.
        view_undo(*h->current_view());
        c->run_auto_complete(0);
    }));
    out.push_back(
        new replace_completion_with_neighbour("replace_completion_with_next_completion", 1, host));
    out.push_back(
        new replace_completion_with_neighbour("replace_completion_with_prev_completion", -1, host));
    out.push_back(new plain_command("hide_popup", [c](const value&) { c->hide_popup(); }));
}
