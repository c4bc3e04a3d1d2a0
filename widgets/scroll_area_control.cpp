/*
 * Shows a content control through a viewport and keeps its position, its size and the scroll bars
 * in agreement. The current position is read back from the content's frame, while m_target holds
 * the one asked for. Scroll requests go through scroll_to, which jumps or starts an animation per
 * axis; both ways lead to apply_scroll_position, which moves the content and tells the target and
 * the subscribers. Size changes go through update_content_size, which during a layout asks for
 * another pass instead of a new layout. The fading of overlay bars runs beside this, driven by the
 * time of the last activity.
 */
#include "scroll_area_control.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "animation_settings.h"
#include "class_info.h"
#include "clock.h"
#include "control_animation.h"
#include "property_animation.h"
#include "property_impl.h"
#include "px_event.h"
#include "scroll_bar_control.h"
#include "theme_rule.h"
#include "window.h"

namespace {

// Overlay bars stay opaque for the hold time after the last activity and then fade, so they are
// gone after 0.6 seconds.
constexpr double fade_hold_seconds = 0.45;
constexpr double fade_out_seconds = 0.15;
// Bounds the loop in layout, since content whose size depends on the viewport could keep asking
// for another pass.
constexpr int32_t max_layout_passes = 9;

double now_seconds() {
    return double(clock_now_ms()) / 1000.0;
}

// Halves away from zero.
double round_half_away(double v) {
    return std::round(v);
}

// Keeps no time of its own. Each step asks the area, whose m_last_activity may have moved on, so
// new activity prolongs a running fade without a new animation.
class opacity_animation : public control_animation {
public:
    explicit opacity_animation(scroll_area_control* area) : m_area(area) {}
    substring property_name() const override { return substring("opacity"); }
    bool step(double time) override { return m_area->step_overlay_fade(time); }

private:
    scroll_area_control* m_area;
};

// Forces the area's content size along keyframes. Once the last keyframe's time is reached, {-1,
// -1} hands the sizing back to the content.
class scroll_target_size_animation : public control_animation {
public:
    explicit scroll_target_size_animation(scroll_area_control* area) : m_area(area) {}

    // Keeps m_keys sorted by time without duplicates, which step relies on; a second keyframe for
    // the same time replaces the first one's size.
    void add(const content_size_keyframe& k) {
        auto it =
            std::lower_bound(m_keys.begin(), m_keys.end(), k.time,
                             [](const content_size_keyframe& a, double t) { return a.time < t; });
        if (it != m_keys.end() && it->time == k.time)
            it->size = k.size;
        else
            m_keys.insert(it, k);
    }

    substring property_name() const override { return substring("scroll_target_size"); }

    bool step(double x) override {
        if (m_keys.empty())
            return false;
        if (x >= m_keys.back().time) {
            if (m_area->forced_content_size() != vec2{-1, -1}) {
                m_area->set_forced_content_size({-1, -1});
                m_area->update_content_size();
            }
            return false;
        }
        if (x < m_keys.front().time)
            return true;
        // Finds the last key at or before x. The key after it exists, because x is below the last
        // key's time here.
        size_t k = 0;
        while (k + 1 < m_keys.size() && m_keys[k + 1].time <= x)
            ++k;
        const content_size_keyframe& a = m_keys[k];
        const content_size_keyframe& b = m_keys[k + 1];
        double e = b.time == a.time ? 1.0 : (x - a.time) / (b.time - a.time);
        // Eases in and out: a quarter of the way gives (3 - 0.5) * 0.0625 = 0.15625, and halfway
        // stays 0.5.
        e = (3 - 2 * e) * e * e;
        vec2 s = a.size;
        // An axis with two equal sizes keeps the exact value, as rounding in the weighted sum
        // could pass for a change of size.
        if (a.size.x != b.size.x)
            s.x = (1 - e) * a.size.x + e * b.size.x;
        if (a.size.y != b.size.y)
            s.y = (1 - e) * a.size.y + e * b.size.y;
        if (s != m_area->forced_content_size()) {
            m_area->set_forced_content_size(s);
            m_area->update_content_size();
        }
        return true;
    }

private:
    scroll_area_control* m_area;
    std::vector<content_size_keyframe> m_keys;
};

// Indexed by axis, x first. Animations are found by these names, so they must match the literals
// in visible_rects and scroll_to.
const char* const axis_animation_names[2] = {"scrollx", "scrolly"};

} // namespace

// ---- viewport and corner ----

void viewport_control::on_child_changed(control&) {
    if (auto* area = dynamic_cast<scroll_area_control*>(parent()))
        area->update_content_size();
}

// Arms the filter in invalidate for the length of the move, and only for opaque content with its
// own layer. Clearing m_moving afterwards lets later repaints through in full.
void viewport_control::move_content(control& content, const rect& to) {
    m_moving = content.get_layer() && content.is_opaque() ? &content : nullptr;
    m_moving_to = to;
    content.set_frame(to);
    m_moving = nullptr;
}

void viewport_control::invalidate(const rect& r) {
    if (m_moving) {
        // During a move a repaint is dropped if it is outside the viewport or if its visible part
        // lies wholly under the content's new frame. In a viewport of 100 by 100, content moved to
        // {0, -20, 100, 300} covers everything, while content ending at y = 80 leaves a strip that
        // lets a full-height repaint through.
        rect seen = rect_intersect(r, {0, 0, width(), height()});
        if (seen.empty() || rect_intersect(seen, m_moving_to) == seen)
            return;
    }
    control::invalidate(r);
}

const class_info* scroll_corner_control::record() {
    static const class_info r{"scroll_corner_control", themed_control::record(),
                              property_table::create()};
    return &r;
}
const class_info* scroll_corner_control::get_class_info() const {
    return record();
}

// ---- construction ----

const class_info* scroll_area_control::record() {
    static const class_info r = [] {
        using self = scroll_area_control;
        class_info info{"scroll_area_control", control_class_info(), property_table::create()};
        info.properties->add(std::make_unique<property_impl<self, rect>>(
            "content_margin", &self::content_margin, &self::set_content_margin, rect{}));
        info.properties->add(std::make_unique<property_impl<self, bool>>(
            "overlay", &self::overlay, &self::set_overlay, false));
        return info;
    }();
    return &r;
}
const class_info* scroll_area_control::get_class_info() const {
    return record();
}

// The content becomes a child of the viewport, so its frame is in viewport coordinates. The target
// must stay alive as long as the area, whose destructor still calls it.
scroll_area_control::scroll_area_control(control* content, scroll_target* target)
    : m_viewport(new viewport_control), m_content(content), m_target(target) {
    add_child(m_viewport.get());
    m_viewport->add_child(content);
    m_target->set_scroller(this);
    m_target->set_scroll_position({0, 0});
}

scroll_area_control::~scroll_area_control() {
    m_target->set_scroller(nullptr);
    m_subscribers.clear();
}

void scroll_area_control::set_content_margin(rect margin) {
    // Scaled before the comparison because m_content_margin holds scaled values; margins that
    // round to the same result count as no change.
    rect m{dpi_scale_round(margin.x0), dpi_scale_round(margin.y0), dpi_scale_round(margin.x1),
           dpi_scale_round(margin.y1)};
    if (m == m_content_margin)
        return;
    m_content_margin = m;
    set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

void scroll_area_control::set_overlay(bool overlay) {
    if (overlay == m_overlay)
        return;
    m_overlay = overlay;
    // The fade may have left the bars partly transparent, and step_overlay_fade stops touching
    // them once m_overlay is false.
    if (!overlay)
        set_bars_opacity(1, 1, 1);
    set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

void scroll_area_control::set_side_control(int32_t side, control* c) {
    if (side < 0 || side > 3 || m_side[side] == c)
        return;
    if (m_side[side])
        remove_child(m_side[side]);
    m_side[side] = c;
    if (c)
        add_child(c);
    set_needs_layout();
}

// ---- data source ----

void scroll_area_control::add_subscriber(subscriber* s) {
    m_subscribers.push_back(s);
}

// Removes one entry, so a subscriber added twice needs two calls. An unknown pointer is ignored.
void scroll_area_control::remove_subscriber(subscriber* s) {
    auto it = std::find(m_subscribers.begin(), m_subscribers.end(), s);
    if (it != m_subscribers.end())
        m_subscribers.erase(it);
}

void scroll_area_control::request_scroll(vec2 position, bool animate) {
    scroll_to(position, animate, true);
}

// The goal in m_scroll_end counts only while the axis is animated; otherwise it may be left over
// from an earlier scroll.
double scroll_area_control::axis_end(int axis, double raw) const {
    return find_animation(axis_animation_names[axis]) ? m_scroll_end[axis] : raw;
}

// With a top margin of 10 and the content's frame at y = -90 the position is 100. The raw form
// tells where the content is now, the other where a running animation will take it.
vec2 scroll_area_control::scroll_position(bool raw) const {
    vec2 o = m_content->frame().origin();
    vec2 p{m_content_margin.x0 - o.x, m_content_margin.y0 - o.y};
    if (!raw)
        p = {axis_end(0, p.x), axis_end(1, p.y)};
    return p;
}

vec2 scroll_area_control::content_size() const {
    return m_content->frame().size() + vec2{m_content_margin.x0 + m_content_margin.x1,
                                            m_content_margin.y0 + m_content_margin.y1};
}

vec2 scroll_area_control::viewport_size() const {
    return m_viewport->frame().size();
}

vec2 scroll_area_control::line_step() const {
    return m_target->line_step();
}

void scroll_area_control::notify_subscribers() {
    // A callback may add or remove subscribers, which would upset a walk over the member itself.
    // One removed during the round is still called from the copy, so it must not be destroyed
    // before the round ends.
    std::vector<subscriber*> copy = m_subscribers;
    for (subscriber* s : copy)
        s->on_scroll_changed();
}

// ---- positions ----

vec2 scroll_area_control::clamp_scroll_position(vec2 p) const {
    // Content 500 high in a viewport 200 high allows 0 to 300; content that fits allows 0 alone.
    // The range comes from m_content_size, so that has to be up to date first.
    vec2 V = viewport_size();
    vec2 C = m_content_size;
    p.x = std::min(std::max(p.x, 0.0), std::max(0.0, C.x - V.x));
    p.y = std::min(std::max(p.y, 0.0), std::max(0.0, C.y - V.y));
    if (!m_target->scrolls_horizontally())
        p.x = 0;
    if (!m_target->scrolls_vertically())
        p.y = 0;
    return p;
}

vec2 scroll_area_control::natural_content_size() {
    vec2 s = m_content->get_size_constraints().preferred;
    return s + vec2{m_content_margin.x0 + m_content_margin.x1,
                    m_content_margin.y0 + m_content_margin.y1};
}

// Gives the visible area in the content's coordinates, widened by the margins: at position 0, with
// margins of 10 and a viewport 100 wide, x runs from -10 to 110. final_rect differs from current
// only on an axis that is being animated.
void scroll_area_control::visible_rects(vec2 p, vec2 viewport, rect& current,
                                        rect& final_rect) const {
    double w = viewport.x + m_content_margin.x0 + m_content_margin.x1;
    double h = viewport.y + m_content_margin.y0 + m_content_margin.y1;
    vec2 o{p.x - m_content_margin.x0, p.y - m_content_margin.y0};
    current = {o.x, o.y, o.x + w, o.y + h};
    final_rect = current;
    if (find_animation("scrollx")) {
        final_rect.x0 = std::floor(m_scroll_end[0]) - m_content_margin.x0;
        final_rect.x1 = final_rect.x0 + w;
    }
    if (find_animation("scrolly")) {
        final_rect.y0 = std::floor(m_scroll_end[1]) - m_content_margin.y0;
        final_rect.y1 = final_rect.y0 + h;
    }
}

void scroll_area_control::scroll_to(vec2 p, bool animate, bool clamp) {
    if (clamp) {
        p = clamp_scroll_position(p);
        p = {round_half_away(p.x), round_half_away(p.y)};
    }
    vec2 cur = scroll_position(true);
    // One distance serves both axes, so a move of 30 by 40 gives each animation 50.
    double d = std::hypot(p.x - cur.x, p.y - cur.y);
    bool animated = animation_enabled && animate && get_window() && scroll_speed > 0 &&
                    smooth_scroll && smooth_scrolling && d > 0;
    if (animated) {
        double now = now_seconds();
        bool round = m_content->get_layer() != nullptr;
        double to[2] = {p.x, p.y};
        double from[2] = {cur.x, cur.y};
        for (int a = 0; a < 2; ++a) {
            if (auto* running =
                    static_cast<scroll_animation*>(find_animation(axis_animation_names[a]))) {
                // The running animation is sent on from the present position, and m_scroll_end
                // must follow, as scroll_position(false) reads it.
                running->retarget(to[a], d, from[a]);
                m_scroll_end[a] = to[a];
            } else if (to[a] != from[a]) {
                m_scroll_end[a] = to[a];
                add_animation(
                    std::make_unique<scroll_animation>(axis_animation_names[a], now, to[a], d,
                                                       from[a], round, [this, a, clamp](double v) {
                                                           // Reads the live position at each step and replaces
                                                           // its own coordinate alone, so the two axes do not
                                                           // undo each other's movement.
                                                           vec2 q = scroll_position(true);
                                                           (a == 0 ? q.x : q.y) = v;
                                                           apply_scroll_position(q, clamp);
                                                       }));
            }
        }
    } else {
        // A running animation would otherwise pull the content away again after the jump.
        remove_animation("scrollx");
        remove_animation("scrolly");
        apply_scroll_position(p, clamp);
    }
    if (get_window())
        show_overlay_bars();
}

void scroll_area_control::scroll_by(vec2 delta, bool animate) {
    // Adds to the goal, not to what is on screen: at 40 on the way to 100, a delta of 50 aims for
    // 150, and quick repeated steps add up.
    scroll_to(scroll_position(false) + delta, animate, true);
}

void scroll_area_control::apply_scroll_position(vec2 p, bool clamp) {
    // Infinities too: an unclamped one would reach the content's frame.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    double scale = dpi_scale();
    // Snapped before clamping, so that the scroll limits have the last word over the pixel grid.
    p = {snap_to_pixel_grid(scale, p.x), snap_to_pixel_grid(scale, p.y)};
    if (clamp)
        p = clamp_scroll_position(p);
    m_target->set_scroll_position(p);
    // Recorded before the early return below, because update_content_size needs the viewport of
    // the last placement even if the content did not move.
    m_placed_viewport = viewport_size();
    vec2 origin{m_content_margin.x0 - p.x, m_content_margin.y0 - p.y};
    if (m_content->frame().origin() == origin)
        return;
    m_viewport->move_content(*m_content,
                             m_content->frame().translated(origin - m_content->frame().origin()));
    rect current, final_rect;
    visible_rects(p, viewport_size(), current, final_rect);
    m_target->on_viewport_changed(current, final_rect);
    notify_subscribers();
    // Hearing of its new visible area may have changed the size the content wants. A pending
    // layout would measure it anyway, and a forced size overrides it. The call below leads back
    // here, but with m_content_size updated, so it repeats only if the size changes again.
    if (!needs_layout() && !descendant_needs_layout() && !m_content->needs_layout() &&
        !m_content->descendant_needs_layout() && m_forced_content_size == vec2{-1, -1} &&
        natural_content_size() != m_content_size)
        update_content_size();
}

void scroll_area_control::update_content_size() {
    vec2 V = viewport_size();
    vec2 N = natural_content_size();
    vec2 t = m_target->scroll_position();
    vec2 cur = scroll_position(true);
    vec2 S = m_forced_content_size == vec2{-1, -1} ? N : m_forced_content_size;
    // Whether the content was at its end is judged by the old viewport and the old m_content_size.
    // A negative x means that there is no earlier placement to compare with.
    vec2 W = m_placed_viewport.x < 0 ? V : m_placed_viewport;
    vec2 next;
    // Staying at the top wins over following the end. For the end one unit of slack is allowed:
    // with old content 500 high in a viewport of 200, a position from 299 up counts, and growth to
    // 560 moves it to 360.
    if (keep_at_top && cur.y == 0)
        next.y = 0;
    else if (follow_end && cur.y >= m_content_size.y - W.y - 1)
        next.y = S.y - V.y;
    else
        next.y = t.y;
    // Here the slack covers rounding only. Position 0 is excluded, since content that fits is at
    // both edges at once and should stay at the left.
    if (follow_right && std::fabs(cur.x - (m_content_size.x - W.x)) < 1e-10 &&
        !(std::fabs(cur.x) < 1e-10))
        next.x = S.x - V.x;
    else
        next.x = t.x;
    vec2 frame_size{std::max(S.x, V.x) - m_content_margin.x0 - m_content_margin.x1,
                    std::max(S.y, V.y) - m_content_margin.y0 - m_content_margin.y1};
    if (!(S == m_content_size && next == cur && m_content->frame().size() == frame_size)) {
        m_content_size = S;
        vec2 o = m_content->frame().origin();
        // Changes the size around the old origin; apply_scroll_position below does the moving,
        // clamped against the new m_content_size.
        m_content->set_frame({o.x, o.y, o.x + frame_size.x, o.y + frame_size.y});
        if (m_layout_state == 0) {
            set_needs_layout();
            if (control* p = parent())
                p->on_child_changed(*this);
        } else {
            // A layout is running, so this mark makes its loop do another pass.
            m_layout_state = 2;
        }
    }
    apply_scroll_position(next, true);
}

void scroll_area_control::scroll_into_view(const rect& target, int32_t mode, bool animate) {
    rect r = target.translated({m_content_margin.x0, m_content_margin.y0});
    vec2 P = scroll_position(false);
    vec2 V = viewport_size();
    vec2 C = m_content_size;
    vec2 L = line_step();
    double x = scroll_axis_into_view(P.x, P.x + V.x, r.x0, r.x1, L.x, C.x, mode);
    double y = scroll_axis_into_view(P.y, P.y + V.y, r.y0, r.y1, L.y, C.y, mode);
    // Passed on without clamping or rounding; the limits are those that scroll_axis_into_view
    // applies.
    scroll_to({x, y}, animate, false);
}

void scroll_area_control::scroll_point_into_view(vec2 point, int32_t mode, bool animate) {
    scroll_into_view({point.x, point.y, point.x, point.y}, mode, animate);
}

// Returns the new start of the view [a, b) that brings [c, d) into sight, or a itself if the item
// is already inside. Mode 1 leaves a fifth of the spare room beyond the item, mode 2 does so if
// the item is more than a step outside, and other modes stop at the edge.
double scroll_axis_into_view(double a, double b, double c, double d, double step, double extent,
                             int32_t mode) {
    double v = b - a;
    double t = d - c;
    // For a view from 100 to 200 and an item from 50 to 60, mode 1 has 90 to spare, so the result
    // is 50 - 18 = 32. An item as large as the view or larger is aligned at its start.
    if (c < a) {
        double f = (mode == 1 || (mode == 2 && c < a - step)) ? 0.2 : 0;
        if (v > t)
            return std::min(c, std::max(0.0, c - std::floor((v - t) * f)));
        return c;
    }
    // For a view from 0 to 100 and an item from 130 to 150 in a large extent, mode 0 gives 50 and
    // mode 1 gives 50 + 16 = 66. The outer max keeps the item's end in sight even where the extent
    // would allow less.
    if (c > a && d > b) {
        double f = (mode == 1 || (mode == 2 && b + step < d)) ? 0.2 : 0;
        if (v > t)
            return std::max(d - v, std::min(extent - v, d - v + std::floor((v - t) * f)));
        return c;
    }
    return a;
}

void scroll_area_control::refresh_bar_style() {
    apply_scroll_bar_tint();
}

// Keyframes may come in any order, since add sorts them.
void scroll_area_control::animate_content_size(const content_size_keyframe* keyframes,
                                               int32_t count) {
    auto animation = std::make_unique<scroll_target_size_animation>(this);
    for (int32_t i = 0; i < count; ++i)
        animation->add(keyframes[i]);
    add_animation(std::move(animation));
}

void scroll_area_control::stop_content_size_animation() {
    remove_animation("scroll_target_size");
}

// ---- bars ----

void scroll_area_control::ensure_bars() {
    bool made = false;
    if (!m_vertical_bar) {
        m_vertical_bar = SP<scroll_bar_control>(new scroll_bar_control(this, 0));
        made = true;
    }
    if (!m_horizontal_bar) {
        m_horizontal_bar = SP<scroll_bar_control>(new scroll_bar_control(this, 1));
        made = true;
    }
    if (!m_corner && !m_overlay)
        m_corner = SP<scroll_corner_control>(new scroll_corner_control);
    if (made)
        apply_scroll_bar_tint();
}

double scroll_area_control::vertical_scroll_bar_width() {
    // Can be asked before a layout has made the bars. The new bar is a child just while it is
    // measured, and the frame it gets keeps the width for later calls.
    if (!m_vertical_bar) {
        m_vertical_bar = SP<scroll_bar_control>(new scroll_bar_control(this, 0));
        add_child(m_vertical_bar.get());
        size_constraints c = m_vertical_bar->get_size_constraints();
        m_vertical_bar->set_frame({0, 0, c.min.x, c.min.y});
        remove_child(m_vertical_bar.get());
    }
    return m_vertical_bar->width();
}

void scroll_area_control::apply_scroll_bar_tint() {
    color c = 0;
    // A target without a background colour counts as opaque white.
    if (!m_target->background_color(c))
        c = 0xffffffffu;
    bool light = m_target->is_background_light();
    for (scroll_bar_control* bar : {m_vertical_bar.get(), m_horizontal_bar.get()}) {
        if (!bar)
            continue;
        bar->set_tint(c);
        bar->track()->set_tint(c);
        bar->puck()->set_tint(c);
        if (light)
            bar->remove_dark();
        else
            bar->add_dark();
    }
    if (m_corner)
        m_corner->set_tint(c);
}

// ---- overlay fading ----

void scroll_area_control::add_fade_animation() {
    add_animation(std::make_unique<opacity_animation>(this));
}

// Renews the time of activity on each call but starts an animation only from state 0, hidden.
// State 1 shows the pucks alone, state 2 also the hovered bar itself.
void scroll_area_control::show_overlay_bars() {
    if (!m_overlay || m_bar_hold_count != 0)
        return;
    m_last_activity = now_seconds();
    if (m_fade_state == 0) {
        m_fade_state = m_bar_hover_count > 0 ? 2 : 1;
        add_fade_animation();
    }
}

// Each enter needs its leave, or the count stays above 0 and the bars stay opaque.
void scroll_area_control::on_bar_hover(control* bar, bool entered) {
    m_bar_hover_count += entered ? 1 : -1;
    m_hovered_bar_is_vertical = bar == m_vertical_bar.get();
    if (!m_overlay || m_fade_state == 0)
        return;
    double now = now_seconds();
    // The last leave restarts the hold time. The animation has to be added again, because
    // step_overlay_fade reports that no more steps are needed while a bar is hovered.
    if (m_bar_hold_count == 0 && m_bar_hover_count == 0) {
        m_last_activity = now;
        add_fade_animation();
    }
    if (m_bar_hover_count > 0)
        m_fade_state = 2;
    step_overlay_fade(now);
}

void scroll_area_control::hold_overlay_bars(bool begin) {
    if (!m_overlay)
        return;
    // Limited to 0 and 1, so a repeated begin counts once and an extra end is ignored.
    m_bar_hold_count = std::clamp(m_bar_hold_count + (begin ? 1 : -1), 0, 1);
    double now = now_seconds();
    if (m_bar_hold_count == 0 && m_bar_hover_count == 0) {
        m_last_activity = now;
        add_fade_animation();
    }
    // Has to precede the step below, which would give opacity 0 in state 0.
    if (m_fade_state == 0)
        m_fade_state = m_bar_hover_count > 0 ? 2 : 1;
    step_overlay_fade(now);
}

// Works out the opacity from the state and the given time alone, so layout and hover changes can
// call it between animation steps. The result tells whether further steps are needed.
bool scroll_area_control::step_overlay_fade(double now) {
    if (!m_overlay)
        return false;
    float o;
    bool more;
    if (m_fade_state == 0) {
        o = 0;
        more = false;
    } else if (m_bar_hold_count > 0 || m_bar_hover_count > 0) {
        o = 1;
        more = false;
    } else {
        double s = now - m_last_activity - fade_hold_seconds;
        if (s > fade_out_seconds) {
            m_fade_state = 0;
            o = 0;
            more = false;
        } else if (s < 0) {
            o = 1;
            more = true;
        } else {
            // Runs from 1 down to 0, so the fade joins the hold without a jump; 0.075 seconds in,
            // both u and the opacity are 0.5.
            double u = 1 - s / fade_out_seconds;
            o = float((3 - 2 * u) * u * u);
            more = true;
        }
    }
    bool track = m_fade_state == 2;
    set_bars_opacity(o, track && m_hovered_bar_is_vertical ? o : 0,
                     track && !m_hovered_bar_is_vertical ? o : 0);
    return more;
}

void scroll_area_control::set_bars_opacity(float puck, float vertical, float horizontal) {
    scroll_bar_control* bars[2] = {m_vertical_bar.get(), m_horizontal_bar.get()};
    float own[2] = {vertical, horizontal};
    for (int i = 0; i < 2; ++i) {
        if (!bars[i])
            continue;
        if (bars[i]->puck()->opacity() != puck) {
            bars[i]->puck()->set_opacity(puck);
            bars[i]->puck()->invalidate_all();
        }
        bars[i]->set_bar_opacity(own[i]);
    }
}

// ---- control ----

bool scroll_area_control::on_event(const px_event& event) {
    if (event.type == px_event_wheel) {
        bool dragging = get_window() && get_window()->is_dragging();
        if ((event.modifiers & ~px_mod_shift) != 0 && !dragging)
            return control::on_event(event);
        float px = event.pixels_x, py = event.pixels_y;
        float lx = event.lines_x, ly = event.lines_y;
        float gx = event.pages_x, gy = event.pages_y;
        // Turns a purely vertical wheel sideways; input that already has a horizontal part keeps
        // its direction.
        if ((event.modifiers == px_mod_shift || wheel_scrolls_horizontally) &&
            event.notches_y != 0 && event.notches_x == 0) {
            std::swap(px, py);
            std::swap(lx, ly);
            std::swap(gx, gy);
        }
        vec2 L = line_step();
        vec2 V = viewport_size();
        vec2 delta{px + lx * L.x + gx * V.x, py + ly * L.y + gy * V.y};
        // Only line and page steps are animated, while pixel and precise input is applied at once.
        bool animate = px == 0 && py == 0 && !event.precise;
        if (delta.x != 0 || delta.y != 0)
            scroll_to(scroll_position(false) + delta, animate, true);
        // Phase 1 takes the hold that phase 4 gives back, which keeps the overlay bars from fading
        // in between.
        if (event.phase == 1)
            hold_overlay_bars(true);
        if (event.phase == 4)
            hold_overlay_bars(false);
        return true;
    }
    if (event.type == px_event_move && m_fade_state != 0)
        show_overlay_bars();
    return control::on_event(event);
}

size_constraints scroll_area_control::get_size_constraints() {
    size_constraints c = m_content->get_size_constraints();
    c.preferred = natural_content_size();
    if (m_forced_content_size != vec2{-1, -1})
        c.preferred = m_forced_content_size;
    // Height cut off here means a vertical bar, so its width is added; otherwise it would come out
    // of the content's width. Overlay bars take no room.
    if (max_size.y < c.preferred.y) {
        c.preferred.y = max_size.y;
        if (!m_overlay)
            c.preferred.x += vertical_scroll_bar_width();
    }
    if (c.preferred.y < min_size.y)
        c.preferred.y = min_size.y;
    c.preferred.x = std::max(std::min(c.preferred.x, max_size.x), min_size.x);
    return c;
}

void scroll_area_control::on_child_changed(control&) {
    set_needs_layout();
}

void scroll_area_control::on_window_changed() {
    // Bars not in use are kept without being children, so the new window has to be handed to them
    // here.
    for (scroll_bar_control* bar : {m_vertical_bar.get(), m_horizontal_bar.get()})
        if (bar && bar->parent() != this)
            bar->set_window(get_window());
}

// m_layout_state is 0 outside a layout, 1 during a pass and 2 once update_content_size has asked
// for another. Passes repeat until one ends without such a request or the limit is reached.
void scroll_area_control::layout() {
    m_layout_state = 1;
    int32_t passes = 0;
    do {
        m_layout_state = 1;
        layout_pass();
        ++passes;
    } while (m_layout_state == 2 && passes < max_layout_passes);
    m_last_layout_passes = passes;
    m_layout_state = 0;
    vec2 target = m_target->scroll_position();
    vec2 placed = clamp_scroll_position(target);
    if (placed != target)
        m_target->set_scroll_position(placed);
}

void scroll_area_control::layout_pass() {
    double W = width(), H = height();
    rect inner{0, 0, W, H};
    rect side_rect[4];
    auto preferred = [&](int32_t s) {
        return m_side[s] ? m_side[s]->get_size_constraints().preferred : vec2{};
    };
    {
        // The order decides the corners: left takes the full height, top the width beside it,
        // right the height below the top, and bottom what lies between left and right.
        vec2 s = preferred(side_left);
        side_rect[side_left] = {inner.x0, inner.y0, inner.x0 + s.x, inner.y1};
        inner.x0 += s.x;
        s = preferred(side_top);
        side_rect[side_top] = {inner.x0, inner.y0, inner.x1, inner.y0 + s.y};
        inner.y0 += s.y;
        s = preferred(side_right);
        double old_right = inner.x1;
        inner.x1 -= s.x;
        side_rect[side_right] = {inner.x1, inner.y0, old_right, inner.y1};
        s = preferred(side_bottom);
        double old_bottom = inner.y1;
        inner.y1 -= s.y;
        side_rect[side_bottom] = {inner.x0, inner.y1, inner.x1, old_bottom};
    }
    vec2 a = inner.size();

    m_content_size =
        m_forced_content_size == vec2{-1, -1} ? natural_content_size() : m_forced_content_size;

    bool sv = show_scroll_bars && m_target->scrolls_vertically();
    bool sh = show_scroll_bars && m_target->scrolls_horizontally();
    auto decide = [&](vec2 room, bool& need_v, bool& need_h) {
        need_v = sv && (m_content_size.y > room.y || (always_show_vertical_bar && !m_overlay));
        need_h = sh && (m_content_size.x > room.x || (always_show_horizontal_bar && !m_overlay));
    };
    bool need_v, need_h;
    decide(a, need_v, need_h);

    if (need_v || need_h) {
        bool had_v = m_vertical_bar != nullptr, had_h = m_horizontal_bar != nullptr;
        ensure_bars();
        // The bars must be children with the current theme while they are measured. New ones are
        // taken out again afterwards, and `present` below adds those that are wanted.
        for (scroll_bar_control* bar : {m_vertical_bar.get(), m_horizontal_bar.get()}) {
            if (bar->parent() != this) {
                add_child(bar);
            }
            bar->set_theme(get_theme());
        }
        double bw = m_vertical_bar->get_size_constraints().min.x;
        double bh = m_horizontal_bar->get_size_constraints().min.y;
        if (!had_v)
            remove_child(m_vertical_bar.get());
        if (!had_h)
            remove_child(m_horizontal_bar.get());
        m_vertical_bar->set_z_order(-1);
        m_horizontal_bar->set_z_order(-1);
        apply_scroll_bar_tint();
        if (m_corner)
            m_corner->set_frame({0, 0, bw, bh});
        step_overlay_fade(now_seconds());

        // One bar can call for the other: content of 100 by 300 in a room of 100 by 200 needs the
        // vertical bar, and if that is 12 wide, the remaining 88 call for the horizontal one too.
        if (!m_overlay) {
            vec2 reduced{a.x - (need_v ? bw : 0), a.y - (need_h ? bh : 0)};
            bool v2, h2;
            decide(reduced, v2, h2);
            need_v = need_v || v2;
            need_h = need_h || h2;
            a = {inner.width() - (need_v ? bw : 0), inner.height() - (need_h ? bh : 0)};
        }

        if (need_v) {
            if (!m_overlay) {
                // The bar sits at the area's outer edge, so the right side control moves inwards
                // and the top and bottom ones get shorter.
                side_rect[side_right] = side_rect[side_right].translated({-bw, 0});
                side_rect[side_top].x1 -= bw;
                side_rect[side_bottom].x1 -= bw;
            }
            m_vertical_bar->set_frame({W - bw, m_overlay ? 1.0 : 0.0, W, need_h ? H - bh : H});
        }
        if (need_h) {
            if (!m_overlay) {
                side_rect[side_bottom] = side_rect[side_bottom].translated({0, -bh});
                side_rect[side_left].y1 -= bh;
                side_rect[side_right].y1 -= bh;
            }
            m_horizontal_bar->set_frame({m_overlay ? 1.0 : 0.0, H - bh, need_v ? W - bw : W, H});
            if (need_v && m_corner)
                m_corner->set_frame({W - bw, H - bh, W, H});
        }
    }

    auto present = [&](control* c, bool wanted) {
        if (!c)
            return;
        if (wanted && c->parent() != this)
            add_child(c);
        if (!wanted && c->parent() == this)
            remove_child(c);
    };
    present(m_vertical_bar.get(), need_v);
    present(m_horizontal_bar.get(), need_h);
    present(m_corner.get(), need_v && need_h && !m_overlay);

    for (int32_t s = 0; s < 4; ++s)
        if (m_side[s])
            m_side[s]->set_frame(side_rect[s]);
    m_viewport->set_frame({inner.x0, inner.y0, inner.x0 + a.x, inner.y0 + a.y});

    vec2 target = m_target->scroll_position();
    vec2 p = clamp_scroll_position(target);
    vec2 size{std::max(m_content_size.x, a.x) - m_content_margin.x0 - m_content_margin.x1,
              std::max(m_content_size.y, a.y) - m_content_margin.y0 - m_content_margin.y1};
    auto place = [&](vec2 q) {
        double x = m_content_margin.x0 - q.x, y = m_content_margin.y0 - q.y;
        m_content->set_frame({x, y, x + size.x, y + size.y});
    };
    place(p);
    // Placing the content can lead to update_content_size and so to another m_content_size, which
    // may narrow the allowed range.
    vec2 again = clamp_scroll_position(p);
    if (again != p) {
        p = again;
        place(p);
    }
    // The content keeps the position it asked for while the passes run, and is told of a
    // clamped one only once they end (in layout): content whose size follows the viewport (a text
    // view that scrolls past its end) measures again in these passes, and its position is then
    // placed against its new size.
    rect current, final_rect;
    visible_rects(p, a, current, final_rect);
    m_target->on_viewport_changed(current, final_rect);
    // Runs after the content was told its visible area, so it can lay out for that. A size change
    // reported from here marks another pass.
    if (m_content->needs_layout() || m_content->descendant_needs_layout())
        m_content->run_pending_layout();
    m_placed_viewport = a;
    notify_subscribers();
}
