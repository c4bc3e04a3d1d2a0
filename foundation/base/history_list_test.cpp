/*
 * Checks how the flags shape a push, what listeners are told, the limit of 128 entries and the
 * trip through a session value. Expected lists are written newest first, the order in which the
 * list is indexed. Listeners live outside the list and are added by pointer, so the tests also
 * cover removing one, even in the middle of a notification.
 */
#include "history_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> entries(const history_list& h) {
    std::vector<std::string> out;
    for (size_t i = 0; i < h.size(); ++i)
        out.push_back(h[i]);
    return out;
}

// Records the argument of each call, so a test can check both the number of notifications and
// their kind.
struct recording_listener : history_list::listener {
    std::vector<bool> resets;
    void on_changed(bool reset) override { resets.push_back(reset); }
};

} // namespace

// Each row pushes its strings in order into a fresh list. In the last row the third push removes
// the older x and gives x, y; the fourth looks for an older copy only from the second entry on,
// finds just y, and keep_repeats then lets the new x in, for x, x, y.
TEST(HistoryList, PushTable) {
    struct {
        const char* title;
        int32_t flags;
        std::vector<std::string> pushes;
        std::vector<std::string> expected;
    } cases[] = {
        {"duplicates removed with flag 2",
         history_list::remove_duplicates,
         {"a", "b", "a"},
         {"a", "b"}},
        {"duplicates kept without it", 0, {"a", "b", "a"}, {"a", "b", "a"}},
        {"the newest again changes nothing", 0, {"a", "b", "b"}, {"b", "a"}},
        {"the newest again with flag 2",
         history_list::remove_duplicates,
         {"a", "b", "b"},
         {"b", "a"}},
        {"empty strings are dropped", 0, {"a", "", "b"}, {"b", "a"}},
        {"empty strings kept with flag 4",
         history_list::keep_empty,
         {"a", "", "b"},
         {"b", "", "a"}},
        {"flag 2 removes only the first older copy",
         history_list::remove_duplicates,
         {"x", "y", "x"},
         {"x", "y"}},
        {"compared as bytes", history_list::remove_duplicates, {"A", "a", "A"}, {"A", "a"}},
        {"the newest again is kept with flag 8",
         history_list::keep_repeats,
         {"a", "b", "b"},
         {"b", "b", "a"}},
        {"flag 8 still drops empty strings", history_list::keep_repeats, {"a", "", ""}, {"a"}},
        {"flag 8 with 4 keeps repeated empty strings",
         history_list::keep_repeats | history_list::keep_empty,
         {"", ""},
         {"", ""}},
        {"flag 8 with 2 removes an older copy but keeps the repeat",
         history_list::keep_repeats | history_list::remove_duplicates,
         {"x", "y", "x", "x"},
         {"x", "x", "y"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        history_list h(c.flags);
        for (const std::string& s : c.pushes)
            h.push(s);
        EXPECT_EQ(entries(h), c.expected);
    }
}

TEST(HistoryList, ListenersHearEveryPushAndClear) {
    // The flag turns the value heard after a push, while clear reports true in both runs.
    for (int32_t flags : {0, int32_t{history_list::show_newest}}) {
        SCOPED_TRACE(flags);
        history_list h(flags);
        recording_listener l;
        h.add_listener(&l);
        h.push("a");
        h.push("a"); // no change, still told
        h.push("");  // nothing added, still told
        h.clear();
        bool push_reset = !(flags & history_list::show_newest);
        EXPECT_EQ(l.resets, (std::vector<bool>{push_reset, push_reset, push_reset, true}));
        h.remove_listener(&l);
        h.push("b");
        // The count stays at the four calls made before the removal.
        EXPECT_EQ(l.resets.size(), 4u);
    }
}

TEST(HistoryList, ListenerRemovedDuringNotificationIsNotCalled) {
    history_list h;
    auto* second = new recording_listener;
    // It is added first and so is called first, which lets it remove and delete the second
    // listener while the list is still walking.
    struct remover : history_list::listener {
        history_list* h;
        recording_listener** victim;
        void on_changed(bool) override {
            // The pointer is set to null after the delete, so another notification would not
            // delete the listener twice.
            if (*victim) {
                h->remove_listener(*victim);
                delete *victim;
                *victim = nullptr;
            }
        }
    } first;
    first.h = &h;
    first.victim = &second;
    h.add_listener(&first);
    h.add_listener(second);
    h.push("x"); // ASan catches a call to the deleted listener
    EXPECT_EQ(second, nullptr);
}

TEST(HistoryList, TheOldestEntryFallsOutAt129) {
    history_list h;
    // Pushes e0 to e128; the last push makes 129 entries and drops e0 from the back.
    for (int i = 0; i < 129; ++i)
        h.push("e" + std::to_string(i));
    ASSERT_EQ(h.size(), 128u);
    EXPECT_EQ(h[0], "e128");
    EXPECT_EQ(h[127], "e1");
}

TEST(HistoryList, SessionValueRoundTrip) {
    history_list h;
    h.push("old");
    // 70,000 bytes is over the saving limit of 65,536, while the next entry of 65,535 bytes is
    // just under it. Both stay in the live list; only the saved value leaves the long one out.
    h.push(std::string(70000, 'x'));
    h.push(std::string(65535, 'y'));
    h.push("new");
    value v = h.to_value();
    ASSERT_TRUE(v.is_array());
    ASSERT_EQ(v.as_array().size(), 3u); // the 70,000-byte entry is left out
    EXPECT_EQ(v.as_array()[0].as_string(), "new");
    EXPECT_EQ(v.as_array()[2].as_string(), "old");

    value_object session;
    EXPECT_TRUE(value_object_set_history_list(session, "find_history", h));
    // With show_newest set, loading tells the listener false, which is the single call expected
    // below.
    history_list restored(history_list::show_newest);
    recording_listener l;
    restored.add_listener(&l);
    EXPECT_TRUE(value_object_get_history_list(session, "find_history", restored));
    EXPECT_EQ(restored.size(), 3u);
    EXPECT_EQ(restored[0], "new");
    EXPECT_EQ(l.resets, std::vector<bool>{false});
    EXPECT_FALSE(value_object_get_history_list(session, "missing", restored));
}

TEST(HistoryList, FromValueTable) {
    // Makes the strings from `from` up to but not including `to`, so strings(0, 130) ends with
    // s129.
    auto strings = [](int from, int to) {
        std::vector<value> v;
        for (int i = from; i < to; ++i)
            v.push_back(value::construct_from_string("s" + std::to_string(i)));
        return v;
    };
    history_list h;
    // Gives the failed load something to clear, so the empty check below means something.
    h.push("stale");
    EXPECT_FALSE(h.from_value(value::construct_from_cstring("not an array")));
    EXPECT_TRUE(h.empty());

    std::vector<value> mixed = strings(0, 2);
    // The integer lands between s0 and s1; it is skipped and loading goes on, so s1 is still read.
    mixed.insert(mixed.begin() + 1, value::construct_int(5));
    EXPECT_TRUE(h.from_value(value::construct_array_move(std::move(mixed))));
    EXPECT_EQ(entries(h), (std::vector<std::string>{"s0", "s1"}));

    // 130 elements: the last 128 remain, s2 the newest.
    EXPECT_TRUE(h.from_value(value::construct_array_move(strings(0, 130))));
    ASSERT_EQ(h.size(), 128u);
    EXPECT_EQ(h[0], "s2");
    EXPECT_EQ(h[127], "s129");
}
