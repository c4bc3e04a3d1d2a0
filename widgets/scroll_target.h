#pragma once
// The three interfaces that join a scroll area, its content and its scroll bars:
//   scroll_target       what a scrolled content implements (the area moves it and tells it what
//                       is visible);
//   scroller            what the area offers its content and other code (scroll to, by, into
//                       view, content-size animation);
//   scroll_data_source  what the area offers its scroll bars (positions, sizes, subscription,
//                       hover reports).
// Positions are logical units, (0, 0) at the content's top left. UI thread only.

#include <cstdint>

#include "color.h"
#include "geometry.h"
#include "vec2.h"

class control;
class scroller;

class scroll_target {
public:
    virtual ~scroll_target() = default;
    // The area passes itself when it takes the content and null when it is destroyed.
    virtual void set_scroller(scroller* s) = 0;
    // Both rects in the content's coordinates; `final_rect` differs from `current` while a scroll
    // animation runs (it is where the view will come to rest).
    virtual void on_viewport_changed(const rect& current, const rect& final_rect) = 0;
    virtual void set_scroll_position(vec2 p) = 0;
    virtual vec2 scroll_position() const = 0;
    // The distance of one wheel line per axis.
    virtual vec2 line_step() const { return {10.0, 10.0}; }
    virtual bool scrolls_vertically() const { return true; }
    virtual bool scrolls_horizontally() const { return true; }
    virtual bool is_background_light() const { return true; }
    // False when the content has no background colour of its own.
    virtual bool background_color(color& /*out*/) const { return false; }
};

// One moment of a content-size animation: the size at a time (seconds of the monotonic clock).
struct content_size_keyframe {
    double time = 0;
    vec2 size;
};

class scroller {
public:
    virtual ~scroller() = default;
    // Without clamp the position may lie beyond the content's ends until the next layout.
    virtual void scroll_to(vec2 position, bool animate, bool clamp) = 0;
    // Adds to the end point of a running scroll animation, so that quick steps add up.
    virtual void scroll_by(vec2 delta, bool animate) = 0;
    // Mode 0 moves the least; 1 leaves a fifth of the spare room as context on the side the view
    // moves towards; 2 does so only for a target more than one line step outside the view.
    virtual void scroll_into_view(const rect& r, int32_t mode, bool animate) = 0;
    virtual void scroll_point_into_view(vec2 point, int32_t mode, bool animate) = 0;
    virtual void refresh_bar_style() = 0;
    virtual void animate_content_size(const content_size_keyframe* keyframes, int32_t count) = 0;
    virtual void stop_content_size_animation() = 0;
};

class scroll_data_source {
public:
    class subscriber {
    public:
        virtual ~subscriber() = default;
        virtual void on_scroll_changed() = 0;
    };

    virtual ~scroll_data_source() = default;
    // Subscribers are not owned; they are told after every scroll and layout.
    virtual void add_subscriber(subscriber* s) = 0;
    virtual void remove_subscriber(subscriber* s) = 0;
    virtual void request_scroll(vec2 position, bool animate) = 0;
    // With raw false an axis whose scroll animation runs reports the animation's end value.
    virtual vec2 scroll_position(bool raw) const = 0;
    virtual vec2 content_size() const = 0;
    virtual vec2 viewport_size() const = 0;
    virtual vec2 line_step() const = 0;
    virtual void on_bar_hover(control* /*bar*/, bool /*entered*/) {}
};
