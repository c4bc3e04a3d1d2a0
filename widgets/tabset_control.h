#pragma once
// tabset_control: a horizontal strip of overlapping tabs, one tab_control per row of a
// table_data_source. The tabs go where its tab_layout says: narrowed towards a minimum when room
// is short, widened towards "tab_width" when there is room, and, inside a scroll area whose view
// the tabs overflow, stacked in fans at both edges. One tab is selected and drawn in front unless
// it lies in a stack. Inserted tabs wait 0.2 s below the strip and slide up in 0.15 s, removed ones
// slide down and leave after 0.15 s, moved and resized ones take 0.2 s, all timed from the start
// of the source's batch, so that animations that overlap end exactly on the layout's geometry.
// The wheel switches tabs when "mouse_wheel_switch" is on.
//
// The strip is both the source and a target of tab drags: dragging a tab out hides its row behind
// a drag_data_source while a drag_operation carries its image; a tab dragged over the strip shows
// a placeholder row that follows the pointer, and the drop goes to the strip's source.
//
// Lengths of the properties are stored multiplied by the UI scale (dpi_scale_round). Row indices
// outside the rows are no tab. UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "drag_source.h"
#include "scroll_target.h"
#include "tab_layout.h"
#include "table_data_source.h"
#include "themed_control.h"

class default_window_factory;
class drag_data_source;
class tab_control;

// How the owner of a strip (an editor pane) hears of what happens to its tabs.
class tabset_control_handler {
public:
    virtual ~tabset_control_handler() = default;
    // index -1: no tab selected.
    virtual void on_tab_selected(int32_t index) = 0;
    virtual void on_tab_close(int32_t index) = 0;
    // point in window coordinates.
    virtual void on_tab_context_menu(vec2 point, int32_t index) = 0;
    // A tab of this strip was released outside every window; its row has left the source. point
    // in screen units (the pointer less the grab offset); the payload stays the drag's.
    virtual void on_tab_dropped_outside(vec2 point, drag_data* data) = 0;
    virtual void on_double_click() = 0;
};

// Flags of select_tab.
enum : int32_t {
    // Do not tell the handler.
    tab_select_quiet = 0x10,
    // Tell the handler even when the tab was already selected.
    tab_select_always_notify = 0x20,
};

class tabset_control : public themed_control,
                       public table_data_source::subscriber,
                       public drag_source,
                       public scroll_target {
public:
    static const class_info* record();

    tabset_control(default_window_factory& factory, SP<table_data_source> tabs);
    ~tabset_control() override;

    void set_handler(tabset_control_handler* handler) { m_handler = handler; }
    tabset_control_handler* handler() const { return m_handler; }

    // ---- properties ----
    double tab_width() const { return m_tab_width; }
    void set_tab_width(double w);
    double tab_min_width() const { return m_tab_min_width; }
    void set_tab_min_width(double w);
    double tab_height() const { return m_tab_height; }
    void set_tab_height(double h);
    double tab_overlap() const { return m_layout.overlap(); }
    void set_tab_overlap(double o);
    bool mouse_wheel_switch() const { return m_mouse_wheel_switch; }
    void set_mouse_wheel_switch(bool on) { m_mouse_wheel_switch = on; }
    // Off: nothing animates in this strip, whatever the settings say.
    void set_animations_on(bool on) { m_animations_on = on; }

    // ---- overridable ----
    virtual SP<tab_control> create_tab_control(control* content);
    virtual void on_tab_created(int32_t index);
    virtual void start_drag_operation(tab_control* tab, std::unique_ptr<drag_data> data,
                                      vec2 pointer);

    // ---- tabs ----
    // flags: tab_select_quiet, tab_select_always_notify.
    void select_tab(int32_t index, int32_t flags);
    // The close button's callback: tells the handler.
    void close_tab(tab_control* tab);
    // The rect of tab i among `count` (control coordinates); visible from the geometry. Empty
    // without a geometry.
    rect tab_rect(int32_t index, int32_t count, bool* visible);
    int32_t tab_z_order(int32_t index);
    void scroll_tab_into_view(int32_t index);
    // How far the neighbours in front cover the tab on its left and right, less the overlap.
    std::pair<double, double> neighbour_overlaps(tab_control* tab);
    // Called by the tab's drag handler once the press moved more than 3 units.
    void begin_tab_drag(tab_control* tab, vec2 pointer, vec2 grab_offset);
    // Drag over the strip: where the dragged tab would land.
    int32_t drop_index(vec2 local, double width, int32_t count);
    void update_drag_position();

    int32_t selected() const { return m_selected; }
    int32_t tab_count() const { return static_cast<int32_t>(m_slots.size()); }
    // The tab of slot i, or null (not made yet, or out of range).
    tab_control* tab_at(int32_t index) const;
    table_data_source* tabs() const { return m_tabs.get(); }
    table_data_source* base_tabs() const { return m_base_tabs.get(); }
    drag_data_source* drag_tabs() const { return m_drag_tabs.get(); }
    int32_t current_drop_index() const { return m_drop_index; }
    tab_layout& layout_engine() { return m_layout; }
    const rect& visible_rect() const { return m_visible_rect; }

    // ---- table_data_source::subscriber ----
    void begin_changes() override;
    void end_changes() override;
    void on_rows_inserted(int32_t row, int32_t count, bool animate) override;
    void on_rows_removed(int32_t row, int32_t count, bool animate) override;
    void on_rows_changed(int32_t row, int32_t count) override;

    // ---- scroll_target ----
    void set_scroller(scroller* s) override;
    void on_viewport_changed(const rect& current, const rect& final_rect) override;
    void set_scroll_position(vec2 p) override { m_scroll_position = p; }
    vec2 scroll_position() const override { return m_scroll_position; }
    vec2 line_step() const override;
    bool scrolls_vertically() const override { return false; }
    bool scrolls_horizontally() const override { return true; }

    // ---- drag_source ----
    void on_drop_accepted() override;
    void on_drag_cancelled() override;
    void on_dropped_outside(vec2 point, drag_data* data) override;

    // ---- control ----
    const class_info* get_class_info() const override;
    bool on_event(const px_event& event) override;
    void layout() override;
    size_constraints get_size_constraints() override;
    void on_child_changed(control& child) override;
    bool on_drag_enter(vec2 point, drag_data* data, vec2 grab_offset) override;
    bool on_drag_move(vec2 point, drag_data* data) override;
    bool on_drag_drop(vec2 point, drag_data* data) override;
    bool on_drag_leave(drag_source* source) override;
    bool on_drag_tick(double seconds) override;

private:
    struct tab_slot {
        bool animate_in = false;
        int32_t index = -1;
        SP<tab_control> tab;
    };

    void update_desired_widths();
    void place_tabs(bool animate);
    void make_tab(int32_t index, SP<control> content);
    void renumber();
    bool animating() const;
    void make_base_current();
    void tell_parent();
    int32_t slot_of(tab_control* tab) const;

    default_window_factory& m_window_factory;
    SP<table_data_source> m_tabs;
    SP<table_data_source> m_base_tabs;
    SP<drag_data_source> m_drag_tabs;
    tabset_control_handler* m_handler = nullptr;
    scroller* m_scroller = nullptr;
    vec2 m_scroll_position;
    rect m_visible_rect;
    vec2 m_drag_point;
    vec2 m_grab_offset;
    int32_t m_selected = -1;
    std::vector<tab_slot> m_slots;
    double m_tab_width = 0;
    double m_tab_min_width = 0;
    double m_tab_height = 0;
    bool m_mouse_wheel_switch = false;
    tab_layout m_layout;
    double m_batch_time = 0;
    int32_t m_batch_depth = 0;
    bool m_tabs_changed = false;
    bool m_needs_tab_layout = false;
    bool m_animate_batch = false;
    bool m_animations_on = true;
    bool m_suppress_scroll_into_view = false;
    bool m_pending_scroll_into_view = false;
    bool m_widths_stale = false;
    int32_t m_drop_index = -1;
    int32_t m_saved_selection = -1;
};
