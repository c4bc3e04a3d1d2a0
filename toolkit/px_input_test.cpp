/*
 * Checks the input translation by feeding hand-built raw inputs through px_input_state and
 * comparing the events that reach a recording handler. The velocity average and the move path run
 * on random data against simple models that keep every sample; clicks, wheel, touch, text, file
 * drops and notifications use fixed cases with known results. Random generators have fixed seeds,
 * so a failure repeats on the next run. The state object remembers earlier input, so the order and
 * time stamps of the calls within a test are part of what it checks.
 */
#include "px_input.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

// Keeps each delivered event in order and returns a settable answer, so a test can also see how
// the answer travels back through deliver. Paths are stored as strings of their own, one per
// event; a test that clears only events puts the two lists out of step, so both are cleared before
// paths are compared.
struct recording_handler : px_window_event_handler {
    std::vector<px_event> events;
    std::vector<std::string> paths;
    bool answer = true;
    bool handle_event(const px_event& e) override {
        events.push_back(e);
        paths.emplace_back(e.path.view());
        return answer;
    }
};

// Builds a press or, with down false, a release. The scale stays at its default of 1, so device
// pixels and logical units are the same number in the click tests.
px_raw_input press(int32_t button, bool down, int64_t time, vec2 device) {
    px_raw_input r;
    r.kind = px_raw_input::raw_button;
    r.button = button;
    r.down = down;
    r.time_ms = time;
    r.device_position = device;
    return r;
}

// Up to 16 samples per run cover the partly filled ring, the moment it fills and several wraps.
// The tolerance is needed because the tracker adds to and subtracts from a running sum, which
// rounds differently from a fresh sum.
TEST(VelocityTracker, AverageIsTheMeanOfTheLastFiveSamples) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> v(-1000, 1000);
    for (int run = 0; run < 200; ++run) {
        velocity_tracker tracker;
        std::vector<vec2> samples;
        int n = static_cast<int>(rng() % 17);
        for (int i = 0; i < n; ++i) {
            vec2 s{v(rng), v(rng)};
            tracker.add(s);
            samples.push_back(s);
            vec2 mean;
            size_t k = std::min<size_t>(5, samples.size());
            for (size_t j = samples.size() - k; j < samples.size(); ++j)
                mean += samples[j];
            mean = mean / double(k);
            EXPECT_NEAR(tracker.average().x, mean.x, 1e-9);
            EXPECT_NEAR(tracker.average().y, mean.y, 1e-9);
        }
        // With no samples the average must be zero rather than a division by zero.
        if (n == 0) {
            EXPECT_EQ(tracker.average(), (vec2{0, 0}));
        }
    }
}

// Moves through the coalescing path, against a naive model of the velocity estimate: the mean of
// the last five per-step velocities, emptied by a flushed move 0.5 s or more after the previous
// one, skipping steps of no time.
TEST(InputState, MoveVelocityMatchesANaiveModel) {
    std::mt19937 rng(5);
    recording_handler h;
    px_input_state state;
    // Grows without limit; only its last five entries count, which is what the ring holds.
    // Clearing it mirrors the tracker's reset.
    std::vector<vec2> model;
    vec2 last;
    int64_t last_time = 0, now = 1000;
    bool has_last = false, pending = false;
    // Reads now by reference, so now must already equal the time given to deliver or flush_move
    // when this runs. It then takes the event as the new previous move.
    auto check = [&](const px_event& e, bool flushed) {
        vec2 logical = e.position - vec2{0.5, 0.5};
        // Exact comparison works here: whole device pixels at scale 2 give multiples of 0.5, which
        // floating point holds without rounding.
        ASSERT_EQ(e.delta, logical - last);
        if (has_last) {
            double dt = double(now - last_time) / 1000;
            // Only a flushed move empties the average. An unflushed move of 30 units after 600 ms
            // adds a sample of 50 units per second instead.
            if (flushed && dt >= 0.5) {
                model.clear();
            } else if (dt > 0) {
                model.push_back(e.delta / dt);
            }
        }
        vec2 mean;
        size_t k = std::min<size_t>(5, model.size());
        for (size_t j = model.size() - k; j < model.size(); ++j)
            mean += model[j];
        if (k)
            mean = mean / double(k);
        // Looser than in the tracker test, because a jump of nearly 400 units in 1 ms gives a
        // speed near 400000, and the rounding left in the running sum grows with it.
        ASSERT_NEAR(e.velocity.x, mean.x, 1e-6);
        ASSERT_NEAR(e.velocity.y, mean.y, 1e-6);
        last = logical;
        last_time = now;
        has_last = true;
    };
    for (int step = 0; step < 5000; ++step) {
        int choice = static_cast<int>(rng() % 10);
        // One step in ten waits 500 to 699 ms, two in ten take no time, and the rest advance 0 to
        // 39 ms, so the reset, skip and add branches are all reached.
        now += choice == 0  ? 500 + static_cast<int64_t>(rng() % 200)
               : choice < 3 ? 0
                            : static_cast<int64_t>(rng() % 40);
        px_raw_input raw;
        raw.kind = px_raw_input::raw_motion;
        raw.time_ms = now;
        raw.scale = 2;
        raw.device_position = {double(rng() % 800), double(rng() % 600)};
        h.events.clear();
        state.deliver(raw, nullptr, h);
        if (!pending) {
            ASSERT_EQ(h.events.size(), 1u);
            check(h.events[0], false);
            pending = true;
        } else {
            // A coalesced move leaves last and last_time alone, so the next flushed delta spans
            // the whole burst.
            ASSERT_TRUE(h.events.empty());
        }
        if (rng() % 3 == 0) {
            h.events.clear();
            // Adds 0, 300 or 600 ms. With 0, a flush straight after a delivered move is a step of
            // no time; with 600 it always resets the average.
            now += static_cast<int64_t>(rng() % 3) * 300;
            state.flush_move(now, nullptr, h);
            // A move is always pending here, since this step has just sent one. The flush yields
            // an event even if nothing moved after the first delivery; its delta is then zero.
            ASSERT_EQ(h.events.size(), 1u);
            EXPECT_EQ(h.events[0].position, (raw.device_position / 2 + vec2{0.5, 0.5}));
            check(h.events[0], true);
            pending = false;
        }
        // A failed ASSERT inside check leaves only the lambda, so the loop has to stop itself.
        if (HasFatalFailure())
            return;
    }
}

TEST(InputState, FirstMoveOfANewWindowAndCoalescing) {
    recording_handler h;
    px_input_state state;
    px_raw_input raw;
    raw.kind = px_raw_input::raw_motion;
    raw.scale = 2;
    raw.time_ms = 10;
    raw.device_position = {40, 20};
    state.deliver(raw, nullptr, h);
    ASSERT_EQ(h.events.size(), 1u);
    EXPECT_EQ(h.events[0].type, px_event_move);
    EXPECT_EQ(h.events[0].position, (vec2{20.5, 10.5}));
    EXPECT_EQ(h.events[0].delta, (vec2{20, 10})); // the position, without the half pixel
    // The first move has no predecessor to measure time from, so it adds no sample.
    EXPECT_EQ(h.events[0].velocity, (vec2{0, 0}));
    // A burst: nothing more until the flush, which brings the latest position.
    for (int i = 1; i <= 5; ++i) {
        raw.time_ms = 10 + i;
        raw.device_position = {40.0 + 2 * i, 20};
        state.deliver(raw, nullptr, h);
    }
    EXPECT_EQ(h.events.size(), 1u);
    // Any other input flushes first.
    px_raw_input key;
    key.kind = px_raw_input::raw_key;
    // The flush takes the key's time, not that of the last motion at 15 ms, so the step lasts 20 -
    // 10 = 10 ms.
    key.time_ms = 20;
    key.down = true;
    key.key_code = px_key_escape;
    key.modifiers = px_mod_shift | px_mod_button1;
    state.deliver(key, nullptr, h);
    ASSERT_EQ(h.events.size(), 3u);
    EXPECT_EQ(h.events[1].type, px_event_move);
    EXPECT_EQ(h.events[1].position, (vec2{25.5, 10.5}));
    EXPECT_EQ(h.events[1].delta, (vec2{5, 0}));
    EXPECT_EQ(h.events[1].velocity, (vec2{500, 0})); // 5 units in 10 ms
    EXPECT_EQ(h.events[2].type, px_event_key);
    EXPECT_EQ(h.events[2].modifiers, px_mod_shift); // no button bits on keys
    // The key has already flushed the move, so nothing is pending.
    EXPECT_FALSE(state.flush_move(30, nullptr, h));
}

// One state serves all the sequences, so the last press of one is still remembered in the next.
// Their time stamps are far enough apart, or run backwards, to keep them from joining.
TEST(InputState, ClickCounting) {
    recording_handler h;
    px_input_state state;
    // Returns the click count of each delivered event; releases show as 0, and a dropped press
    // leaves no entry, making the list shorter than the input.
    auto clicks_of = [&](std::vector<px_raw_input> presses) {
        h.events.clear();
        for (const px_raw_input& p : presses)
            state.deliver(p, nullptr, h);
        std::vector<int> out;
        for (const px_event& e : h.events)
            out.push_back(e.clicks);
        return out;
    };
    // Double click, then a third press 3 logical units away (scale 1).
    EXPECT_EQ(clicks_of({press(1, true, 1000, {10, 10}), press(1, false, 1050, {10, 10}),
                         press(1, true, 1100, {11, 10}), press(1, false, 1150, {11, 10}),
                         press(1, true, 1200, {14, 10})}),
              (std::vector<int>{1, 0, 2, 0, 3}));
    // The same third press 5 units away is a new single click.
    EXPECT_EQ(clicks_of({press(1, true, 5000, {10, 10}), press(1, false, 5050, {10, 10}),
                         press(1, true, 5100, {11, 10}), press(1, false, 5150, {11, 10}),
                         press(1, true, 5200, {16, 10})}),
              (std::vector<int>{1, 0, 2, 0, 1}));
    // Too late for a double click, too far for one, or another button: singles.
    EXPECT_EQ(clicks_of({press(1, true, 9000, {10, 10}), press(1, true, 9500, {10, 10}),
                         press(1, true, 9600, {20, 10}), press(3, true, 9650, {20, 10})}),
              (std::vector<int>{1, 1, 1, 1}));
    // A press stamped before the one it would follow is never a second or third click.
    EXPECT_EQ(clicks_of({press(1, true, 30000, {10, 10}), press(1, false, 30050, {10, 10}),
                         press(1, true, 29900, {10, 10})}),
              (std::vector<int>{1, 0, 1}));
    // The double click at 40100 opens a triple-click window that starts at that time, so 40050
    // falls before it. The double click also used up the first press, so the count restarts at 1.
    EXPECT_EQ(clicks_of({press(1, true, 40000, {10, 10}), press(1, true, 40100, {10, 10}),
                         press(1, true, 40050, {10, 10})}),
              (std::vector<int>{1, 2, 1}));
    // The time difference is -1000 ms, so the second press is not taken for a quick repeat and is
    // delivered.
    EXPECT_EQ(clicks_of({press(2, true, 50000, {10, 10}), press(2, true, 49000, {10, 10})}),
              (std::vector<int>{1, 1}));
    // A quick second right press is dropped; both releases arrive.
    EXPECT_EQ(clicks_of({press(2, true, 20000, {5, 5}), press(2, false, 20040, {5, 5}),
                         press(2, true, 20080, {5, 5}), press(2, false, 20120, {5, 5})}),
              (std::vector<int>{1, 0, 0}));
    EXPECT_EQ(h.events.back().button, 2);
    EXPECT_EQ(h.events.back().size, 1.0);
}

TEST(InputState, WheelScaling) {
    // Lines are notches times the setting, and a setting of 0 turns notches into pages. The event
    // is precise only while the result is at most one line: a third of a notch at 3 lines gives 1,
    // a full notch gives 3.
    struct row {
        float notches_y;
        int32_t lines;
        float lines_y, pages_y;
        bool precise;
    } rows[] = {
        {1, 3, 3, 0, false}, {40.0f / 120, 3, 1, 0, true}, {-1, 3, -3, 0, false},
        {1, 0, 0, 1, false}, {1, 1, 1, 0, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.notches_y << " at " << r.lines);
        recording_handler h;
        // The horizontal axis has zero notches and is skipped, so it does not affect precise.
        px_input_state state({.wheel_lines = r.lines});
        px_raw_input raw;
        raw.kind = px_raw_input::raw_wheel;
        raw.notches_y = r.notches_y;
        raw.device_position = {3, 4};
        state.deliver(raw, nullptr, h);
        ASSERT_EQ(h.events.size(), 1u);
        const px_event& e = h.events[0];
        EXPECT_FLOAT_EQ(e.notches_y, r.notches_y);
        EXPECT_FLOAT_EQ(e.lines_y, r.lines_y);
        EXPECT_FLOAT_EQ(e.pages_y, r.pages_y);
        EXPECT_EQ(e.precise, r.precise);
        EXPECT_EQ(e.position, (vec2{3.5, 4.5}));
    }
    recording_handler h;
    px_input_state state({.wheel_chars = 0});
    px_raw_input raw;
    raw.kind = px_raw_input::raw_wheel;
    raw.notches_x = 2;
    state.deliver(raw, nullptr, h);
    EXPECT_FLOAT_EQ(h.events[0].pages_x, 2);
    EXPECT_FLOAT_EQ(h.events[0].lines_x, 0);
}

// Ten new contacts with ids 100 to 109 overfill the event's record, and later frames show what was
// remembered about them.
TEST(InputState, TouchFrames) {
    recording_handler h;
    px_input_state state;
    std::vector<px_raw_contact> contacts;
    for (int i = 0; i < 10; ++i)
        contacts.push_back({{double(10 * i), 4}, 100 + i, true, false, i == 0, false});
    px_raw_input raw;
    raw.kind = px_raw_input::raw_touch_frame;
    raw.scale = 2;
    raw.frame_id = 7;
    raw.contacts = contacts;
    EXPECT_TRUE(state.deliver(raw, nullptr, h));
    // The repeat returns true without asking the handler.
    EXPECT_TRUE(state.deliver(raw, nullptr, h)); // the same frame again: nothing more
    ASSERT_EQ(h.events.size(), 1u);
    const px_event& first = h.events[0];
    EXPECT_EQ(first.count, px_event::max_contacts);
    EXPECT_EQ(first.contacts[0].flags, px_touch_contact::flag_new | px_touch_contact::flag_primary);
    // Device (30, 4) at scale 2; touch positions get no 0.5.
    EXPECT_EQ(first.contacts[3].position, (vec2{15, 2}));
    EXPECT_EQ(first.contacts[3].start, (vec2{15, 2}));
    // The ninth contact moves and lifts: its start was kept even though it was not shown.
    contacts = {{{50, 50}, 108, false, true, false, false},
                {{60, 60}, 101, false, false, false, false}};
    // The span must be set again after each assignment to the vector, which may move its storage.
    raw.contacts = contacts;
    // A new id is needed, or the frame would be ignored as a repeat.
    raw.frame_id = 8;
    state.deliver(raw, nullptr, h);
    ASSERT_EQ(h.events.size(), 2u);
    EXPECT_EQ(h.events[1].count, 2);
    // Contact 108 began at device (80, 4). Its start is looked up before the lift erases it, so
    // the final event still carries it.
    EXPECT_EQ(h.events[1].contacts[0].start, (vec2{40, 2}));
    EXPECT_EQ(h.events[1].contacts[0].flags, px_touch_contact::flag_ended);
    EXPECT_EQ(h.events[1].contacts[1].start, (vec2{5, 2}));
    // A pen: the contacts before it are delivered, counted as filled, and the frame is left to
    // the pointer path.
    contacts = {{{1, 1}, 101, false, false, false, false},
                {{2, 2}, 300, true, false, false, true},
                {{3, 3}, 102, false, false, false, false}};
    raw.contacts = contacts;
    raw.frame_id = 9;
    // False although the handler answers true: the pen overrides the answer. The loop stops at the
    // pen, so contact 102 after it is left out.
    EXPECT_FALSE(state.deliver(raw, nullptr, h));
    EXPECT_EQ(h.events[2].count, 1);
}

TEST(InputState, TextDropsAndNotifications) {
    recording_handler h;
    px_input_state state;
    px_raw_input raw;
    raw.kind = px_raw_input::raw_text;
    raw.text = "A\xF0\x9F\x98\x80\xFF\xC3\xA9\xE2\x82";
    state.deliver(raw, nullptr, h);
    // Bytes that form no character are stepped over one at a time and yield no event.
    ASSERT_EQ(h.events.size(), 3u);
    EXPECT_EQ(h.events[0].code_point, 'A');
    EXPECT_EQ(h.events[1].code_point, 0x1F600);
    EXPECT_EQ(h.events[2].code_point, 0xE9);
    h.events.clear();
    h.paths.clear();
    std::vector<std::string> paths = {"/tmp/a", "/tmp/b", "/tmp/c"};
    raw = {};
    raw.kind = px_raw_input::raw_drop_files;
    raw.paths = paths;
    raw.device_position = {9, 9};
    state.deliver(raw, nullptr, h);
    ASSERT_EQ(h.events.size(), 3u);
    EXPECT_EQ(h.paths, paths);
    for (const px_event& e : h.events)
        EXPECT_TRUE(e.multiple && e.type == px_event_drop_file);
    // The flag comes from the number of paths in the same drop, so a single path clears it.
    raw.paths = std::span(paths).first(1);
    state.deliver(raw, nullptr, h);
    EXPECT_FALSE(h.events.back().multiple);
    struct row {
        px_raw_input::kind_t kind;
        int32_t type;
    } rows[] = {{px_raw_input::raw_leave, px_event_leave},
                {px_raw_input::raw_capture_lost, px_event_capture_lost},
                {px_raw_input::raw_resize, px_event_resize},
                {px_raw_input::raw_close, px_event_close},
                {px_raw_input::raw_scale_changed, px_event_scale_changed},
                {px_raw_input::raw_focus_in, px_event_focus_in},
                {px_raw_input::raw_focus_out, px_event_focus_out}};
    for (const row& r : rows) {
        raw = {};
        raw.kind = r.kind;
        // With the handler refusing, a false result shows that its answer is passed back
        // unchanged. No move is pending, so the last event is the notification itself.
        h.answer = false;
        EXPECT_FALSE(state.deliver(raw, nullptr, h));
        EXPECT_EQ(h.events.back().type, r.type);
    }
}

} // namespace
