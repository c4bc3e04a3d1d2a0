#pragma once
// scroll_area_control: shows a content control that may be larger than the room it gets. The
// content sits in a viewport_control and scrolls by moving against it; vertical and horizontal
// scroll bars (with a corner between them) appear when the content does not fit, or float over
// it in overlay mode, fading out after a short idle time.
//
// Positions: p is how far the content is scrolled, (0, 0) at the top left. The content's frame in
// the viewport starts at margin − p, so the scrollable extent (content_size) includes the margin.
// Clamped positions lie in [0, max(0, C − V)] per axis; applied positions lie on whole device
// pixels. A coordinate that is not finite is ignored.
//
// Layout repeats while the content's size changes during the pass, at most 9 passes. The view
// stays at the top, follows the bottom or the right end while the content grows (the flags
// below), and scrolls rectangles into view with an optional margin of context. UI thread only.

#include <cstdint>
#include <limits>
#include <vector>

#include "control.h"
#include "scroll_target.h"
#include "themed_control.h"

class scroll_bar_control;
class scroll_area_control;

// The content's parent: tells its area when the content's constraints change.
class viewport_control : public control {
public:
    void on_child_changed(control& child) override;
    // Moves the content to `to`. An opaque content with a layer of its own covers what it moves
    // over: the viewport's layer repaints only what the content no longer covers.
    void move_content(control& content, const rect& to);
    void invalidate(const rect& r) override;

private:
    control* m_moving = nullptr;
    rect m_moving_to;
};

class scroll_corner_control : public themed_control {
public:
    static const class_info* record();
    const class_info* get_class_info() const override;
};

class scroll_area_control : public control, public scroller, public scroll_data_source {
public:
    enum side : int32_t { side_left = 0, side_top = 1, side_right = 2, side_bottom = 3 };

    static const class_info* record();

    // The target is the content's scroll interface (normally the same object).
    scroll_area_control(control* content, scroll_target* target);
    ~scroll_area_control() override;

    // Set by the code that makes the area, right after construction.
    bool keep_at_top = true;
    bool follow_end = true;
    bool follow_right = true;
    bool smooth_scrolling = true;
    bool always_show_vertical_bar = false;
    bool always_show_horizontal_bar = false;
    bool show_scroll_bars = true;
    bool wheel_scrolls_horizontally = false;
    // Bounds of the preferred size, for areas that size themselves to their content.
    vec2 min_size;
    vec2 max_size{std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};

    // ---- properties ----
    rect content_margin() const { return m_content_margin; }
    // Each edge through the UI scale's rounding.
    void set_content_margin(rect margin);
    bool overlay() const { return m_overlay; }
    void set_overlay(bool overlay);

    // A control laid out beside the viewport (a minimap on the right); added as a child. Null
    // removes the old one.
    void set_side_control(int32_t side, control* c);
    control* side_control(int32_t side) const { return m_side[side]; }

    // Re-measures after the content changed, keeping the view at the top, bottom or right end.
    void update_content_size();
    // Makes the vertical bar when missing (to measure it) and returns its width.
    double vertical_scroll_bar_width();
    // Tints the bars and corner with the target's background and marks them "dark" on a dark one.
    void apply_scroll_bar_tint();
    // p clamped into the scrollable extent (and to 0 on an axis the target does not scroll).
    vec2 clamp_scroll_position(vec2 p) const;
    // The content's preferred size plus the margin.
    vec2 natural_content_size();
    void apply_scroll_position(vec2 p, bool clamp);

    // Overlay fading.
    void show_overlay_bars();
    void hold_overlay_bars(bool begin);
    // Sets the bars' opacity for the time; false when nothing changes until the next report.
    bool step_overlay_fade(double now);

    control* content() const { return m_content.get(); }
    viewport_control* viewport() const { return m_viewport.get(); }
    scroll_bar_control* vertical_bar() const { return m_vertical_bar.get(); }
    scroll_bar_control* horizontal_bar() const { return m_horizontal_bar.get(); }
    scroll_corner_control* corner() const { return m_corner.get(); }
    int32_t fade_state() const { return m_fade_state; }
    // The forced size of a running content-size animation; (−1, −1) for none.
    vec2 forced_content_size() const { return m_forced_content_size; }
    void set_forced_content_size(vec2 size) { m_forced_content_size = size; }
    // Passes of the last layout (for tests of the pass limit).
    int32_t last_layout_passes() const { return m_last_layout_passes; }

    // ---- scroller ----
    void scroll_to(vec2 position, bool animate, bool clamp) override;
    void scroll_by(vec2 delta, bool animate) override;
    void scroll_into_view(const rect& r, int32_t mode, bool animate) override;
    void scroll_point_into_view(vec2 point, int32_t mode, bool animate) override;
    void refresh_bar_style() override;
    void animate_content_size(const content_size_keyframe* keyframes, int32_t count) override;
    void stop_content_size_animation() override;

    // ---- scroll_data_source ----
    void add_subscriber(subscriber* s) override;
    void remove_subscriber(subscriber* s) override;
    void request_scroll(vec2 position, bool animate) override;
    vec2 scroll_position(bool raw) const override;
    vec2 content_size() const override;
    vec2 viewport_size() const override;
    vec2 line_step() const override;
    void on_bar_hover(control* bar, bool entered) override;

    // ---- control ----
    const class_info* get_class_info() const override;
    bool on_event(const px_event& event) override;
    size_constraints get_size_constraints() override;
    void on_child_changed(control& child) override;
    void on_window_changed() override;
    void layout() override;

private:
    void layout_pass();
    void notify_subscribers();
    void visible_rects(vec2 p, vec2 viewport, rect& current, rect& final_rect) const;
    void add_fade_animation();
    void set_bars_opacity(float puck, float vertical, float horizontal);
    void ensure_bars();
    double axis_end(int axis, double raw) const;

    SP<scroll_bar_control> m_vertical_bar;
    SP<scroll_bar_control> m_horizontal_bar;
    SP<scroll_corner_control> m_corner;
    SP<viewport_control> m_viewport;
    SP<control> m_content;
    scroll_target* m_target;
    int32_t m_layout_state = 0;
    bool m_overlay = false;
    bool m_hovered_bar_is_vertical = true;
    int32_t m_bar_hover_count = 0;
    int32_t m_bar_hold_count = 0;
    int32_t m_fade_state = 0;
    double m_last_activity = 0;
    rect m_content_margin;
    vec2 m_content_size{-1, -1};
    // The viewport the position was last placed in. Whether the position is at the end is asked of
    // it: a viewport that grows in the same pass as the content would otherwise make a position
    // well above the end look like the end.
    vec2 m_placed_viewport{-1, -1};
    vec2 m_forced_content_size{-1, -1};
    std::vector<subscriber*> m_subscribers;
    control* m_side[4] = {nullptr, nullptr, nullptr, nullptr};
    // The end values of the running "scrollx" and "scrolly" animations.
    double m_scroll_end[2] = {0, 0};
    int32_t m_last_layout_passes = 0;
};

// One axis of scrolling a target range [c, d) into the visible range [a, b): the new start of the
// visible range.
double scroll_axis_into_view(double a, double b, double c, double d, double step, double extent,
                             int32_t mode);
