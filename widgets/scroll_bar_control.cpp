/*
 * Turns the data source's viewport size, content size and position into a puck frame, and turns
 * presses and drags back into scroll requests. Values come in through on_scroll_changed() and
 * layout(), which both end in update_puck(). Input goes the other way: the bar's on_event() pages
 * or jumps, or passes a press on the puck to puck_control, which hands the window a
 * puck_drag_handler. Neither path moves the puck itself; it follows once the source reports the
 * scroll.
 */
#include "scroll_bar_control.h"

#include <algorithm>
#include <cmath>

#include "class_info.h"
#include "property_impl.h"
#include "px_event.h"
#include "theme_rule.h"
#include "window.h"

namespace {

// Callers keep the result in a function-local static, so a record is built on first use, after its
// base's, and then stays for the life of the process.
const class_info* plain_record(const char* name, const class_info* base) {
    return new class_info{name, base, property_table::create()};
}

} // namespace

const class_info* scroll_track_control::record() {
    static const class_info* r = plain_record("scroll_track_control", themed_control::record());
    return r;
}
const class_info* scroll_track_control::get_class_info() const {
    return record();
}

const class_info* puck_control::record() {
    static const class_info* r = plain_record("puck_control", button_control::record());
    return r;
}
const class_info* puck_control::get_class_info() const {
    return record();
}

scroll_bar_control* puck_control::bar() const {
    control* track = parent();
    // The puck sits in the track and the track in the bar, hence two steps up. The cast gives null
    // when the track has no parent or one of another type.
    return track ? dynamic_cast<scroll_bar_control*>(track->parent()) : nullptr;
}

bool puck_control::on_event(const px_event& event) {
    if (event.type != px_event_button)
        return button_control::on_event(event);
    scroll_bar_control* b = bar();
    // A first press of any button starts a drag. Releases (clicks 0) and second clicks start none,
    // yet are still reported as handled.
    if (event.clicks == 1 && get_window() && b) {
        SP<drag_handler> handler(
            new puck_drag_handler(b, b->data_source()->scroll_position(true), event.position));
        get_window()->start_drag(std::move(handler));
    }
    return true;
}

// The hover is reported in the bar's name, so the source gets the same control whether the pointer
// enters the puck or the bar around it.
bool puck_control::on_pointer_enter() {
    if (scroll_bar_control* b = bar())
        b->data_source()->on_bar_hover(b, true);
    return false;
}

bool puck_control::on_pointer_leave() {
    if (scroll_bar_control* b = bar())
        b->data_source()->on_bar_hover(b, false);
    return false;
}

bool puck_control::get_cursor_at(vec2, int32_t& cursor) {
    // Tests the puck's own opacity, because set_bar_opacity() leaves the puck's alone.
    if (opacity() == 0)
        return false;
    cursor = 0;
    return true;
}

const class_info* scroll_bar_control::record() {
    static const class_info* r = plain_record("scroll_bar_control", themed_control::record());
    return r;
}
const class_info* scroll_bar_control::get_class_info() const {
    return record();
}

scroll_bar_control::scroll_bar_control(scroll_data_source* source, int32_t orientation)
    : m_orientation(orientation), m_data_source(source) {
    source->add_subscriber(this);
    m_track = SP<scroll_track_control>(new scroll_track_control);
    add_child(m_track.get());
    m_puck = SP<puck_control>(new puck_control);
    if (orientation == horizontal)
        m_puck->add_attributes(attribute_horizontal, false);
    // Reads the track's size and the puck's margin, so both controls must exist by now.
    update_puck();
    m_track->add_child(m_puck.get());
    if (orientation == horizontal) {
        add_attributes(attribute_horizontal, false);
        m_track->add_attributes(attribute_horizontal, false);
    }
}

scroll_bar_control::~scroll_bar_control() = default;

double scroll_bar_control::track_length() const {
    return m_orientation == vertical ? m_track->height() : m_track->width();
}

double scroll_bar_control::puck_margin() const {
    rect m = m_puck->content_margin();
    return m_orientation == vertical ? m.y0 + m.y1 : m.x0 + m.x1;
}

// With T 200, V 100 and C 200, the puck is 200 × 100 / 200 = 100 long. At P = 100, the end of the
// range, its offset is 100 / 100 × (200 − 100) = 100, so it touches the track's end.
void scroll_bar_control::update_puck() {
    double V = axis(m_data_source->viewport_size());
    double C = axis(m_data_source->content_size());
    double P = axis(m_data_source->scroll_position(true));
    double R = std::max(0.0, C - V);
    double T = track_length();
    double M = puck_margin();
    double L = C > 0 ? T * V / C : 0;
    // Pulled beyond either end, the puck shrinks by the share of a viewport the content is pulled
    // by. An empty viewport has no share to give: the puck takes its minimum length.
    if (P < 0 || P > R) {
        double pulled = P < 0 ? -P : P - R;
        L = V > 0 ? L * (1 - pulled / V) : 0;
    }
    // Also catches a negative length, which comes from pulling by more than a viewport: 150 pulled
    // with V 100 gives a factor of −0.5.
    if (!(L >= M))
        L = M; // NaN too
    // The track's length is applied last, so a track shorter than the minimum is filled exactly
    // and T − L below cannot go negative.
    L = std::min(T, L);
    // P is clamped here, so a pull shows in the length alone and the puck stays on the track. R ==
    // 0 is split off to avoid 0 / 0.
    double O = R == 0 ? 0 : (std::min(R, std::max(0.0, P)) / R) * (T - L);
    if (!std::isfinite(O))
        O = 0;
    if (m_orientation == vertical)
        m_puck->set_frame({0, O, m_track->width(), O + L});
    else
        m_puck->set_frame({O, 0, O + L, m_track->height()});
}

// Uses the puck's length without the shrinking of a pull, so the ratio holds steady while the
// content is beyond an end. With T 200, V 100, C 1000 and M 20 it is 900 / (200 − 20) = 5.
double scroll_bar_control::units_per_track_pixel() const {
    double T = track_length();
    if (T == 0)
        return 0;
    double V = axis(m_data_source->viewport_size());
    double C = axis(m_data_source->content_size());
    double M = puck_margin();
    double shown = C > 0 ? T * V / C : 0;
    double L0 = std::min(T, std::max(M, shown));
    // The puck fills the track: there is no travel, and the division below would be by zero.
    if (L0 == T)
        return 0;
    return std::max(0.0, C - V) / (T - L0);
}

void scroll_bar_control::set_bar_opacity(float o) {
    // Comparing first spares a repaint when the value stays the same.
    if (m_track->opacity() != o) {
        m_track->set_opacity(o);
        m_track->invalidate_all();
    }
    if (opacity() != o) {
        set_opacity(o);
        invalidate_all();
    }
}

void scroll_bar_control::add_dark() {
    add_attributes(attribute_dark, false);
    m_track->add_attributes(attribute_dark, false);
    m_puck->add_attributes(attribute_dark, false);
}

void scroll_bar_control::remove_dark() {
    remove_attributes(attribute_dark, false);
    m_track->remove_attributes(attribute_dark, false);
    m_puck->remove_attributes(attribute_dark, false);
}

void scroll_bar_control::on_scroll_changed() {
    update_puck();
}

void scroll_bar_control::layout() {
    rect m = content_margin();
    // The track needs its new frame before update_puck(), which takes the track's length and
    // thickness from it.
    m_track->set_frame({m.x0, m.y0, width() - m.x1, height() - m.y1});
    update_puck();
}

size_constraints scroll_bar_control::get_size_constraints() {
    size_constraints p = m_puck->get_size_constraints();
    rect b = content_margin();
    rect t = m_track->content_margin();
    // The puck sits inside the track and the track inside the bar, so the margins of both are
    // added to the puck's own sizes.
    vec2 grow{b.x0 + b.x1 + t.x0 + t.x1, b.y0 + b.y1 + t.y0 + t.y1};
    size_constraints c;
    c.min = p.min + grow;
    c.preferred = p.preferred + grow;
    return c;
}

void scroll_bar_control::on_child_changed(control& child) {
    // Passes the track's change on with the bar as the changed child, since the parent knows the
    // bar and not the track.
    if (&child == m_track.get())
        if (control* p = parent())
            p->on_child_changed(*this);
}

bool scroll_bar_control::on_pointer_enter() {
    m_data_source->on_bar_hover(this, true);
    return true;
}

bool scroll_bar_control::on_pointer_leave() {
    m_data_source->on_bar_hover(this, false);
    return true;
}

bool scroll_bar_control::get_cursor_at(vec2, int32_t& cursor) {
    if (opacity() == 0)
        return false;
    cursor = 0;
    return true;
}

bool scroll_bar_control::on_event(const px_event& event) {
    if (event.type != px_event_button)
        return themed_control::on_event(event);
    if (event.button != 1)
        return false;
    bool visible = opacity() > 0;
    // A visible bar claims a release without acting on it; a hidden one claims neither presses nor
    // releases.
    if (event.clicks == 0 || !visible)
        return visible;
    rect puck = m_puck->frame_in_window();
    double pointer = axis(event.position);
    double start = m_orientation == vertical ? puck.y0 : puck.x0;
    double end = m_orientation == vertical ? puck.y1 : puck.x1;
    // The end is exclusive: with the puck on 0 to 20, a press at 20 already counts as the track
    // after it.
    if (pointer >= start && pointer < end)
        return m_puck->on_event(event);
    vec2 raw = m_data_source->scroll_position(true);
    double P = axis(raw);
    double V = axis(m_data_source->viewport_size());
    double R = std::max(0.0, axis(m_data_source->content_size()) - V);
    double target;
    if (event.modifiers & px_mod_alt) {
        rect own = frame_in_window();
        double d = pointer - (m_orientation == vertical ? own.y0 : own.x0);
        // Scales the click to a content position, then backs off half a viewport to centre it: at
        // 5 units per pixel and V 100, a click at 101 gives 505 − 50 = 455.
        target = units_per_track_pixel() * std::floor(d) - V * 0.5;
    } else {
        target = pointer < start ? P - V : P + V;
    }
    // Keeps paging inside the range: from 850 with V 100 and R 900, a page down asks for 950 and
    // gets 900.
    target = std::min(R, std::max(0.0, target));
    // Starting from the raw position leaves the other axis where it is.
    m_data_source->request_scroll(with_axis(raw, target), true);
    return true;
}

puck_drag_handler::puck_drag_handler(scroll_bar_control* bar, vec2 start_position, vec2 press_point)
    : m_bar(bar), m_start_position(start_position), m_press_point(press_point),
      m_orientation(bar->orientation()) {}

int32_t puck_drag_handler::on_pointer_event(const px_event& event) {
    bool v = m_orientation == scroll_bar_control::vertical;
    scroll_data_source* source = m_bar->data_source();
    switch (event.type) {
    case px_event_move: {
        double m = v ? event.position.y - m_press_point.y : event.position.x - m_press_point.x;
        double V = v ? source->viewport_size().y : source->viewport_size().x;
        double C = v ? source->content_size().y : source->content_size().x;
        double R = std::max(0.0, C - V);
        double start = v ? m_start_position.y : m_start_position.x;
        // Works from the total travel since the press, not from the last move, so a pointer coming
        // back from past an end finds the puck where it left it. At 5 units per pixel, a start of
        // 100 and 30 pixels of travel give 250.
        double target = std::min(R, std::max(0.0, m_bar->units_per_track_pixel() * m + start));
        vec2 raw = source->scroll_position(true);
        (v ? raw.y : raw.x) = target;
        // Not animated, so the view keeps up with the pointer.
        source->request_scroll(raw, false);
        return drag_continue_handled;
    }
    case px_event_button:
        // The release of any button ends the drag; further presses are swallowed.
        return event.clicks == 0 ? drag_done : drag_continue_handled;
    case px_event_key:
        if (event.down && event.key == px_key_escape) {
            // Restores both axes to their values at the press, unlike a move, which sets one.
            source->request_scroll(m_start_position, true);
            return drag_done;
        }
        return drag_continue;
    default:
        return drag_continue;
    }
}
