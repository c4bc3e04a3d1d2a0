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
#include "fold_buttons.h"
#include "pointer_commands.h"
#include "px_input_client.h"
#include "px_primary_selection.h"
#include "ref_counted.h"
#include "region_entry.h"
#include "scroll_target.h"
#include "selection_region.h"
#include "text_command.h"
#include "token_renderer.h"
#include "ustring.h"
#include "value.h"

class Canvas;
class auto_complete_host;
class auto_complete_window_presenter;
class drag_handler;
class fold_button_control;
class phantom_wrapper_control;
class dozudev_minimap_control;
class TextBufferView;
class settings;
class text_control_environment;
class text_control_popup_window;
class timeout_work_proxy;
struct SchemeGlobals;

class dozudev_text_control : public control,
                             public scroll_target,
                             public px_input_client,
                             public text_command_host,
                             public pointer_command_host,
                             public px_selection_callback {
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
        // The pointer rests over the text point; zone 1 over text, 2 over the gutter, 3 right of
        // the end of a line's text.
        virtual void on_hover(int64_t /*point*/, int32_t /*zone*/) {}
    };

    // Hover zones given to handler::on_hover.
    enum : int32_t { hover_text = 1, hover_gutter = 2, hover_past_line_end = 3 };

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
    // After a text command: repaints the control when the command changed what no listener
    // repaints (named regions, snippet fields, the find highlight, overwrite); its text,
    // selection, settings and fold changes have repainted what they alter.
    void invalidate_all() override;
    void toggle_overwrite() override;
    const SnippetManager* snippet_manager() override;
    SpellingManager* spelling_manager() override;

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
    // Lexing left for later (lines an edit spliced without lexing, and lines below whose start
    // state changed) runs once the buffer has rested for `idle_lex_delay_ms`, in slices of at
    // most `idle_lex_slice_ms` by the control's clock (storing and laying out the tokens
    // included) and `idle_lex_budget` code points, each slice `idle_lex_step_ms` after the one
    // before; a paint lexes what it shows at once. Rows the slices change near the visible ones
    // are repainted. A key or a paint that comes during a slice waits for its end, a few
    // milliseconds; the step leaves the loop time between slices to paint and take input even
    // while other sliced work (the completion word index) runs beside them: back to back, their
    // items would always be due and the paint, below them in priority, would wait for the whole
    // of a large file.
    static constexpr int32_t idle_lex_delay_ms = 150;
    static constexpr int32_t idle_lex_step_ms = 4;
    static constexpr int32_t idle_lex_slice_ms = 4;
    static constexpr int64_t idle_lex_budget = int64_t{1} << 20;
    void on_idle_lex();
    bool idle_lex_scheduled() const { return m_lex_timer != nullptr; }
    double caret_phase_start() const { return m_caret_phase_start; }

    // ---- the mouse, drops and the context menu (text_control_mouse.cpp) ----
    // Presses at a window point; each changes the selection in an edit step that the drag handler
    // it starts closes at the release (at once when the control is in no window).
    void drag_select(vec2 point, int32_t button, bool additive, bool subtractive, bool extend,
                     bool by_lines);
    void drag_select_words(vec2 point, int32_t button, bool additive, bool subtractive);
    void drag_select_columns(vec2 point, int32_t button, bool additive, bool subtractive);
    void run_drag_select(const drag_select_request& request) override;
    void run_context_menu(bool has_point, double x, double y) override;
    // A window point in text coordinates (less the text rectangle's origin), and a text-coordinate
    // point in layout coordinates (times the view's scale).
    vec2 window_to_text(vec2 window_point);
    vec2 text_to_layout(vec2 text_point) const;
    int64_t text_point_under(vec2 window_point);
    // 2 (light I-beam) over a dark background, else 1.
    int32_t text_cursor() const;
    bool get_cursor_at(vec2 point, int32_t& cursor) override;
    // Tells the plugin handler where the pointer rests; never takes the event.
    bool on_hover(vec2 point) override;
    // Opens the location a double click names in a result view (path, line, column); empty
    // unless the owner sets it.
    std::function<void(const std::string& path, int32_t line, int32_t column)> result_opener;
    bool accepts_os_drag(px_shared_data* data, int32_t effect) override;
    int32_t on_os_drag_enter(vec2 point, px_shared_data* data) override;
    int32_t on_os_drag_over(vec2 point, px_shared_data* data) override;
    void on_os_drag_leave(px_shared_data* data) override;
    bool on_os_drop(vec2 point, px_shared_data* data) override;
    // Inserts dropped or pasted text at a window point and selects it (one edit); refused, false,
    // over the selection or over text being dragged out of any view of the buffer.
    bool drop_text_at(vec2 window_point, const ustring& text);
    // The middle button: the primary selection's text at the click.
    void paste_primary_at(vec2 window_point);
    // (-1, -1): at the caret.
    void show_context_menu(vec2 window_point);
    // Sees the items of every context menu before it shows (tests and logging).
    std::function<void(const value& items)> context_menu_observer;
    // Runs a system drag of the text from the window and answers its effect (2 move, 1 copy, 0
    // none); the platform's by default (tests replace it).
    std::function<int32_t(const std::string& text)> system_drag;
    bool drop_caret_shown() const { return m_drop_caret_shown; }
    // Called by the drag of the selected text when it ends: a move erases the "drag_area" text.
    void on_text_drag_end(int32_t effect);
    void start_text_drag();
    // A drag handler changed the selection while the press's edit stays open.
    void on_pointer_selection();

    // ---- fold buttons (text_control_folds.cpp) ----
    // Places the buttons of the foldable lines shown; run after every caret update and on pointer
    // moves over the gutter.
    void layout_fold_buttons();
    // One step of the fade; whether it goes on.
    bool step_fold_fade(double now);
    const std::vector<SP<fold_button_control>>& fold_buttons() const { return m_fold_buttons; }
    const fold_fade& fold_hover() const { return m_fold_fade; }
    bool on_pointer_leave() override;
    // Places a wrapper over every phantom in the viewport, reusing the wrappers of the phantoms
    // that stay (by id) and removing the others; run from layout after the carets.
    void layout_phantoms();
    // The wrapper of a phantom shown, or null.
    phantom_wrapper_control* phantom_wrapper(int64_t id) {
        SP<phantom_wrapper_control>* w = m_phantom_wrappers.find(id);
        return w ? w->get() : nullptr;
    }
    size_t phantom_wrapper_count() const { return m_phantom_wrappers.size(); }

    // ---- px_selection_callback ----
    void get_text(std::string& out) override;
    void on_ownership_lost() override;

    // Shown while the buffer is empty.
    ustring placeholder;
    // The minimap beside the control (not owned; set by its owner): told of every viewport change.
    dozudev_minimap_control* minimap = nullptr;

    // The auto-complete list of this control.
    auto_complete_host& auto_complete() { return *m_auto_complete; }
    // The window the list shows in.
    auto_complete_window_presenter& list_window() { return *m_list_window; }

    // ---- the popup at the text (text_control_popup_window.cpp) ----
    // Shows `popup` (hiding the one shown) with the hide flags of text_popup_flags.
    void show_popup(SP<text_control_popup_window> popup, int32_t flags);
    void hide_popup();
    // Beside the open list, else at the text; hides the popup when it cannot be placed.
    void place_popup();
    // The text or the carets changed: the list and the popup follow them or close.
    void check_popups();
    text_control_popup_window* popup() const { return m_popup.get(); }
    int32_t popup_flags() const { return m_popup_flags; }

private:
    double now() const;
    void restart_caret_phase();
    void on_selection_changed();
    // Repaints what a selection change alters: the rows of the regions before and after it, or
    // the whole control when the picture depends on more than those rows.
    void invalidate_selection_rows();
    // Forgets the rows of the last selection, after the layout changed under them.
    void forget_selection_rows() { m_selection_rows_known = false; }
    // Repaints what the text changes the modified listeners were last told of alter: the rows of
    // the changed lines; from there to the bottom when the rows below moved or their tokens may
    // change; the rows of the bracket and tag marks that moved; the whole control when the
    // picture depends on more than rows (the gutter's width, centred text, the edge shadows, the
    // placeholder, a zoomed view, highlighted occurrences of a selected word, active guides).
    void invalidate_modified_rows();
    // Repaints the rows of the bracket and tag marks around the caret when they differ from
    // those last painted.
    void invalidate_caret_match_rows();
    // Repaints the rows from the top of `from` to the bottom of `to` (text positions), widened
    // as the selection's rows are.
    void invalidate_text_rows(int64_t from, int64_t to);
    // What a paint draws beyond the rows it covers, as the last paint drew it.
    struct painted_state {
        bool known = false;
        double text_offset = 0;
        double text_x = 0;
        double content_height = 0;
        bool placeholder = false;
        bool shadow_left = false;
        bool shadow_right = false;
        SelectionRegion bracket;
        SelectionRegion tag;
        SelectionRegion tag_2;
    };
    // The state a paint now would draw; the marks around the caret only `with_matches`.
    painted_state current_painted_state(bool with_matches);
    void on_view_changed();
    void mark_carets();
    void ask_parent_to_measure();
    const SchemeGlobals* scheme() const;
    bool setting_bool(const char* key, bool fallback) const;
    std::vector<caret_entry> focused_caret_entries(double scale);
    bool type_character(char32_t code_point);
    SelectionRegion clamp_range(px_text_range range) const;
    // Starts the drag handler, or closes the press's edit at once without a window.
    void start_press_drag(SP<drag_handler> handler);
    void claim_primary();
    bool on_mouse_event(const px_event& event);
    void on_popup_pointer(const px_event& event);
    void on_gutter_pointer(const px_event& event);
    // A phantom of the buffer changed: every wrapper goes before the next layout.
    void drop_phantom_wrappers();

    SP<TextBufferView> m_view;
    text_control_environment& m_environment;
    std::unique_ptr<handler> m_handler;
    scroller* m_scroller = nullptr;
    vec2 m_scroll_offset;
    double m_caret_phase_start = 0;
    uint8_t m_inverse_caret_cache = 0;
    bool m_needs_caret_layout = false;
    std::vector<caret_entry> m_carets;
    // The control's vertical spans covered by the selection's regions when it last changed,
    // merged and ascending; trusted only while the layout has not changed since.
    std::vector<std::pair<double, double>> m_selection_rows;
    bool m_selection_rows_known = false;
    painted_state m_painted;
    // What a text command may change unseen by the listeners, as it stood when run_command
    // started the command; not `known` outside run_command or with too many regions to copy.
    struct command_state {
        bool known = false;
        named_region_map regions;
        std::vector<SelectionRegion> fields;
        uint8_t find_highlight = 0;
        uint8_t overwrite = 0;
    };
    command_state current_command_state() const;
    command_state m_command_state;
    bool m_selection_had_text = false;
    vec2 m_selection_rows_size;
    double m_selection_rows_width = 0;
    SP<timeout_work_proxy> m_blink_timer;
    SP<timeout_work_proxy> m_lex_timer;
    void schedule_idle_lex(int32_t delay_ms);
    color m_background_cache = 0;
    // Tentative input of a pending key sequence: the undo depth when it began (-1: none) and the
    // gluing flag of that moment.
    int64_t m_tentative_mark = -1;
    bool m_saved_glue = false;
    clock_fn m_clock;
    schedule_fn m_schedule;
    std::function<double()> m_system_period;
    std::unique_ptr<auto_complete_host> m_auto_complete;
    std::unique_ptr<auto_complete_window_presenter> m_list_window;
    SP<text_control_popup_window> m_popup;
    int32_t m_popup_flags = 0;
    double m_popup_min_distance = 0;
    bool m_drop_caret_shown = false;
    vec2 m_drop_point;
    int32_t m_drop_effects = 0;
    std::vector<SP<fold_button_control>> m_fold_buttons;
    fold_fade m_fold_fade;
    phantom_map<SP<phantom_wrapper_control>> m_phantom_wrappers;
    bool m_needs_phantom_layout = false;
};

// Whether the settings layer's "syntax" string equals the path byte for byte.
bool settings_syntax_equals(const settings& layer, substring path);
