// Undo on a view, and the view's answer to the context conditions of key bindings.

#include <exception>
#include <string>

#include "command.h"
#include "log.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "uregex.h"
#include "view_editing.h"

// Runs soft undo steps until one that changed text has been taken back, so a single call goes
// through any caret-only entries lying on top of the last edit. With two caret moves above an
// edit, the loop makes three passes: has_changes() is false, false, then true, and the third pass
// ends it.
void view_undo(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    const UndoHistory& history = buffer.undo_history();
    // An open edit (edit_depth above zero) refuses the whole call, scrolling included. The loop's
    // first back() also relies on this test for a non-empty stack.
    if (history.undo_stack.empty() || history.edit_depth > 0)
        return;
    // A read-only or loading buffer keeps its text and history, yet the view still scrolls to the
    // selection below.
    if (!buffer.read_only() && !buffer.loading()) {
        buffer.undo_parked();
        // Caret movements since the last change go back with it.
        bool changed_text = false;
        do {
            // Must be read before soft_undo(), which can take this entry off the stack. `history`
            // is a reference into the buffer, so back() and size() see each step at once.
            changed_text = history.undo_stack.back().has_changes();
            const size_t before = history.undo_stack.size();
            buffer.soft_undo();
            // A step that removed nothing would leave the loop condition as it was, and the loop
            // would spin forever.
            if (history.undo_stack.size() == before)
                break;
        } while (!changed_text && !history.undo_stack.empty());
        // Fired once after the whole run, so listeners see the final state and not each
        // intermediate step.
        buffer.fire_modified_listeners();
    }
    view_show_selection(view, true);
}

void view_soft_undo(TextBufferView& view) {
    TextBuffer& buffer = *view.buffer;
    const UndoHistory& history = buffer.undo_history();
    // Unlike view_undo, entries in parked_stack alone are enough to go on, and exactly one step is
    // taken whether or not it changed text.
    if ((history.undo_stack.empty() && history.parked_stack.empty()) || history.edit_depth > 0)
        return;
    buffer.soft_undo();
    view_show_selection(view, true);
}

// --- Key-binding context -------------------------------------------------------------------

namespace {

view_context_answer answer(bool yes) {
    return yes ? view_context_answer::yes : view_context_answer::no;
}

// Operators 0 and 1 compare the fact with the operand; the others never hold.
view_context_answer compare(const value& fact, const context_condition& c) {
    if (c.oper == context_condition::equal)
        return answer(fact == c.operand);
    if (c.oper == context_condition::not_equal)
        return answer(fact != c.operand);
    return view_context_answer::no;
}

std::string command_name_of(const std::string& command_string) {
    substring name;
    value args;
    // A string that does not parse yields an empty name, which the caller still compares: a
    // not_equal condition on a real command name then holds.
    if (!parse_command_string(substring(command_string), name, args))
        return std::string();
    return name.to_string();
}

// Every region passes (match_all) or some region does.
template <class Test> view_context_answer over_regions(TextBufferView& view, bool all, Test test) {
    bool any = false;
    for (const SelectionRegion& r : view.selection->selection) {
        const bool pass = test(r);
        // With match_all the first failing region settles the answer; without it, every region is
        // tested.
        if (all && !pass)
            return view_context_answer::no;
        any = any || pass;
    }
    // Reaching this point with match_all means that no region failed. An empty selection therefore
    // answers yes with match_all and no without it.
    return answer(all ? true : any);
}

view_context_answer text_key(TextBufferView& view, const context_condition& c, int which) {
    if (!c.operand.is_string())
        return view_context_answer::no;
    // The range test needs the regex operators to be adjacent in the enum. It also lets the
    // default case of the switch below stand for not_regex_contains.
    if (c.oper < context_condition::regex_match || c.oper > context_condition::not_regex_contains)
        return view_context_answer::no;
    const ustring pattern = substring_to_ustring(c.operand.str());
    uregex re;
    // Compiled once for all regions. A pattern that does not compile answers no for the negated
    // operators too, not yes.
    try {
        uregex_compile(re, pattern, uregex_compile_default);
    } catch (const std::exception& e) {
        log_line() << e.what() << " in regular expression " << c.operand.str().view();
        return view_context_answer::no;
    }
    TextBuffer& buffer = *view.buffer;
    // Matching can throw as well. The exception leaves over_regions, so one failing region turns
    // the whole answer into no, even after others passed.
    try {
        return over_regions(view, c.match_all, [&](const SelectionRegion& r) {
            int64_t begin = 0;
            int64_t end = 0;
            if (which == 0) { // text
                begin = r.begin();
                end = r.end();
            } else if (which == 1) { // preceding_text
                // The selected text belongs to both neighbours. For a selection 104 to 107 on a
                // line spanning 100 to 120, preceding_text is 100 to 107, text is 104 to 107 and
                // following_text is 104 to 120.
                begin = view_line_start(view, r.begin());
                end = r.end();
            } else { // following_text
                begin = r.begin();
                end = view_line_end(view, r.end());
            }
            // The pattern runs on this extract alone, so ^ and $ refer to its edges and not to
            // those of the buffer.
            const ustring text = buffer.storage().substr(begin, end);
            switch (c.oper) {
            case context_condition::regex_match:
                return uregex_match(text, re);
            case context_condition::not_regex_match:
                return !uregex_match(text, re);
            case context_condition::regex_contains:
                return uregex_search(text, re);
            default:
                return !uregex_search(text, re);
            }
        });
    } catch (const std::exception& e) {
        log_line() << e.what() << " in regular expression " << c.operand.str().view();
        return view_context_answer::no;
    }
}

view_context_answer selector_key(TextBufferView& view, const context_condition& c, bool eol) {
    if (c.oper != context_condition::equal && c.oper != context_condition::not_equal)
        return view_context_answer::no;
    // An operand that is not a string is scored as an empty selector, where text_key would answer
    // no at once.
    const std::string selector = c.operand.is_string() ? c.operand.as_string() : std::string();
    TokenStorage& storage = view.buffer->storage();
    return over_regions(view, c.match_all, [&](const SelectionRegion& r) {
        const int64_t at = eol ? view_line_end(view, r.end()) : r.b;
        const bool scores = storage.score_selector(at, substring(selector)) > 0;
        // The negation applies to each region before the answers are combined. With two carets of
        // which one scores, and match_all off, both equal and not_equal answer yes.
        return c.oper == context_condition::equal ? scores : !scores;
    });
}

} // namespace

view_context_answer view_query_context(TextBufferView& view, const context_condition& c) {
    const substring key = c.key;
    TextBuffer& buffer = *view.buffer;
    if (key == substring("selection_empty")) {
        if (c.oper != context_condition::equal && c.oper != context_condition::not_equal)
            return view_context_answer::no;
        // A non-boolean operand counts as true. For operand false with not_equal, an empty region
        // gives pass = false, which is flipped, so the condition holds.
        const bool want = c.operand.is_bool() ? c.operand.as_bool() : true;
        return over_regions(view, c.match_all, [&](const SelectionRegion& r) {
            const bool pass = r.empty() == want;
            return c.oper == context_condition::equal ? pass : !pass;
        });
    }
    if (key == substring("num_selections"))
        return compare(value::construct_int(static_cast<int64_t>(view.selection->selection.size())),
                       c);
    if (key == substring("text"))
        return text_key(view, c, 0);
    if (key == substring("preceding_text"))
        return text_key(view, c, 1);
    if (key == substring("following_text"))
        return text_key(view, c, 2);
    if (key == substring("selector"))
        return selector_key(view, c, false);
    if (key == substring("eol_selector"))
        return selector_key(view, c, true);
    if (key == substring("last_command") || key == substring("last_modifying_command")) {
        const undo_command_info info = key == substring("last_command")
                                           ? buffer.top_soft_undo_command()
                                           : buffer.top_undo_command();
        return compare(value::construct_from_string(command_name_of(info.command)), c);
    }
    if (key == substring("has_next_field")) {
        const snippet_field_list& fields = view.selection->fields;
        // Adding one to the index avoids size() - 1, which would wrap around for an empty list.
        // With three fields, current 1 gives 2 < 3, yes; current 2 gives 3 < 3, no.
        return compare(value::construct_from_bool(static_cast<size_t>(fields.current) + 1 <
                                                  fields.fields.size()),
                       c);
    }
    if (key == substring("has_prev_field"))
        return compare(value::construct_from_bool(view.selection->fields.current != 0), c);
    if (key == substring("is_recording_macro"))
        return compare(value::construct_from_bool(buffer.undo_history().macro_mark != -1), c);
    if (key.starts_with("setting.")) {
        bool on = false;
        // Skips the eight characters of "setting.", so "setting.foo" looks up "foo".
        const substring name(key.begin + 8, key.end);
        // Missing settings, a missing key and a value that is not a boolean all count as off, so
        // not_equal true holds for them.
        if (view.view_settings) {
            const value* v = view.view_settings->get(name);
            on = v && v->is_bool() && v->as_bool();
        }
        return compare(value::construct_from_bool(on), c);
    }
    // Distinct from no: the key is not one this function handles, whereas a known key with an
    // unsuitable operator gets no.
    return view_context_answer::unknown;
}
