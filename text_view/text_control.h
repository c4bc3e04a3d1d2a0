#pragma once
// dozudev_text_control: the control through which a user sees and edits one TextBufferView. It
// paints the view's gutter and text into a tiled layer, keeps one caret_control child per visible
// selection end and blinks them, types characters into every selection region as undoable
// "insert" (or "overwrite") edits glued while the typing goes on, serves the input method as its
// px_input_client, runs its text commands with the plugin host allowed to rewrite them, and answers
// key-binding context queries. A scroll area scrolls it through scroll_target; until one shows it,
// the owner calls on_viewport_changed with the visible rectangle.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "auto_complete_types.h"
#include "caret.h"
#include "context_condition.h"
#include "control.h"
#include "px_input_client.h"
#include "ref_counted.h"
#include "scroll_target.h"
#include "text_command.h"
#include "token_renderer.h"
#include "ustring.h"
#include "value.h"

class Canvas;
class auto_complete_host;
class TextBufferView;
class settings;
class text_control_environment;
class timeout_work_proxy;
struct SchemeGlobals;

class dozudev_text_control : public control,
                             public scroll_target,
                             public px_input_client,
                             public text_command_host {
public:
    // The interface through which the plugin bridge observes one control. Every operation
    // defaults to nothing.
    class handler {
    public:
        struct rewritten_command {
            std::string name; // empty: nothing rewritten
            value args;
        };
        virtual ~handler() = default;
        virtual void add_commands(std::vector<command*>& /*out*/) {}
        virtual void on_modified() {}
        virtual void on_selection_modified() {}
        virtual void on_load() {}
        virtual void on_pre_save() {}
        virtual void on_post_save() {}
        virtual void on_activated() {}
        virtual void on_deactivated() {}
        virtual rewritten_command on_text_command(substring /*name*/, const value& /*args*/) {
            return {};
        }
        virtual void on_post_text_command(substring /*name*/, const value& /*args*/) {}
        virtual bool on_query_context(const context_condition& /*query*/) { return false; }
        // Completions for the auto-complete list: the typed prefix (UTF-8) and the carets.
        virtual plugin_completions on_query_completions(substring /*prefix*/,
                                                        const std::vector<int64_t>& /*carets*/) {
            return {};
        }
    };

    // Rewrites a plugin may chain before the control gives up on a command.
    static constexpr int32_t max_command_rewrites = 64;
    // Typing within this many milliseconds of the previous step of the same command joins it.
    static constexpr int64_t glue_interval_ms = 2000;

    dozudev_text_control(SP<TextBufferView> view, text_control_environment& environment);
    ~dozudev_text_control() override;

    static const class_info* static_class_info();
    const SP<TextBufferView>& view() const { return m_view; }

    // Replaces (and deletes) the plugin handler; null removes it.
    void set_plugin_handler(std::unique_ptr<handler> h);
    handler* plugin_handler() const { return m_handler.get(); }
    // The whole text as UTF-8.
    std::string buffer_text();
    // Where the text area begins, right of the gutter and the margin.
    virtual double text_offset();
    virtual void draw_gutter(Canvas* canvas, const layout_rect& dirty, const layout_rect& gutter,
                             bool focused, std::vector<layout_rect>* line_highlights);

    // ---- message_handler ----
    bool on_event(const px_event& event) override;
    bool query_context(const context_condition& condition) override;
    bool accepts_text_input() override;
    bool on_input_sequence_end() override;
    // The pending key sequence became a binding: the tentatively typed characters go.
    bool on_input_sequence_cancel() override;
    bool run_command(substring name, const value& args) override;
    command* find_command(substring name) override;
    px_input_client* get_input_client() override { return this; }

    // ---- control ----
    const class_info* get_class_info() const override;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    // The edge shadows, over the carets.
    void draw_over_children(px_render_context& context, const rect& dirty) override;
    size_constraints get_size_constraints() override;
    bool is_opaque() const override { return true; }
    std::unique_ptr<layer> create_layer(layer* parent_layer) override;
    void on_window_changed() override;
    void layout() override;
    bool accepts_focus() const override { return true; }
    void add_commands(std::vector<command*>& out) override;
    void on_activated() override;
    void on_deactivated() override;
    void on_scale_changed() override;

    // ---- scroll_target ----
    void set_scroller(scroller* s) override { m_scroller = s; }
    void on_viewport_changed(const rect& current, const rect& final_rect) override;
    void set_scroll_position(vec2 p) override;
    vec2 scroll_position() const override;
    vec2 line_step() const override;
    bool scrolls_horizontally() const override;
    bool is_background_light() const override;
    bool background_color(color& out) const override;

    // ---- px_input_client ----
    bool has_composition() override;
    px_text_range composition_range() override;
    void cancel_composition() override;
    px_text_range selection_range() override;
    void insert_text(std::string_view text, px_text_range range) override;
    void set_composition(std::string_view text, px_text_range cursor) override;
    std::string text_in_range(px_text_range range) override;
    int64_t text_point_at(vec2 window_point) override;
    rect caret_rect(int64_t point) override;
    void font(std::string& face, double& size) override;

    // ---- text_command_host ----
    SP<TextBufferView> current_view() override { return m_view; }
    bool is_multi_line() override { return true; }
    void set_status(const std::string& text) override;
    void invalidate_all() override { control::invalidate_all(); }
    void toggle_overwrite() override;

    // ---- carets ----
    void update_carets();
    void on_blink_tick();
    const std::vector<caret_entry>& carets() const { return m_carets; }
    // The blink period: "caret_blink_interval", else the system's (0 when it does not blink).
    double blink_period() const;

    // Test seams: the clock (seconds) and the timer the blink runs on.
    using clock_fn = std::function<double()>;
    using schedule_fn =
        std::function<SP<timeout_work_proxy>(std::function<void()> fn, int32_t delay_ms)>;
    void set_clock(clock_fn clock) { m_clock = std::move(clock); }
    void set_scheduler(schedule_fn schedule) { m_schedule = std::move(schedule); }
    // The system's blink period when "caret_blink_interval" is 0 (default: the platform's).
    void set_system_blink_period(std::function<double()> period) {
        m_system_period = std::move(period);
    }
    bool blink_scheduled() const { return m_blink_timer != nullptr; }
    double caret_phase_start() const { return m_caret_phase_start; }

    // Shown while the buffer is empty.
    ustring placeholder;

    // The auto-complete list of this control.
    auto_complete_host& auto_complete() { return *m_auto_complete; }

private:
    double now() const;
    void restart_caret_phase();
    void on_selection_changed();
    void on_view_changed();
    void mark_carets();
    void ask_parent_to_measure();
    const SchemeGlobals* scheme() const;
    bool setting_bool(const char* key, bool fallback) const;
    std::vector<caret_entry> focused_caret_entries(double scale);
    bool type_character(char32_t code_point);
    SelectionRegion clamp_range(px_text_range range) const;

    SP<TextBufferView> m_view;
    text_control_environment& m_environment;
    std::unique_ptr<handler> m_handler;
    scroller* m_scroller = nullptr;
    vec2 m_scroll_offset;
    double m_caret_phase_start = 0;
    uint8_t m_inverse_caret_cache = 0;
    bool m_needs_caret_layout = false;
    std::vector<caret_entry> m_carets;
    SP<timeout_work_proxy> m_blink_timer;
    color m_background_cache = 0;
    // Tentative input of a pending key sequence: the undo depth when it began (-1: none) and the
    // gluing flag of that moment.
    int64_t m_tentative_mark = -1;
    bool m_saved_glue = false;
    clock_fn m_clock;
    schedule_fn m_schedule;
    std::function<double()> m_system_period;
    std::unique_ptr<auto_complete_host> m_auto_complete;
};

// Whether the settings layer's "syntax" string equals the path byte for byte.
bool settings_syntax_equals(const settings& layer, substring path);
