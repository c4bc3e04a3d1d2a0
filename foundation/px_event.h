#pragma once
// px_event: a pointer event as the toolkit delivers it, reduced to the fields that mouse bindings
// match. Declared here, below the toolkit, because the bindings that read it are foundation code;
// the toolkit fills it from the platform's events.

#include <cstdint>

// Modifier bits of px_event::modifiers. A held mouse button n adds the bit 1 << (n - 1).
enum px_modifier : int32_t {
    px_modifier_shift = 0x20,
    px_modifier_ctrl = 0x40,
    px_modifier_alt = 0x80,
    px_modifier_super = 0x400,
};

// Bit of px_event::modifiers for a held mouse button (1 to 5).
constexpr int32_t px_button_bit(int32_t button) { return int32_t{1} << (button - 1); }

struct px_event {
    static constexpr int32_t mouse_button = 2;
    static constexpr int32_t wheel = 6;

    int32_t type = 0;  // mouse_button or wheel for the events bindings read

    // Button events.
    double x = 0;             // device pixels
    double y = 0;
    int32_t button = 0;       // 1 left, 2 right, 3 middle, 4 and 5 the extra buttons
    int32_t click_count = 0;  // 0 for a release, else 1, 2 or 3

    // Wheel events, in wheel steps; negative for up and left.
    float wheel_dx = 0;
    float wheel_dy = 0;

    // Both kinds: px_modifier bits and the held buttons' bits.
    int32_t modifiers = 0;
};
