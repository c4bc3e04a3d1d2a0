/*
 * Turns a left press into a drag that the window owns and whose handler decides, at the release,
 * whether the click callback runs. The pressed attribute is set at the press and cleared by the
 * handler's destructor, so it lasts as long as the handler does. Pointer moves decide whether
 * ticks reach the hold callback, and the first tick that does rules out the click. Layout and size
 * constraints both start from the first child and the content margins.
 */
#include "button_control.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "class_info.h"
#include "clock.h"
#include "key_bindings.h"
#include "key_names.h"
#include "label_control.h"
#include "property_impl.h"
#include "px_event.h"
#include "theme_rule.h"
#include "tooltip.h"
#include "window.h"

const class_info* button_control::record() {
    static const class_info r = [] {
        using self = button_control;
        class_info info{"button_control", themed_control::record(), property_table::create()};
        info.properties->add(std::make_unique<property_impl<self, vec2>>(
            "min_size", &self::min_size, &self::set_min_size, vec2{}));
        return info;
    }();
    return &r;
}

const class_info* button_control::get_class_info() const {
    return record();
}

button_control::button_control() = default;
button_control::~button_control() = default;

void button_control::set_callback(std::function<void()> callback) {
    // An empty function must not be wrapped: the lambda would make click_callback test as set, and
    // calling it would throw std::bad_function_call.
    if (!callback) {
        click_callback = nullptr;
        return;
    }
    click_callback = [cb = std::move(callback)](int32_t) { cb(); };
}

void button_control::set_drag_callback(std::function<void(double)> callback) {
    hold_callback = std::move(callback);
}

void button_control::set_text(const std::string& text) {
    if (control* last = last_child()) {
        if (auto* label = dynamic_cast<label_control*>(last))
            label->set_text(text);
        return;
    }
    SP<label_control> label(new label_control(text));
    add_child(label.get());
    if (control* p = parent())
        p->on_child_changed(*this);
}

void button_control::set_min_size(vec2 size) {
    // Rounded before the comparison, so a request that rounds to the stored size causes no new
    // layout.
    vec2 s{dpi_scale_round(size.x), dpi_scale_round(size.y)};
    if (s == m_min_size)
        return;
    m_min_size = s;
    if (control* p = parent())
        p->on_child_changed(*this);
}

bool button_control::on_event(const px_event& event) {
    if (event.type == px_event_button && event.button == 1) {
        // A release (clicks 0), or a press without a window, starts no drag but is still taken.
        if (event.clicks != 0 && get_window()) {
            SP<drag_handler> handler(
                new button_drag_handler(this, double(clock_now_ms()) / 1000.0));
            // Set before the hand-over, so that a handler dropped at once still clears it
            // afterwards.
            add_attributes(attribute_pressed, true);
            get_window()->start_drag(std::move(handler));
        }
        return true;
    }
    return themed_control::on_event(event);
}

bool button_control::has_tooltip() {
    return !tooltip.empty() || !command_name.empty();
}

std::string button_control::tooltip_text() {
    if (!command_name.empty() && get_window()) {
        if (const key_binding_set* keys = get_window()->key_bindings()) {
            if (const key_binding* b =
                    const_cast<key_binding_set*>(keys)->find_binding_for_command(command_name)) {
                std::vector<key_chord> chords;
                for (int32_t i = 0; i < b->key_count; ++i)
                    chords.push_back({b->keys[i].key_code, b->keys[i].modifiers,
                                      std::max(0, b->keys[i].character)});
                std::string text = key_chords_to_display_text(chords);
                return tooltip.empty() ? text : tooltip + " (" + text + ")";
            }
        }
    }
    return tooltip;
}

control* button_control::create_tooltip() {
    return make_tooltip_control(get_theme(), tooltip_text());
}

void button_control::layout() {
    control* child = first_child();
    if (!child)
        return;
    vec2 size = child->get_size_constraints().preferred;
    rect m = content_margin();
    // With width 120, side margins of 4 and a child 51 wide, x is 4 + floor(61 * 0.5) = 34. A
    // child wider than the room gets a negative offset and sticks out on both sides.
    double x = m.x0 + std::floor((width() - m.x1 - m.x0 - size.x) * 0.5);
    double y = m.y0 + std::floor((height() - m.y1 - m.y0 - size.y) * 0.5);
    child->set_frame({x, y, x + size.x, y + size.y});
}

size_constraints button_control::get_size_constraints() {
    size_constraints c;
    if (control* child = first_child())
        c = child->get_size_constraints();
    // The minimum applies to the content, before the margins: 100 with side margins of 4 gives
    // 108.
    c.min.x = std::max(c.min.x, m_min_size.x);
    c.min.y = std::max(c.min.y, m_min_size.y);
    rect m = content_margin();
    vec2 grow{m.x0 + m.x1, m.y0 + m.y1};
    c.min = c.min + grow;
    c.max = c.max + grow;
    c.preferred = c.preferred + grow;
    // Fixes the height at the minimum; only the width may stretch.
    c.max.y = c.min.y;
    if (c.min.x > c.max.x)
        c.max.x = c.min.x;
    return c;
}

void button_control::on_child_changed(control&) {
    // The parent is told too, because the button's own constraints derive from the child's.
    if (control* p = parent())
        p->on_child_changed(*this);
    set_needs_layout();
}

bool button_control::holds_window_point(vec2 point) {
    if (!get_window())
        return false;
    rect f = frame_in_window();
    if (!f.contains(point))
        return false;
    return hit_test(point - f.origin());
}

button_drag_handler::button_drag_handler(button_control* button, double now)
    : m_button(button), m_last_tick(now) {}

button_drag_handler::~button_drag_handler() {
    // Runs however the drag ends; m_button has kept the button alive until here.
    m_button->remove_attributes(attribute_pressed, true);
}

int32_t button_drag_handler::on_pointer_event(const px_event& event) {
    switch (event.type) {
    case px_event_key:
        return event.down && event.key == px_key_escape ? drag_done : drag_continue;
    case px_event_move:
        // Remembered for on_tick, which gets no position.
        m_inside = m_button->holds_window_point(event.position);
        if (m_inside)
            m_button->add_attributes(attribute_hover, true);
        else
            m_button->remove_attributes(attribute_hover, true);
        return drag_continue_handled;
    case px_event_button: {
        if (event.button != 1 || event.clicks != 0)
            return drag_continue;
        // Tests the release position itself, since m_inside is only as recent as the last move.
        if (m_button->holds_window_point(event.position)) {
            m_button->add_attributes(attribute_clicked, true);
            m_button->remove_attributes(attribute_clicked, true);
            if (!m_held && m_button->click_callback) {
                // The callback may drop the button's last other reference.
                SP<button_control> keep = m_button;
                // Called through a copy, so a callback that replaces click_callback does not
                // destroy the function being run.
                auto callback = keep->click_callback;
                callback(event.modifiers);
            }
        }
        return drag_done;
    }
    default:
        return drag_continue;
    }
}

void button_drag_handler::on_tick(double now) {
    // m_last_tick stays put while outside, so the first step after coming back includes the time
    // away.
    if (!m_button->hold_callback || !m_inside)
        return;
    m_button->hold_callback(now - m_last_tick);
    m_last_tick = now;
    m_held = true;
}
