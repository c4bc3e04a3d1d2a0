/*
 * Checks the translation in two layers: the plain functions on tables of values, then
 * px_gdk_translator on events built by hand. The helpers fill the fields a case needs, translate
 * turns the event into a px_raw_input, and the test inspects that. A translator carries state from
 * one event to the next (held extra buttons, the time anchor), so the order of calls within a test
 * matters and a test makes its own translator. Tests that send keys pass in a lookup function,
 * which keeps GDK's keymap out of play; those that take the default lookup send no keys.
 */
#include "px_gdk_input.h"

#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "clock.h"

namespace {

// Events come from gdk_event_new, which allocates a larger private record than the public union,
// so they must go back through gdk_event_free and not delete.
struct event_deleter {
    void operator()(GdkEvent* e) const { gdk_event_free(e); }
};
using event_ptr = std::unique_ptr<GdkEvent, event_deleter>;

// gdk_event_new zeroes the record, so whatever isn't set here, such as the window, stays null.
event_ptr make_button(GdkEventType type, uint32_t button, double x, double y, uint32_t state,
                      uint32_t time) {
    event_ptr e(gdk_event_new(type));
    e->button.button = button;
    e->button.x = x;
    e->button.y = y;
    e->button.state = state;
    e->button.time = time;
    return e;
}

// Time and group stay 0; a test that needs another layout group sets it on the returned event.
event_ptr make_key(GdkEventType type, uint32_t keyval, uint16_t hardware, uint32_t state) {
    event_ptr e(gdk_event_new(type));
    e->key.keyval = keyval;
    e->key.hardware_keycode = hardware;
    e->key.state = state;
    return e;
}

} // namespace

TEST(PxGdkInput, KeyCodesFromKeysyms) {
    // The expected code follows level0 except for keypad keys and when level0 is 0. KP_7 and
    // KP_Home share the level-0 keysym KP_Home yet give the digit 7 and Home, which only the
    // event's keysym can tell apart.
    struct {
        uint32_t event_keyval, level0;
        int32_t code;
    } cases[] = {
        {GDK_KEY_A, GDK_KEY_a, 'a'},           // Shift+A is the key 'a'
        {GDK_KEY_Cyrillic_es, GDK_KEY_c, 'c'}, // Ctrl+C under a Cyrillic layout
        {GDK_KEY_exclam, GDK_KEY_1, '1'},
        {GDK_KEY_backslash, GDK_KEY_backslash, '\\'},
        {GDK_KEY_braceleft, GDK_KEY_bracketleft, '['},
        {GDK_KEY_odiaeresis, GDK_KEY_odiaeresis, 0xf6}, // a Latin letter of its own
        {GDK_KEY_Odiaeresis, GDK_KEY_odiaeresis, 0xf6},
        {GDK_KEY_space, GDK_KEY_space, px_key_space},
        {GDK_KEY_Return, GDK_KEY_Return, px_key_enter},
        {GDK_KEY_KP_Enter, GDK_KEY_KP_Enter, px_key_enter},
        {GDK_KEY_ISO_Left_Tab, GDK_KEY_Tab, px_key_tab},
        {GDK_KEY_Escape, GDK_KEY_Escape, px_key_escape},
        {GDK_KEY_F1, GDK_KEY_F1, px_key_f1},
        {GDK_KEY_F20, GDK_KEY_F20, px_key_f20},
        {GDK_KEY_Page_Down, GDK_KEY_Page_Down, px_key_pagedown},
        // Keypad keys follow Num Lock: the event's keysym, not level 0.
        {GDK_KEY_KP_7, GDK_KEY_KP_Home, px_key_keypad0 + 7},
        {GDK_KEY_KP_Home, GDK_KEY_KP_Home, px_key_home},
        {GDK_KEY_KP_Decimal, GDK_KEY_KP_Delete, px_key_keypad_period},
        {GDK_KEY_KP_Add, GDK_KEY_KP_Add, px_key_keypad_plus},
        {GDK_KEY_Menu, GDK_KEY_Menu, px_key_context_menu},
        {GDK_KEY_Print, GDK_KEY_Print, px_key_sysreq},
        {GDK_KEY_Back, GDK_KEY_Back, px_key_browser_back},
        {GDK_KEY_HomePage, GDK_KEY_HomePage, px_key_browser_home},
        {GDK_KEY_Shift_L, GDK_KEY_Shift_L, 0},
        {GDK_KEY_Control_R, GDK_KEY_Control_R, 0},
        {GDK_KEY_dead_acute, GDK_KEY_dead_acute, 0},
        {GDK_KEY_VoidSymbol, 0, 0},
        {GDK_KEY_q, 0, 'q'}, // no level-0 entry: the event's own keysym
    };
    for (const auto& c : cases) {
        // Keysyms are printed in hex, the form in which GDK's headers list them, so a failing row
        // is easy to find.
        SCOPED_TRACE(testing::Message() << std::hex << c.event_keyval << " " << c.level0);
        EXPECT_EQ(px_key_code_from_keyvals(c.event_keyval, c.level0), c.code);
    }
}

TEST(PxGdkInput, ButtonNumbersAndModifierBits) {
    // X counts the middle button as 2 and the right one as 3, the toolkit the other way round. X
    // button 4 is a wheel direction and 10 has no counterpart, so both give 0.
    const std::pair<uint32_t, int32_t> buttons[] = {{1, 1}, {2, 3}, {3, 2}, {8, 4},
                                                    {9, 5}, {4, 0}, {10, 0}};
    for (auto [x, px] : buttons)
        EXPECT_EQ(px_button_from_x_button(x), px) << x;
    EXPECT_EQ(px_modifiers_from_gdk_state(GDK_SHIFT_MASK | GDK_CONTROL_MASK, 0),
              px_mod_shift | px_mod_ctrl);
    EXPECT_EQ(px_modifiers_from_gdk_state(GDK_MOD1_MASK | GDK_MOD4_MASK | GDK_MOD2_MASK, 0),
              px_mod_alt | px_mod_super); // Num Lock (Mod2) is no modifier
    // The same swap applies to the state bits: GDK_BUTTON2_MASK becomes px_mod_button3 and
    // GDK_BUTTON3_MASK px_mod_button2. px_mod_button5 comes through from the second argument.
    EXPECT_EQ(px_modifiers_from_gdk_state(GDK_BUTTON2_MASK | GDK_BUTTON3_MASK, px_mod_button5),
              px_mod_button3 | px_mod_button2 | px_mod_button5);
    // Buttons 4 and 5 of X are the wheel, not held buttons.
    EXPECT_EQ(px_modifiers_from_gdk_state(GDK_BUTTON4_MASK | GDK_BUTTON5_MASK, 0), 0);
}

// GDK's state is the one before the event: a modifier key or a button adds its bit on press and
// clears it on release.
TEST(PxGdkInput, OwnBitAddedOnPressClearedOnRelease) {
    // A lookup that knows no key makes the translator fall back on the event's own keysym.
    px_gdk_translator t([](uint16_t, uint8_t) -> uint32_t { return 0; });
    px_raw_input raw;
    auto shift_down = make_key(GDK_KEY_PRESS, GDK_KEY_Shift_L, 50, 0);
    ASSERT_TRUE(t.translate(shift_down.get(), 1, 1, raw));
    EXPECT_EQ(raw.kind, px_raw_input::raw_key);
    EXPECT_TRUE(raw.down);
    EXPECT_EQ(raw.key_code, 0);
    EXPECT_EQ(raw.modifiers, px_mod_shift);
    // On release GDK still reports Shift as held, so copying the state would leave px_mod_shift
    // set after the key is up.
    auto shift_up = make_key(GDK_KEY_RELEASE, GDK_KEY_Shift_L, 50, GDK_SHIFT_MASK);
    ASSERT_TRUE(t.translate(shift_up.get(), 1, 1, raw));
    EXPECT_FALSE(raw.down);
    EXPECT_EQ(raw.modifiers, 0);

    auto left = make_button(GDK_BUTTON_PRESS, 1, 10, 20, GDK_SHIFT_MASK, 1000);
    // Factor 2 turns (10, 20) into (20, 40), while the scale 1.5 is just passed on:
    // device_position stays in device pixels.
    ASSERT_TRUE(t.translate(left.get(), 2, 1.5, raw));
    EXPECT_EQ(raw.button, 1);
    EXPECT_EQ(raw.modifiers, px_mod_button1 | px_mod_shift);
    EXPECT_EQ(raw.device_position, (vec2{20, 40})); // event units × the GDK factor
    EXPECT_EQ(raw.scale, 1.5);
    auto left_up = make_button(GDK_BUTTON_RELEASE, 1, 10, 20, GDK_BUTTON1_MASK, 1000);
    ASSERT_TRUE(t.translate(left_up.get(), 1, 1, raw));
    EXPECT_EQ(raw.modifiers, 0);

    // The extra buttons, which X keeps in no state, are tracked by the translator.
    auto back = make_button(GDK_BUTTON_PRESS, 8, 0, 0, 0, 1001);
    ASSERT_TRUE(t.translate(back.get(), 1, 1, raw));
    EXPECT_EQ(raw.button, 4);
    EXPECT_EQ(raw.modifiers, px_mod_button4);
    // The state of this event is 0, so px_mod_button4 in the result can come only from what the
    // translator remembered of the press before.
    auto right = make_button(GDK_BUTTON_PRESS, 3, 0, 0, 0, 1002);
    ASSERT_TRUE(t.translate(right.get(), 1, 1, raw));
    EXPECT_EQ(raw.modifiers, px_mod_button4 | px_mod_button2);
    // The state holds the right button, still down, which must survive as px_mod_button2 while the
    // release clears the remembered px_mod_button4.
    auto back_up = make_button(GDK_BUTTON_RELEASE, 8, 0, 0, GDK_BUTTON3_MASK, 1003);
    ASSERT_TRUE(t.translate(back_up.get(), 1, 1, raw));
    EXPECT_EQ(raw.modifiers, px_mod_button2);
}

TEST(PxGdkInput, KeyUsesTheLatinLevelZeroKeysym) {
    // Records the arguments of each lookup; comparing the whole list at the end shows that one key
    // press asks exactly once, with the hardware code and group unchanged.
    std::vector<std::pair<uint16_t, uint8_t>> asked;
    px_gdk_translator t([&](uint16_t hw, uint8_t group) -> uint32_t {
        asked.push_back({hw, group});
        return GDK_KEY_c;
    });
    auto e = make_key(GDK_KEY_PRESS, GDK_KEY_Cyrillic_es, 54, GDK_CONTROL_MASK);
    // Differs from the 0 left by make_key, so a lookup that ignored the event's group would show.
    e->key.group = 1;
    px_raw_input raw;
    ASSERT_TRUE(t.translate(e.get(), 1, 1, raw));
    EXPECT_EQ(raw.key_code, 'c');
    EXPECT_EQ(raw.modifiers, px_mod_ctrl);
    EXPECT_EQ(asked, (std::vector<std::pair<uint16_t, uint8_t>>{{54, 1}}));
}

// GDK sends these in addition to the ordinary press, so taking them would report one physical
// press twice.
TEST(PxGdkInput, DoubleAndTriplePressesOfGdkAreIgnored) {
    px_gdk_translator t;
    px_raw_input raw;
    auto dbl = make_button(GDK_2BUTTON_PRESS, 1, 0, 0, 0, 5);
    auto tpl = make_button(GDK_3BUTTON_PRESS, 1, 0, 0, 0, 5);
    EXPECT_FALSE(t.translate(dbl.get(), 1, 1, raw));
    EXPECT_FALSE(t.translate(tpl.get(), 1, 1, raw));
}

TEST(PxGdkInput, WheelStepsAndSmoothDeltasAreNotches) {
    px_gdk_translator t;
    // The fractional deltas 0.25 and -1.5 have exact binary values, so the float results can be
    // compared without a tolerance.
    struct {
        GdkScrollDirection direction;
        double dx, dy;
        float nx, ny;
        bool taken;
    } cases[] = {
        {GDK_SCROLL_UP, 0, 0, 0, -1, true},
        {GDK_SCROLL_DOWN, 0, 0, 0, 1, true},
        {GDK_SCROLL_LEFT, 0, 0, -1, 0, true},
        {GDK_SCROLL_RIGHT, 0, 0, 1, 0, true},
        {GDK_SCROLL_SMOOTH, 0.25, -1.5, 0.25f, -1.5f, true},
        {GDK_SCROLL_SMOOTH, 0, 0, 0, 0, false}, // the end of a kinetic scroll
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction << " " << c.dx << " " << c.dy);
        event_ptr e(gdk_event_new(GDK_SCROLL));
        e->scroll.direction = c.direction;
        e->scroll.delta_x = c.dx;
        e->scroll.delta_y = c.dy;
        e->scroll.x = 3;
        e->scroll.y = 4;
        // A fresh record per case, so no value from the row before can satisfy the checks.
        px_raw_input raw;
        ASSERT_EQ(t.translate(e.get(), 2, 2, raw), c.taken);
        if (!c.taken)
            continue;
        EXPECT_EQ(raw.kind, px_raw_input::raw_wheel);
        EXPECT_EQ(raw.notches_x, c.nx);
        EXPECT_EQ(raw.notches_y, c.ny);
        EXPECT_EQ(raw.device_position, (vec2{6, 8}));
    }
}

TEST(PxGdkInput, EventTimesFollowTheClockAcrossTheXWrap) {
    px_gdk_translator t;
    // 0xfffffff0 is 16 ms before the wrap and 0x00000005 is 5 ms after it, 21 in all. The
    // difference is bounded, not fixed, because a mapped time is held back to the clock: if both
    // calls run within the same millisecond, second equals first.
    int64_t first = t.map_time(0xfffffff0u);
    int64_t second = t.map_time(0x00000005u); // 21 ms later, across the wrap
    EXPECT_LE(second, clock_now_ms());
    EXPECT_GE(second, first);
    EXPECT_LE(second - first, 21);
    // A time from the future never passes the clock.
    int64_t later = t.map_time(0x00100000u);
    EXPECT_LE(later, clock_now_ms());
}
