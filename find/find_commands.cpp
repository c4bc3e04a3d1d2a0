/*
 * Wraps operations of one find_state as named commands that share a sequence: point the state at
 * the active view, run the operation, then hide the find panel if that was asked for. The wrappers
 * differ in the edit around the operation: one opens a named edit so that the changes undo
 * together, the other two leave that to the operation. Without an active text view the operation
 * is skipped silently.
 */
#include "find_commands.h"

#include <functional>
#include <string>

#include "char_buffer.h"
#include "command.h"
#include "find_state.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "value.h"

namespace {

// Falls back when args is not an object, when the key is absent and when its value is not a bool,
// so a "close_panel" given as text counts as absent.
bool bool_argument(const value& args, const char* key, bool fallback) {
    const value* v = args.is_object() ? args.find_key(substring(key)) : nullptr;
    return v && v->is_bool() ? v->as_bool() : fallback;
}

// Points the state at the active view; false without one.
bool target(find_state& state, find_command_window& window, SP<TextBufferView>& view) {
    // The view goes out as a counted reference, which the caller holds until its run ends, so the
    // operation cannot lose the view midway.
    view = window.active_text_view();
    if (!view)
        return false;
    state.set_view(view, window.find_panel_shown());
    return true;
}

void maybe_hide(find_command_window& window, bool close_panel) {
    // Asked after the operation has run. The test on the panel keeps "close_panel" from hiding
    // some other panel, such as the find results.
    if (close_panel && window.find_panel_shown())
        window.hide_panel();
}

// Takes "select_text" (true when absent) and "close_panel" (false when absent); runs outside an
// edit of its own (the view operations open theirs).
class bound_find_command2 final : public command {
public:
    using fn = void (find_state::*)();
    bound_find_command2(const char* name, find_state& state, find_command_window& window, fn f)
        : m_name(name), m_state(state), m_window(window), m_fn(f) {}
    const char* name() const override { return m_name; }
    void run(const value& args) override {
        const bool select_text = bool_argument(args, "select_text", true);
        const bool close_panel = bool_argument(args, "close_panel", false);
        // Written to effective and not to user, so the option chosen in the panel is not
        // overwritten by one command's argument. This happens before the view is looked up, hence
        // also when no text sheet is active.
        observable<bool>& option = m_state.effective.values[find_options::select_text];
        // Listeners are told of a real change only; repeating find_next with the same argument
        // notifies nobody.
        if (option.get() != select_text) {
            option.set(select_text);
            option.notify_listeners();
        }
        SP<TextBufferView> view;
        if (!target(m_state, m_window, view))
            return;
        (m_state.*m_fn)();
        maybe_hide(m_window, close_panel);
    }
    bool is_enabled(const value&) override { return true; }
    bool is_checked(const value&) override { return false; }

private:
    const char* m_name;
    find_state& m_state;
    find_command_window& m_window;
    fn m_fn;
};

// Runs inside one edit of the buffer named by the command string, so that its selection changes
// are one undo step bearing the command's name.
class bound_find_command final : public command {
public:
    using fn = std::function<void(find_state&)>;
    // A std::function takes both a plain member pointer such as &find_state::find_all and a lambda
    // that fixes an argument, as find_under_expand needs.
    bound_find_command(const char* name, find_state& state, find_command_window& window, fn f)
        : m_name(name), m_state(state), m_window(window), m_fn(std::move(f)) {}
    const char* name() const override { return m_name; }
    void run(const value& args) override {
        SP<TextBufferView> view;
        if (!target(m_state, m_window, view))
            return;
        char_buffer command_string;
        // The edit is named by the command together with its arguments, not by the bare name.
        format_command_string(substring(m_name), args, command_string);
        TextBuffer& buffer = *view->buffer;
        buffer.begin_edit(command_string.str());
        {
            // The inner block ends this scope before maybe_hide runs, so hiding the panel and the
            // changes that brings stay outside the edit.
            buffer_edit_scope scope(view->buffer, false, false);
            m_fn(m_state);
        }
        maybe_hide(m_window, bool_argument(args, "close_panel", false));
    }
    bool is_enabled(const value&) override { return true; }
    bool is_checked(const value&) override { return false; }

private:
    const char* m_name;
    find_state& m_state;
    find_command_window& m_window;
    fn m_fn;
};

// The slurp commands: no edit, never hide.
class bound_command final : public command {
public:
    using fn = void (find_state::*)();
    bound_command(const char* name, find_state& state, find_command_window& window, fn f)
        : m_name(name), m_state(state), m_window(window), m_fn(f) {}
    const char* name() const override { return m_name; }
    void run(const value&) override {
        SP<TextBufferView> view;
        // The operation takes no view of its own, so the state has to be pointed at the active one
        // here as well.
        if (!target(m_state, m_window, view))
            return;
        (m_state.*m_fn)();
    }

private:
    const char* m_name;
    find_state& m_state;
    find_command_window& m_window;
    fn m_fn;
};

} // namespace

// Names are passed as literals because the commands keep the bare pointer. Each operation's
// wrapper decides its undo behaviour, so moving one to another wrapper changes what a single undo
// takes back.
void add_find_commands(find_state& s, find_command_window& w, std::vector<command*>& out) {
    out.push_back(new bound_find_command2("find_next", s, w, &find_state::find_next));
    out.push_back(new bound_find_command2("find_prev", s, w, &find_state::find_prev));
    out.push_back(new bound_find_command("find_all", s, w, &find_state::find_all));
    out.push_back(new bound_find_command("replace_all", s, w, &find_state::replace_all));
    out.push_back(new bound_find_command("replace_next", s, w, &find_state::replace_next));
    out.push_back(new bound_find_command2("find_under", s, w, &find_state::find_under));
    out.push_back(new bound_find_command2("find_under_prev", s, w, &find_state::find_under_prev));
    // Each run is its own undo step: in "one two one two" with the caret at 1, the first run
    // selects [0,3] and the second adds [8,11]; one soft undo then leaves [0,3].
    out.push_back(new bound_find_command("find_under_expand", s, w,
                                         [](find_state& f) { f.find_under_expand(false); }));
    out.push_back(new bound_find_command("find_under_expand_skip", s, w,
                                         [](find_state& f) { f.find_under_expand(true); }));
    out.push_back(new bound_find_command("find_all_under", s, w, &find_state::find_all_under));
    out.push_back(new bound_command("slurp_find_string", s, w, &find_state::slurp_find_string));
    out.push_back(
        new bound_command("slurp_replace_string", s, w, &find_state::slurp_replace_string));
}
