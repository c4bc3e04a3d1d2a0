/*
 * Fires callback lists whose callbacks add, remove and delete entries of the list being walked,
 * and checks who is called in that firing and in the next one. A script ties names to listeners
 * and actions, so each scenario is a table row: starting names, the change to make, and the
 * expected calls of two firings. Actions run only during the first firing, so the second shows
 * what the changes left behind. The remaining tests cover owner keys, an empty function, arguments
 * and the underlying vector.
 */
#include "callback_list.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// A listener object whose address is its owner key. Scenarios delete listeners while the list
// fires: if a deleted one were still called, ASan would report the use after free.
struct listener {
    std::string name;
    std::vector<std::string>* calls;
    void hit() { calls->push_back(name); }
};

// One scripted list: listeners by name, each with an optional action run when it is called
// during the first firing.
class script {
public:
    explicit script(std::vector<std::string> names) {
        for (const std::string& n : names)
            add(n);
    }
    // Listeners that destroy() deleted have left the map, so none is deleted twice; those merely
    // removed from the list are still in it and are freed here.
    ~script() {
        for (auto& [name, l] : m_listeners)
            delete l;
    }

    void add(const std::string& name) {
        auto* l = new listener{name, &calls};
        m_listeners[name] = l;
        list.add(l, [this, l, name] {
            // Must come before the action, which may delete l; after that only the captured name
            // may be used.
            l->hit();
            // A copy of captured state, read after the action: the running function must stay
            // alive even when the action removed its own entry.
            std::string self = name;
            // The round rises only after list.fire() returns, so firings nested in the first one
            // still run actions.
            if (m_firing_round == 0) {
                auto action = m_actions.find(self);
                if (action != m_actions.end())
                    action->second();
            }
            EXPECT_EQ(self, name);
        });
    }
    void remove(const std::string& name) { list.remove_owner(m_listeners.at(name)); }
    // Removes the listener and deletes it at once.
    void destroy(const std::string& name) {
        listener* l = m_listeners.at(name);
        // The entry goes before the listener is deleted, so no later call can reach the dead
        // pointer. If the entry is the running one, the list keeps its function alive until the
        // outermost firing ends.
        list.remove_owner(l);
        m_listeners.erase(name);
        delete l;
    }
    void on_call(const std::string& name, std::function<void()> action) {
        m_actions[name] = std::move(action);
    }
    std::vector<std::string> fire() {
        // Each result holds one firing only. Nested firings call list.fire() directly, so their
        // calls are added to the outer record instead of wiping it.
        calls.clear();
        list.fire();
        ++m_firing_round;
        return calls;
    }

    callback_list list;
    std::vector<std::string> calls;

private:
    std::map<std::string, listener*> m_listeners;
    std::map<std::string, std::function<void()>> m_actions;
    int m_firing_round = 0;
};

using names = std::vector<std::string>;

} // namespace

TEST(CallbackList, ChangesWhileFiringTable) {
    struct scenario {
        const char* title;
        names initial;
        std::function<void(script&)> arrange;
        // Expected calls in order, for the firing with the action and for the one after it.
        names first, second;
    };
    const scenario scenarios[] = {
        {"A removes B: A and C",
         {"A", "B", "C"},
         [](script& s) { s.on_call("A", [&s] { s.remove("B"); }); },
         {"A", "C"},
         {"A", "C"}},
        {"A destroys B",
         {"A", "B", "C"},
         [](script& s) { s.on_call("A", [&s] { s.destroy("B"); }); },
         {"A", "C"},
         {"A", "C"}},
        {"A adds D: D only from the next firing",
         {"A", "B"},
         [](script& s) { s.on_call("A", [&s] { s.add("D"); }); },
         {"A", "B"},
         {"A", "B", "D"}},
        {"B removes itself",
         {"A", "B", "C"},
         [](script& s) { s.on_call("B", [&s] { s.remove("B"); }); },
         {"A", "B", "C"},
         {"A", "C"}},
        {"B destroys itself",
         {"A", "B", "C"},
         [](script& s) { s.on_call("B", [&s] { s.destroy("B"); }); },
         {"A", "B", "C"},
         {"A", "C"}},
        {"first entry destroys itself",
         {"A", "B"},
         [](script& s) { s.on_call("A", [&s] { s.destroy("A"); }); },
         {"A", "B"},
         {"B"}},
        {"C removes an earlier entry",
         {"A", "B", "C", "D"},
         [](script& s) { s.on_call("C", [&s] { s.remove("A"); }); },
         {"A", "B", "C", "D"},
         {"B", "C", "D"}},
        {"B removes itself and the last one",
         {"A", "B", "C", "D"},
         [](script& s) {
             // The walk stands at 1 with its end at 4. Erasing B moves them to 0 and 3, erasing D
             // moves the end to 2, and advancing to 1 reaches C.
             s.on_call("B", [&s] {
                 s.destroy("B");
                 s.destroy("D");
             });
         },
         {"A", "B", "C"},
         {"A", "C"}},
        {"B adds E then removes E",
         {"A", "B", "C"},
         [](script& s) {
             // E lands at index 3, exactly where the end marker stands. An erase there leaves the
             // marker alone; were it to step back, C would be skipped.
             s.on_call("B", [&s] {
                 s.add("E");
                 s.destroy("E");
             });
         },
         {"A", "B", "C"},
         {"A", "B", "C"}},
        {"clear ends the firing after the running callback",
         {"A", "B", "C"},
         [](script& s) { s.on_call("B", [&s] { s.list.clear(); }); },
         {"A", "B"},
         {}},
        {"the last entry clears",
         {"A", "B"},
         [](script& s) { s.on_call("B", [&s] { s.list.clear(); }); },
         {"A", "B"},
         {}},
        {"a nested firing sees the same removals",
         {"A", "B", "C"},
         [](script& s) {
             // The inner firing calls A again, so the flag must be set before it or the recursion
             // would not end. C runs in the inner firing but is removed before the outer one
             // reaches it.
             s.on_call("A", [&s, nested = std::make_shared<bool>(false)] {
                 if (*nested)
                     return;
                 *nested = true;
                 s.list.fire(); // inner: A, B, C
                 s.remove("C");
             });
         },
         {"A", "A", "B", "C", "B"},
         {"A", "B"}},
    };
    for (const scenario& sc : scenarios) {
        SCOPED_TRACE(sc.title);
        script s(sc.initial);
        sc.arrange(s);
        EXPECT_EQ(s.fire(), sc.first);
        EXPECT_EQ(s.fire(), sc.second);
    }
}

TEST(CallbackList, RemoveOwnerRemovesEveryEntryOfTheOwner) {
    callback_list list;
    int a = 0, b = 0;
    // Only the addresses serve as keys, so the integers need no value.
    int key_a, key_b;
    list.add(&key_a, [&] { ++a; });
    list.add(&key_b, [&] { ++b; });
    // Adds 10 and not 1, so a wrong total would tell which of the two entries had survived.
    list.add(&key_a, [&] { a += 10; });
    EXPECT_TRUE(list.has_owner(&key_a));
    list.remove_owner(&key_a);
    list.remove_owner(&key_a); // nothing left: does nothing
    EXPECT_FALSE(list.has_owner(&key_a));
    EXPECT_EQ(list.size(), 1u);
    list.fire();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST(CallbackList, EntryWithoutFunctionIsAProgramError) {
    callback_list list;
    list.add(nullptr, nullptr);
    // The exception unwinds through fire(), which unregisters the walk's iterators and lowers the
    // firing depth; without that, the clear() below would write to iterators that no longer exist.
    EXPECT_THROW(list.fire(), std::bad_function_call);
    // The failed firing left the list usable.
    list.clear();
    int hits = 0;
    list.add(nullptr, [&] { ++hits; });
    list.fire();
    EXPECT_EQ(hits, 1);
}

TEST(CallbackList, ArgumentsReachEveryListener) {
    basic_callback_list<const std::string&, int> list;
    std::string seen;
    list.add(nullptr, [&](const std::string& s, int n) { seen += s + std::to_string(n); });
    list.add(nullptr, [&](const std::string& s, int n) { seen += s + std::to_string(n * 2); });
    // The temporary reaches both listeners as the same lvalue, so the first cannot move it away
    // from the second.
    list.fire(std::string("x"), 4);
    EXPECT_EQ(seen, "x4x8");
}

TEST(IterationSafeVector, IteratorsFollowErasesAndAppends) {
    iteration_safe_vector<int> v;
    for (int i = 0; i < 5; ++i)
        v.push_back(i);
    std::vector<int> visited;
    // Takes the element by value, because the erases and appends below would change or invalidate
    // a reference into the vector.
    v.for_each_safe([&](int x) {
        visited.push_back(x);
        if (x == 1) {
            v.erase_value(0); // before: the walk does not skip 2
            v.erase_value(3); // ahead: never visited
            for (int i = 10; i < 100; ++i)
                v.push_back(i); // appended (and reallocated): not visited
        }
    });
    // At x == 1 the walk is at 1 with its end at 5. Erasing 0 makes that 0 and 4, erasing 3 lowers
    // the end to 3, so 2 and 4 remain to be visited.
    EXPECT_EQ(visited, (std::vector<int>{0, 1, 2, 4}));
    EXPECT_FALSE(v.erase_value(3));
}
