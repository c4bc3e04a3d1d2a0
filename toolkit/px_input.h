#pragma once
// Input translation: turns the platform's raw input (px_raw_input, filled by the window backend
// from its native events) into px_event records and delivers them to the window's handler. All
// the arithmetic lives here, free of any platform type: logical positions, move coalescing with
// the velocity estimate, click counting up to triple clicks, wheel scaling, touch frames and
// dropped files.
//
// Units: raw positions are device pixels in the window's client area; event positions are
// logical units at the pixel's centre (device / scale + 0.5); deltas, velocities and touch
// positions have no 0.5. Times are milliseconds of a 64-bit monotonic clock.
//
// UI thread only; one px_input_state per native window, living as long as the window.

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "px_event.h"
#include "px_window_event_handler.h"
#include "vec2.h"

// The running average of the last five velocity samples.
class velocity_tracker {
public:
    static constexpr int32_t ring_size = 5;

    void add(vec2 sample);
    vec2 average() const;
    void reset() { *this = velocity_tracker(); }

private:
    vec2 m_ring[ring_size];
    int32_t m_index = 0; // also the number of samples until the ring first fills
    vec2 m_sum;
    bool m_full = false;
};

// System settings that shape the translation; the backend passes the platform's own.
struct px_input_settings {
    int64_t double_click_time_ms = 400;
    double double_click_distance = 5; // device pixels between the two presses of a double click
    int32_t wheel_lines = 3;          // lines per vertical notch; 0 scrolls by pages
    int32_t wheel_chars = 3;          // columns per horizontal notch; 0 scrolls by pages
};

// One contact of a raw touch frame.
struct px_raw_contact {
    vec2 device_position;
    int32_t id = 0;
    bool is_new = false; // first frame of this contact
    bool ended = false;  // the contact lifted
    bool primary = false;
    bool pen = false; // a pen, not a finger: left to the pointer path
};

// Raw input as the window backend reports it; the fields used depend on the kind.
struct px_raw_input {
    enum kind_t : int32_t {
        raw_key,    // down, key (key_code), modifiers
        raw_text,   // text: committed UTF-8 from the input method
        raw_button, // down, button, device_position, modifiers
        raw_motion, // device_position, modifiers
        raw_leave,
        raw_wheel,       // device_position, notches_x/y (positive right/down)
        raw_touch_frame, // frame_id, contacts
        raw_drop_files,  // device_position, paths
        raw_capture_lost,
        raw_resize,
        raw_close,
        raw_scale_changed,
        raw_focus_in,
        raw_focus_out,
    };
    kind_t kind = raw_key;
    int64_t time_ms = 0;
    double scale = 1; // the window's scale: device pixels per logical unit
    bool down = false;
    int32_t key_code = 0;
    int32_t button = 0;
    int32_t modifiers = 0;
    vec2 device_position;
    float notches_x = 0;
    float notches_y = 0;
    std::string_view text;
    uint32_t frame_id = 0;
    std::span<const px_raw_contact> contacts;
    std::span<const std::string> paths;
};

class px_input_state {
public:
    explicit px_input_state(px_input_settings settings = {}) : m_settings(settings) {}

    // Translates one raw input and delivers what it yields (nothing, one event, or several)
    // to the handler. Returns whether the handler took it (for several events: the last one);
    // a touch frame holding a pen returns false so that the backend passes the pen on as a
    // pointer. The window pointer is copied into every event.
    bool deliver(const px_raw_input& raw, px_window* window, px_window_event_handler& handler);

    // Delivers the coalesced move, if one is pending, at the latest reported position. The
    // backend calls it before it handles any other input and when its event queue runs empty.
    bool flush_move(int64_t now_ms, px_window* window, px_window_event_handler& handler);

    void set_settings(const px_input_settings& settings) { m_settings = settings; }
    const velocity_tracker& tracker() const { return m_tracker; }

private:
    px_event make_event(int32_t type, px_window* window) const;
    bool deliver_button(const px_raw_input& raw, px_window* window, px_window_event_handler& h);
    bool deliver_move(vec2 logical, int64_t time_ms, int32_t modifiers, bool flushing,
                      px_window* window, px_window_event_handler& handler);
    bool deliver_wheel(const px_raw_input& raw, px_window* window, px_window_event_handler& h);
    bool deliver_touch(const px_raw_input& raw, px_window* window, px_window_event_handler& h);

    px_input_settings m_settings;

    // Moves.
    bool m_has_last_move = false;
    vec2 m_last_move_position; // logical, without the 0.5
    int64_t m_last_move_time = 0;
    velocity_tracker m_tracker;
    bool m_move_pending = false;
    vec2 m_pending_position; // the latest reported position while a move is pending
    int32_t m_pending_modifiers = 0;
    double m_pending_scale = 1;

    // Clicks: the press that may begin a double click, and the open triple-click window.
    bool m_has_first_press = false;
    int32_t m_first_press_button = 0;
    int64_t m_first_press_time = 0;
    vec2 m_first_press_device;
    bool m_triple_open = false;
    int64_t m_triple_start = 0; // the double click's time
    int64_t m_triple_deadline = 0;
    vec2 m_triple_position; // logical, without the 0.5

    // Touch.
    bool m_has_frame = false;
    uint32_t m_last_frame_id = 0;
    std::map<int32_t, vec2> m_contact_starts;
};
