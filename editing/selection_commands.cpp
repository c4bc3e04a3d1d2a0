/*
 * Turns the JSON arguments of the caret and selection commands into calls on a text view. Each
 * run_on_view checks its arguments first and returns without effect if a required one is absent or
 * of the wrong kind. The commands with a "by" or "to" member then match that name against a chain
 * of literals and hand the work to a view function. Optional members keep the default assigned
 * before they are read. move_command decodes the same arguments a second time to say whether it is
 * enabled, so a unit that move_unit_classes does not know must be named in both of its methods.
 */
#include "selection_commands.h"

#include <cstring>

#include "caret_movement.h"
#include "caret_stops.h"
#include "selection_ops.h"
#include "selection_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "view_editing.h"

namespace {

// The result starts as the fallback, which is what a view without settings gets.
bool view_bool_setting(TextBufferView& view, const char* key, bool fallback) {
    bool v = fallback;
    if (view.view_settings)
        view.view_settings->get_bool(substring(key), v);
    return v;
}

// The kind check comes first, so arrays, strings and null are turned away before any member
// lookup.
bool member_string(const value& args, const char* key, substring& out) {
    return args.is_object() && args.get_string(substring(key), out);
}

// Lengths are compared before bytes, so memcmp stays inside both strings and a mere prefix does
// not match: "word" is not "words".
bool equals(substring s, const char* text) {
    return s.size() == std::strlen(text) && std::memcmp(s.begin, text, s.size()) == 0;
}

struct stop_key {
    const char* key;
    uint32_t flag;
};
// Argument names of "stops" and the mask bit each one sets. The bits are distinct, so they can be
// combined with OR.
const stop_key stop_keys[] = {
    {"word_begin", 0x1},  {"word_end", 0x2},        {"punct_begin", 0x4},
    {"punct_end", 0x8},   {"sub_word_begin", 0x10}, {"sub_word_end", 0x20},
    {"line_begin", 0x40}, {"line_end", 0x80},       {"empty_line", 0x100},
};

} // namespace

// Each "boundaries" mask is the union of the begin and end masks above it: 0x14C1 | 0x28C2 =
// 0x3CC3 and 0xD5 | 0xEA = 0xFF. Keep that relation when changing one of them. The masks also
// contain line_begin and line_end (0xC0), so these units stop at line edges too.
uint32_t move_unit_classes(substring by) {
    if (equals(by, "words"))
        return 0x14C1;
    if (equals(by, "wordends") || equals(by, "word_ends"))
        return 0x28C2;
    if (equals(by, "wordboundaries") || equals(by, "word_boundaries"))
        return 0x3CC3;
    if (equals(by, "subwords"))
        return 0xD5;
    if (equals(by, "subword_ends"))
        return 0xEA;
    if (equals(by, "subword_boundaries"))
        return 0xFF;
    return 0;
}

bool move_command::is_enabled(const value& args) {
    substring by;
    bool forward = false;
    if (!member_string(args, "by", by) || !value_get_member_bool(args, "forward", forward))
        return false;
    // With no current view the command is treated as being outside a widget, which leaves the
    // recognised units enabled.
    SP<TextBufferView> view = current_view();
    bool widget = view && view_bool_setting(*view, "is_widget", false);
    if (equals(by, "lines"))
        return !widget || view_can_move_vertically(*view, false, !forward);
    if (equals(by, "characters")) {
        if (!widget)
            return true;
        int64_t size = view->buffer->size();
        // One region that can change is enough. A non-empty region counts even at the edge of the
        // text; a caret counts unless it already sits at the end it would move towards, such as 3
        // in a text of size 3 when going forward.
        for (const SelectionRegion& r : view->selection->selection)
            if (!r.empty() || (forward ? r.b != size : r.b != 0))
                return true;
        return false;
    }
    // An unknown unit name ends up disabled here, since move_unit_classes gives 0 for it.
    return equals(by, "stops") || move_unit_classes(by) != 0 || equals(by, "line_boundaries") ||
           equals(by, "wholelines") || equals(by, "pages");
}

// Decodes and checks the arguments itself instead of relying on is_enabled having been called.
void move_command::run_on_view(const SP<TextBufferView>& view_ref, const value& args) {
    substring by;
    bool forward = false;
    if (!member_string(args, "by", by) || !value_get_member_bool(args, "forward", forward))
        return;
    TextBufferView& view = *view_ref;
    bool extend = false;
    value_get_member_bool(args, "extend", extend);
    if (equals(by, "characters")) {
        view_move_characters(view, forward, extend);
    } else if (equals(by, "stops")) {
        // Starts empty and gains a bit for each member that is present and true; {"word_begin":
        // true, "word_end": true} gives 0x3. With none set, 0 is still passed on.
        uint32_t classes = 0;
        for (const stop_key& k : stop_keys) {
            bool on = false;
            if (value_get_member_bool(args, k.key, on) && on)
                classes |= k.flag;
        }
        // A "separators" member replaces the buffer's own separators for this one move.
        ustring separators;
        if (!value_get_member_ustring(args, "separators", separators))
            separators = view.buffer->word_separators();
        view_move_carets_by_class(view, extend, forward, classes, usubstring(separators));
    } else if (uint32_t classes = move_unit_classes(by)) {
        // The mask serves as both the condition and the argument. "stops" has its own branch
        // earlier because its mask may legitimately be 0.
        view_move_carets_by_class(view, extend, forward, classes,
                                  usubstring(view.buffer->word_separators()));
    } else if (equals(by, "line_boundaries")) {
        view_move_carets(view, extend,
                         [&](int64_t p) { return view_step_line_boundary(view, p, forward); });
    } else if (equals(by, "lines")) {
        view_move_lines(view, forward, extend,
                        view_bool_setting(view, "move_to_limit_on_up_down", false));
    } else if (equals(by, "wholelines")) {
        // This unit does not use "extend".
        view_select_whole_lines(view, forward);
    } else if (equals(by, "pages")) {
        view_move_pages(view, forward, extend);
    }
}

void move_to_command::run_on_view(const SP<TextBufferView>& view_ref, const value& args) {
    substring to;
    if (!member_string(args, "to", to))
        return;
    TextBufferView& view = *view_ref;
    bool extend = false;
    value_get_member_bool(args, "extend", extend);
    if (equals(to, "bol")) {
        // "bol" and "eol" also need the caret's x position to find their target, unlike the "hard"
        // forms, which depend on the buffer position alone.
        view_move_carets_with_xpos(
            view, extend, [&](int64_t p, double x) { return view_line_begin_target(view, p, x); });
    } else if (equals(to, "hardbol")) {
        view_move_carets(view, extend, [&](int64_t p) { return view_line_start(view, p); });
    } else if (equals(to, "eol")) {
        view_move_carets_with_xpos(
            view, extend, [&](int64_t p, double x) { return view_line_end_target(view, p, x); });
    } else if (equals(to, "hardeol")) {
        view_move_carets(view, extend, [&](int64_t p) { return view_line_end(view, p); });
    } else if (equals(to, "bof")) {
        view_move_to_file_start(view, extend);
    } else if (equals(to, "eof")) {
        view_move_to_file_end(view, extend);
    } else if (equals(to, "brackets")) {
        bool outer = false;
        value_get_member_bool(args, "force_outer", outer);
        view_move_carets(view, extend,
                         [&](int64_t p) { return view_bracket_target(view, p, outer); });
    }
}

// An empty object is enough and selects forward, but null does nothing.
void select_lines_command::run_on_view(const SP<TextBufferView>& view, const value& args) {
    if (!args.is_object())
        return;
    bool forward = true;
    value_get_member_bool(args, "forward", forward);
    view_add_lines_to_selection(*view, forward);
}

void scroll_lines_command::run_on_view(const SP<TextBufferView>& view, const value& args) {
    if (!args.is_object())
        return;
    float amount = 0;
    // A missing or non-numeric amount stays 0, and the scroll call is still made with it.
    if (const value* v = args.find_key(substring("amount")); v && v->is_number())
        amount = static_cast<float>(v->as_double());
    view_scroll_lines(*view, amount, 0);
}

void expand_selection_command::run_on_view(const SP<TextBufferView>& view_ref, const value& args) {
    substring to;
    if (!member_string(args, "to", to))
        return;
    TextBufferView& view = *view_ref;
    if (equals(to, "line")) {
        // The function passed decides whether the newline is included: the full line end takes it
        // in, the plain line end stops before it.
        view_expand_to_lines(view, buffer_full_line_end);
    } else if (equals(to, "line_without_eol")) {
        view_expand_to_lines(view, buffer_line_end);
    } else if (equals(to, "word")) {
        view_expand_to_words(view);
    } else if (equals(to, "scope")) {
        view_expand_to_scope(view);
    } else if (equals(to, "brackets")) {
        // The buffer's own bracket kinds apply unless the argument names a single known bracket;
        // either half of a pair picks its kind.
        bracket_kind_flags kinds = view.buffer->bracket_kinds();
        substring b;
        // The size test guards the read of the first character and also makes longer strings fall
        // back to the buffer's kinds.
        if (member_string(args, "brackets", b) && b.size() == 1) {
            switch (*b.begin) {
            case '(':
            case ')':
                kinds = bracket_round;
                break;
            case '[':
            case ']':
                kinds = bracket_square;
                break;
            case '{':
            case '}':
                kinds = bracket_brace;
                break;
            case '<':
            case '>':
                kinds = bracket_angle;
                break;
            default:
                break;
            }
        }
        view_expand_to_brackets(view, kinds);
    } else if (equals(to, "tag")) {
        view_expand_to_tag(view);
    } else if (equals(to, "indentation")) {
        view_expand_to_indentation(view);
    }
}

// Commands without arguments need no class: bound_text_command ties the name to a view function.
// Each factory returns an object made with new, and nothing here deletes it.
command* make_select_all_command(text_command_host& host) {
    return new bound_text_command(&host, "select_all", view_select_all);
}
command* make_invert_selection_command(text_command_host& host) {
    return new bound_text_command(&host, "invert_selection", view_invert_selection);
}
command* make_split_selection_into_lines_command(text_command_host& host) {
    return new bound_text_command(&host, "split_selection_into_lines",
                                  view_split_selection_into_lines);
}
command* make_single_selection_command(text_command_host& host) {
    return new bound_text_command(&host, "single_selection", view_single_selection);
}
command* make_join_lines_command(text_command_host& host) {
    return new bound_text_command(&host, "join_lines", view_join_lines);
}
