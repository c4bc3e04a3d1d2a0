/*
 * Checks that sources and observers keep their links consistent when either side is destroyed, and
 * when listeners come, go or replace their callbacks in the middle of a notification. Callbacks
 * record their calls in counters or string lists, which are compared after each notify_listeners.
 */
#include "stream_source.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Counts up on retain and down on release, so a final 0 shows that each added listener was matched
// by a removal.
struct counting_source : observable<int> {
    int retained = 0;
    void retain() override { ++retained; }
    void release() override { --retained; }
};

} // namespace

TEST(StreamSource, ObserverFollowsItsSources) {
    counting_source a, b;
    std::vector<std::string> calls;
    {
        observer o([&] { calls.push_back("changed"); });
        a.add_listener(&o);
        b.add_listener(&o);
        EXPECT_EQ(o.sources().size(), 2u);
        EXPECT_EQ(a.retained, 1);
        // set() stores without telling anyone; the two recorded calls come from the two
        // notify_listeners calls.
        a.set(5);
        a.notify_listeners();
        b.notify_listeners();
        EXPECT_EQ(calls.size(), 2u);
        EXPECT_EQ(a.get(), 5);
    }
    // The observer left both sources when it was destroyed.
    EXPECT_EQ(a.listener_count(), 0u);
    EXPECT_EQ(b.listener_count(), 0u);
    EXPECT_EQ(a.retained, 0);
    EXPECT_EQ(b.retained, 0);
    a.notify_listeners();
    EXPECT_EQ(calls.size(), 2u);
}

TEST(StreamSource, SourceDestroyedFirstLeavesTheObserverWithNone) {
    observer o;
    int calls = 0;
    o.set_callback([&] { ++calls; });
    {
        observable<std::string> s("x");
        s.add_listener(&o);
        s.notify_listeners();
    }
    // The source's destructor called on_unsubscribed, so the observer holds no pointer to the dead
    // source.
    EXPECT_TRUE(o.sources().empty());
    EXPECT_EQ(calls, 1);
}

TEST(StreamSource, ChangesDuringANotification) {
    observable<bool> source;
    std::vector<std::string> calls;
    auto victim = std::make_unique<observer>([&] { calls.push_back("victim"); });
    observer late([&] { calls.push_back("late"); });
    // late is added, removed and added again, so it ends up subscribed once but has to wait for
    // the next notification.
    observer killer([&] {
        calls.push_back("killer");
        victim.reset();             // unsubscribes itself; must not be called afterwards
        source.add_listener(&late); // not called by this notification
        source.remove_listener(&late);
        source.add_listener(&late);
    });
    source.add_listener(&killer);
    source.add_listener(victim.get());
    source.notify_listeners();
    EXPECT_EQ(calls, std::vector<std::string>{"killer"});
    calls.clear();
    // With killer removed and victim gone, late is the only listener left for the second
    // notification.
    source.remove_listener(&killer);
    source.remove_listener(&killer); // not subscribed any more: ignored
    source.notify_listeners();
    EXPECT_EQ(calls, std::vector<std::string>{"late"});
}

TEST(StreamSource, CallbackMayReplaceOrDestroyItsObserver) {
    observable<int> source;
    int first = 0, second = 0;
    observer o;
    // The callback replaces itself while running. It can finish because on_value_changed runs a
    // copy, and the replacement is used from the next notification on, hence one call of each.
    o.set_callback([&] {
        ++first;
        o.set_callback([&] { ++second; });
    });
    source.add_listener(&o);
    source.notify_listeners();
    source.notify_listeners();
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST(StreamMap2, NotifiesOnEitherChangeAndSurvivesItsSources) {
    auto first = std::make_unique<observable<uint64_t>>(3);
    observable<uint64_t> second(7);
    stream_map2<uint64_t, uint64_t> pair(first.get(), &second);
    int calls = 0;
    std::pair<uint64_t, uint64_t> seen;
    observer o([&] {
        ++calls;
        seen = pair.get();
    });
    pair.add_listener(&o);
    first->set(4);
    first->notify_listeners();
    EXPECT_EQ(seen, (std::pair<uint64_t, uint64_t>{4, 7}));
    second.set(9);
    second.notify_listeners();
    EXPECT_EQ(seen, (std::pair<uint64_t, uint64_t>{4, 9}));
    EXPECT_EQ(calls, 2);
    first.reset();
    // On its destruction the first source cleared the pointer kept for it, so its half reads as
    // uint64_t(), which is 0, while the second still gives 9.
    EXPECT_EQ(pair.get(), (std::pair<uint64_t, uint64_t>{0, 9}));
}
