/*
 * Drives the button, the title bar and the file tone attributes with hand-built events and direct
 * calls. The button tests press through on_event, take the drag handler that the window kept, and
 * feed it moves, ticks and releases, so button and handler are tested together. The click and
 * tooltip tables build a fresh fixture for each row. The title bar and file tone tables run on one
 * control, so there each row starts from the state the previous one left.
 */
#include "button_control.h"

#include <gtest/gtest.h>

#include <string>

#include "class_info.h"
#include "font_test_support.h"
#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "label_control.h"
#include "px_event.h"
#include "scroll_test_support.h"
#include "theme_rule.h"
#include "title_bar_control.h"
#include "value_conversions.h"

namespace {

// Calls pin_test_fonts during static initialisation, before a test body can measure text; the
// comma operator makes the value true whatever the call returns.
const bool button_control_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

// A 300 by 200 root at the window's origin, with the button over x 10 to 110 and y 10 to 40, so
// the button's frame is also its place in the window. The click lambda captures this, so a fixture
// must stay where it was built.
struct button_fixture {
    drag_keeping_window window;
    SP<control> root = make_sp<control>();
    SP<button_control> button = make_sp<button_control>();
    int32_t clicks = 0;
    // Stays -1 until a click arrives, which no modifier value used here equals.
    int32_t last_modifiers = -1;

    button_fixture() {
        window.set_root(root);
        root->set_frame({0, 0, 300, 200});
        root->add_child(button.get());
        button->set_frame({10, 10, 110, 40});
        button->click_callback = [this](int32_t m) {
            ++clicks;
            last_modifiers = m;
        };
    }
    drag_handler* press() {
        px_event e;
        e.type = px_event_button;
        e.button = 1;
        e.clicks = 1;
        e.position = {20, 20};
        EXPECT_TRUE(button->on_event(e));
        // Borrowed: the window holds the handler, and the pointer is null when no drag was
        // started.
        return window.drag.get();
    }
    int32_t move(drag_handler* d, vec2 at) {
        px_event e;
        e.type = px_event_move;
        e.position = at;
        return d->on_pointer_event(e);
    }
    int32_t release(drag_handler* d, vec2 at, int32_t modifiers = 0) {
        px_event e;
        e.type = px_event_button;
        e.button = 1;
        // Zero clicks is what marks the event as a release.
        e.clicks = 0;
        e.position = at;
        e.modifiers = modifiers;
        return d->on_pointer_event(e);
    }
};

} // namespace

TEST(Button, ClickOnlyWhenReleasedOverTheButton) {
    struct row {
        const char* what;
        std::vector<vec2> moves;
        vec2 release;
        int32_t clicks;
    };
    // The last row passes only because the release tests its own position: the preceding move had
    // left the pointer outside.
    const row rows[] = {
        {"inside", {}, {50, 20}, 1},
        {"out and back", {{200, 150}, {30, 30}}, {30, 30}, 1},
        {"released outside", {{200, 150}}, {200, 150}, 0},
        {"moved out, released inside without a move", {{200, 150}}, {30, 30}, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        button_fixture f;
        drag_handler* d = f.press();
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(f.button->attributes() & attribute_pressed);
        for (vec2 m : r.moves) {
            EXPECT_EQ(f.move(d, m), drag_continue_handled);
            EXPECT_EQ(bool(f.button->attributes() & attribute_hover),
                      f.button->frame().contains(m));
        }
        EXPECT_EQ(f.release(d, r.release, px_mod_shift), drag_done);
        EXPECT_EQ(f.clicks, r.clicks);
        if (r.clicks) {
            EXPECT_EQ(f.last_modifiers, px_mod_shift);
        }
        // Destroys the handler, whose destructor clears the pressed attribute; d must not be used
        // after this.
        f.window.drag = nullptr; // the window drops the ended drag
        EXPECT_FALSE(f.button->attributes() & attribute_pressed);
    }
}

TEST(Button, EscapeEndsWithoutAClickAndOtherEventsAreNotTaken) {
    button_fixture f;
    drag_handler* d = f.press();
    px_event key;
    key.type = px_event_key;
    key.down = true;
    key.key = 'a';
    EXPECT_EQ(d->on_pointer_event(key), drag_continue);
    px_event right;
    right.type = px_event_button;
    right.button = 2;
    EXPECT_EQ(d->on_pointer_event(right), drag_continue);
    // The key event still has down set from above, which Escape needs to end the drag.
    key.key = px_key_escape;
    EXPECT_EQ(d->on_pointer_event(key), drag_done);
    EXPECT_EQ(f.clicks, 0);

    // A right press is not the button's; a button without a window ignores presses.
    px_event e;
    e.type = px_event_button;
    e.button = 2;
    e.clicks = 1;
    EXPECT_FALSE(f.button->on_event(e));
    SP<button_control> alone = make_sp<button_control>();
    e.button = 1;
    // The event is taken even without a window, but no drag starts and the pressed attribute stays
    // off.
    EXPECT_TRUE(alone->on_event(e));
    EXPECT_FALSE(alone->attributes() & attribute_pressed);
}

TEST(Button, HeldWithAHoldCallbackStepsEveryTickAndDoesNotClick) {
    // Must exist before the press, because the handler takes its first tick time from the clock.
    injected_clock clock;
    button_fixture f;
    std::vector<double> steps;
    f.button->set_drag_callback([&](double s) { steps.push_back(s); });
    drag_handler* d = f.press();
    // The same time the press recorded, so the first step is 0.008 like the others.
    double t = clock.now();
    for (int i = 1; i <= 62; ++i)
        d->on_tick(t + i * 0.008); // half a second of ticks
    ASSERT_EQ(steps.size(), 62u);
    for (double s : steps)
        EXPECT_NEAR(s, 0.008, 1e-9);
    f.move(d, {250, 150}); // outside: ticks pause
    d->on_tick(t + 0.6);
    EXPECT_EQ(steps.size(), 62u);
    f.move(d, {30, 30});
    d->on_tick(t + 0.7);
    // The last counted tick was number 62, at 62 * 0.008 = 0.496. The one at 0.6 fell outside and
    // moved nothing, so this step is 0.204.
    EXPECT_NEAR(steps.back(), 0.7 - 0.496, 1e-9);
    // Released over the button, yet no click follows, because the earlier ticks marked it as held.
    EXPECT_EQ(f.release(d, {30, 30}), drag_done);
    EXPECT_EQ(f.clicks, 0);
}

TEST(Button, TooltipTable) {
    install_key_name_functions();
    // Declared outside the loop so that it outlives every fixture window given its address.
    key_binding_set keys;
    value bindings;
    ASSERT_TRUE(parse_json(R"([{"keys": ["ctrl+f"], "command": "show_find"}])", bindings));
    keys.add_from_value(bindings);
    struct row {
        const char* tooltip;
        const char* command;
        const char* expected;
    };
    // A command without a binding falls back to the bare tooltip, with no empty parentheses.
    const row rows[] = {
        {"Find", "show_find", "Find (Ctrl+F)"},
        {"", "show_find", "Ctrl+F"},
        {"Find", "unbound", "Find"},
        {"Find", "", "Find"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        button_fixture f;
        f.window.set_key_bindings(&keys);
        f.button->tooltip = r.tooltip;
        f.button->command_name = r.command;
        EXPECT_TRUE(f.button->has_tooltip());
        EXPECT_EQ(f.button->tooltip_text(), r.expected);
        SP<control> tip = SP<control>::adopt(f.button->create_tooltip());
        ASSERT_NE(tip, nullptr);
        EXPECT_EQ(static_cast<label_control*>(tip->first_child())->text(), r.expected);
    }
    // With neither a text nor a command there is nothing to show.
    SP<button_control> plain = make_sp<button_control>();
    EXPECT_FALSE(plain->has_tooltip());
}

TEST(Button, MinSizeAndCentredContent) {
    SP<button_control> b = make_sp<button_control>();
    b->set_content_margin({4, 2, 4, 2});
    b->set_text("OK");
    size_constraints text = b->first_child()->get_size_constraints();
    const property* p = class_info::find_property(b->get_class_info(), "min_size");
    ASSERT_NE(p, nullptr);
    // Goes through the property table instead of the setter, so the registration in record() is
    // tested as well. The zero height leaves the label's own minimum in force.
    p->set(static_cast<control*>(b.get()), vec2_to_value({100, 0}));
    size_constraints c = b->get_size_constraints();
    // 100 plus the side margins of 4 and 4; the height below gains 2 and 2.
    EXPECT_EQ(c.min.x, 108);
    EXPECT_EQ(c.min.y, text.min.y + 4);
    EXPECT_EQ(c.max.y, c.min.y); // never taller
    EXPECT_EQ(c.preferred.x, text.preferred.x + 8);
    EXPECT_EQ(c.max.x, 108); // the label's maximum was smaller than the minimum
    b->set_frame({0, 0, 120, 40});
    b->layout();
    rect f = b->first_child()->frame();
    // The left margin plus half the width left over, rounded down: 120 less both margins leaves
    // 112 for the label.
    EXPECT_EQ(f.x0, 4 + std::floor((120 - 8 - text.preferred.x) * 0.5));
    EXPECT_EQ(f.y0, 2 + std::floor((40 - 4 - text.preferred.y) * 0.5));
    // The button already has a label, so this changes its text and adds no second child.
    b->set_text("Cancel");
    EXPECT_EQ(static_cast<label_control*>(b->first_child())->text(), "Cancel");
}

namespace {
// At namespace scope because the fake is a plain function and can capture nothing.
bool full_screen_now = false;
bool fake_full_screen(px_window*) {
    return full_screen_now;
}
} // namespace

TEST(TitleBar, CollapsesOnlyWhileFullScreen) {
    recording_window w;
    SP<control> content = make_sp<control>();
    SP<title_bar_control> bar = make_sp<title_bar_control>(content.get());
    bar->is_full_screen = &fake_full_screen;
    w.set_root(bar);
    bar->set_frame({0, 0, 400, 300});
    bar->set_band_height(30);
    bar->layout();
    EXPECT_EQ(content->frame(), (rect{0, 30, 400, 300}));
    struct row {
        int32_t kind;
        bool full;
        double top;
    };
    // Kind 17 follows the fake: top 0 when it returns true, 30 when false. Kind 18 brings back 30
    // even while it returns true. The last two rows repeat the change to show that the band's
    // height survives a collapse.
    const row rows[] = {
        {17, true, 0}, {17, false, 30}, {18, true, 30}, {17, true, 0}, {18, true, 30}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.kind);
        full_screen_now = r.full;
        px_event e;
        e.type = r.kind;
        // The bar reacts to the event but does not take it.
        EXPECT_FALSE(bar->on_event(e));
        EXPECT_TRUE(bar->needs_layout());
        // The event only marks the layout as needed; the frames change here.
        bar->run_pending_layout();
        EXPECT_EQ(content->frame().y0, r.top);
        EXPECT_EQ(bar->first_child()->frame().height(), r.top);
    }
    // A colour change clears the band until the owner sets it again.
    bar->set_bg(make_color(10, 20, 30));
    EXPECT_EQ(bar->band_height(), 0);
}

TEST(FileTone, ValueTable) {
    struct row {
        color c;
        uint64_t attribute;
    };
    // HSV value is the largest channel over 255: 0.1 lies between 25 and 26.
    const row rows[] = {{make_color(25, 0, 0), attribute_file_dark},
                        {make_color(0, 0, 26), attribute_file_medium_dark},
                        {make_color(76, 10, 0), attribute_file_medium_dark},
                        {make_color(77, 77, 77), attribute_file_medium},
                        {make_color(153, 0, 0), attribute_file_light}};
    // 76 and 77 over 255 are about 0.298 and 0.302 and get different tones; 153 is exactly 0.6 and
    // already counts as light.
    SP<control> c = make_sp<control>();
    for (const row& r : rows) {
        c->set_file_tone(r.c);
        // Masks all four tones, so one left over from the previous row would fail the comparison.
        uint64_t tones = c->attributes() & (attribute_file_dark | attribute_file_medium_dark |
                                            attribute_file_medium | attribute_file_light);
        EXPECT_EQ(tones, r.attribute) << std::hex << r.c;
    }
}
