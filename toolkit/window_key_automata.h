#pragma once
// window_input_automata_aspect: runs a window's key presses and typed characters through its key
// bindings (key_sequence_matcher). Matched bindings send their command along the focus chain;
// what no binding takes goes on raw to the focused controls. Characters that start a possible
// multi-key binding are shown at once, provisionally, in the control that takes text input, and
// taken back (message_input_sequence_cancel) when a binding uses them, or kept
// (message_input_sequence_end) when the sequence breaks.
//
// A sequence is dropped when more than 1500 ms pass between two keys, on a pointer button, when
// the window gains focus, and through reset_sequence (focus changes, close requests).
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "key_sequence_matcher.h"
#include "ref_counted.h"
#include "window_input_behaviour.h"

class control;
class window;

// Sends the condition along the focus chain from the window's root; true when some control
// answered true; false without a root. The argument is the window.
bool window_context_test(const context_condition& condition, void* window);

class window_input_automata_aspect final : public window_aspect {
public:
    // Keys further apart than this start a new sequence.
    static constexpr int64_t sequence_timeout_ms = 1500;

    explicit window_input_automata_aspect(window& w);
    ~window_input_automata_aspect() override;

    bool handle_event(const px_event& event) override;
    void on_event_handled(const px_event& event) override;
    void reset_sequence();

    key_sequence_matcher& matcher() { return m_matcher; }

private:
    void check_timing();
    SP<control> find_input_control();
    void send_raw(control* c, const pending_key_event& e);
    bool run_outputs(const std::vector<matched_input>& outputs, bool result);
    void run_command(const matched_input& m);

    window& m_window;
    key_sequence_matcher m_matcher;
    int64_t m_last_key_time = 0;
    SP<control> m_input_control;
};
