#pragma once
// console_panel: the window's "console" bottom panel. A read-only view shows the application's
// log as it is written (with the lines kept from start-up when the panel is made while they are
// still kept), at most max_lines of it, with no undo history; below it a field with history takes
// input. Until a plugin host evaluates input, Enter echoes ">>> " and the text into the log view,
// pushes the text onto the history (the field empties; Up brings it back) and sends nothing.
//
// UI thread only: the log source delivers every line on the UI thread. Lines that arrive in one UI
// turn are put into the view together on the next turn (or at once when a lot is waiting, or when
// the text is read or input is echoed), so a burst of logging lays the view out once, not per line.

#include <cstddef>
#include <string>

#include "console_log_source.h"
#include "dialog_panel_control.h"
#include "history_list.h"
#include "log.h"

class history_text_control;

class console_panel : public dialog_panel_control, public log_listener {
public:
    static constexpr int64_t max_lines = 3000;
    // A log_record whose `reserved` holds this bit continues on the next line.
    static constexpr int32_t no_line_end = 1;
    // Waiting text beyond this goes into the view without waiting for the next turn.
    static constexpr size_t max_pending_bytes = size_t(1) << 20;

    // `source` may be null (a console that shows only what is entered); it must outlive the panel.
    // The panel listens from connect_log on.
    console_panel(console_log_source* source, text_control_environment& environment);
    ~console_panel() override;
    // Registers with the source and takes the lines it kept. Once, after construction (appending
    // lays the panel out, which a control still being built must not do).
    void connect_log();

    history_list& input_history() { return m_history; }
    history_text_control* input() const { return m_input.get(); }
    dozudev_widget_control* output() const { return m_output.get(); }
    console_scroll_area_control* output_area() const { return m_area.get(); }
    // The log view's text, with every line received so far.
    std::string output_text() {
        flush_pending();
        return m_output->buffer_text();
    }
    // Puts the lines received since the last turn into the view.
    void flush_pending();
    void scroll_to_end();

    // ---- log_listener ----
    void on_log(log_record record, const char* text) override;

    // ---- dialog_panel_control ----
    std::string name() const override { return "console"; }
    void show(sheet*, const value&) override;
    void on_hidden() override { scroll_to_end(); }
    bool save_state(value_object& out) override;
    void load_state(const value_object& in) override;

    // ---- control ----
    bool preview_event(const px_event& event) override;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    size_constraints get_size_constraints() override;
    void layout() override;

private:
    void append_line(const std::string& text, bool line_end);

    console_log_source* m_source;
    // Entering the same line twice keeps both entries.
    history_list m_history{history_list::keep_repeats};
    SP<dozudev_widget_control> m_output;
    SP<console_scroll_area_control> m_area;
    SP<history_text_control> m_input;
    bool m_laid_out = false;
    bool m_connected = false;
    // Received and not yet in the view, line ends included.
    std::string m_pending;
    bool m_flush_posted = false;
};
