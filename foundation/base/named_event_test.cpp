/*
 * Exercises named events end to end: listeners are added under an event name and an owner pointer,
 * an emission calls them on the spot, and a posted event waits in ui_work_queue until its entry is
 * run. Each test records the calls in a local vector and compares them with the expected order.
 */
#include "named_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "value.h"
#include "work_queue.h"

namespace {

struct window {
    std::string name;
    std::vector<std::string>* calls;
};

// Every test uses its own event names, as the hub lives for the process.
std::string unique_name(const char* base) {
    // The counter outlives each call, so the same base gives different names, such as "posted#3"
    // and then "posted#4".
    static int n = 0;
    return std::string(base) + "#" + std::to_string(++n);
}

} // namespace

TEST(NamedEvent, ListenersRunInOrderWithTheValue) {
    std::string ev = unique_name("did_write_file");
    std::vector<std::string> calls;
    int w1, w2;
    add_named_event_listener(&w1, ev, [&](const value& v) {
        calls.push_back("w1 " + v.as_object().at("file").as_string());
    });
    add_named_event_listener(nullptr, ev, [&](const value&) { calls.push_back("global"); });
    add_named_event_listener(&w2, ev, [&](const value&) { calls.push_back("w2"); });
    value payload = value::construct_object_move(
        value_object{{"file", value::construct_from_cstring("/tmp/a.txt")}});
    emit_named_event(ev, payload);
    EXPECT_EQ(calls, (std::vector<std::string>{"w1 /tmp/a.txt", "global", "w2"}));
    emit_named_event(unique_name("nobody listens"), value());
    remove_named_event_listeners(&w1);
    remove_named_event_listeners(&w2);
    // Removal goes by owner pointer, so the listener added with a null owner outlasts both
    // removals and is the one call left.
    calls.clear();
    emit_named_event(ev, payload);
    EXPECT_EQ(calls, std::vector<std::string>{"global"});
}

// A window closed by an earlier listener of the same emission is not called afterwards.
TEST(NamedEvent, WindowDestroyedDuringAnEmissionIsNotCalled) {
    std::string ev = unique_name("reload_file_settings");
    std::vector<std::string> calls;
    auto doomed = std::make_unique<window>(window{"doomed", &calls});
    window* target = doomed.get();
    add_named_event_listener(&calls, ev, [&](const value&) {
        calls.push_back("closer");
        // doomed is null after the first emission, so the second stops here and does not add
        // another "late".
        if (!doomed)
            return;
        // The window's listener holds a raw pointer to it, so it has to be removed before the
        // window is destroyed.
        remove_named_event_listeners(doomed.get());
        doomed.reset();
        // Added while the event is being emitted, this listener must first run at the next
        // emission.
        add_named_event_listener(&calls, ev, [&](const value&) { calls.push_back("late"); });
    });
    add_named_event_listener(target, ev, [target](const value&) {
        target->calls->push_back(target->name); // a use after free if called
    });
    emit_named_event(ev, value());
    EXPECT_EQ(calls, std::vector<std::string>{"closer"});
    calls.clear();
    emit_named_event(ev, value());
    EXPECT_EQ(calls, (std::vector<std::string>{"closer", "late"}));
    remove_named_event_listeners(&calls);
}

TEST(NamedEvent, PostedEventRunsFromTheUiQueueWithACopy) {
    std::string ev = unique_name("posted");
    std::vector<std::string> seen;
    add_named_event_listener(&seen, ev, [&](const value& v) { seen.push_back(v.as_string()); });
    {
        // v dies with this scope, before the queue runs, so the posted event needs its own copy.
        value v = value::construct_from_cstring("payload");
        post_named_event(ev, v);
    }
    EXPECT_TRUE(seen.empty());
    std::vector<work_queue_entry> due;
    int64_t next = 0;
    ui_work_queue.take_due(due, &next);
    for (auto& e : due)
        e.item->run();
    EXPECT_EQ(seen, std::vector<std::string>{"payload"});
    remove_named_event_listeners(&seen);
}
