#pragma once
// Mouse bindings: buttons, click counts, held modifiers and wheel steps mapped to command strings.
// They come from ".lumarin-mousemap" files (every package's "Default.lumarin-mousemap" and its
// platform variant in layering order, the user's last), joined into one array and loaded into a
// pointer_binding_set. A pointer_binding_dispatcher, one per window, turns the window's button and
// wheel events into the command string to run, adding the pointer position to its arguments.
//
// UI thread only.

#include <cstdint>
#include <vector>

#include "arena.h"
#include "char_buffer.h"
#include "substring.h"
#include "value.h"
#include "vec2.h"

struct px_event;

// Buttons: 1 to 16; wheel directions below.
constexpr int32_t pointer_scroll_up = -1;
constexpr int32_t pointer_scroll_down = -2;
constexpr int32_t pointer_scroll_left = -3;
constexpr int32_t pointer_scroll_right = -4;

struct pointer_binding {
    int32_t button = 0;
    // Wanted click count; 0 or less matches any.
    int32_t count = 0;
    // Keyboard modifier bits and held-button bits (px_mod_*).
    int32_t modifiers = 0;
    // Run on release (or per wheel step), and on press; null when not given. In the set's arena.
    const char* command = nullptr;
    const char* press_command = nullptr;
};

bool parse_pointer_binding(const value& binding, pointer_binding& out, arena& strings);

class pointer_binding_set {
public:
    pointer_binding_set() = default;
    pointer_binding_set(const pointer_binding_set&) = delete;
    pointer_binding_set& operator=(const pointer_binding_set&) = delete;

    // Replaces every binding with those parsed from an array; a non-array changes nothing.
    void load(const value& array);
    // The last binding for the button whose count equals the class (or is any) and whose
    // modifiers equal `modifiers`, the button's own held bit ignored on both sides.
    const pointer_binding* find(int32_t button, int32_t click_class, int32_t modifiers) const;

    const std::vector<pointer_binding>& bindings() const { return m_bindings; }

private:
    std::vector<pointer_binding> m_bindings;
    arena m_arena{4096};
};

// Stores the pointer position of an event in command arguments ("x", "y" in layout units). The
// widgets install it at start-up; until then the position is stored as it is, and a missing
// installation is logged once.
using command_args_set_xy_function = void (*)(value_object& args, double x, double y);
// Filled by every program's wiring (app/program_wiring.h).
void set_command_args_set_xy_function(command_args_set_xy_function function);

class pointer_binding_dispatcher {
public:
    // At most this many wheel steps are run for one event.
    static constexpr int32_t max_wheel_steps = 1000;

    void set_bindings(const pointer_binding_set* bindings) { m_bindings = bindings; }

    // For a button or wheel event: the command to run and how many times, or false (out
    // parameters untouched) when nothing is bound. The text lives until the next call.
    bool on_event(const px_event& event, const char*& command, int32_t& repeat);

private:
    bool on_button(const px_event& event, const char*& command, int32_t& repeat);
    bool on_wheel(const px_event& event, const char*& command, int32_t& repeat);

    const pointer_binding_set* m_bindings = nullptr;
    vec2 m_press_position{-1, -1};
    int32_t m_pressed_button = 0;
    int32_t m_press_clicks = 0;
    float m_scroll_x = 0;
    float m_scroll_y = 0;
    char_buffer m_command_text;
};
