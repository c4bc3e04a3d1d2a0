#pragma once
// control: a node of the tree that a window holds by its root; every piece of the user interface
// is one. It adds to message_handler the tree itself, reference counting, visibility, deferred
// update and layout passes, invalidation, keyboard focus, the theme hooks, listeners, running
// property animations and the table that named commands are looked up in.
//
// Tree: children are ordered by z_order from first_child (front-most, lowest z) to last_child
// (back-most); among equal z_order the child added later stands behind. Each child is held by one
// reference of its parent. Frames are rects in the parent's coordinates.
//
// Deferred work: setters only mark (needs_update, needs_layout, with descendant_ marks on the
// ancestors); the window runs the update pass, then the layout pass, before it paints. Routing and
// hit collection run the layout pass first.
//
// Re-entrancy: handlers may add, remove or destroy controls, listeners and animations while a
// routine walks them. Routing works on vectors of referenced controls collected beforehand; the
// listener and animation lists are iteration-safe, and an animation or command removed while it
// runs is deleted after it returns.
//
// UI thread only.

#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "callback_list.h"
#include "color.h"
#include "geometry.h"
#include "message_handler.h"
#include "ref_counted.h"
#include "substring.h"

struct class_info;
class command;
class command_map;
class control;
class control_animation;
class theme;
class window;
class layer;
class px_render_context;
class drag_handler;
struct context_condition;
struct px_event;
struct resize_handle;
class touch_gesture_state;

// What a control reports upward during layout, in logical units.
struct size_constraints {
    vec2 min;
    vec2 max{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    vec2 preferred;
};

// Observer of one control. All operations default to nothing.
class control_listener {
public:
    virtual ~control_listener() = default;
    virtual void on_destroyed(control&) {}
    virtual void on_activated(control&) {}
    virtual void on_deactivated(control&) {}
    virtual void add_commands(std::vector<command*>& /*out*/) {}
};

class control : public message_handler, public ref_counted {
public:
    control();
    ~control() override;

    // ---- message_handler ----
    bool on_event(const px_event& event) override;
    // Answers the key "control": the operand string against the class string, whole strings,
    // with "equal" or "not_equal".
    bool query_context(const context_condition& condition) override;
    bool run_command(substring name, const value& args) override;
    // Cursor 0 (the arrow).
    bool get_cursor_at(vec2 point, int32_t& cursor) override;
    // The command of that name from this control's table (built on first use), or null.
    command* find_command(substring name) override;

    // ---- overridable behaviour ----
    virtual const class_info* get_class_info() const;
    virtual vec2 get_baseline() const;
    // Dirty rect in control coordinates; offset: the control's origin in the coordinates of the
    // clip list. Draws the control itself, not its children.
    virtual void draw(px_render_context& context, const rect& dirty, vec2 offset);
    virtual void draw_over_children(px_render_context& context, const rect& dirty);
    // Min 0×0, max unbounded, preferred 0×0.
    virtual size_constraints get_size_constraints();
    // A child's size constraints changed.
    virtual void on_child_changed(control& child);
    // Point in control coordinates.
    virtual bool hit_test(vec2 point);
    virtual bool is_opaque() const;
    // Layers (render/layer.h). create_layer: null under a parent layer; else a basic layer of the
    // control's size, z order and opacity in the window's native window.
    virtual std::unique_ptr<layer> create_layer(layer* parent_layer);
    // The layered rendering pass: places the control's layer (making it when needed), renders the
    // children with it as parent layer, then repaints the layer when it needs it (or, with force,
    // when it has no contents yet). An invisible control drops its layers and those below.
    virtual void render_layer(layer* parent_layer, bool force);
    // Children first, then the own layer is deleted (its placement leaves the window).
    virtual void release_layers();
    // The own layer forgets its pixels, then every child, front to back.
    virtual void discard_layer_contents();
    // True: each child gets a layer of its own wherever this control stands.
    virtual bool wants_child_layers() const;
    virtual void on_window_changed();
    virtual void on_children_changed();
    // Rect in control coordinates; passes it up, clipped, to the window.
    virtual void invalidate(const rect& r);
    virtual void on_update();
    virtual void layout();
    // Whether the control is a keyboard focus stop.
    virtual bool accepts_focus() const;
    // Appends this control (referenced), then its focused child's chain.
    virtual void collect_focus_chain(std::vector<SP<control>>& out);
    // Asks every listener, first to last.
    virtual void add_commands(std::vector<command*>& out);
    // Called once, right after the control's touch recogniser is made (tap and long press on,
    // drags off), to adjust its switches.
    virtual void configure_touch_gestures(touch_gesture_state& state);
    // Appends the handles this control offers for resizing, in its own coordinates.
    virtual void collect_resize_handles(std::vector<resize_handle>& out);
    // The drag that moves the handle of that id, started by the press `event`; null by default.
    virtual SP<drag_handler> create_resizer(int32_t handle_id, const px_event& event);
    virtual void on_theme_changed();
    // Whether the theme may set the named property.
    virtual bool accepts_theme_property(substring name) const;
    // Focus gained (or the window became active while the control is on its focus chain).
    virtual void on_activated();
    virtual void on_deactivated();
    virtual void on_scale_changed();

    // Paints `c` and its children back to front into context (whose origin is c's top left),
    // restricted to dirty (c's coordinates) and to the clip rects (in the coordinates where c's
    // origin is `offset`). Children that own a layer are skipped: they paint into it.
    static void paint_tree(px_render_context& context, control* c, const rect& dirty, vec2 offset,
                           const rect* clip_rects, int32_t clip_count);
    layer* get_layer() const { return m_layer.get(); }

    // ---- tree ----
    // Takes a reference; a child that still has another parent is removed from it first. Adding
    // a control under itself or one of its descendants is a programming error.
    void add_child(control* child);
    void remove_child(control* child);
    void set_z_order(int32_t z);
    void set_window(window* w);

    int32_t z_order() const { return m_z_order; }
    window* get_window() const { return m_window; }
    control* parent() const { return m_parent; }
    control* first_child() const { return m_first_child; }
    control* last_child() const { return m_last_child; }
    control* next_sibling() const { return m_next_sibling; }
    control* prev_sibling() const { return m_prev_sibling; }
    control* focused_child() const { return m_focused_child; }
    // Children front to back, referenced, for walks that call out.
    std::vector<SP<control>> children() const;

    // ---- geometry ----
    void set_frame(const rect& r);
    void set_position(vec2 top_left);
    const rect& frame() const { return m_frame; }
    double width() const { return m_frame.width(); }
    double height() const { return m_frame.height(); }
    rect frame_in_window() const;
    rect visible_frame_in_window() const;
    double dpi_scale() const;

    // ---- visibility and marks ----
    void set_visible(bool visible);
    bool visible() const { return m_visible; }
    void set_needs_update();
    void set_needs_layout();
    void run_pending_updates();
    void run_pending_layout();
    void on_dpi_changed();
    bool needs_update() const { return m_needs_update; }
    bool descendant_needs_update() const { return m_descendant_needs_update; }
    bool needs_layout() const { return m_needs_layout; }
    bool descendant_needs_layout() const { return m_descendant_needs_layout; }
    void invalidate_all();

    // ---- focus ----
    // Makes `target` the focused control of its chain up to `stop` (or to the root when null);
    // without a stop the window's pending key sequence is dropped and the native window asked for
    // the keyboard focus.
    static void set_focus(control* target, control* stop = nullptr);
    bool has_focus() const;
    // The window gained or lost the keyboard focus: tells this control alone (and its
    // listeners); the window walks the focus chain.
    void send_window_focus(bool gained);

    // ---- theme hooks ----
    // The class string is kept as a pointer and never copied: pass strings that outlive the
    // control. Null means the class record's name.
    void set_class(const char* class_string);
    const char* class_string() const;
    void set_theme(theme* t);
    theme* get_theme() const { return m_theme.get(); }
    void add_attributes(uint64_t bits, bool animate);
    void remove_attributes(uint64_t bits, bool animate);
    uint64_t attributes() const { return m_attributes; }
    void reapply_theme(bool animate);
    void reset_theme_properties();
    // Sets exactly one of the file-tone attributes by the colour's HSV value (below 0.1 dark,
    // 0.3 medium dark, 0.6 medium, else light) and re-applies the theme when the set changed.
    void set_file_tone(color c);

    // ---- listeners ----
    void add_listener(control_listener* listener);
    void remove_listener(control_listener* listener);

    // ---- animations ----
    void add_animation(std::unique_ptr<control_animation> animation);
    void remove_animation(substring name);
    control_animation* find_animation(substring name) const;
    // Steps every animation; finished ones are deleted at once. True while some remain.
    bool step_animations(double time_seconds);
    bool has_animations() const { return !m_animations.empty(); }

    // ---- commands ----
    void build_command_map();
    // Deletes the table (and its commands); the next lookup builds it again.
    void clear_command_map();

    // ---- routing ----
    // The controls under a point (in `c`'s parent's coordinates): `c`, then for each child from
    // back to front that holds the point and passes hit_test, that child's collection. Invisible
    // controls collect nothing.
    static void collect_at_point(control* c, vec2 point, std::vector<SP<control>>& out);
    // One path: `c`, then the front-most visible child under the point, and so on.
    static void path_at_point(control* c, vec2 point, std::vector<SP<control>>& out);
    // Preview from the root outwards in, then handling from the front-most deepest control back
    // to the root; controls removed meanwhile are skipped. Returns the control that took it,
    // referenced: its own handler may have dropped every other reference.
    static SP<control> dispatch_at_point(int32_t kind, void* payload, control* root, vec2 point);
    // Preview, then handling, each from the deepest focused control back to `start`.
    static SP<control> dispatch_to_focus_chain(int32_t kind, void* payload, control* start);
    // The resize handles of `c` and of every visible control under it, in window coordinates,
    // each clipped to the visible part of its control; `clip` (window coordinates) bounds `c`.
    static void collect_resize_handles_in_window(control* c, const rect& clip,
                                                 std::vector<resize_handle>& out);
    // Handling only, from the deepest focused control back to `start`.
    static SP<control> offer_event_to_focus_chain(const px_event& event, control* start);

protected:
    void on_last_release() override;

private:
    void link_child(control* child);
    void unlink_child(control* child);
    void send_focus_gained();
    void send_focus_lost();
    void apply_theme_rules(bool animate);
    void dispose_animation(std::unique_ptr<control_animation> animation);

    int32_t m_z_order = 0;
    window* m_window = nullptr;
    control* m_parent = nullptr;
    control* m_first_child = nullptr;
    control* m_last_child = nullptr;
    control* m_next_sibling = nullptr;
    control* m_prev_sibling = nullptr;
    control* m_focused_child = nullptr;
    iteration_safe_vector<control_animation*> m_animations;
    iteration_safe_vector<control_listener*> m_listeners;
    rect m_frame;
    std::unique_ptr<command_map> m_command_map;
    std::unique_ptr<layer> m_layer;
    std::unique_ptr<touch_gesture_state> m_touch;
    const char* m_class_string = nullptr;
    SP<theme> m_theme;
    uint64_t m_attributes = 0;
    bool m_visible = true;
    bool m_needs_update = false;
    bool m_descendant_needs_update = false;
    bool m_needs_layout = false;
    bool m_descendant_needs_layout = false;

    // Animations and command tables removed while one of them runs wait here until the
    // outermost walk or command returns.
    int32_t m_busy_depth = 0;
    std::vector<std::unique_ptr<control_animation>> m_retired_animations;
    std::vector<std::unique_ptr<command_map>> m_retired_command_maps;
};
