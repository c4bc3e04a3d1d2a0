#pragma once
// popup_window: a themed container shown in a native popup window of its own next to an anchor
// rectangle, on the side that needs the least shifting to stay on its monitor without covering
// the anchor. The text view's popups derive from it. The native window is made by the first
// show_at and moved and resized by later ones. UI thread only.

#include <cstdint>
#include <vector>

#include "geometry.h"
#include "layout_containers.h"

class default_window_factory;
class window;
class window_platform;

// Where a popup's top-left corner goes for anchor (x0, y0, x1, y1) and popup size (w, h).
enum popup_placement : int32_t {
    popup_below = 0,            // (x0, y1)
    popup_below_from_right = 1, // (x1, y1)
    popup_right = 2,            // (x1, y0)
    popup_right_ending_top = 3, // (x1, y0 - h)
    popup_above = 4,            // (x0, y0 - h)
    popup_above_left = 5,       // (x0 - w, y0 - h)
    popup_left = 6,             // (x0 - w, y0); also every value not listed
    popup_left_from_bottom = 7, // (x0 - w, y1)
};

// The popup's top-left corner in screen units. With a platform, the corner is clamped onto the
// monitor at the unclamped corner: x = max(x, left), then x = right - w when x + w passes right;
// the same for y. So a popup larger than its monitor keeps its right or bottom edge on it.
vec2 popup_placement_position(vec2 size, const rect& anchor, int32_t placement,
                              window_platform* clamp_to);

class popup_window : public themed_container_control {
public:
    explicit popup_window(default_window_factory& factory);
    ~popup_window() override;

    // Shows the popup beside `anchor` (screen units) at the first of `placements` that needs the
    // least shifting and does not overlap the anchor (touching does not overlap); the first of
    // the list when every one overlaps. Returns the placement used, or -1 for an empty list.
    int32_t show_at(window* owner, const rect& anchor, const std::vector<int32_t>& placements);
    // The popup's own window, or null before the first show_at (and after it closed).
    window* popup_native_window() const { return m_window; }
    // Closes the popup's window.
    void close();

private:
    class window_watch;
    default_window_factory& m_factory;
    window* m_window = nullptr;
    std::unique_ptr<window_watch> m_watch;
};
