/*
 * Exercises stacks of settings layers: a lookup starts at one layer and goes on through its
 * parents, while a change notification travels the other way, from a layer to those stacked on it.
 * The table tests build layers from JSON text or bare names, link them with add_parent and compare
 * the results with literal strings. Since links are made while a table is being read, a parent has
 * to be listed before its children. The other tests cover conversion by the typed getters, writes
 * that stay silent until notify_changed, repeated parents, and listeners that change the graph
 * while it is being walked.
 */
#include "settings.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "json.h"

namespace {

// Malformed text fails the test and shows the JSON, but does not stop it, since EXPECT carries on.
// A document that is not an object gives a layer with no keys.
SP<settings> layer_from_json(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(json, v)) << json;
    return settings::settings_from_map(v.is_object() ? v.as_object() : value_object());
}

// The compact JSON of a lookup, or "missing".
std::string lookup(const settings& s, const char* key) {
    const value* v = s.get(key);
    // get and has must agree. A stored null comes back as a non-null pointer, so it counts as
    // present and prints as "null", not as "missing".
    EXPECT_EQ(v != nullptr, s.has(key)) << key;
    if (!v)
        return "missing";
    char_buffer out;
    v->to_json(out);
    return out.to_string();
}

} // namespace

// Stacks described as named layers with their parents (in the order added); each case looks keys
// up in the named layer.
TEST(Settings, LookupsThroughParentsTable) {
    struct layer_spec {
        const char* name;
        const char* json;
        std::vector<const char*> parents;
    };
    struct check {
        const char* layer;
        const char* key;
        // Compact JSON, so a string keeps its quotes: "\"left\"" stands for the string left, while
        // "10" is a number.
        const char* expected;
    };
    struct scenario {
        const char* title;
        std::vector<layer_spec> layers;
        std::vector<check> checks;
    };
    const scenario scenarios[] = {
        {"own value wins over parents",
         {{"base", R"({"a": 1, "b": 2})", {}}, {"top", R"({"a": 10})", {"base"}}},
         {{"top", "a", "10"}, {"top", "b", "2"}, {"top", "c", "missing"}, {"base", "a", "1"}}},
        {"the parent added last is searched first",
         {{"A", R"({"k": "from A", "only_a": true})", {}},
          {"B", R"({"k": "from B"})", {}},
          {"top", "{}", {"A", "B"}}},
         {{"top", "k", "\"from B\""}, {"top", "only_a", "true"}}},
        {"a null value hides the parents' values",
         {{"base", R"({"tab_size": 4, "font": "mono"})", {}},
          {"mid", R"({"tab_size": null})", {"base"}},
          {"top", "{}", {"mid"}}},
         {{"mid", "tab_size", "null"}, {"top", "tab_size", "null"}, {"top", "font", "\"mono\""}}},
        {"search is depth first through a parent's own parents",
         {{"deep", R"({"x": "deep", "y": "deep"})", {}},
          {"left", R"({"x": "left"})", {"deep"}},
          {"right", R"({"z": "right"})", {}},
          {"top", "{}", {"left", "right"}}},
         // right is searched first and misses x and y; then left, then left's parent.
         {{"top", "x", "\"left\""}, {"top", "y", "\"deep\""}, {"top", "z", "\"right\""}}},
        {"keys compare as bytes",
         {{"only", R"({"Key": 1, "key": 2, "k\u00e9": 3})", {}}},
         {{"only", "Key", "1"},
          {"only", "key", "2"},
          {"only", "k\xC3\xA9", "3"},
          {"only", "KEY", "missing"}}},
    };
    for (const scenario& sc : scenarios) {
        SCOPED_TRACE(sc.title);
        std::map<std::string, SP<settings>> layers;
        for (const layer_spec& layer : sc.layers) {
            SP<settings> l = layer_from_json(layer.json);
            // at() throws for a name that is not in the map yet, which is why the tables list
            // parents first. The order of this loop matters too: the parent added last is the
            // first to be searched.
            for (const char* p : layer.parents)
                l->add_parent(layers.at(p));
            // The map keeps a reference to each layer until the checks of this scenario are done.
            layers[layer.name] = l;
        }
        for (const check& c : sc.checks) {
            SCOPED_TRACE(std::string(c.layer) + "." + c.key);
            EXPECT_EQ(lookup(*layers.at(c.layer), c.key), c.expected);
        }
    }
}

TEST(Settings, TypedGettersConvertOrRefuse) {
    SP<settings> base =
        layer_from_json(R"({"pos": 2.9, "neg": -2.9, "big": 4294967297, "text": "abc",
                                            "flag": true, "real": 1.25, "obj": {"a": 1}})");
    // top holds nothing itself, so each getter below has to fetch its value from the parent.
    SP<settings> top = make_sp<settings>();
    top->add_parent(base);
    // pos and neg show that a fraction is cut off toward zero (-2.9 gives -2, not -3). big is 2^32
    // + 1, of which the low 32 bits remain, giving 1. Text and booleans are refused rather than
    // converted, just like a key that is not set.
    struct {
        const char* key;
        bool ok;
        int32_t expected;
    } ints[] = {{"pos", true, 2},   {"neg", true, -2},  {"big", true, 1},
                {"text", false, 0}, {"flag", false, 0}, {"none", false, 0}};
    for (const auto& c : ints) {
        SCOPED_TRACE(c.key);
        // 77 marks an untouched result: a getter that returns false must leave the caller's
        // variable alone, so callers can load it with a default beforehand.
        int32_t out = 77;
        EXPECT_EQ(top->get_int(c.key, out), c.ok);
        EXPECT_EQ(out, c.ok ? c.expected : 77);
    }
    substring s;
    EXPECT_TRUE(top->get_string("text", s));
    EXPECT_EQ(s.view(), "abc");
    // A number is not turned into text for get_string.
    EXPECT_FALSE(top->get_string("pos", s));
    bool b = false;
    EXPECT_TRUE(top->get_bool("flag", b));
    EXPECT_TRUE(b);
    double d = 0;
    EXPECT_TRUE(top->get_double("real", d));
    EXPECT_EQ(d, 1.25);
    value_object obj;
    EXPECT_TRUE(top->get_object("obj", obj));
    EXPECT_EQ(obj.size(), 1u);
    EXPECT_FALSE(top->get_object("text", obj));
}

// A typed lookup takes the highest value of its kind: one of another kind counts as missing in its
// layer, while a null still hides the values below it. Each row: the values of "k" in the layers
// bottom, middle and top (stacked in that order; nullptr: not set), then what each getter gives.
TEST(Settings, TypedGettersPassOverValuesOfAnotherKind) {
    // The as_ fields hold the printed result, with "missing" where the getter returns false.
    // as_object is the object's first key in braces, which tells the layers' objects apart.
    struct row {
        const char* bottom;
        const char* middle;
        const char* top;
        const char* as_int;
        const char* as_string;
        const char* as_bool;
        const char* as_object;
    };
    // In the second row the array on top is no number, so get_int goes down to 2.5 and gives 2,
    // while get_string passes both and takes "a" from the bottom. In the fourth row the null in
    // the middle keeps get_int from reaching the 4 below it, but get_string has already found "x"
    // above the null.
    const row rows[] = {
        {"1", "\"two\"", "true", "1", "two", "true", "missing"},
        {"\"a\"", "2.5", "[3]", "2", "a", "missing", "missing"},
        {"{\"o\": 1}", "false", nullptr, "missing", "missing", "false", "{o}"},
        {"4", "null", "\"x\"", "missing", "x", "missing", "missing"},
        {"4", "\"x\"", "null", "missing", "missing", "missing", "missing"},
        {nullptr, "5", "{\"p\": 2}", "5", "missing", "missing", "{p}"},
        {"true", "6", "7", "7", "missing", "true", "missing"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.bottom ? r.bottom : "-") + " / " + (r.middle ? r.middle : "-") +
                     " / " + (r.top ? r.top : "-"));
        // nullptr becomes a layer without "k", which differs from the text "null": that one sets
        // the key and hides the layers below. The temporary string lives until the return
        // expression is complete, so c_str() stays valid during the call.
        auto layer = [](const char* v) {
            return layer_from_json(v ? (std::string("{\"k\": ") + v + "}").c_str() : "{}");
        };
        SP<settings> bottom = layer(r.bottom), middle = layer(r.middle), top = layer(r.top);
        middle->add_parent(bottom);
        top->add_parent(middle);
        int32_t i = -1;
        EXPECT_EQ(top->get_int("k", i) ? std::to_string(i) : "missing", r.as_int);
        substring s;
        EXPECT_EQ(top->get_string("k", s) ? s.to_string() : "missing", r.as_string);
        bool b = false;
        // Both outcomes are C strings here, so the expected side is made a std::string; otherwise
        // pointers would be compared instead of text.
        EXPECT_EQ(top->get_bool("k", b) ? (b ? "true" : "false") : "missing",
                  std::string(r.as_bool));
        value_object o;
        // begin() is read only after get_object has succeeded, because an object left empty has no
        // first key.
        EXPECT_EQ(top->get_object("k", o) ? "{" + o.begin()->first + "}" : "missing", r.as_object);
        double d = 0;
        // get_double must succeed exactly where get_int does, as both accept the same kind of
        // value.
        EXPECT_EQ(top->get_double("k", d), std::string(r.as_int) != "missing");
    }
}

TEST(Settings, WritesDoNotNotifyAndMapsRoundTrip) {
    SP<settings> s = make_sp<settings>();
    int calls = 0;
    // The address of calls serves as the listener's key; the counter itself is reached through the
    // lambda's capture.
    s->add_change_listener(&calls, [&] { ++calls; });
    s->set("b", value::construct_int(2));
    s->set("a", value::construct_from_cstring("x"));
    s->set("b", value::construct_int(3));
    // erase reports whether there was something to remove, so the same key gives true once and
    // then false.
    EXPECT_TRUE(s->erase("a"));
    EXPECT_FALSE(s->erase("a"));
    EXPECT_EQ(calls, 0);
    // Setting "b" twice leaves one entry with the later value, and "a" is erased, hence a map of
    // size 1.
    value_object m = s->to_map();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m.at("b").as_int64(), 3);
    // assign_map replaces the contents instead of merging: "b" is not in the new map and
    // disappears, while "y" counts as present although it holds only a default-constructed value.
    s->assign_map(value_object{{"z", value::construct_int(1)}, {"y", value()}});
    EXPECT_FALSE(s->has("b"));
    EXPECT_TRUE(s->has("y"));
    s->clear();
    EXPECT_TRUE(s->to_map().empty());
    EXPECT_EQ(calls, 0);
    s->notify_changed();
    EXPECT_EQ(calls, 1);
}

TEST(Settings, StackingTheSameParentTwiceKeepsOneEntry) {
    SP<settings> parent = make_sp<settings>(), child = make_sp<settings>();
    child->add_parent(parent);
    // The repeat must add nothing on either side of the link, neither a second parent in the child
    // nor a second child in the parent.
    child->add_parent(parent);
    EXPECT_EQ(child->parents().size(), 1u);
    EXPECT_EQ(parent->child_count(), 1u);
    EXPECT_TRUE(child->has_parent(parent));
    child->remove_all_parents();
    EXPECT_FALSE(child->has_parent(parent));
    EXPECT_EQ(parent->child_count(), 0u);
}

// Each case builds layers with listeners that record "<layer>"; notify_changed on one layer must
// call exactly the listed sequence.
TEST(Settings, NotifyChangedReachesEveryLayerAboveTable) {
    struct scenario {
        const char* title;
        std::vector<std::pair<const char*, std::vector<const char*>>> layers; // name, parents
        const char* notified;
        std::vector<std::string> expected;
    };
    // In the last case top is stacked on both a and b, so the walk from base goes a, top and then
    // b, top. A listener therefore has to cope with being called more than once for one change.
    const scenario scenarios[] = {
        {"three-layer stack from the bottom",
         {{"bottom", {}}, {"middle", {"bottom"}}, {"top", {"middle"}}},
         "bottom",
         {"bottom", "middle", "top"}},
        {"from the middle only upwards",
         {{"bottom", {}}, {"middle", {"bottom"}}, {"top", {"middle"}}},
         "middle",
         {"middle", "top"}},
        {"children in the order they were stacked, depth first",
         {{"prefs", {}}, {"view1", {"prefs"}}, {"view1 top", {"view1"}}, {"view2", {"prefs"}}},
         "prefs",
         {"prefs", "view1", "view1 top", "view2"}},
        {"a layer reachable along two paths is notified once per path",
         {{"base", {}}, {"a", {"base"}}, {"b", {"base"}}, {"top", {"a", "b"}}},
         "base",
         {"base", "a", "top", "b", "top"}},
    };
    for (const scenario& sc : scenarios) {
        SCOPED_TRACE(sc.title);
        std::map<std::string, SP<settings>> layers;
        std::vector<std::string> calls;
        for (const auto& [name, parents] : sc.layers) {
            SP<settings> l = make_sp<settings>();
            for (const char* p : parents)
                l->add_parent(layers.at(p));
            // The listener outlives this pass of the loop, so it captures its own copy of the
            // name. A structured binding could not be captured directly before C++20.
            std::string n = name;
            l->add_change_listener(nullptr, [&calls, n] { calls.push_back(n); });
            layers[name] = l;
        }
        layers.at(sc.notified)->notify_changed();
        EXPECT_EQ(calls, sc.expected);
    }
}

TEST(Settings, ListenersAndLayersChangingDuringANotification) {
    SP<settings> base = make_sp<settings>();
    SP<settings> view = make_sp<settings>();
    SP<settings> other = make_sp<settings>();
    view->add_parent(base);
    other->add_parent(base);
    std::vector<std::string> calls;
    // Only the addresses of these variables matter, as keys for removing listeners; their values
    // are never read.
    int key_a, key_b, key_c;
    base->add_change_listener(&key_a, [&] {
        calls.push_back("a");
        base->remove_change_listener(&key_b);                             // another, ahead
        base->add_change_listener(&key_c, [&] { calls.push_back("c"); }); // only next time
        view = nullptr; // destroys a child layer that has not been notified yet
    });
    base->add_change_listener(&key_b, [&] { calls.push_back("b"); });
    other->add_change_listener(nullptr, [&] {
        calls.push_back("other");
        base->remove_change_listener(&key_a);
    });
    base->notify_changed();
    // Listener a runs first, removes b before its turn, adds c too late for this pass and destroys
    // view. The walk must skip both b and the vanished layer and still reach other.
    EXPECT_EQ(calls, (std::vector<std::string>{"a", "other"}));
    // view left base's list of children when it was destroyed, so only other remains.
    EXPECT_EQ(base->child_count(), 1u);
    calls.clear();
    // Now c is the only listener left on base. The listener of other removes key_a a second time,
    // which must do no harm.
    base->notify_changed();
    EXPECT_EQ(calls, (std::vector<std::string>{"c", "other"}));
}

// A listener may release the last reference to the very layer it listens to.
TEST(Settings, ListenerMayDropTheLastReferenceToItsLayer) {
    SP<settings> parent = make_sp<settings>();
    SP<settings> child = make_sp<settings>();
    child->add_parent(parent);
    int after = 0;
    // child is captured by reference, so this clears the test's own handle while the layer is
    // still calling its listeners.
    child->add_change_listener(nullptr, [&] { child = nullptr; });
    child->add_change_listener(nullptr, [&] { ++after; });
    parent->notify_changed();
    // The second listener must still run: the layer has to stay alive until its own round of calls
    // is over, and only then may it go and leave the parent's list.
    EXPECT_EQ(after, 1);
    EXPECT_FALSE(child);
    EXPECT_EQ(parent->child_count(), 0u);
}
