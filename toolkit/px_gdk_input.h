#pragma once
// Translation of GDK's input events into px_raw_input (px_input.h), which turns them into the
// toolkit's px_event records. The numeric rules are plain functions over GDK's values, so that
// they are tested without a display; px_gdk_translator applies them to a GdkEvent.
//
// Keys: the key code comes from the level-0 keysym of the hardware key (taken from a Latin group
// when the active layout is not Latin, so that Ctrl+C stays Ctrl+C under a Cyrillic layout); keypad
// keys keep the keysym of the event, which follows Num Lock. Modifiers: GDK reports the state
// before the event, so a modifier key or a button adds its own bit when pressed and clears it when
// released. Buttons: X buttons 1, 2, 3, 8, 9 are the toolkit's 1 (left), 3 (middle), 2 (right),
// 4 and 5; GDK's synthetic double and triple presses are ignored (the toolkit counts clicks
// itself). Wheel: one step is one notch, positive down and right; smooth deltas are notches.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "px_input.h"

typedef union _GdkEvent GdkEvent;
typedef struct _GdkEventSequence GdkEventSequence;

// The toolkit's key code for a key: `event_keyval` is the keysym GDK reported, `level0_keyval`
// the keysym at level 0 of the hardware key (0 when unknown). 0 for keys without a code
// (modifiers, dead keys, unknown keys).
int32_t px_key_code_from_keyvals(uint32_t event_keyval, uint32_t level0_keyval);

// The px_mod_* bits of a GDK modifier state (GdkModifierType), buttons 1 to 3 included; the extra
// buttons, which X reports in no state, come from `held_extra_buttons` (px_mod_button4/5 bits).
int32_t px_modifiers_from_gdk_state(uint32_t state, int32_t held_extra_buttons);

// The px_mod_* bit that a modifier key itself stands for (0 for other keys).
int32_t px_modifier_bit_of_keyval(uint32_t keyval);

// The toolkit's button number for an X button: 1, 2, 3, 8, 9 → 1, 3, 2, 4, 5; others 0.
int32_t px_button_from_x_button(uint32_t x_button);

// Turns GDK events of one window into raw input. The caller supplies the window's scales.
class px_gdk_translator {
public:
    // Finds the level-0 keysym of a hardware key code (from a Latin group when the layout is
    // not Latin); 0 when unknown. The default asks GDK's keymap of the default display.
    using level0_lookup = std::function<uint32_t(uint16_t hardware_keycode, uint8_t group)>;
    explicit px_gdk_translator(level0_lookup lookup = {});

    // Fills `out` from `event` and returns true when the event is input the toolkit takes:
    // key presses and releases, button presses and releases (not GDK's 2- and 3-button presses),
    // motion, leaving the window, scroll steps and smooth scrolling, and touch events (each a
    // frame of every finger down; a cancelled touch ends like a lift, so that no press made from
    // it stays held). Pointer events GDK emulates from a finger are dropped: the touch frames
    // deliver that finger already. `factor` is the window's
    // GDK scale factor (event coordinates × factor = device pixels), `scale` the toolkit's scale
    // (device pixels per logical unit). Times are mapped onto clock_now_ms.
    bool translate(const GdkEvent* event, int32_t factor, double scale, px_raw_input& out);

    // The px_mod_* bits of the extra buttons held now.
    int32_t held_extra_buttons() const { return m_extra_buttons; }

    // An X event time (milliseconds, wrapping at 2^32) as a clock_now_ms value: the first time
    // seen is anchored to the clock, later ones follow it, never later than the clock.
    int64_t map_time(uint32_t x_time);

private:
    struct touch_point {
        GdkEventSequence* sequence;
        int32_t id;
        vec2 device;
        bool primary;
        bool pen;
    };
    bool translate_touch(const GdkEvent* event, vec2 device, px_raw_input& out);

    level0_lookup m_lookup;
    std::vector<touch_point> m_touches;
    std::vector<px_raw_contact> m_frame;
    uint32_t m_frame_id = 0;
    int32_t m_next_touch_id = 1;
    bool m_pen_emulates = false;
    int32_t m_extra_buttons = 0;
    bool m_time_anchored = false;
    uint32_t m_last_x_time = 0;
    int64_t m_last_time = 0;
};

// Level-0 keysym of a hardware key from GDK's keymap of the default display (see above).
uint32_t px_gdk_level0_keyval(uint16_t hardware_keycode, uint8_t group);
