#pragma once
// table_control: a vertical list of equal-height rows from a table_data_source, shown inside a
// scroll area. Only the rows in view have controls (the row slots, one per visible row plus one);
// the row height comes from the first row placed. The table is its source's subscriber: inserted,
// removed and changed rows arrive in batches that nest, and only the outermost end of a batch
// places, moves and animates controls (rows slide in from the right, out to the right, and slide
// out from under or back under a tree node that expands or collapses).
//
// Selection is a row_range_set kept current across inserts and removes (new rows are never
// selected). Clicks select (plain, Ctrl, Shift, Shift+Ctrl, right); the "move" and "move_to"
// commands move the selection by lines, pages, to the first and last rows; a row dragged with the
// left button moves through the source's drag protocol. The owner hears of all this through a
// table_control_handler, which may also refuse rows.
//
// Scroll position: kept as (anchor row, offset inside it) once the row height is known, so that
// rows inserted or removed above the view leave the same rows in view.
//
// Row indices from callers may be anything: rows outside [0, size) are ignored, give -1 or null.
// UI thread only; animation times are seconds of the monotonic millisecond clock.

#include <cstdint>
#include <memory>
#include <vector>

#include "drag_handler.h"
#include "row_range_set.h"
#include "scroll_target.h"
#include "table_data_source.h"
#include "themed_control.h"

class table_control;

// How the owner of a table hears of clicks and selection changes and vetoes rows. An "item" is a
// row passed through table_control::row_to_item. Not owned by the table.
class table_control_handler {
public:
    virtual ~table_control_handler() = default;
    // After a selection change; -1 when nothing is selected.
    virtual void on_selection_changed(int32_t /*item*/) {}
    // With the press of a row and again with the release that completes a click. True on the
    // press means taken: no row drag starts.
    virtual bool on_row_clicked(int32_t /*item*/, const px_event& /*event*/) { return false; }
    // Whether a press selects.
    virtual bool should_select(int32_t /*item*/, const px_event& /*event*/) { return true; }
    // Refuses selecting and moving onto a row.
    virtual bool is_selectable(int32_t /*row*/) { return true; }
    // Any event that reaches the table itself (keys while it has focus), with the current item.
    virtual bool on_event(int32_t /*item*/, const px_event& /*event*/) { return false; }
    virtual void on_visible_rows_changed(int32_t /*first_visible_row*/, int32_t /*last_slot*/) {}
};

// Bits of table_control::select.
enum table_select_flags : int32_t {
    select_deselect = 0x001,       // remove the row (or the range from the anchor); anchor -1
    select_clear = 0x004,          // empty the selection first
    select_extend = 0x008,         // from the anchor to the row
    select_quiet = 0x010,          // no on_selection_changed
    select_immediate = 0x020,      // attribute changes and scrolling are not animated
    select_scroll = 0x040,         // scroll the row into view (also when already selected)
    select_scroll_minimal = 0x080, // scroll mode 0; without it mode 2
    select_keep_anchor = 0x100,    // keep anchor and extension end when not extending
    select_anchor_if_selected = 0x200,
};
// The flag words in use.
constexpr int32_t select_flags_line_move = 0x264;
constexpr int32_t select_flags_page_move = 0x244;

// The rows revealed or hidden by a tree node that expands or collapses, while the flattened tree
// source reports it.
struct expansion_range {
    bool active = false;
    int32_t first_row = -1;
    int32_t count = 0;
};

// The row wrapper: pads the source's row control, carries "selected", and clips itself above
// `reveal_line` while it slides out from under (or back under) an expanding node's row.
class table_row : public themed_control {
public:
    static const class_info* record();

    table_row(table_control* table, SP<control> content, const char* row_class);
    ~table_row() override;

    control* content() const { return m_content.get(); }
    table_control* table() const { return m_table; }
    bool selected() const { return m_selected; }
    void set_selected(bool selected, bool animate);
    double reveal_line() const { return m_reveal_line; }
    // A table y; 0 for none.
    void set_reveal_line(double y) { m_reveal_line = y; }
    // The table that the row belongs to forgets it (the table is going away).
    void detach_table() { m_table = nullptr; }

    // ---- control ----
    const class_info* get_class_info() const override;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    bool hit_test(vec2 point) override;
    void layout() override;
    size_constraints get_size_constraints() override;
    bool on_event(const px_event& event) override;

protected:
    table_control* m_table;
    SP<control> m_content;

private:
    double m_reveal_line = 0;
    bool m_selected = false;
};

class table_control : public themed_control,
                      public table_data_source::subscriber,
                      public scroll_target {
public:
    static const class_info* record();

    // Subscribes to the source. Unless defer_rows, builds the slots at once (a derived class that
    // needs its own fields first defers and calls update_row_slots itself). The strings must
    // outlive the control.
    table_control(SP<table_data_source> source, const char* class_name, const char* row_class,
                  bool defer_rows);
    ~table_control() override;

    // ---- properties ----
    rect row_padding() const { return m_row_padding; }
    void set_row_padding(rect padding);
    double indent_offset() const { return m_indent_offset; }
    void set_indent_offset(double offset);
    bool dark_content() const { return m_dark_content; }
    void set_dark_content(bool dark) { m_dark_content = dark; }

    // ---- owner switches ----
    table_data_source* source() const { return m_source.get(); }
    table_control_handler* handler() const { return m_handler; }
    void set_handler(table_control_handler* h) { m_handler = h; }
    bool fit_rows_to_viewport = false;
    bool focus_on_click = true;
    bool animations_enabled = true;
    // Set by a flattened tree source while it reports an expand or collapse.
    expansion_range expansion;

    // ---- rows and slots ----
    double row_height() const { return m_row_height; }
    double max_row_width() const { return m_max_row_width; }
    int32_t first_slot_row() const { return m_first_slot_row; }
    int32_t first_visible_row() const { return m_first_visible_row; }
    int32_t slot_count() const { return static_cast<int32_t>(m_slots.size()); }
    // The control in the slot of that row (the table_row wrapper), or null.
    table_row* slot_control(int32_t row) const;
    int32_t row_of_slot_control(const control* c) const;
    const rect& viewport() const { return m_viewport; }
    int32_t batch_depth() const { return m_batch_depth; }
    scroller* get_scroller() const { return m_scroller; }
    // The scroll position is stored as a point, not as a row and an offset inside it.
    bool scroll_is_absolute() const { return m_scroll_is_absolute; }

    // Scrolls the row into view (mode as scroller::scroll_into_view); remembered until the row
    // height is known and the viewport holds a row. Rows outside [0, size) are ignored.
    void scroll_to_row(int32_t row, int32_t mode, bool animate);
    // The row at a y in table coordinates; -1 outside the rows or before the height is known.
    int32_t row_at_y(double y);
    void measure_row_height();
    // True when the slots changed.
    bool update_row_slots();
    void fill_row_slots();

    // ---- selection ----
    const row_range_set& selection() const { return m_selection; }
    int32_t anchor_row() const { return m_anchor_row; }
    void select(int32_t row, int32_t flags);
    // The anchor, else the start of the first selected range, else -1; at most size - 1.
    int32_t selected_row();
    void clear_selection();
    bool is_row_selected(int32_t row) const { return m_selection.contains(row); }

    // ---- overridable behaviour ----
    virtual int32_t row_to_item(int32_t row) { return row; }
    virtual bool can_move_by_lines(bool /*forward*/) { return true; }
    virtual bool can_move_by_pages() { return true; }
    virtual bool can_move_by_characters() { return false; }
    virtual void move_by_lines(bool forward);
    virtual void move_by_pages(bool forward);
    virtual void move_to_first();
    virtual void move_to_last();
    virtual void move_left() {}
    virtual void move_right() {}
    // A new table_row around the source's row control.
    virtual SP<table_row> create_row_wrapper(int32_t row, SP<control> content);
    // How many rows slide out from under the row when it expands: 1 for a row in the slots.
    virtual int32_t rows_revealed_with(int32_t row);

    // ---- row dragging ----
    int32_t drag_row() const { return m_drag_row; }
    int32_t drop_row() const { return m_drop_row; }
    control* dragged_control() const { return m_dragged_control.get(); }
    // Points in table coordinates.
    void start_row_drag(int32_t row, vec2 point);
    void move_row_drag(vec2 point);
    void finish_row_drag();
    void cancel_row_drag();
    void reflow_rows_for_drag();

    // A press on a row (from the row's event handler).
    void on_row_pressed(table_row& row, const px_event& event);

    // ---- table_data_source::subscriber ----
    void begin_changes() override;
    void end_changes() override;
    void on_rows_inserted(int32_t row, int32_t count, bool animate) override;
    void on_rows_removed(int32_t row, int32_t count, bool animate) override;
    void on_rows_changed(int32_t row, int32_t count) override;

    // ---- scroll_target ----
    void set_scroller(scroller* s) override { m_scroller = s; }
    void on_viewport_changed(const rect& current, const rect& final_rect) override;
    void set_scroll_position(vec2 p) override;
    vec2 scroll_position() const override;
    vec2 line_step() const override { return {10, m_row_height}; }
    bool scrolls_vertically() const override { return true; }
    bool scrolls_horizontally() const override { return !fit_rows_to_viewport; }
    bool is_background_light() const override { return !m_dark_content; }
    bool background_color(color& out) const override;

    // ---- control ----
    const class_info* get_class_info() const override;
    size_constraints get_size_constraints() override;
    void layout() override;
    bool accepts_focus() const override { return true; }
    void on_scale_changed() override;
    bool on_event(const px_event& event) override;
    void add_commands(std::vector<command*>& out) override;
    void set_tint_index(int32_t index) override;
    void set_tint(color tint) override;

protected:
    struct row_slot {
        bool appear_animated = false;
        SP<table_row> row;
    };

    // Animations of this batch are on: the table's switch, the global one and the batch's flag.
    bool batch_animated() const;
    bool switches_on() const;
    double row_width() const;
    void place_row(int32_t row, SP<control> content, int32_t slot_index);
    void recompute_widest_row();
    void apply_tint_rule();
    // Animates a control's y to `to` from `from` (the current y) with the given keyframes.
    void animate_y(control& c, double from_time, double to_time, double to, bool wait);

    SP<table_data_source> m_source;
    table_control_handler* m_handler = nullptr;
    scroller* m_scroller = nullptr;
    rect m_viewport;
    int32_t m_first_visible_row = 0;
    double m_first_row_offset = 0;
    bool m_scroll_is_absolute = true;
    int32_t m_scroll_anchor_row = -1;
    vec2 m_scroll_offset;
    int32_t m_first_slot_row = 0;
    std::vector<row_slot> m_slots;
    std::vector<SP<table_row>> m_removed_rows;
    double m_row_height = 0;
    double m_max_row_width = 0;
    int32_t m_widest_row = -1;
    rect m_row_padding{1, 1, 1, 1};
    double m_indent_offset = 0;
    bool m_dark_content = false;
    const char* m_row_class;
    row_range_set m_selection;
    int32_t m_anchor_row = -1;
    int32_t m_extend_end_row = -1;
    int32_t m_pending_scroll_row = -1;
    int32_t m_batch_depth = 0;
    bool m_animate_batch = false;
    bool m_rows_moved = false;
    bool m_content_size_dirty = false;
    bool m_layout_dirty = false;
    bool m_rows_missing = false;
    bool m_widest_unknown = false;
    bool m_widths_dirty = false;
    double m_pending_shift = 0;
    double m_batch_time = 0;
    int32_t m_appear_from_slot = -1;
    int32_t m_drag_row = -1;
    int32_t m_drop_row = -1;
    SP<table_row> m_dragged_control;
    vec2 m_grab_offset;
    std::unique_ptr<drag_data> m_drag_payload;
};

// Follows a press on a row: past 3 units of movement it drags the row (when the source gives a
// payload), a release over the pressed row completes a click, Escape ends the drag.
class table_row_drag_handler : public drag_handler {
public:
    table_row_drag_handler(table_control* table, int32_t pressed_row, control* pressed_control,
                           vec2 press_point, int32_t button);
    ~table_row_drag_handler() override;

    int32_t on_pointer_event(const px_event& event) override;

private:
    SP<table_control> m_table;
    int32_t m_pressed_row;
    SP<control> m_pressed_control;
    vec2 m_press_point; // window coordinates
    int32_t m_button;
    bool m_tried = false; // a row drag was asked for once (the source may refuse it)
};
