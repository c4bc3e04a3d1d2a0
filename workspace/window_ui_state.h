#pragma once
// window_ui_state: which pieces of a window's furniture are wanted. A window keeps two records,
// one for normal mode and one for distraction-free mode, and switches between them; both persist
// in the window's session value.
//
// side_bar_slide: the side bar's x position sliding between shown (0) and hidden (-width) at 1250
// logical pixels per second; a reversal starts from the current x, so its time is proportional to
// the remaining distance.
//
// UI thread only.

#include "value.h"

struct window_ui_state {
    bool side_bar_visible = true;
    bool show_minimap = true;
    bool show_tabs = true;
    bool status_bar_visible = true;
    bool menu_visible = true;
    bool show_open_files = false;

    static window_ui_state normal_defaults() { return {}; }
    static window_ui_state distraction_free_defaults() {
        return {false, false, false, false, true, false};
    }
    friend bool operator==(const window_ui_state&, const window_ui_state&) = default;
};

// An object with one bool per flag ("side_bar_visible", "show_minimap", "show_tabs",
// "status_bar_visible", "menu_visible", "show_open_files").
value ui_state_to_value(const window_ui_state& state);
// Reads the flags of an object over `fallback`; a missing or mistyped key keeps the fallback's.
window_ui_state ui_state_from_value(const value& v, const window_ui_state& fallback);

class side_bar_slide {
public:
    static constexpr double pixels_per_second = 1250;

    // The x shown at the time (seconds).
    double x_at(double now) const;
    // Whether a slide is still running at the time.
    bool running(double now) const { return m_end_time > now; }
    // The x the bar ends at (the last keyframe).
    double target() const { return m_to; }
    // Slides from the x shown now to the target; with animate false, jumps.
    void move_to(double target, double now, bool animate);
    static side_bar_slide at(double x) {
        side_bar_slide s;
        s.set(x);
        return s;
    }
    // Places the bar at once.
    void set(double x) { m_from = m_to = x, m_start_time = m_end_time = 0; }

private:
    double m_from = 0;
    double m_to = 0;
    double m_start_time = 0;
    double m_end_time = 0;
};
