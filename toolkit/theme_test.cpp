/*
 * Tests how themes are parsed, matched, applied, recoloured and loaded. Many tests feed JSON text
 * to a theme, hand the theme to a control and read its properties back, so a property left at its
 * default shows that no rule reached it. The randomised tests compare with a second source: a
 * plain model of the merge, and Python's colorsys, which needs python3 on the machine. The load
 * tests hold texture reads in a queue, so the test decides when a read ends and can check that
 * completion waits for the last one.
 */
#include "theme.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include "clock.h"
#include "control.h"
#include "control_animation.h"
#include "digest_test_support.h"
#include "property_animation.h"
#include "property_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "theme_test_support.h"
#include "url_protocol.h"
#include "value_conversions.h"

namespace {

using namespace theme_test;

// Builds a settings layer from literal pairs. A key given twice keeps its last value, since the
// pairs are assigned in order.
SP<settings> settings_with(std::initializer_list<std::pair<const char*, value>> members) {
    value_object map;
    for (const auto& [k, v] : members)
        map[k] = v;
    return settings::settings_from_map(std::move(map));
}

// A fixture theme that trips every message, in the order they must be logged, among rules that
// exercise base rules, platforms, settings, duplicates and colour references.
constexpr const char fixture_theme[] = R"json([
    42,
    {"class": "attrs_not_array", "attributes": "hover", "p": 1},
    {"class": "attrs_not_strings", "attributes": [1, "hover"], "p": 2},
    {"class": "attrs_unknown", "attributes": ["bogus", "!selected"], "p": 3},
    {"class": "settings_not_array", "settings": "on"},
    {"class": "settings_not_strings", "settings": [1, "on"], "p": 4},
    {"class": "platforms_not_array", "platforms": "linux"},
    {"class": "platforms_not_strings", "platforms": [1, "linux"], "p": 5},
    {"class": "platforms_elsewhere", "platforms": ["osx", "windows"], "p": 6},
    {"class": "platforms_empty", "platforms": [], "p": 7},
    {"class": "platforms_also_here", "platforms": ["osx", "linux"], "p": 8},
    {"class": "parents_not_array", "parents": {"class": "x"}},
    {"class": "parents_not_maps", "parents": [1, {"class": "x", "attributes": ["hover"]}, {"class": "y"}]},
    {"class": "keyframes_empty", "k": {"keyframes": []}, "p": 9},
    {"class": "keyframes_time", "k": {"keyframes": [1], "frame_time": 0}},
    {"class": "animated_missing", "k": {"target": 1}},
    {"layer0.opacity": 1, "id": "no class"},
    {"class": "icon_folder", "p": 10},
    {"class": "icon_folder_dup"},
    {"class": "icon_folder_loading", "layer0.texture": ""},
    {"class": "icon_file_type", "id": 3},
    {"class": "icon_folder", "attributes": ["hover"]},
    {"class": "base_replaced", "__base": true, "p": 1},
    {"class": "base_replaced", "__base": true, "q": 2},
    {"class": "base_kept", "__base": true, "p": 1},
    {"class": "base_kept", "__base": true, "settings": ["off"], "p": 3},
    {"class": "base_kept", "settings": ["off"], "q": 1},
    {"class": "base_overridden", "__base": true, "p": 1},
    {"class": "base_overridden", "attributes": ["hover"], "q": 2},
    {"class": "dup", "attributes": ["hover", "!selected"], "p": 1, "q": 1,
     "a": {"target": 1, "speed": 2}, "c": ["accent", 0.5]},
    {"class": "dup", "attributes": ["hover"], "p": 5, "r": 9, "c": ["accent", 0.25],
     "a": {"target": 3, "speed": 4, "interpolation": "smoothstep"}},
    {"class": "dup", "attributes": ["hover", "pressed"], "p": 7},
    {"class": "dup", "attributes": ["hover"], "parents": [{"class": "x"}], "p": 8},
    {"class": "colors", "fg": ["foreground", 0.5], "bg": ["background", "grayscale", 50],
     "ac": ["accent", 1, 2, 3, 0.5], "odd": ["accent", 1, 2, 3], "tex.texture": "",
     "frames.texture": {"keyframes": [7, ""], "loop": false, "frame_time": 2}},
    {"class": "label_control title", "p": 1},
    {"class": "animated", "a": {"target": [1, 2], "speed": "fast", "interpolation": 1}}
])json";

// One parse of the fixture is checked four ways: the logged messages, a text dump of the surviving
// rules, the class index, and the record of settings consulted. Adding a rule to the fixture may
// therefore mean changing several of the expected lists below.
TEST(Theme, FixtureLogsEveryMessageInOrderAndKeepsTheRulesItShould) {
    SP<theme> t = make_sp<theme>();
    SP<settings> layer = settings_with(
        {{"on", value::construct_from_bool(true)}, {"off", value::construct_from_bool(false)}});
    // The recorder has to exist before the parse, because the messages are logged while parsing.
    log_recorder log;
    t->parse_rules(rules_of(fixture_theme), layer.get());

    // The heading appears once, then the parse errors in fixture order. The opacity notes come
    // after them, though their rules stand in the middle of the fixture. The "icon_folder" rule
    // that requires hover gets no such note, and its dump line shows no added opacity.
    const std::vector<std::string> expected_log = {
        "Errors parsing theme:",
        "Values within the array must be maps",
        "Attributes must be an array",
        "Attribute values must be strings",
        "Unknown attribute value",
        "settings must be an array",
        "settings must be strings",
        "platforms must be an array",
        "platforms must be strings",
        "parents must be an array",
        "selector must be a map",
        "Keyframes are required",
        "frame_time must be greater than 0",
        "Animated properties must have both target and speed specified",
        "Rule is missing a class name",
        "icon_folder is missing layer0.opacity, setting to 1.0 for backwards compatibility",
        "icon_folder_dup is missing layer0.opacity, setting to 1.0 for backwards compatibility",
        "icon_folder_loading is missing layer0.opacity, setting to 1.0 for backwards compatibility",
        "icon_file_type is missing layer0.opacity, setting to 1.0 for backwards compatibility",
    };
    EXPECT_EQ(log.lines, expected_log);

    // In the dump +N is the required mask, -N the excluded one, and "<" leads to a parent, so "+1
    // -8" means hover set and selected clear. The first "dup" rule shows the merge: p and a come
    // from the second rule, q stays because nothing later sets it, c stays because computed values
    // don't merge, and r isn't added. The excluded bit plays no part in what counts as a
    // duplicate. The platform lines hold only where "linux" is the current platform; an empty or
    // non-array platform list drops its rule, while non-array settings keep theirs.
    EXPECT_EQ(dump_rules(*t),
              "\"attrs_not_array\" | p=1\n"
              "\"attrs_not_strings\" +1 | p=2\n"
              "\"attrs_unknown\" -8 | p=3\n"
              "\"settings_not_array\" |\n"
              "\"settings_not_strings\" | p=4\n"
              "\"platforms_not_strings\" | p=5\n"
              "\"platforms_also_here\" | p=8\n"
              "\"parents_not_array\" |\n"
              "\"parents_not_maps\" < \"x\" +1 < \"y\" |\n"
              "\"keyframes_empty\" | p=9\n"
              "\"keyframes_time\" |\n"
              "\"animated_missing\" |\n"
              "\"icon_folder\" | p=10 layer0.opacity=1\n"
              "\"icon_folder_dup\" | layer0.opacity=1\n"
              "\"icon_folder_loading\" | layer0.texture=0 layer0.opacity=1\n"
              "\"icon_file_type\" | layer0.opacity=1\n"
              "\"icon_folder\" +1 |\n"
              "\"base_overridden\" +1 | q=2\n"
              "\"dup\" +1 -8 | p=5 q=1 c=accent.alpha(0.5) a->3@4 smooth\n"
              "\"dup\" +1 | p=5 r=9 c=accent.alpha(0.25) a->3@4 smooth\n"
              "\"dup\" +3 | p=7\n"
              "\"dup\" +1 < \"x\" | p=8\n"
              "\"colors\" | odd=[accent, 1, 2, 3] tex.texture=0 ac=accent.blend([1, 2, 3, 0.5]) "
              "bg=background.grayscale(50) fg=foreground.alpha(0.5) "
              "frames.texture=frames[0 0]/2\n"
              "\"label_control title\" | p=1\n"
              "\"animated\" | a->[1, 2]@0\n"
              "\"base_kept\" base | p=1\n"
              "\"base_replaced\" base | q=2\n");

    // The class index: single-name rules only, by class, stable among equals.
    std::vector<std::string> index;
    // Base rules end up behind the ordinary ones in the dump, but in the index they are sorted in
    // by class like the others. "label_control title" is missing here because its class holds a
    // blank.
    for (const theme_rule* r : t->class_index()) {
        index.push_back(r->selector.class_string);
        // Four rules share the class "dup", so the value of p is added to tell them apart. The
        // order 5, 5, 7, 8 is their order in the fixture, which shows that the sort is stable.
        if (r->selector.class_string == "dup")
            index.back() += std::to_string(r->plain[0].v.as_int64());
    }
    // Byte order puts "animated" before "animated_missing", as a prefix comes first, and
    // "icon_file_type" before "icon_folder", as i sorts before o.
    const std::vector<std::string> expected_index = {"animated",
                                                     "animated_missing",
                                                     "attrs_not_array",
                                                     "attrs_not_strings",
                                                     "attrs_unknown",
                                                     "base_kept",
                                                     "base_overridden",
                                                     "base_replaced",
                                                     "colors",
                                                     "dup5",
                                                     "dup5",
                                                     "dup7",
                                                     "dup8",
                                                     "icon_file_type",
                                                     "icon_folder",
                                                     "icon_folder",
                                                     "icon_folder_dup",
                                                     "icon_folder_loading",
                                                     "keyframes_empty",
                                                     "keyframes_time",
                                                     "parents_not_array",
                                                     "parents_not_maps",
                                                     "platforms_also_here",
                                                     "platforms_not_strings",
                                                     "settings_not_array",
                                                     "settings_not_strings"};
    EXPECT_EQ(index, expected_index);
    // The record holds the settings that rules asked about, with the answer given, including
    // "off", whose rules were dropped.
    EXPECT_EQ(t->settings_record(), (std::map<std::string, bool>{{"off", false}, {"on", true}}));
}

// The merge of rules with equal selectors, as a rule-by-rule walk over every later rule: each
// value of a rule takes the value of a later duplicate that sets the same property, the last
// such duplicate winning.
TEST(Theme, ThousandsOfDuplicateRulesMergeAsAWalkOverEveryLaterRule) {
    // What the parser should make of one rule, reduced to the parts that take part in merging.
    struct model_rule {
        std::string key; // class, required attributes and parents: what makes duplicates
        std::map<std::string, int> plain;
        struct animated {
            int target;
            int speed;
            bool smooth;
        };
        std::map<std::string, animated> animated_values;
    };
    // The fixed seed makes a failure repeatable. The draws below share one generator, so adding or
    // moving one changes the data that follows it.
    std::mt19937 rng(4000);
    const char* classes[] = {"a", "b"};
    // Runs in step with required_of: entry i there is the part of entry i here that counts for
    // duplicates. "!selected" and "!pressed" vanish from the key, so rules that differ only in
    // excluded attributes must still merge.
    const char* attribute_sets[] = {"", "\"hover\"", "\"hover\", \"!selected\"", "\"pressed\"",
                                    "\"!pressed\""};
    const char* required_of[] = {"", "hover", "hover", "pressed", ""};
    // Runs in step with parents_key, again with the excluded attribute left out: the second and
    // the fourth set both give "<x".
    const char* parent_sets[] = {"", "{\"class\": \"x\"}",
                                 "{\"class\": \"x\", \"attributes\": [\"hover\"]}",
                                 "{\"class\": \"x\", \"attributes\": [\"!hover\"]}"};
    const char* parents_key[] = {"", "<x", "<x+hover", "<x"};
    std::vector<model_rule> model;
    std::string json = "[";
    for (int i = 0; i < 2500; ++i) {
        model_rule m;
        // Two classes, three distinct required sets and three distinct parent keys make 18
        // possible keys, so 2500 rules give about 139 duplicates of each. The moduli 2, 5 and 4
        // have to follow the array lengths above.
        const char* cls = classes[rng() % 2];
        size_t attrs = rng() % 5;
        size_t parents = rng() % 4;
        m.key = std::string(cls) + "+" + required_of[attrs] + parents_key[parents];
        std::string rule = std::string(i ? "," : "") + "{\"class\": \"" + cls + "\"";
        if (*attribute_sets[attrs])
            rule += std::string(", \"attributes\": [") + attribute_sets[attrs] + "]";
        if (*parent_sets[parents])
            rule += std::string(", \"parents\": [") + parent_sets[parents] + "]";
        for (int p = 0; p < 6; ++p) {
            // A property appears in about one rule in three, so duplicates overlap only in part.
            // That exercises both cases: a later value that replaces one, and a later value that
            // must not be added.
            if (rng() % 3 != 0)
                continue;
            int v = static_cast<int>(rng() % 1000);
            std::string name = "p" + std::to_string(p);
            m.plain[name] = v;
            rule += ", \"" + name + "\": " + std::to_string(v);
        }
        for (int a = 0; a < 3; ++a) {
            if (rng() % 3 != 0)
                continue;
            // Members in a braced list are evaluated from left to right, so the order of the three
            // draws is fixed. Speeds run from 1 to 9 and are never 0.
            model_rule::animated v{static_cast<int>(rng() % 1000), static_cast<int>(1 + rng() % 9),
                                   rng() % 2 == 0};
            std::string name = "n" + std::to_string(a);
            m.animated_values[name] = v;
            rule += ", \"" + name + "\": {\"target\": " + std::to_string(v.target) +
                    ", \"speed\": " + std::to_string(v.speed) +
                    (v.smooth ? ", \"interpolation\": \"smoothstep\"" : "") + "}";
        }
        if (rng() % 4 == 0)
            rule += ", \"c\": [\"accent\", 0.5]"; // computed: never merged
        json += rule + "}";
        model.push_back(std::move(m));
    }
    json += "]";
    // Rule i reads only from rules after it, which are still as generated because the outer loop
    // hasn't reached them. Going through j upwards lets the last duplicate win: if p0 is 1 in rule
    // i, 2 in a later duplicate and 3 in the one after, rule i ends with 3. A name that rule i
    // lacks is skipped, not added.
    for (size_t i = 0; i < model.size(); ++i) {
        for (size_t j = i + 1; j < model.size(); ++j) {
            if (model[j].key != model[i].key)
                continue;
            for (const auto& [name, v] : model[j].plain)
                if (auto it = model[i].plain.find(name); it != model[i].plain.end())
                    it->second = v;
            for (const auto& [name, v] : model[j].animated_values)
                if (auto it = model[i].animated_values.find(name);
                    it != model[i].animated_values.end())
                    it->second = v;
        }
    }

    SP<theme> t = make_sp<theme>();
    t->parse_rules(rules_of(json.c_str()), nullptr);
    // Merging changes values but removes no rule. The comparison below pairs rules by position, so
    // a different count has to stop the test here.
    ASSERT_EQ(t->rules().size(), model.size());
    int merged = 0;
    for (size_t i = 0; i < model.size(); ++i) {
        SCOPED_TRACE(i);
        const theme_rule& r = t->rules()[i];
        // Collected into a map because the order of the properties within a rule isn't what is
        // tested.
        std::map<std::string, int> plain;
        for (const theme_rule::plain_value& p : r.plain)
            plain[p.name] = static_cast<int>(p.v.as_int64());
        EXPECT_EQ(plain, model[i].plain);
        // Equal sizes are asserted first; the lookup below then throws if a name in the rule is
        // unknown to the model.
        ASSERT_EQ(r.animated.size(), model[i].animated_values.size());
        for (const theme_rule::animated_value& a : r.animated) {
            const model_rule::animated& want = model[i].animated_values.at(a.name);
            EXPECT_EQ(a.target.as_int64(), want.target);
            EXPECT_EQ(a.speed, static_cast<float>(want.speed));
            EXPECT_EQ(a.interpolation, want.smooth ? 1 : 0);
        }
        // A rule without a colour reference compares the expected text with itself, so the check
        // has effect where the reference is present: its argument must still be the 0.5 it was
        // written with.
        EXPECT_EQ(r.computed.size() == 1 ? text_of(r.computed[0].argument) : "0.5", "0.5");
        // Adds up the model's plain values, so that the check after the loop fails if the
        // generator produced nothing to compare.
        for (const auto& [name, v] : model[i].plain)
            merged += v;
        // Stops at the first rule that differs instead of reporting up to 2500 of them.
        if (HasFailure())
            return;
    }
    EXPECT_GT(merged, 0);
}

// The rule asks for "!a" and "b", so it stays only when a doesn't hold and b does. The rows also
// cover a setting that is absent and one that isn't a boolean; both count as false.
TEST(Theme, SettingsListKeepsTheRuleOnlyWhenEachNamedSettingAgrees) {
    struct row {
        value a;
        value b;
        bool kept;
        bool a_recorded;
        bool b_recorded;
    };
    const value yes = value::construct_from_bool(true);
    const value no = value::construct_from_bool(false);
    // A null value stands for a setting that isn't in the layer at all: the loop below leaves it
    // out of the map.
    const value missing;
    const value one = value::construct_from_int(1);
    // In the last two rows the integer 1 doesn't count as true: as b it drops the rule, and as a
    // it satisfies "!a" and keeps it.
    const row rows[] = {
        {no, yes, true, false, true},   {missing, yes, true, false, true},
        {yes, yes, false, true, true},  {no, no, false, false, false},
        {no, one, false, false, false}, {one, yes, true, false, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(text_of(r.a) + " " + text_of(r.b));
        value_object map;
        if (!r.a.is_null())
            map["a"] = r.a;
        map["b"] = r.b;
        SP<settings> layer = settings::settings_from_map(std::move(map));
        SP<theme> t = make_sp<theme>();
        t->parse_rules(rules_of(R"([{"class": "c", "settings": ["!a", "b"], "p": 1}])"),
                       layer.get());
        EXPECT_EQ(t->rules().size(), r.kept ? 1u : 0u);
        // Both names are recorded whether or not the rule survives. In the row where both are
        // true, "!a" already fails, yet b is still recorded as true.
        EXPECT_EQ(t->settings_record(),
                  (std::map<std::string, bool>{{"a", r.a_recorded}, {"b", r.b_recorded}}));
    }
}

// ---- matching and applying ----

class named_control : public property_test_control {
public:
    // Sets the class at construction, before a theme is given, so that the first apply already
    // sees it.
    explicit named_control(const char* cls) { set_class(cls); }
};

// Covers both ways of matching. A control with one name needs the whole string to be equal, so
// "sidebar" fails against "sidebar_tree". A control with several names takes whole names in order,
// with gaps allowed: "a c d" passes, "label" fails as a mere part of a name, and "a b b" fails
// because one b can't be used twice.
TEST(ThemeRule, ClassStringsMatchWholeOrAsOrderedSubsequences) {
    struct row {
        const char* control_class;
        const char* rule_class;
        bool matches;
    };
    const row rows[] = {
        {"sidebar_tree", "sidebar_tree", true},
        {"sidebar_tree", "sidebar", false},
        {"sidebar_tree", "sidebar_tree x", false},
        {"sidebar_tree", "", true},
        {"label_control title", "label_control title", true},
        {"label_control title", "title label_control", false},
        {"label_control title", "label_control", true},
        {"label_control title", "title", true},
        {"label_control title", "label", false},
        {"a b c d", "a c d", true},
        {"a b c d", "b a", false},
        {"a b c d", "a b c d e", false},
        {"a b c", "a b b", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.control_class) + " / " + r.rule_class);
        SP<control> c = make_sp<named_control>(r.control_class);
        theme_selector s;
        s.class_string = r.rule_class;
        EXPECT_EQ(theme_rule::matches(s, *c), r.matches);
    }
}

TEST(ThemeRule, AttributesMustBeSetAndExcludedOnesClear) {
    SP<control> c = make_sp<named_control>("c");
    // The second argument asks for no animation. The control has no theme at this point, so the
    // call just sets the two bits that the rows test.
    c->add_attributes(attribute_hover | attribute_dirty, false);
    struct row {
        uint64_t required, excluded;
        bool matches;
    };
    // The third row fails because only one of its two required bits is set, and the last because
    // an excluded bit is set although the required one is too.
    const row rows[] = {{attribute_hover, 0, true},
                        {attribute_hover | attribute_dirty, 0, true},
                        {attribute_hover | attribute_pressed, 0, false},
                        {0, attribute_selected, true},
                        {attribute_hover, attribute_dirty, false}};
    for (const row& r : rows) {
        // Filled by position: class string, required mask, excluded mask. Reordering the members
        // of theme_selector would silently swap the two masks here.
        theme_selector s{"c", r.required, r.excluded};
        EXPECT_EQ(theme_rule::matches(s, *c), r.matches) << r.required << " " << r.excluded;
    }
}

TEST(Theme, OnlyRulesOfTheWholeClassAreOfferedToASingleNameControl) {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(rules_of(R"([
        {"class": "sidebar_tree", "count": 1},
        {"class": "sidebar_tree x", "weight": 9},
        {"class": "label_control title", "count": 2},
        {"class": "title label_control", "weight": 3},
        {"class": "label_control", "alpha": 0.5},
        {"class": "sidebar_tree", "title": "later wins"}
    ])"),
                   nullptr);
    SP<named_control> tree = make_sp<named_control>("sidebar_tree");
    tree->set_theme(t.get());
    // Two separate rules reach this control, one setting count and one setting title, so a class
    // match doesn't stop at the first rule found.
    EXPECT_EQ(tree->count(), 1);
    EXPECT_EQ(tree->weight(), 2); // the rule with a blank is never offered
    EXPECT_EQ(tree->title(), "later wins");

    SP<named_control> label = make_sp<named_control>("label_control title");
    label->set_theme(t.get());
    // The control holds two names, so it takes values from the rule with both names in order and
    // also from the rule for "label_control" alone. The rule with the names reversed doesn't
    // match, which leaves weight at its default of 2.
    EXPECT_EQ(label->count(), 2);
    EXPECT_EQ(label->weight(), 2);
    EXPECT_EQ(label->alpha(), 0.5f);
}

// The rule wants a "b" above the target and an "a" somewhere above that "b". For b, a, target the
// only "b" is the outermost control, with nothing left above it, so the match fails. For b, a, b,
// target the inner "b" is taken and the "a" above it completes the match.
TEST(Theme, ParentSelectorsMatchAncestorsNearestFirst) {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(rules_of(R"([{"class": "target", "parents": [{"class": "a"}, {"class": "b"}],
                                 "count": 7}])"),
                   nullptr);
    struct row {
        std::vector<const char*> chain; // outermost first, the target last
        bool matches;
    };
    const row rows[] = {
        {{"a", "b", "target"}, true},      {{"a", "between", "b", "between", "target"}, true},
        {{"a", "b", "a", "target"}, true}, {{"b", "a", "target"}, false},
        {{"b", "a", "b", "target"}, true}, {{"b", "target"}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.chain.size());
        std::vector<SP<named_control>> chain;
        for (const char* cls : r.chain) {
            chain.push_back(make_sp<named_control>(cls));
            // Each new control becomes a child of the one made before it, which turns the list
            // into a single line from the outermost control to the target.
            if (chain.size() > 1)
                chain[chain.size() - 2]->add_child(chain.back().get());
        }
        // Only the outermost control is given the theme; the target's count shows whether it was
        // passed down and the rule applied there.
        chain.front()->set_theme(t.get());
        // 3 is the count the control starts with, so it means the rule was not applied.
        EXPECT_EQ(chain.back()->count(), r.matches ? 7 : 3);
    }
}

TEST(Theme, UnknownPropertiesAreLoggedAndTheRestApplies) {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(rules_of(R"([{"class": "c", "nothing": 1, "count": 5}])"), nullptr);
    // Created after the parse, so it holds only what applying the theme logs. The exact comparison
    // below also means that the message appears once.
    log_recorder log;
    SP<named_control> c = make_sp<named_control>("c");
    c->set_theme(t.get());
    EXPECT_EQ(c->count(), 5);
    EXPECT_EQ(log.lines, std::vector<std::string>{"no such prop nothing for c"});
}

// Follows one property through an apply without animation, two animated applies that have nothing
// to do, a change of target and the way back. Each stage starts from the state the one before
// left, so their order matters.
TEST(Theme, AnAnimatedApplyAtTheTargetStartsNothing) {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(rules_of(R"([{"class": "c", "weight": {"target": 5.0, "speed": 10}},
                                {"class": "c", "attributes": ["hover"], "weight": {"target": 9.0, "speed": 2,
                                 "interpolation": "smoothstep"}}])"),
                   nullptr);
    SP<named_control> c = make_sp<named_control>("c");
    c->set_theme(t.get()); // not animated: set at once
    EXPECT_EQ(c->weight(), 5);
    EXPECT_EQ(c->find_animation("weight"), nullptr);

    c->reapply_theme(true); // already at the target
    EXPECT_EQ(c->find_animation("weight"), nullptr);
    // The difference is 1e-8, while the tolerance at 5 is 1e-7 times 5, or 5e-7.
    c->set_weight(5.00000001); // within the relative tolerance
    c->reapply_theme(true);
    EXPECT_EQ(c->find_animation("weight"), nullptr);

    // Both rules match now. The first finds the weight at its target of 5 with nothing running and
    // does nothing; the second starts the animation towards 9.
    c->add_attributes(attribute_hover, true);
    auto* a = dynamic_cast<property_animation*>(c->find_animation("weight"));
    ASSERT_NE(a, nullptr);
    EXPECT_NEAR(a->duration(), 2.0, 1e-6); // |9 - 5| / 2
    // Only the rule with target 5 matches again. The weight is still 5, but the animation towards
    // 9 is running, so equality alone must not skip the rule: a new animation has to take the
    // place of the old one.
    c->remove_attributes(attribute_hover, true);
    a = dynamic_cast<property_animation*>(c->find_animation("weight"));
    ASSERT_NE(a, nullptr);                 // heading back, from wherever it stood
    EXPECT_NEAR(a->duration(), 0.0, 1e-6); // still at 5: nothing stepped yet
}

TEST(Theme, AnIntegerTargetEqualToARealValueCountsAsReached) {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(rules_of(R"([{"class": "c", "weight": {"target": 2, "speed": 10}}])"), nullptr);
    SP<named_control> c = make_sp<named_control>("c"); // weight 2.0
    c->set_theme(t.get());
    // The weight is a real number and the target an integer. Plain value equality could tell the
    // two kinds apart, so the comparison has to turn both into doubles.
    c->reapply_theme(true);
    EXPECT_EQ(c->find_animation("weight"), nullptr);
}

TEST(Theme, AnimatedValuesWithoutAPositiveSpeedAreSetAtOnce) {
    // The list holds zero, a negative number, a string, null and two numbers far beyond the range
    // of a float, which ends near 3.4e38. With each of them the value must be set directly, even
    // in an animated apply.
    for (const char* speed : {"0", "-3", "\"fast\"", "null", "1e300", "-1e300"}) {
        SCOPED_TRACE(speed);
        std::string json =
            std::string(R"([{"class": "c", "weight": {"target": 6, "speed": )") + speed + "}}]";
        SP<theme> t = make_sp<theme>();
        t->parse_rules(rules_of(json.c_str()), nullptr);
        SP<named_control> c = make_sp<named_control>("c");
        c->set_theme(t.get());
        // Moves the weight away from the 6 that the theme has just set; otherwise the checks below
        // would pass even if the second apply did nothing.
        c->set_weight(1);
        c->reapply_theme(true);
        EXPECT_EQ(c->weight(), 6);
        EXPECT_EQ(c->find_animation("weight"), nullptr);
    }
}

TEST(Theme, KeyframesAnimateUnlessAppliedStillAndOnce) {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(rules_of(R"([{"class": "c", "count": {"keyframes": [4, 5, 6], "loop": false}},
                                {"class": "c", "attributes": ["hover"],
                                 "count": {"keyframes": [8, 9], "frame_time": 0.5}}])"),
                   nullptr);
    SP<named_control> c = make_sp<named_control>("c");
    c->set_theme(t.get());
    // Without animation, frames that play once go straight to their end, here the last of 4, 5 and
    // 6.
    EXPECT_EQ(c->count(), 6);
    EXPECT_EQ(c->find_animation("count"), nullptr);
    c->reapply_theme(true);
    EXPECT_NE(c->find_animation("count"), nullptr);
    // Both rules match after this. The first sets count to 6 and removes its animation; the second
    // loops by default, so it starts one although no animation was asked for.
    c->add_attributes(attribute_hover, false); // looping frames run even without animation
    ASSERT_NE(c->find_animation("count"), nullptr);
    // With 0.5 seconds a frame, 0.75 seconds after the start falls in the middle of the second
    // frame, which holds 9. The margin of about a quarter of a second allows for time passing
    // between the apply and this clock read.
    c->step_animations(static_cast<double>(clock_now_ms()) / 1000.0 + 0.75);
    EXPECT_EQ(c->count(), 9);
}

// ---- colour references ----

TEST(Theme, ColourReferencesComputeFromTheScheme) {
    SP<theme> t = make_sp<theme>();
    t->set_scheme_colors(make_color(200, 100, 50), make_color(10, 20, 30),
                         make_color(40, 80, 120, 200));
    struct row {
        const char* json;
        color expected;
    };
    // Arguments that are out of range or of the wrong kind must give the scheme colour back
    // unchanged. The numbers follow from the formulas: alpha 0.5 becomes 128, full grayscale of
    // (200, 100, 50) becomes (200 + 50) / 2 = 125 in each channel, and blending a quarter of white
    // into red 40 gives 40 + 0.25 * 215 = 93.75, rounded to 94. The blends keep the accent's own
    // alpha of 200.
    const row rows[] = {
        {R"(["background", 0.5])", make_color(10, 20, 30, 128)},
        {R"(["background", 1])", make_color(10, 20, 30, 255)},
        {R"(["background", 1.5])", make_color(10, 20, 30)},
        {R"(["background", "x"])", make_color(10, 20, 30)},
        {R"(["foreground", "grayscale", 100])", make_color(125, 125, 125)},
        {R"(["foreground", "grayscale", 0])", make_color(200, 100, 50)},
        {R"(["foreground", "grayscale", 101])", make_color(200, 100, 50)},
        {R"(["foreground", "grayscale", -1])", make_color(200, 100, 50)},
        {R"(["accent", 255, 255, 255, 0.25])", make_color(94, 124, 154, 200)},
        {R"(["accent", "hsl", 0, 100, 50, 1.0])", make_color(255, 0, 0, 200)},
        {R"(["accent", "a", "b", "c", "d"])", make_color(40, 80, 120, 200)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.json);
        std::string json = std::string(R"([{"class": "c", "color": )") + r.json + "}]";
        SP<theme> rules = make_sp<theme>();
        rules->set_scheme_colors(make_color(200, 100, 50), make_color(10, 20, 30),
                                 make_color(40, 80, 120, 200));
        rules->parse_rules(rules_of(json.c_str()), nullptr);
        ASSERT_EQ(rules->rules().size(), 1u);
        // Makes sure the array was taken as a colour reference and not stored as a plain list
        // value, before its result is looked at.
        ASSERT_EQ(rules->rules()[0].computed.size(), 1u);
        SP<named_control> c = make_sp<named_control>("c");
        c->set_theme(rules.get());
        EXPECT_EQ(c->tint(), r.expected);
    }
}

// A theme becomes stale only when a scheme colour that a rule has read changes. The rule here
// reads the background alone, and only once a control takes the theme, so changes before that or
// to the other two colours must leave the theme fresh.
TEST(Theme, ChangingAUsedSchemeColourMakesTheThemeStale) {
    SP<theme> t = make_sp<theme>();
    t->parse_rules(rules_of(R"([{"class": "c", "color": ["background", 0.5]}])"), nullptr);
    const color fg = make_color(0, 0, 0), bg = make_color(255, 255, 255),
                ac = make_color(0, 0, 255);
    t->set_scheme_colors(make_color(1, 1, 1), bg, ac); // nothing read yet
    EXPECT_FALSE(t->stale());
    SP<named_control> c = make_sp<named_control>("c");
    c->set_theme(t.get());
    EXPECT_EQ(c->tint(), make_color(255, 255, 255, 128));
    // The same three colours as in the first call, so nothing differs for the theme to react to.
    t->set_scheme_colors(make_color(1, 1, 1), bg, ac);
    EXPECT_FALSE(t->stale());
    // Foreground and accent both change here while the background keeps its value.
    t->set_scheme_colors(fg, bg, make_color(9, 9, 9)); // accent was never read
    EXPECT_FALSE(t->stale());
    t->set_scheme_colors(fg, make_color(250, 250, 250), ac);
    EXPECT_TRUE(t->stale());
}

// The first tag only fills an empty slot and the second repeats it; just the step from 3 to 4 is a
// change that makes the values already given out old.
TEST(Theme, FontOptionsTagChangeFromASetTagMakesStale) {
    SP<theme> t = make_sp<theme>();
    t->set_font_options_tag(3);
    EXPECT_FALSE(t->stale());
    t->set_font_options_tag(3);
    EXPECT_FALSE(t->stale());
    t->set_font_options_tag(4);
    EXPECT_TRUE(t->stale());
}

// Python's colorsys is the reference for the grayscale operation.
TEST(Theme, GrayscaleAgreesWithColorsysWithinOneByte) {
    std::mt19937 rng(20261216);
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> percent(0, 100);
    struct sample {
        color c;
        int p;
    };
    // The samples are kept with their percentages, because the reference results come back later
    // as bare lines and are paired with them by order.
    std::vector<sample> samples(1000);
    digest_test::temp_folder tmp;
    std::string input = (tmp.path() / "colors.txt").string();
    {
        // The stream closes at the end of this block, so the data is written out before Python
        // opens the file. Putting all samples in one file also means one Python run instead of a
        // thousand.
        std::ofstream out(input);
        for (sample& s : samples) {
            s.c = make_color(byte(rng), byte(rng), byte(rng));
            s.p = percent(rng);
            // The channels are converted to int so that they are written as digits and not as
            // characters.
            out << int(color_red(s.c)) << ' ' << int(color_green(s.c)) << ' '
                << int(color_blue(s.c)) << ' ' << s.p << '\n';
        }
    }
    // colorsys orders its values as hue, lightness, saturation. The script scales the saturation
    // by 1 - p/100, as the C++ code does, and rounds with the same added 0.5. It computes in
    // doubles while the theme uses floats, hence the tolerance of one step per channel.
    std::string script = "import colorsys,sys\n"
                         "for line in open(sys.argv[1]):\n"
                         "    r,g,b,p=map(int,line.split())\n"
                         "    h,l,s=colorsys.rgb_to_hls(r/255,g/255,b/255)\n"
                         "    x=colorsys.hls_to_rgb(h,l,s*(1-p/100))\n"
                         "    print(*[int(c*255+0.5) for c in x])\n";
    std::string script_path = (tmp.path() / "gray.py").string();
    // The temporary stream is closed at the end of this statement, so the script is complete
    // before it is run.
    std::ofstream(script_path) << script;
    std::string output = digest_test::output_of("python3 '" + script_path + "' '" + input + "'");
    std::istringstream in(output);
    int worst = 0;
    for (const sample& s : samples) {
        int r, g, b;
        // Fails at once when Python is missing or prints too few lines, instead of comparing with
        // unset numbers.
        ASSERT_TRUE(in >> r >> g >> b);
        color got = theme_grayscale_color(s.c, value::construct_from_int(s.p));
        worst = std::max({worst, std::abs(r - color_red(got)), std::abs(g - color_green(got)),
                          std::abs(b - color_blue(got))});
        EXPECT_EQ(color_alpha(got), 255);
    }
    EXPECT_LE(worst, 1);
}

// ---- loading ----

namespace load_test {

// "res://" reads held until the test delivers them, one at a time, as missing files.
struct held_reads {
    // Pairs of URL and callback in the order they were asked for. The queue owns a callback until
    // it is delivered.
    std::vector<std::pair<std::string, std::unique_ptr<read_file_callback>>> queue;
    bool deliver_one() {
        if (queue.empty())
            return false;
        // The entry is moved out and erased before its callback runs, so a callback that asks for
        // another read can add to the queue without disturbing the one being delivered.
        auto [url, callback] = std::move(queue.front());
        queue.erase(queue.begin());
        // Null data of size 0 plays the missing file. Both steps of the callback run here one
        // after the other, on the test's own thread.
        callback->on_read_async(url, nullptr, 0);
        callback->on_read(url, nullptr, 0);
        return true;
    }
};

class held_protocol final : public url_protocol {
public:
    explicit held_protocol(held_reads& reads) : m_reads(reads) {}
    const char* scheme() const override { return "res://"; }
    // Direct reads fail at once; only the asynchronous path goes through the queue.
    bool read(substring, char_buffer&, uint64_t) override { return false; }
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t) override {
        m_reads.queue.emplace_back(url.to_string(), std::move(callback));
    }
    bool resolve(substring, char_buffer&) override { return false; }

private:
    // Refers to the fixture's queue, so the protocol must be gone before the fixture is destroyed.
    // TearDown sees to that.
    held_reads& m_reads;
};

// Counts how often a load reports completion and keeps the theme it hands over. The object must
// outlive the load, because it is passed along as a bare pointer.
struct completions {
    int count = 0;
    SP<theme> last;
    static void done(void* user, SP<theme> t) {
        auto* self = static_cast<completions*>(user);
        ++self->count;
        self->last = std::move(t);
    }
};

class ThemeLoad : public ::testing::Test {
protected:
    void SetUp() override {
        register_url_protocol(std::make_unique<held_protocol>(reads));
        packages = tmp.path() / "Packages";
    }
    void TearDown() override { clear_url_protocols(); }
    // Maps "Packages/" to the temporary folder, so files a test writes there are found as package
    // resources. Write them before mounting, as the tests below do.
    std::unique_ptr<resource_loader> mount() {
        auto tree = std::make_unique<resource_loader>(
            [](substring) { return resource_test::nocase_then_bytes; }, ".lumarin-package");
        tree->mount({{"Packages/", packages.string()}});
        return tree;
    }

    digest_test::temp_folder tmp;
    std::filesystem::path packages;
    held_reads reads;
};

// Two packages hold a theme file of the same name, and the rules of both must end up in one theme.
// The load may report completion only once the last texture read has ended, even though in this
// test those reads find no file.
TEST_F(ThemeLoad, CompletesOnceAfterTheParseAndTheLastTextureRead) {
    // The comma after the last rule is deliberate input: strict JSON forbids it, but the rules are
    // still expected to load.
    resource_test::write_text(packages / "A/Test.lumarin-theme", R"([
        {"class": "a", "layer0.texture": "A/one.png"},
        {"class": "b", "platforms": ["osx"], "layer0.texture": "A/dropped.png"},
        {"class": "icon_folder", "layer0.opacity": 0.5, "layer1.texture": "A/one.png"},
    ])");
    resource_test::write_text(
        packages / "B/Test.lumarin-theme",
        R"([{"class": "c", "layer0.texture": {"keyframes": ["B/f1.png", 3]}}])");
    auto tree = mount();
    completions done;
    {
        // This reference ends with the block, while the reads are still waiting. From then on the
        // load itself has to keep the theme alive until it hands it to the callback.
        SP<theme> t = make_sp<theme>();
        t->load("Test.lumarin-theme", *tree, make_sp<settings>(), completions::done, &done);
        EXPECT_EQ(done.count, 0);
        // Rules of both packages after the base rules; "icon_folder" replaced its base rule.
        std::vector<std::string> classes;
        for (const theme_rule& r : t->rules())
            classes.push_back(r.selector.class_string);
        ASSERT_GE(classes.size(), 3u);
        // The rules from the theme files stand at the front of the finished list, package A before
        // package B. "b" is missing because it names another platform.
        EXPECT_EQ(std::vector<std::string>(classes.begin(), classes.begin() + 3),
                  (std::vector<std::string>{"a", "icon_folder", "c"}));
        EXPECT_EQ(std::count(classes.begin(), classes.end(), "icon_folder"), 1);
        EXPECT_EQ(std::count(classes.begin(), classes.end(), "icon_folder_loading"), 1);
    }
    // Every distinct path is read at 1x, 2x and 3x: the base rules' 26 images, then the
    // theme's one.png, dropped.png (of a dropped rule) and f1.png.
    EXPECT_EQ(reads.queue.size(), 3u * 29);
    EXPECT_EQ(reads.queue.front().first,
              "res://Packages/Theme - Default/common/light/folder_closed.png");
    EXPECT_EQ(reads.queue.back().first, "res://Packages/B/f1@3x.png");
    // Delivers 86 of the 87 reads and checks after each that completion hasn't been reported
    // early. The last one is left for the step below.
    while (reads.queue.size() > 1) {
        reads.deliver_one();
        ASSERT_EQ(done.count, 0);
    }
    reads.deliver_one();
    EXPECT_EQ(done.count, 1);
    ASSERT_NE(done.last.get(), nullptr);
    EXPECT_EQ(done.last->pending(), 0);
    EXPECT_EQ(done.last->texture_ids().size(), 26u + 2 + 1 + 1); // one.png twice
}

// One file is cut off in the middle and the other is valid JSON with an object where the array of
// rules should be. Both must end in an empty theme that still reports completion, so a caller
// waiting for it isn't left hanging.
TEST_F(ThemeLoad, AFileThatIsNotJsonLogsTheLoadErrorAndGivesNoRules) {
    resource_test::write_text(packages / "A/Broken.lumarin-theme", "[{\"class\": ");
    resource_test::write_text(packages / "A/Object.lumarin-theme", R"({"class": "a"})");
    auto tree = mount();
    for (const char* name : {"Broken.lumarin-theme", "Object.lumarin-theme"}) {
        SCOPED_TRACE(name);
        log_recorder log;
        completions done;
        SP<theme> t = make_sp<theme>();
        t->load(name, *tree, nullptr, completions::done, &done);
        // Completion comes before load returns, since there is no texture read to wait for. The
        // empty queue below shows that not even the images of the base rules were asked for.
        EXPECT_EQ(done.count, 1);
        EXPECT_TRUE(t->rules().empty());
        EXPECT_TRUE(reads.queue.empty());
        bool broken = std::string(name) == "Broken.lumarin-theme";
        // Looks for two fragments in one line, the start of the message and the file name, so the
        // wording between them and the folder's path don't matter.
        bool logged = std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& l) {
            return l.find("Error trying to") != std::string::npos &&
                   l.find("Broken.lumarin-theme") != std::string::npos;
        });
        // Only the cut-off file may log this error; for the object the message must be absent.
        EXPECT_EQ(logged, broken);
    }
}

} // namespace load_test

} // namespace
