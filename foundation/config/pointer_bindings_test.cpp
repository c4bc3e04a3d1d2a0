/*
 * Runs mouse bindings from JSON text to the resulting command: a set is loaded, hand-made events
 * go through a dispatcher, and the command text and repeat count are compared. The installed
 * position function halves coordinates, so the default position 10, 20 shows up as 5.0, 10.0 and
 * proves that the function was used. The expectations in a test share one dispatcher, so the last
 * press and leftover wheel movement carry over from line to line and their order matters.
 */
#include "pointer_bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "json.h"
#include "px_event.h"

namespace {

// EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns a
// value; on bad text the test fails but goes on.
value bindings_json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

// With `clicks` 0 the event is a release, otherwise a press.
px_event button(int32_t b, int32_t clicks, int32_t modifiers = 0, double x = 10, double y = 20) {
    px_event e;
    e.type = px_event_button;
    e.button = b;
    e.clicks = clicks;
    e.modifiers = modifiers;
    e.position = vec2{x, y};
    return e;
}

// Positive y scrolls down and positive x scrolls right.
px_event wheel(float x, float y) {
    px_event e;
    e.type = px_event_wheel;
    e.notches_x = x;
    e.notches_y = y;
    return e;
}

void halve_xy(value_object& args, double x, double y) {
    args["x"] = value::construct_double(x / 2);
    args["y"] = value::construct_double(y / 2);
}

class PointerBindings : public ::testing::Test {
protected:
    // Twelve elements, of which ten are kept. "bad {" and the array arguments are accepted here,
    // since the command text is only parsed when an event runs it.
    void SetUp() override {
        set_command_args_set_xy_function(halve_xy);
        set.load(bindings_json(R"([
            {"button": "button1", "press_command": "drag_select", "command": "release_select"},
            {"button": "button1", "count": 2, "press_command": "drag_select",
             "press_args": {"by": "words"}},
            {"button": "button2", "modifiers": ["button1"], "press_command": "chord"},
            {"button": "button1", "modifiers": ["button1", "ctrl"], "press_command": "ctrl_click"},
            {"button": "scroll_down", "command": "scroll_lines", "args": {"amount": 1}},
            {"button": "scroll_up", "command": "scroll_lines", "args": {"amount": -1}},
            {"button": "scroll_right", "command": "scroll_right"},
            {"button": "button3", "press_command": "bad {"},
            {"button": "button4", "press_command": "array_args", "press_args": [1]},
            {"button": "button17", "command": "x"},
            {"button": "button1", "modifiers": ["hyper"], "command": "x"},
            {"button": "button1", "modifiers": "ctrl", "press_command": "modifiers_not_array"}
        ])"));
        // The dispatcher keeps a pointer to the set, so a test that loads the set again need not
        // repeat this call.
        dispatcher.set_bindings(&set);
    }
    // The function is global to the program, so it is taken out again to keep it from reaching
    // other tests.
    void TearDown() override { set_command_args_set_xy_function(nullptr); }

    // Copies the command into a string, since the dispatcher may overwrite its text at the next
    // event. `repeat` is left alone when nothing runs.
    std::string run(const px_event& e, int32_t* repeat = nullptr) {
        const char* command = nullptr;
        int32_t n = -1;
        if (!dispatcher.on_event(e, command, n))
            return "<none>";
        if (repeat)
            *repeat = n;
        return command;
    }

    pointer_binding_set set;
    pointer_binding_dispatcher dispatcher;
};

TEST_F(PointerBindings, ClickCountsModifiersAndPressRelease) {
    EXPECT_EQ(set.bindings().size(), 10u); // button17 and "hyper" are skipped
    // The last binding without modifiers wins: "modifiers" given as a string counts as none.
    EXPECT_EQ(run(button(1, 1)),
              R"(modifiers_not_array {"event": {"button": 1, "x": 5.0, "y": 10.0}})");
    set.load(bindings_json(R"([
        {"button": "button1", "press_command": "drag_select", "command": "release_select"},
        {"button": "button1", "count": 2, "press_command": "drag_select", "press_args": {"by": "words"}},
        {"button": "button2", "modifiers": ["button1"], "press_command": "chord"}
    ])"));
    // Both button1 bindings match a double click; the one with count 2 comes later and wins. The
    // search ends there, with no fallback to the earlier binding for its release command.
    EXPECT_EQ(run(button(1, 2)),
              R"(drag_select {"by": "words", "event": {"button": 1, "x": 5.0, "y": 10.0}})");
    EXPECT_EQ(run(button(1, 0)), "<none>"); // the double click's binding has no release command
    EXPECT_EQ(run(button(1, 3)), R"(drag_select {"event": {"button": 1, "x": 5.0, "y": 10.0}})");
    EXPECT_EQ(run(button(1, 0)), R"(release_select {"event": {"button": 1, "x": 5.0, "y": 10.0}})");
    // Four clicks are looked up as a single click.
    EXPECT_EQ(run(button(1, 4)), R"(drag_select {"event": {"button": 1, "x": 5.0, "y": 10.0}})");
    // The pressed button's own held bit is ignored; another held button counts.
    EXPECT_EQ(run(button(1, 1, px_mod_button1)),
              R"(drag_select {"event": {"button": 1, "x": 5.0, "y": 10.0}})");
    EXPECT_EQ(run(button(2, 1, px_mod_button1)),
              R"(chord {"event": {"button": 2, "x": 5.0, "y": 10.0}})");
    // The binding needs button 1 held, so nothing runs, yet button 2 is now the last pressed one.
    EXPECT_EQ(run(button(2, 1)), "<none>");
    EXPECT_EQ(run(button(1, 0)), "<none>"); // releases a button other than the last pressed
    // An object in place of an array leaves the three bindings loaded above.
    set.load(bindings_json(R"({"not": "an array"})"));
    EXPECT_EQ(set.bindings().size(), 3u);
}

// Both bindings are in the set and found by the lookup; the command is given up only while its
// arguments are read.
TEST_F(PointerBindings, UnparsableOrNonObjectArgumentsRunNothing) {
    EXPECT_EQ(run(button(3, 1)), "<none>");
    EXPECT_EQ(run(button(4, 1)), "<none>");
}

TEST_F(PointerBindings, WheelStepsAccumulateAndAreBounded) {
    int32_t repeat = 0;
    // 2.5 runs 2 steps and leaves 0.5. The next 0.25 makes 0.75, too little for a step, and
    // another 0.25 makes exactly 1.
    EXPECT_EQ(run(wheel(0, 2.5f), &repeat), R"(scroll_lines {"amount": 1})");
    EXPECT_EQ(repeat, 2);
    EXPECT_EQ(run(wheel(0, 0.25f)), "<none>");
    EXPECT_EQ(run(wheel(0, 0.25f), &repeat), R"(scroll_lines {"amount": 1})");
    EXPECT_EQ(repeat, 1);
    EXPECT_EQ(run(wheel(0, -1.0f), &repeat), R"(scroll_lines {"amount": -1})");
    EXPECT_EQ(repeat, 1);
    // Vertical wins; horizontal keeps its movement for later.
    EXPECT_EQ(run(wheel(1.5f, 1.0f), &repeat), R"(scroll_lines {"amount": 1})");
    // No new movement, but the 1.5 kept from the event before gives one step to the right and
    // leaves 0.5.
    EXPECT_EQ(run(wheel(0, 0), &repeat), "scroll_right");
    EXPECT_EQ(repeat, 1);

    // A huge movement is whole steps at once, bounded; non-finite movement is ignored.
    EXPECT_EQ(run(wheel(0, 1e30f), &repeat), R"(scroll_lines {"amount": 1})");
    EXPECT_EQ(repeat, pointer_binding_dispatcher::max_wheel_steps);
    // 33554432 is 2^25, where taking off 1 rounds back to the same float.
    EXPECT_EQ(run(wheel(0, 33554432.0f), &repeat), R"(scroll_lines {"amount": 1})");
    EXPECT_EQ(repeat, pointer_binding_dispatcher::max_wheel_steps);
    EXPECT_EQ(run(wheel(0, std::numeric_limits<float>::infinity())), "<none>");
    EXPECT_EQ(run(wheel(std::nanf(""), 0)), "<none>");
    // Exactly one step shows that the huge and non-finite movements left nothing behind on the
    // vertical axis.
    EXPECT_EQ(run(wheel(0, 1.0f), &repeat), R"(scroll_lines {"amount": 1})");
    EXPECT_EQ(repeat, 1);
}

} // namespace
