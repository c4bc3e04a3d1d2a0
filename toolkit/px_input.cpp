#include "px_input.h"

#include <cmath>

#include "px_shell.h"
#include "unicode.h"

// Moves are coalesced: the first motion of a burst is delivered at once and sets the pending
// flag; later motions only remember their position until flush_move delivers one more event with
// the latest position. Click counting follows the native double-click rule (same button, within
// the double-click time and distance of the first press) and adds triple clicks for the left
// button: a press within the double-click time of a double click and closer than 4 logical units
// to it. A quick second press of another button is dropped (its release is still delivered), as
// those buttons have no double clicks.

void velocity_tracker::add(vec2 sample) {
    if (m_full)
        m_sum -= m_ring[m_index];
    m_ring[m_index] = sample;
    m_index = (m_index + 1) % ring_size;
    m_sum += sample;
    if (m_index == 0)
        m_full = true;
}

vec2 velocity_tracker::average() const {
    if (m_full)
        return m_sum / ring_size;
    if (m_index != 0)
        return m_sum / m_index;
    return {};
}

px_event px_input_state::make_event(int32_t type, px_window* window) const {
    px_event e;
    e.type = type;
    e.window = window;
    return e;
}

bool px_input_state::deliver(const px_raw_input& raw, px_window* window,
                             px_window_event_handler& handler) {
    if (raw.kind != px_raw_input::raw_motion)
        flush_move(raw.time_ms, window, handler);
    switch (raw.kind) {
    case px_raw_input::raw_key: {
        px_event e = make_event(px_event_key, window);
        e.down = raw.down;
        e.key = raw.key_code;
        e.modifiers = raw.modifiers & px_mod_keyboard;
        return handler.handle_event(e);
    }
    case px_raw_input::raw_text: {
        // The input method commits UTF-8; each character is one event. Bytes that are no
        // character are skipped.
        bool handled = false;
        const char* in = raw.text.data();
        const char* end = in + raw.text.size();
        while (in < end) {
            char32_t cp = 0;
            char32_t* out = &cp;
            int status = utf8_decode_to_u32_buffer(in, end, out, &cp + 1);
            if (out == &cp) {
                if (status == utf_invalid || status == utf_incomplete)
                    ++in;
                continue;
            }
            px_event e = make_event(px_event_char, window);
            e.code_point = static_cast<int32_t>(cp);
            handled = handler.handle_event(e);
        }
        return handled;
    }
    case px_raw_input::raw_button:
        return deliver_button(raw, window, handler);
    case px_raw_input::raw_motion: {
        vec2 logical = raw.device_position / raw.scale;
        if (m_move_pending) {
            m_pending_position = logical;
            m_pending_modifiers = raw.modifiers;
            return true;
        }
        bool handled = deliver_move(logical, raw.time_ms, raw.modifiers, false, window, handler);
        m_move_pending = true;
        m_pending_position = logical;
        m_pending_modifiers = raw.modifiers;
        return handled;
    }
    case px_raw_input::raw_wheel:
        return deliver_wheel(raw, window, handler);
    case px_raw_input::raw_touch_frame:
        return deliver_touch(raw, window, handler);
    case px_raw_input::raw_drop_files: {
        bool handled = false;
        for (const std::string& path : raw.paths) {
            px_event e = make_event(px_event_drop_file, window);
            e.position = raw.device_position / raw.scale + vec2{0.5, 0.5};
            e.multiple = raw.paths.size() > 1;
            e.path = substring(path);
            handled = handler.handle_event(e);
        }
        return handled;
    }
    case px_raw_input::raw_leave:
        return handler.handle_event(make_event(px_event_leave, window));
    case px_raw_input::raw_capture_lost:
        return handler.handle_event(make_event(px_event_capture_lost, window));
    case px_raw_input::raw_resize:
        return handler.handle_event(make_event(px_event_resize, window));
    case px_raw_input::raw_close:
        return handler.handle_event(make_event(px_event_close, window));
    case px_raw_input::raw_scale_changed:
        return handler.handle_event(make_event(px_event_scale_changed, window));
    case px_raw_input::raw_focus_in:
        // A focus change is when a changed blink setting of the desktop is taken up.
        px_reset_caret_blink_period();
        return handler.handle_event(make_event(px_event_focus_in, window));
    case px_raw_input::raw_focus_out:
        px_reset_caret_blink_period();
        return handler.handle_event(make_event(px_event_focus_out, window));
    }
    return false;
}

bool px_input_state::deliver_button(const px_raw_input& raw, px_window* window,
                                    px_window_event_handler& handler) {
    vec2 logical = raw.device_position / raw.scale;
    px_event e = make_event(px_event_button, window);
    e.position = logical + vec2{0.5, 0.5};
    e.size = 1.0;
    e.button = raw.button;
    e.modifiers = raw.modifiers;
    if (!raw.down) {
        e.clicks = 0; // a release leaves the triple-click window open
        return handler.handle_event(e);
    }
    vec2 d = raw.device_position - m_first_press_device;
    // A press stamped before the first one (clock skew, replayed input) is no second click.
    const int64_t since_first = raw.time_ms - m_first_press_time;
    bool is_double = m_has_first_press && raw.button == m_first_press_button && since_first >= 0 &&
                     since_first <= m_settings.double_click_time_ms &&
                     std::fabs(d.x) <= m_settings.double_click_distance &&
                     std::fabs(d.y) <= m_settings.double_click_distance;
    int32_t clicks = 1;
    if (raw.button == 1) {
        vec2 t = logical - m_triple_position;
        if (m_triple_open && raw.time_ms >= m_triple_start && raw.time_ms < m_triple_deadline &&
            t.x * t.x + t.y * t.y < 16) {
            clicks = 3;
        } else if (is_double) {
            clicks = 2;
        }
    } else if (is_double) {
        m_has_first_press = false;
        return false;
    }
    if (clicks == 2) {
        m_has_first_press = false;
        m_triple_open = true;
        m_triple_start = raw.time_ms;
        m_triple_deadline = raw.time_ms + m_settings.double_click_time_ms;
        m_triple_position = logical;
    } else {
        m_has_first_press = true;
        m_first_press_button = raw.button;
        m_first_press_time = raw.time_ms;
        m_first_press_device = raw.device_position;
        m_triple_open = false;
        m_triple_position = {};
    }
    e.clicks = clicks;
    return handler.handle_event(e);
}

bool px_input_state::deliver_move(vec2 logical, int64_t time_ms, int32_t modifiers, bool flushing,
                                  px_window* window, px_window_event_handler& handler) {
    px_event e = make_event(px_event_move, window);
    e.position = logical + vec2{0.5, 0.5};
    e.delta = logical - m_last_move_position;
    if (m_has_last_move) {
        double dt = double(time_ms - m_last_move_time) / 1000.0;
        if (flushing && dt >= 0.5) {
            m_tracker.reset();
        } else if (dt > 0) {
            // A step of no time says nothing about speed (and would put an infinity in the
            // running sum for good).
            m_tracker.add(e.delta / dt);
        }
    }
    e.velocity = m_tracker.average();
    e.modifiers = modifiers;
    m_has_last_move = true;
    m_last_move_position = logical;
    m_last_move_time = time_ms;
    return handler.handle_event(e);
}

bool px_input_state::flush_move(int64_t now_ms, px_window* window,
                                px_window_event_handler& handler) {
    if (!m_move_pending)
        return false;
    m_move_pending = false;
    return deliver_move(m_pending_position, now_ms, m_pending_modifiers, true, window, handler);
}

bool px_input_state::deliver_wheel(const px_raw_input& raw, px_window* window,
                                   px_window_event_handler& handler) {
    px_event e = make_event(px_event_wheel, window);
    e.position = raw.device_position / raw.scale + vec2{0.5, 0.5};
    e.modifiers = raw.modifiers;
    bool precise = true;
    auto scale_axis = [&](float notches, int32_t per_notch, float& lines, float& pages) {
        if (notches == 0)
            return;
        if (per_notch >= 1) {
            lines = notches * static_cast<float>(per_notch);
            precise = precise && std::fabs(lines) <= 1;
        } else {
            pages = notches;
            precise = false;
        }
    };
    e.notches_x = raw.notches_x;
    e.notches_y = raw.notches_y;
    scale_axis(raw.notches_x, m_settings.wheel_chars, e.lines_x, e.pages_x);
    scale_axis(raw.notches_y, m_settings.wheel_lines, e.lines_y, e.pages_y);
    e.precise = precise && (raw.notches_x != 0 || raw.notches_y != 0);
    return handler.handle_event(e);
}

bool px_input_state::deliver_touch(const px_raw_input& raw, px_window* window,
                                   px_window_event_handler& handler) {
    // One frame yields one event however many contacts report it.
    if (m_has_frame && raw.frame_id == m_last_frame_id)
        return true;
    m_has_frame = true;
    m_last_frame_id = raw.frame_id;
    px_event e = make_event(px_event_touch, window);
    bool pen = false;
    for (const px_raw_contact& c : raw.contacts) {
        if (c.pen) {
            pen = true;
            break;
        }
        vec2 position = c.device_position / raw.scale;
        int32_t flags = 0;
        if (c.is_new) {
            flags |= px_touch_contact::flag_new;
            m_contact_starts[c.id] = position;
        }
        vec2 start;
        if (auto it = m_contact_starts.find(c.id); it != m_contact_starts.end())
            start = it->second;
        if (c.ended) {
            flags |= px_touch_contact::flag_ended;
            m_contact_starts.erase(c.id);
        }
        if (c.primary)
            flags |= px_touch_contact::flag_primary;
        // The record has room for eight; further contacts keep their start but are not shown.
        if (e.count < px_event::max_contacts)
            e.contacts[e.count++] = {position, start, c.id, flags};
    }
    bool handled = handler.handle_event(e);
    return pen ? false : handled;
}
