#pragma once
// px_event: the one record in which every input reaches the toolkit (keys, characters, buttons,
// moves, wheel steps, touch frames, dropped files, window notifications). Declared here, below the
// toolkit, because the key and mouse bindings that read it are foundation code; the toolkit's
// input translation fills it.
//
// A record is cleared before it is filled, so every field a producer does not set reads as zero.
// Each kind uses the fields listed beside it; the others stay zero. Texts (`path`, `command`) are
// valid during the delivering call only. Positions are logical units, the centre of the pixel
// (device position / scale + 0.5); `delta`, `velocity` and touch positions have no 0.5.

#include <cstdint>

#include "substring.h"
#include "vec2.h"

struct px_window;

enum px_event_type : int32_t {
    px_event_key = 0,    // down, key, modifiers (keyboard bits only)
    px_event_char = 1,   // code_point
    px_event_button = 2, // position, size, button, clicks, modifiers
    px_event_move = 3,   // position, delta, velocity, modifiers
    px_event_leave = 4,
    px_event_touch = 5, // count, contacts
    px_event_wheel = 6, // position, notches, pixels, lines, pages, modifiers, phase, precise
    px_event_capture_lost = 7,
    px_event_resize = 8,
    px_event_close = 9,
    px_event_scale_changed = 10,
    px_event_drop_file = 11, // position, multiple, path
    px_event_command = 12,   // command: "name {json}"
    px_event_focus_in = 13,
    px_event_focus_out = 14,
    // 15 to 18 carry no body: the basic aspect offers them as raw events along the focus chain.
};

// Modifier bits of `modifiers`; the names match those of the key and mouse binding files
// ("button1".."button5", "shift", "ctrl", "alt", "super").
enum px_modifier : int32_t {
    px_mod_button1 = 1,  // left button held
    px_mod_button2 = 2,  // right
    px_mod_button3 = 4,  // middle
    px_mod_button4 = 8,  // first extra
    px_mod_button5 = 16, // second extra
    px_mod_shift = 32,
    px_mod_ctrl = 64,
    px_mod_alt = 128,
    px_mod_super = 1024,
};
constexpr int32_t px_mod_keyboard = px_mod_shift | px_mod_ctrl | px_mod_alt | px_mod_super;

// Bit of `modifiers` for a held mouse button (1 to 5).
constexpr int32_t px_button_bit(int32_t button) {
    return int32_t{1} << (button - 1);
}

// key_code: a positive value is a Unicode code point; a value with the top bit set is a named key
// (key_code_named | n); 0 is no key. The names of the named keys belong to the toolkit
// (key_code_name / key_code_from_name), which the foundation reaches through key_code_hooks.h.
constexpr int32_t key_code_named = static_cast<int32_t>(0x80000000u);
constexpr int32_t make_named_key(int32_t n) {
    return key_code_named | n;
}
constexpr bool is_named_key(int32_t code) {
    return code < 0;
}

enum px_key : int32_t {
    px_key_backspace = make_named_key(8),
    px_key_tab = make_named_key(9),
    px_key_clear = make_named_key(12),
    px_key_enter = make_named_key(13),
    px_key_pause = make_named_key(19),
    px_key_escape = make_named_key(27),
    px_key_space = make_named_key(32),
    px_key_delete = make_named_key(127),
    px_key_keypad0 = make_named_key(256), // keypad1..keypad9 follow: px_key_keypad0 + d
    px_key_keypad_period = make_named_key(266),
    px_key_keypad_divide = make_named_key(267),
    px_key_keypad_multiply = make_named_key(268),
    px_key_keypad_minus = make_named_key(269),
    px_key_keypad_plus = make_named_key(270),
    px_key_keypad_enter = make_named_key(271),
    px_key_up = make_named_key(273),
    px_key_down = make_named_key(274),
    px_key_right = make_named_key(275),
    px_key_left = make_named_key(276),
    px_key_insert = make_named_key(277),
    px_key_home = make_named_key(278),
    px_key_end = make_named_key(279),
    px_key_pageup = make_named_key(280),
    px_key_pagedown = make_named_key(281),
    px_key_f1 = make_named_key(282), // f2..f20 follow: px_key_f1 + (n - 1)
    px_key_f20 = make_named_key(301),
    px_key_sysreq = make_named_key(318),
    px_key_break = make_named_key(319),
    px_key_context_menu = make_named_key(320),
    px_key_browser_back = make_named_key(325),
    px_key_browser_forward = make_named_key(326),
    px_key_browser_refresh = make_named_key(327),
    px_key_browser_stop = make_named_key(328),
    px_key_browser_search = make_named_key(329),
    px_key_browser_favorites = make_named_key(330),
    px_key_browser_home = make_named_key(331),
};

// One finger of a touch frame.
struct px_touch_contact {
    enum : int32_t { flag_new = 1, flag_ended = 2, flag_primary = 4 };
    vec2 position;  // client position, logical units
    vec2 start;     // where this contact first touched; (0,0) when unknown
    int32_t id = 0; // the platform's pointer id, stable for the life of the contact
    int32_t flags = 0;
};

struct px_event {
    static constexpr int32_t max_contacts = 8;

    int32_t type = px_event_key;
    px_window* window = nullptr;

    // px_event_key
    bool down = false;
    int32_t key = 0; // key_code
    // px_event_char
    int32_t code_point = 0;

    // Pointer kinds.
    vec2 position;
    double size = 0;    // pointer diameter: 1 for a mouse, 12 for presses made from touch
    int32_t button = 0; // 1 left, 2 right, 3 middle, 4 and 5 the extra buttons, 0 another one
    int32_t clicks = 0; // 0 release, 1 single, 2 double, 3 triple
    vec2 delta;         // since this window's previous move event
    vec2 velocity;      // logical units per second, averaged
    int32_t modifiers = 0;

    // px_event_wheel: one notch = 1; positive is down (towards the user) and right.
    float notches_x = 0, notches_y = 0;
    float pixels_x = 0, pixels_y = 0;
    float lines_x = 0, lines_y = 0;
    float pages_x = 0, pages_y = 0;
    int32_t phase = 0;    // 1 start and 4 end of a scroll gesture; 0 from the platform
    bool precise = false; // a fine step: scroll at once instead of animating

    // px_event_touch: `count` contacts are filled, never more than max_contacts.
    int32_t count = 0;
    px_touch_contact contacts[max_contacts];

    // px_event_drop_file
    bool multiple = false;
    substring path;
    // px_event_command
    substring command;
};
