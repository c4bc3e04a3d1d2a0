/*
 * Turns a window's key and character events into commands or raw input for the focused controls.
 * handle_event first lets check_timing drop a stale sequence, then feeds the matcher, settles the
 * characters already shown in m_input_control, and passes the outputs to run_outputs, which
 * delivers them in order along the focus chain. m_input_control is set only while a control holds
 * provisional characters, and whoever ends the sequence moves it out before telling the control.
 */
#include "window_key_automata.h"

#include <cstdio>
#include <string>

#include "clock.h"
#include "command.h"
#include "context_condition.h"
#include "control.h"
#include "input_logging.h"
#include "key_names.h"
#include "log.h"
#include "message_handler.h"
#include "unicode.h"
#include "value.h"
#include "window.h"

bool log_commands_enabled = false;
bool log_input_enabled = false;

bool window_context_test(const context_condition& condition, void* w) {
    control* root = static_cast<window*>(w)->root();
    if (!root)
        return false;
    // The message payload is a non-const pointer, so the controls get a copy and the caller's
    // condition stays untouched.
    context_condition copy = condition;
    return control::dispatch_to_focus_chain(message_query_context, &copy, root) != nullptr;
}

window_input_automata_aspect::window_input_automata_aspect(window& w) : m_window(w) {
    m_matcher.set_context_test(&window_context_test, &m_window);
}

window_input_automata_aspect::~window_input_automata_aspect() = default;

void window_input_automata_aspect::check_timing() {
    int64_t now = clock_now_ms();
    // The comparison is strict: a gap of 1500 ms continues the sequence, 1501 ms drops it. Each
    // call also moves the reference time, so the limit applies between neighbouring events, not to
    // the sequence as a whole.
    if (now - m_last_key_time > sequence_timeout_ms)
        reset_sequence();
    m_last_key_time = now;
}

void window_input_automata_aspect::reset_sequence() {
    if (!m_matcher.pending().empty()) {
        m_matcher.clear();
        // Controls that track a sequence of their own see a key that belongs to none.
        control* root = m_window.root();
        if (root && m_window.native_window()) {
            px_event none;
            none.type = px_event_key;
            none.window = m_window.native_window();
            none.down = true;
            control::offer_event_to_focus_chain(none, root);
        }
    }
    // The member is emptied before the control runs, so a nested reset finds nothing to end twice,
    // while the local reference keeps the control alive during the call.
    if (SP<control> input = std::move(m_input_control))
        input->handle_message(message_input_sequence_end, nullptr);
}

SP<control> window_input_automata_aspect::find_input_control() {
    control* root = m_window.root();
    if (!root)
        return nullptr;
    return control::dispatch_to_focus_chain(message_accepts_text_input, nullptr, root);
}

void window_input_automata_aspect::send_raw(control* c, const pending_key_event& e) {
    px_event event = e.to_event();
    c->handle_message(message_event, &event);
}

namespace {

// Shift alone leaves a positive key plain: shift+j goes on raw and only its character event is fed
// to the matcher, while ctrl+j is fed as a key.
bool is_plain_typing_key(const px_event& e) {
    if (e.key == 0)
        return true;
    if (e.key > 0 && !(e.modifiers & (px_mod_ctrl | px_mod_alt | px_mod_super)))
        return true;
    return e.key == px_key_space && e.modifiers == 0;
}

void log_key(const px_event& e) {
    std::string text = "key evt: ";
    if (e.modifiers & px_mod_shift)
        text += "shift+";
    if (e.modifiers & px_mod_ctrl)
        text += "control+";
    if (e.modifiers & px_mod_alt)
        text += "alt+";
    if (e.modifiers & px_mod_super)
        text += "super+";
    char buffer[5];
    const char* name = key_code_name(e.key, buffer);
    text += name ? name : "";
    log_line() << text;
}

void log_char(int32_t cp) {
    // A code point takes at most four UTF-8 bytes, plus the terminator.
    char utf8[5];
    utf8_encode_cstring(char32_t(cp), utf8);
    char hex[16];
    snprintf(hex, sizeof hex, "0x%x", unsigned(cp));
    log_line() << "chr evt: " << utf8 << " (" << hex << ")";
}

bool same_character(const pending_key_event& a, const pending_key_event& b) {
    return a.kind == px_event_char && a == b;
}

} // namespace

bool window_input_automata_aspect::handle_event(const px_event& event) {
    if (!m_window.native_window() || !m_window.root() || event.type < 0)
        return false;
    if (event.type == px_event_button || event.type == px_event_focus_in) {
        reset_sequence();
        return false;
    }
    if (event.type != px_event_key && event.type != px_event_char)
        return false;
    check_timing();
    // Releases have refreshed the key time by now, but they never reach the matcher; returning
    // false leaves them to the later aspects.
    if (event.type == px_event_key && !event.down)
        return false;

    // Taken after check_timing, which may clear the matcher, and before feed, which changes what
    // is pending.
    std::vector<pending_key_event> before = m_matcher.pending_characters();
    std::vector<matched_input> outputs;
    pending_key_event pending = pending_key_event::from_event(event);
    bool fed = false;
    bool result = false;
    if (event.type == px_event_char) {
        if (log_input_enabled)
            log_char(event.code_point);
        fed = true;
        result = m_matcher.feed(pending, outputs);
        // No output but a changed pending list means the matcher is holding this character. With a
        // binding on j j, the first j arrives here and is shown at once.
        if (outputs.empty() && m_matcher.pending_characters() != before) {
            if (!m_input_control)
                m_input_control = find_input_control();
            if (m_input_control)
                send_raw(m_input_control.get(), pending);
        }
    } else if (is_plain_typing_key(event)) {
        // A plain key press bypasses the matcher and leaves fed false, so the key press that
        // precedes the second j does not disturb the pending first one.
        outputs.push_back({nullptr, pending, false});
    } else {
        if (log_input_enabled)
            log_key(event);
        fed = true;
        result = m_matcher.feed(pending, outputs);
    }

    bool ended = false;
    // Settles the characters shown earlier. With j pending, outputs j and x keep the j and leave
    // only x to deliver; a command output for j j cancels the shown j instead. This has to come
    // before run_outputs, or kept characters would be typed twice and a command would run with the
    // provisional text still in place.
    if (!before.empty() && !outputs.empty() && fed && m_input_control) {
        bool kept = outputs.size() >= before.size();
        // Kept only if the outputs begin with exactly the shown characters, in order and none of
        // them a command.
        for (size_t i = 0; kept && i < before.size(); ++i)
            kept = !outputs[i].command && same_character(outputs[i].event, before[i]);
        SP<control> input = std::move(m_input_control);
        if (kept) {
            // Already typed into the control: only the sequence ends.
            outputs.erase(outputs.begin(), outputs.begin() + std::ptrdiff_t(before.size()));
            input->handle_message(message_input_sequence_end, nullptr);
        } else {
            input->handle_message(message_input_sequence_cancel, nullptr);
        }
        ended = true;
    }

    result = run_outputs(outputs, result);

    // The event that ended one sequence can leave characters pending for the next. They were not
    // shown above, because that step needs empty outputs, so they are sent now. The control is
    // looked up again since a command may have moved the focus.
    if (ended) {
        std::vector<pending_key_event> again = m_matcher.pending_characters();
        if (!again.empty()) {
            m_input_control = find_input_control();
            if (m_input_control)
                for (const pending_key_event& e : again)
                    send_raw(m_input_control.get(), e);
        }
    }
    return result;
}

bool window_input_automata_aspect::run_outputs(const std::vector<matched_input>& outputs,
                                               bool result) {
    // Only the last output can turn the result true, as it is the latest input; an earlier
    // character being taken does not count. The root is read again each time because a command or
    // control may have changed it.
    for (size_t i = 0; i < outputs.size(); ++i) {
        const matched_input& m = outputs[i];
        if (m.command) {
            run_command(m);
            continue;
        }
        control* root = m_window.root();
        if (!root)
            continue;
        px_event e = m.event.to_event();
        bool taken = control::offer_event_to_focus_chain(e, root) != nullptr;
        if (taken && i + 1 == outputs.size())
            result = true;
    }
    return result;
}

void window_input_automata_aspect::run_command(const matched_input& m) {
    substring text(m.command);
    if (log_commands_enabled)
        log_line() << "command: " << text.view();
    substring name;
    value args;
    if (!parse_command_string(text, name, args)) {
        log_line() << "Unable to parse command: " << text.view();
        return;
    }
    // Hands the typed character to the command as an argument. Null arguments become an object
    // first; arguments of another kind, such as an array, are passed unchanged.
    if (m.event.kind == px_event_char && m.character) {
        if (args.is_null())
            args = value::construct_empty(value_kind::object);
        if (args.is_object()) {
            char utf8[5];
            utf8_encode_cstring(char32_t(m.event.code_point), utf8);
            args.as_object()["character"] = value::construct_from_cstring(utf8);
        }
    }
    control* root = m_window.root();
    if (!root)
        return;
    run_command_message message{name, &args};
    control::dispatch_to_focus_chain(message_run_command, &message, root);
}

// Keys taken by another aspect still count towards the time gap, though they are not matched, and
// a click or focus change still ends the sequence.
void window_input_automata_aspect::on_event_handled(const px_event& event) {
    if (event.type == px_event_key || event.type == px_event_char) {
        check_timing();
    } else if (event.type == px_event_button || event.type == px_event_focus_in) {
        reset_sequence();
    }
}
