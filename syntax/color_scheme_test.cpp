/*
 * Checks colour schemes from single colour texts up to the finished globals and popup CSS. Most
 * tests load a scheme from inline JSON, ask it for the Style of a scope path or for its globals,
 * and compare colours packed to 8 bits per channel; derived globals are compared by their float
 * bits instead. Tests that expect log lines create the recorder before loading the scheme, since
 * the failures are logged during the load. Line breaks inside some JSON literals matter, because
 * the expected origins name lines.
 */
#include "color_scheme.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <random>

#include "color_scheme_test_support.h"
#include "scheme_globals.h"
#include "styler.h"
#include "value.h"

namespace {

using namespace scheme_test;

// Returns the styler's pointer and not a copy, which lets tests compare Styles by identity.
const Style* style_of(SelectorStyler& s, const char* path) {
    return s.style_for_scope_path(substring(path));
}

TEST(SchemeColor, ValuesTable) {
    css_variable_table none;
    SchemeDefinition d;
    read_scheme_json_text("Packages/T/T.lumarin-color-scheme",
                          R"j({"variables": {"accent": "#ff0000", "a": "var(b)", "b": "var(a)"}})j",
                          d);
    // The variables as the loader enters them.
    SP<SelectorStyler> scheme = scheme_from_json(
        R"j({"variables": {"accent": "#ff0000", "a": "var(b)", "b": "var(a)"},
            "rules": [{"scope": "a", "foreground": "var(accent)"},
                      {"scope": "b", "foreground": "color(var(accent) blend(#000 50%))"},
                      {"scope": "c", "foreground": "var(a)"}]})j");
    EXPECT_EQ(packed(style_of(*scheme, "a")->foreground), rgb(255, 0, 0));
    // Half of 255 is 127.5, which packs to 128.
    EXPECT_EQ(packed(style_of(*scheme, "b")->foreground), rgb(128, 0, 0));

    // An expected 0 is transparent black, the mark for "not set"; it stands both for texts that
    // fail to parse and for a literal "#00000000".
    struct color_case {
        const char* text;
        color expected;
    } cases[] = {
        {"", 0},
        {"#f00", rgb(255, 0, 0)},
        {"#12345678", rgb(0x12, 0x34, 0x56, 0x78)},
        {"#gray", 0},                    // '#' takes hexadecimal digits only
        {"gray", rgb(0x80, 0x80, 0x80)}, // names are CSS names
        {"LightGoldenrodYellow", rgb(0xfa, 0xfa, 0xd2)},
        {"Light Goldenrod Yellow", 0}, // three values
        {"rgba(255, 0, 0, 0.5)", rgb(255, 0, 0, 128)},
        {"hsl(120, 100%, 50%)", rgb(0, 255, 0)},
        {"color(#ff0000 alpha(0.5))", rgb(255, 0, 0, 128)},
        {"#00000000", 0},
        {"nope", 0},
        {"#12g", 0},
        {"red blue", 0}, // two values
    };
    // An alpha of 0.5 packs to 128, as in the rgba() and alpha() rows. The position 3, 4 does not
    // affect the result; it would show in a log line alone.
    for (const color_case& c : cases) {
        SCOPED_TRACE(c.text);
        SchemeString s{c.text, "Packages/T/T.lumarin-color-scheme", 3, 4};
        EXPECT_EQ(parse_scheme_color(s, &none), c.expected);
    }
}

// Covers the three ways to read a colour: the plain call gives 0, the "into" form leaves its
// destination alone, and the "over" form gives the base.
TEST(SchemeColor, FailuresLogTheValueAndItsOriginAndActAsUnset) {
    log_recorder log;
    // Positions are stored zero-based and printed one-based, so 3 and 4 appear as ":4:5".
    SchemeString json{"nope", "Packages/T/T.lumarin-color-scheme", 3, 4};
    EXPECT_EQ(parse_scheme_color(json, nullptr), 0u);
    EXPECT_TRUE(
        log.has("Unable to parse color value nope at Packages/T/T.lumarin-color-scheme:4:5"));
    // The -1 pair is what the property-list reader leaves, hence "unknown" in place of numbers.
    SchemeString plist{"nope2", "Packages/T/T.tmTheme", -1, -1};
    EXPECT_EQ(parse_scheme_color(plist, nullptr), 0u);
    EXPECT_TRUE(log.has("Unable to parse color value nope2 at Packages/T/T.tmTheme:unknown"));

    // Starts from a colour that parsing could not produce by accident, so an unwanted write would
    // show.
    float_color into{0.25f, 0.5f, 0.75f, 1};
    parse_scheme_color_into(json, nullptr, into);
    EXPECT_EQ(into, (float_color{0.25f, 0.5f, 0.75f, 1}));
    float_color over;
    parse_scheme_color_over(json, float_color{1, 1, 1, 1}, nullptr, over);
    EXPECT_EQ(over, (float_color{1, 1, 1, 1}));
}

// Covers a cycle through two variables and a variable that refers to itself. Evaluation has to end
// and count as a failed colour, not recurse without limit.
TEST(SchemeColor, RecursiveVariablesFailTheColourWhichIsLoggedAsUnset) {
    log_recorder log;
    SP<SelectorStyler> scheme = scheme_from_json(
        R"j({"variables": {"a": "var(b)", "b": "var(a)", "self": "color(var(self) alpha(0.5))"},
            "rules": [{"scope": "string", "foreground": "#0000ff"},
                      {"scope": "string.quoted", "foreground": "var(a)"},
                      {"scope": "string.quoted.double", "foreground": "var(self)"}]})j");
    // The failed colours are unset, so the weaker rule's colour shows.
    EXPECT_EQ(packed(style_of(*scheme, "string.quoted")->foreground), rgb(0, 0, 255));
    // Both failing rules are stronger matches than "string", yet their unset foreground lets its
    // blue through.
    EXPECT_EQ(packed(style_of(*scheme, "string.quoted.double")->foreground), rgb(0, 0, 255));
    // The failing rule stands on the third line of the literal, which gives ":3:"; the column is
    // left out of the expectation.
    EXPECT_TRUE(log.has(
        "Unable to parse color value var(a) at Packages/Test/Test.lumarin-color-scheme:3:"));
    EXPECT_TRUE(log.has("Unable to parse color value var(self)"));
}

// "" parses to no value and "red blue" to two, while a variable must be exactly one. The rule that
// uses the dropped variable then logs a second kind of message of its own.
TEST(SchemeColor, VariablesThatAreNotOneValueAreLoggedAndLeftOut) {
    log_recorder log;
    SP<SelectorStyler> scheme = scheme_from_json(
        R"j({"variables": {"empty": "", "two": "red blue"},
            "rules": [{"scope": "a", "foreground": "var(two)"}]})j");
    EXPECT_TRUE(
        log.has("Unable to parse variable empty at Packages/Test/Test.lumarin-color-scheme:1:"));
    EXPECT_TRUE(log.has("Unable to parse variable two at"));
    EXPECT_TRUE(log.has("Unable to parse color value var(two)"));
}

// One scheme holds several pairs of competing rules, and each row below asks for a path that
// settles one of them. The empty font style of "keyword.control" is turned into "reset" by the
// reader.
TEST(SchemeStyle, ResolutionCases) {
    SP<SelectorStyler> scheme = scheme_from_json(R"j({
        "globals": {"foreground": "#123456", "background": "#202020"},
        "rules": [
            {"scope": "string", "foreground": "#ff0000"},
            {"scope": "string", "foreground": "#00ff00"},
            {"scope": "constant.numeric", "foreground": "#0000ff"},
            {"scope": "constant", "foreground": "#ffff00"},
            {"scope": "source", "background": "#202020"},
            {"scope": "source.x", "background": "#303030"},
            {"scope": "comment", "foreground": "#ff00ff"},
            {"scope": "comment.line", "foreground": "#00000000"},
            {"scope": "keyword", "font_style": "bold italic"},
            {"scope": "keyword.control", "font_style": ""},
            {"scope": "storage", "font_style": "italic  underline"}
        ]})j");
    // A background of 0 means none is set. The "source" rule repeats the global background and so
    // yields none, while "source.x" differs from it and keeps its own.
    struct style_case {
        const char* scope;
        color foreground;
        color background;
        int bold;
        int italic;
    } cases[] = {
        {"text.plain", rgb(0x12, 0x34, 0x56), 0, 0, 0},        // only the base rule
        {"source.c string.quoted", rgb(0, 255, 0), 0, 0, 0},   // equal scores: the later rule
        {"constant.numeric.integer", rgb(0, 0, 255), 0, 0, 0}, // the stronger one
        {"source.c", rgb(0x12, 0x34, 0x56), 0, 0, 0},          // the global background is none
        {"source.x", rgb(0x12, 0x34, 0x56), rgb(0x30, 0x30, 0x30), 0, 0},
        {"comment.line.double-slash", rgb(255, 0, 255), 0, 0, 0}, // transparent black is unset
        {"keyword.operator", rgb(0x12, 0x34, 0x56), 0, 1, 1},
        {"keyword.control", rgb(0x12, 0x34, 0x56), 0, 0, 0}, // "reset" clears the weaker bold
        {"storage.type", rgb(0x12, 0x34, 0x56), 0, 0, 1},
    };
    for (const style_case& c : cases) {
        SCOPED_TRACE(c.scope);
        const Style* s = style_of(*scheme, c.scope);
        EXPECT_EQ(packed(s->foreground), c.foreground);
        // The underline colour follows the resolved foreground in these cases, even where no
        // underline is drawn.
        EXPECT_EQ(packed(s->underline_color), c.foreground);
        EXPECT_EQ(packed(s->background), c.background);
        EXPECT_EQ(s->bold, c.bold);
        EXPECT_EQ(s->italic, c.italic);
        // Holds for "storage" too: its style text has two blanks between the words, gives italic,
        // and leaves the underline style at 0.
        EXPECT_EQ(s->underline_style, 0);
    }
}

// The merge compares what shows and leaves out source locations, so two rules from different lines
// can end in one Style.
TEST(SchemeStyle, ScopesThatMergeToTheSameLookShareOneStyle) {
    SP<SelectorStyler> scheme = scheme_from_json(R"j({"rules": [
        {"scope": "string", "foreground": "#ff0000"},
        {"scope": "comment",
         "foreground": "#ff0000"}]})j");
    const Style* a = style_of(*scheme, "source string");
    const Style* b = style_of(*scheme, "source comment");
    // Identity is the point here: equal contents in two separate objects would not pass.
    EXPECT_EQ(a, b);
    // The location of the first scope asked stays.
    EXPECT_EQ(a->source_file, "Packages/Test/Test.lumarin-color-scheme");
    // Lines are zero-based: the string rule's colour is on the second line of the literal, so 1.
    // The comment rule's colour is on the fourth, and asking for it second must not replace the
    // location.
    EXPECT_EQ(a->source_line, 1);
    EXPECT_EQ(style_of(*scheme, "source string"), a);
}

// The flag fills a missing selection foreground from the rule's own foreground; "comment" gives
// one itself, and it must survive.
TEST(SchemeStyle, ImplicitSelectionForegroundCopiesTheForeground) {
    const char* rules = R"j("rules": [{"scope": "string", "foreground": "#ff0000"},
                                       {"scope": "comment", "foreground": "#00ff00",
                                        "selection_foreground": "#0000ff"}]})j";
    // The same rules are loaded twice, and the flag is the one difference. Its value is the string
    // "true", since globals must be strings.
    SP<SelectorStyler> on = scheme_from_json(
        std::string(R"j({"globals": {"implicit_selection_foreground": "true"},)j") + rules);
    SP<SelectorStyler> off = scheme_from_json(std::string("{") + rules);
    EXPECT_EQ(packed(style_of(*on, "string")->selection_foreground), rgb(255, 0, 0));
    EXPECT_EQ(packed(style_of(*on, "comment")->selection_foreground), rgb(0, 0, 255));
    EXPECT_FALSE(style_of(*off, "string")->selection_foreground.is_set());
}

TEST(SchemeStyle, ForegroundListsBecomeSmoothGradients) {
    // Converts a definition directly, with no variables and no styler, so nothing but the list can
    // affect the result.
    auto gradient_of = [](std::vector<SchemeString> list) {
        SchemeRuleDefinition d;
        d.foreground_list = std::move(list);
        SchemeRule rule;
        d.to_rule(nullptr, false, rule);
        return rule.foreground_gradient;
    };
    auto two = gradient_of({{"#ff0000", ""}, {"#0000ff", ""}});
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->colors[0], rgb(255, 0, 0));
    EXPECT_EQ(two->colors[255], rgb(0, 0, 255));

    auto three = gradient_of({{"#ff0000", ""}, {"#00ff00", ""}, {"#0000ff", ""}});
    ASSERT_NE(three, nullptr);
    EXPECT_EQ(three->colors[0], rgb(255, 0, 0));
    EXPECT_EQ(three->colors[255], rgb(0, 0, 255));
    // The middle of 0 to 255 is 127.5, so the green stop falls between two entries and neither
    // needs to be pure green. Hence the tolerance of 8.
    for (int i : {127, 128}) {
        SCOPED_TRACE(i);
        EXPECT_LE(color_red(three->colors[i]), 8);
        EXPECT_GE(color_green(three->colors[i]), 247);
        EXPECT_LE(color_blue(three->colors[i]), 8);
    }
    // From red to blue the hue runs 240 degrees over 255 steps, about 0.94 degrees a step. At 255
    // levels per 60 degrees that is about 4 levels, so a limit of 8 catches jumps and not
    // rounding.
    for (int i = 1; i < 256; ++i) {
        color a = three->colors[i - 1], b = three->colors[i];
        // The four shifts take the packed channels one by one, alpha included.
        for (int shift : {0, 8, 16, 24})
            EXPECT_LE(std::abs(int(a >> shift & 0xff) - int(b >> shift & 0xff)), 8) << i;
    }
    // One colour is no gradient, so the pointer stays null.
    EXPECT_EQ(gradient_of({{"#ff0000", ""}}), nullptr);

    // Through a file: a list of one sets nothing; a list of two sets a gradient and no colour.
    SP<SelectorStyler> scheme = scheme_from_json(R"j({"rules": [
        {"scope": "one", "foreground": ["#ff0000"]},
        {"scope": "two", "foreground": ["#ff0000", "#0000ff"]}]})j");
    const Style* one = style_of(*scheme, "one");
    EXPECT_EQ(one->foreground_gradient, nullptr);
    // The single-entry list set no plain foreground either, so the default black shows.
    EXPECT_EQ(packed(one->foreground), rgb(0, 0, 0));
    const Style* grad = style_of(*scheme, "two");
    ASSERT_NE(grad->foreground_gradient, nullptr);
    EXPECT_EQ(grad->foreground_gradient->colors[255], rgb(0, 0, 255));
    // A stronger plain foreground drops the gradient.
    SP<SelectorStyler> layered = scheme_from_json(R"j({"rules": [
        {"scope": "a", "foreground": ["#ff0000", "#0000ff"]},
        {"scope": "a.b", "foreground": "#00ff00"}]})j");
    // "a.b" matches both rules and the stronger one has a plain colour, which must clear the
    // weaker rule's gradient. "a.c" matches "a" alone and keeps it.
    EXPECT_EQ(style_of(*layered, "a.b")->foreground_gradient, nullptr);
    EXPECT_NE(style_of(*layered, "a.c")->foreground_gradient, nullptr);
}

// Compares the styler, which may narrow down the candidate rules first, with a selector_list that
// is asked to match them all.
TEST(SchemeStyle, RuleFilteringAgreesWithScoringEverySelector) {
    // Random selectors over a few atoms, operators included; each rule its own colour. The
    // strongest match (the later of equal ones) must win exactly as the selector list ranks them.
    std::mt19937 random(31);
    // So few atoms make random selectors and paths meet often; with many, most paths would match
    // nothing and the test would prove little.
    const char* atoms[] = {"a", "b", "c", "dd"};
    // Gives 0 to n - 1. The generator is seeded with a constant, so a failing run can be repeated.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    // One atom, or two joined by a dot: 4 + 16 = 20 different names.
    auto name = [&] {
        std::string n = atoms[pick(4)];
        if (pick(2))
            n += std::string(".") + atoms[pick(4)];
        return n;
    };
    auto path_of = [&](int names) {
        std::string p = name();
        for (int i = 1; i < names; ++i)
            p += " " + name();
        return p;
    };
    SelectorStyler scheme;
    selector_list reference;
    for (int i = 0; i < 200; ++i) {
        std::string selector = path_of(1 + pick(2));
        // Seven of the eight draws change the selector, and the eighth leaves it plain. Besides
        // the regular operators they make odd forms: a leading minus, a dangling "|", empty
        // alternatives and a doubled dot.
        switch (pick(8)) {
        case 0:
            selector += ", " + path_of(1 + pick(2));
            break;
        case 1:
            selector += " | " + name();
            break;
        case 2:
            selector += " - " + name();
            break;
        case 3:
            selector = "(" + selector + " | " + name() + ") & " + name();
            break;
        case 4:
            selector = "- " + selector;
            break;
        case 5:
            selector += " |";
            break;
        case 6:
            selector += ",,a..b";
            break;
        default:
            break;
        }
        // The rule goes straight to the styler without a file, so the selector text reaches it
        // exactly as built.
        SchemeRuleDefinition definition;
        definition.scope.text = selector;
        SchemeRule rule;
        // The colour encodes the rule's index: 137 gives red 37 and green 1. Blue is fixed at 7,
        // so even rule 0 differs from the black of a path that matches nothing.
        rule.foreground = float_color_from_color(rgb(uint8_t(i % 100), uint8_t(i / 100), 7));
        // Both sides must get the selectors in the same order, because the reference answers with
        // indices that are turned back into colours below.
        scheme.add_rule(definition, rule);
        reference.add(substring(definition.scope.text));
    }
    std::vector<int> matches;
    for (int i = 0; i < 2000; ++i) {
        std::string path = path_of(1 + pick(5));
        // The matches come weakest first, so the last entry names the rule that has to win. An
        // empty list means the base rule's black.
        reference.match_all(substring(path), matches);
        color expected = matches.empty()
                             ? rgb(0, 0, 0)
                             : rgb(uint8_t(matches.back() % 100), uint8_t(matches.back() / 100), 7);
        EXPECT_EQ(packed(scheme.style_for_scope_path(substring(path))->foreground), expected)
            << path;
    }
}

// Goes through the Styler that wraps a scheme. With no scope there is nothing to match, so the
// global foreground and font style must show through the base rule.
TEST(SchemeStyle, StylerCachesByScopeIdAndNoScopeIsTheBaseRule) {
    SP<SelectorStyler> scheme =
        scheme_from_json(R"j({"globals": {"foreground": "#010203", "font_style": "bold"}})j");
    SP<Styler> styler = make_sp<Styler>(scheme);
    const Style* none = styler->style_for_scope(nullptr);
    EXPECT_EQ(packed(none->foreground), rgb(1, 2, 3));
    EXPECT_EQ(none->bold, 1);
    // Asking again must give the same object, not just an equal one.
    EXPECT_EQ(styler->style_for_scope(nullptr), none);
    EXPECT_EQ(styler->scheme(), scheme.get());
}

// ---- globals ----

TEST(SchemeGlobals, TheEmptySchemeShowsTheDefaults) {
    // Built directly, with no scheme applied, so these are the members' initial values.
    SchemeGlobals g;
    EXPECT_EQ(g.foreground, (float_color{0, 0, 0, 1}));
    EXPECT_EQ(g.background, (float_color{1, 1, 1, 1}));
    EXPECT_EQ(g.selection.background, (float_color{0, 0, 1, 1}));
    EXPECT_EQ(g.selection.foreground, (float_color{1, 1, 1, 1}));
    EXPECT_EQ(g.selection_border, (float_color{0, 0, 0.8f, 1}));
    EXPECT_EQ(g.selection_border_width, 1);
    EXPECT_EQ(g.selection_corner_radius, 3);
    EXPECT_EQ(g.selection_corner_style, 1);
    EXPECT_EQ(packed(g.find_highlight.background), rgb(255, 231, 146));
    EXPECT_EQ(packed(g.shadow), rgb(32, 32, 32));
    EXPECT_EQ(packed(g.fold_marker), rgb(255, 221, 51));
    EXPECT_TRUE(g.html_class.empty());
    // A styler that was given no base rule still answers: opaque black text and no background.
    SelectorStyler empty;
    const Style* s = empty.style_for_scope(nullptr);
    EXPECT_EQ(s->foreground, (float_color{0, 0, 0, 1}));
    EXPECT_FALSE(s->background.is_set());
}

// Compares the pattern and not the value, so a result one rounding step away fails, and a mismatch
// can be set against the hexadecimal table.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

TEST(SchemeGlobals, DerivedColoursAreBitExact) {
    // Expected bit patterns worked out by hand in single precision; the two weights that are one
    // step off their decimals (0x3E4CCCCC for line highlight, 0x3EB33334 for bracket underlines)
    // give patterns that the nearest floats would not.
    SP<SelectorStyler> scheme = scheme_from_json(R"j({"globals": {
        "background": "#202020", "foreground": "#e0e0e0", "caret": "#ff8000",
        "line_highlight": "#505050", "selection": "#3366cc"}})j");
    const SchemeGlobals& g = scheme->globals();
    // Several rows mix the background 32 with the foreground 224. The guide is 0.85 × 32 + 0.15 ×
    // 224 = 60.8, over 255; the active guide at 0.65 and 0.35 is 99.2; the gutter foreground at
    // one half is 128; the rulers at one quarter foreground are 80. The last column is 1.0
    // throughout, so these colours are opaque.
    struct derived_case {
        const char* name;
        float_color actual;
        uint32_t r, g, b, a;
    } cases[] = {
        // 0.8 × line highlight + 0x3E4CCCCC × background (nearest float: 0x3E8D5A28)
        {"line_highlight_over_background", g.line_highlight_over_background, 0x3E8D5A27, 0x3E8D5A27,
         0x3E8D5A27, 0x3F800000},
        // 0x3EB33334 × background + 0.65 × caret (nearest float: green 0x3EBD8A57, blue 0x3D33E71B)
        {"brackets.underline_color", g.brackets.underline_color, 0x3F31A4D8, 0x3EBD8A58, 0x3D33E71C,
         0x3F800000},
        {"guide", g.guide, 0x3E74275C, 0x3E74275C, 0x3E74275C, 0x3F800000},
        {"active_guide", g.active_guide, 0x3EC72D94, 0x3EC72D94, 0x3EC72D94, 0x3F800000},
        {"stack_guide", g.stack_guide, 0x3EC72D94, 0x3EC72D94, 0x3EC72D94, 0x3F800000},
        {"invisibles", g.invisibles, 0x3EC72D94, 0x3EC72D94, 0x3EC72D94, 0x3F800000},
        {"gutter_foreground", g.gutter_foreground, 0x3F008081, 0x3F008081, 0x3F008081, 0x3F800000},
        {"rulers", g.rulers, 0x3EA0A0A1, 0x3EA0A0A1, 0x3EA0A0A1, 0x3F800000},
        {"minimap_border", g.minimap_border, 0x3F101010, 0x3EA0A0A1, 0x3D808081, 0x3F800000},
        {"highlight.foreground", g.highlight.foreground, 0x3F480808, 0x3ED0D0D2, 0x3D008081,
         0x3F800000},
        {"highlight.background", g.highlight.background, 0x3F480808, 0x3ED0D0D2, 0x3D008081,
         0x3F800000},
        {"inactive_selection.background", g.inactive_selection.background, 0x3E26A6A7, 0x3E868687,
         0x3EECECED, 0x3F800000},
        {"tags.underline_color", g.tags.underline_color, 0x3F31A4D8, 0x3EBD8A58, 0x3D33E71C,
         0x3F800000},
    };
    // Components are checked one by one because rounding may differ between them. In the minimap
    // border, half background and half caret give red (32 + 255) / 2 = 143.5 and green (32 + 128)
    // / 2 = 80.
    for (const derived_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(bits(c.actual.r), c.r);
        EXPECT_EQ(bits(c.actual.g), c.g);
        EXPECT_EQ(bits(c.actual.b), c.b);
        EXPECT_EQ(bits(c.actual.a), c.a);
    }
    // The underline styles when a scheme gives no options: 3 for tags and 1 for brackets. Brackets
    // then have an underline colour but no foreground of their own.
    EXPECT_EQ(g.tags.underline_style, 3);
    EXPECT_EQ(g.brackets.underline_style, 1);
    EXPECT_FALSE(g.brackets.foreground.is_set());
    EXPECT_EQ(g.shadow_width, 8);
    // The scheme sets no gutter, so it takes the background.
    EXPECT_EQ(g.gutter, g.background);
    EXPECT_EQ(g.html_class, "dark");
    // No selection foreground is set either, and the global foreground stands in for it.
    EXPECT_EQ(packed(g.selection.foreground), rgb(0xe0, 0xe0, 0xe0));
}

// With no other key set, the foreground stays at its default black and the derived colours mix
// with that.
TEST(SchemeGlobals, OnlyABackground) {
    SP<SelectorStyler> scheme = scheme_from_json(R"j({"globals": {"background": "#202020"}})j");
    const SchemeGlobals& g = scheme->globals();
    EXPECT_EQ(g.shadow_width, 8);
    EXPECT_EQ(packed(g.gutter), rgb(0x20, 0x20, 0x20));
    EXPECT_EQ(g.html_class, "dark");
    EXPECT_EQ(g.foreground, (float_color{0, 0, 0, 1}));
    // 0.85 × #202020 + 0.15 × black.
    EXPECT_EQ(bits(g.guide.r), bits(0.85f * (32 / 255.0f) + 0.15f * 0.0f));
    // Neither scheme sets a foreground, so the class and the shadow width (5 for light, 8 for
    // dark) must come from the background alone.
    SP<SelectorStyler> light = scheme_from_json(R"j({"globals": {"background": "#f0f0f0"}})j");
    EXPECT_EQ(light->globals().shadow_width, 5);
    EXPECT_EQ(light->globals().html_class, "light");
}

// Numbers are limited and read leniently: a width of 9 becomes 4, a radius of 25 becomes 10, and "
// 2px" reads as 2. A width of -1 gives 1, but a text without a number gives 0. A radius of 0 and
// the square style both end as radius 0 with style 0, while "cut" is style 2 and keeps its radius.
// An unknown style leaves the default 1.
TEST(SchemeGlobals, SelectionBorderAndCornerSettings) {
    struct corner_case {
        const char* globals;
        int width, radius, style;
    } cases[] = {
        {R"j("selection_border_width": "9")j", 4, 3, 1},
        {R"j("selection_border_width": " 2px")j", 2, 3, 1},
        {R"j("selection_border_width": "-1")j", 1, 3, 1},
        {R"j("selection_border_width": "wide")j", 0, 3, 1},
        {R"j("selection_corner_radius": "0", "selection_corner_style": "round")j", 1, 0, 0},
        {R"j("selection_corner_radius": "25")j", 1, 10, 1},
        {R"j("selection_corner_radius": "5", "selection_corner_style": "square")j", 1, 0, 0},
        {R"j("selection_corner_radius": "5", "selection_corner_style": "cut")j", 1, 5, 2},
        {R"j("selection_corner_style": "wavy")j", 1, 3, 1},
    };
    // Each row is a fragment set inside the globals map, so a row can give one key or two.
    for (const corner_case& c : cases) {
        SCOPED_TRACE(c.globals);
        SP<SelectorStyler> scheme =
            scheme_from_json(std::string(R"j({"globals": {)j") + c.globals + "}}");
        EXPECT_EQ(scheme->globals().selection_border_width, c.width);
        EXPECT_EQ(scheme->globals().selection_corner_radius, c.radius);
        EXPECT_EQ(scheme->globals().selection_corner_style, c.style);
    }
}

// Options replace the default decoration: "underline" is style 1, "squiggly_underline" is style 2,
// and further words such as "bold" combine with them.
TEST(SchemeGlobals, DecorationOptions) {
    SP<SelectorStyler> scheme = scheme_from_json(R"j({"globals": {
        "brackets_foreground": "#ff0000", "brackets_options": "foreground underline",
        "tags_foreground": "#00ff00", "tags_options": "squiggly_underline bold",
        "bracket_contents_options": "", "brackets": "#0000ff"}})j");
    const SchemeGlobals& g = scheme->globals();
    EXPECT_EQ(g.brackets.underline_style, 1);
    EXPECT_EQ(packed(g.brackets.foreground), rgb(255, 0, 0));
    EXPECT_EQ(g.tags.underline_style, 2);
    EXPECT_EQ(g.tags.bold, 1);
    EXPECT_EQ(packed(g.tags.foreground), rgb(0, 255, 0));
    // Options present but empty: no underline; the contents keep the "brackets" colour.
    EXPECT_EQ(g.bracket_contents.underline_style, 0);
    EXPECT_EQ(packed(g.bracket_contents.foreground), rgb(0, 0, 255));
}

TEST(SchemeGlobals, TranslucentRuleColoursAreCompositedOverTheBackground) {
    SP<SelectorStyler> scheme = scheme_from_json(R"j({"rules": [
        {"scope": "a", "foreground": "#ff000080", "background": "#0000ff80"}]})j");
    const Style* s = style_of(*scheme, "a");
    // The alpha 0x80 is 128 of 255, just over one half. The scheme sets no background, so the
    // default white shows through with weight 127/255, giving 127 in the channels the rule leaves
    // at 0.
    EXPECT_EQ(packed(s->foreground), rgb(255, 127, 127));
    EXPECT_EQ(packed(s->background), rgb(127, 127, 255));
}

// Reads one custom property out of the generated CSS, up to its semicolon; an absent one gives an
// empty string. The ": " in the key makes it match the definition and not a use such as
// var(--redish).
std::string css_variable(const SchemeGlobals& g, const char* name) {
    std::string key = std::string("--") + name + ": ";
    size_t at = g.popup_css.find(key);
    if (at == std::string::npos)
        return "";
    at += key.size();
    return g.popup_css.substr(at, g.popup_css.find(';', at) - at);
}

// The rows give the hue variables different rule colours to choose from. Grey is accepted for both
// names, black is passed over in favour of the pure hue, and with a red and a blue rule each name
// takes the one near it.
TEST(SchemeGlobals, BaseHuesComeFromTheNearestRuleColour) {
    struct hue_case {
        const char* rules;
        const char* redish;
        const char* bluish;
    } cases[] = {
        {"[]", "#ff0000", "#00b2ff"},
        {R"j([{"scope": "a", "foreground": "#000000"}])j", "#ff0000", "#00b2ff"},
        {R"j([{"scope": "a", "foreground": "#808080"}])j", "#808080", "#808080"},
        {R"j([{"scope": "a", "foreground": "#d04040"}, {"scope": "b", "foreground": "#4060d0"}])j",
         "#d04040", "#4060d0"},
        // A rule that sets only a background has no foreground to offer: the pure hue stays.
        {R"j([{"scope": "a", "background": "#303030"}])j", "#ff0000", "#00b2ff"},
    };
    for (const hue_case& c : cases) {
        SCOPED_TRACE(c.rules);
        SP<SelectorStyler> scheme =
            scheme_from_json(std::string(R"j({"rules": )j") + c.rules + "}");
        const SchemeGlobals& g = scheme->globals();
        EXPECT_EQ(css_variable(g, "redish"), c.redish);
        EXPECT_EQ(css_variable(g, "bluish"), c.bluish);
        // The default region rule shows the same hue, opaque.
        const Style* region = style_of(*scheme, "region.redish");
        // Room for "#", eight hexadecimal digits and the terminator.
        char hex[10];
        EXPECT_EQ(std::string(color_to_hex(region->foreground, hex)), c.redish);
        EXPECT_EQ(region->foreground.a, 1.0f);
    }
}

TEST(SchemeGlobals, ASchemesOwnRegionRuleReplacesOnlyThatDefault) {
    SP<SelectorStyler> scheme = scheme_from_json(R"j({"rules": [
        {"scope": "region.redish", "foreground": "#000000"}]})j");
    // The scheme's own rule plus defaults for the six other hue names make seven. Were the default
    // added beside the scheme's rule, there would be eight.
    EXPECT_EQ(scheme->rules().size(), 7u);
    EXPECT_EQ(packed(style_of(*scheme, "region.redish")->foreground), rgb(0, 0, 0));
    // Another region keeps its default. Its hue 0.3 is a fraction of the circle, 108 degrees,
    // which is the #33ff00 that the popup CSS lists as greenish.
    const Style* green = style_of(*scheme, "region.greenish");
    EXPECT_EQ(color_from_float_color(green->foreground),
              color_from_float_color(hsl_to_rgb(float_color{0.3f, 1, 0.5f, 1})));
    // Background: half the hue, half the selection colour.
    EXPECT_TRUE(green->background.is_set());
}

TEST(SchemeGlobals, PopupAndPhantomCss) {
    SP<SelectorStyler> defaults =
        scheme_from_json(R"j({"globals": {"background": "#ffffff", "foreground": "#000000"}})j");
    const SchemeGlobals& d = defaults->globals();
    // Ends with a blank because the next CSS text follows directly; the phantom check below uses
    // the length of this string as its starting offset.
    const std::string block =
        "html { --background: #ffffff; --foreground: #000000; --redish: #ff0000; --orangish: "
        "#ff9900; --yellowish: #f9ff00; --greenish: #33ff00; --bluish: #00b2ff; --purplish: "
        "#8e00ff; --pinkish: #ff00c6; } ";
    EXPECT_EQ(d.popup_css.substr(0, block.size()), block);
    EXPECT_NE(d.popup_css.find(
                  "html.light { background-color: color(var(--background) blend(#000 95%)); }"),
              std::string::npos);
    const std::string phantom = "html { background-color: #00000000; color: var(--foreground); }";
    // The phantom CSS starts with the same variable block, so its own text is compared right after
    // it.
    EXPECT_EQ(d.phantom_css.compare(block.size(), phantom.size(), phantom), 0) << d.phantom_css;
    EXPECT_EQ(d.html_class, "light");

    // A scheme that gives popup CSS alone has it used for phantoms too. The scheme's text comes
    // last, and "a {}" is four characters, hence the tail check.
    SP<SelectorStyler> popup_only = scheme_from_json(R"j({"globals": {"popup_css": "a {}"}})j");
    EXPECT_EQ(popup_only->globals().phantom_css, popup_only->globals().popup_css);
    EXPECT_EQ(popup_only->globals().popup_css.substr(popup_only->globals().popup_css.size() - 4),
              "a {}");
    // The reverse does not hold: phantom CSS given alone leaves the popup with its default text.
    SP<SelectorStyler> phantom_only = scheme_from_json(R"j({"globals": {"phantom_css": "b {}"}})j");
    EXPECT_NE(phantom_only->globals().popup_css.find("html.light"), std::string::npos);
    EXPECT_EQ(
        phantom_only->globals().phantom_css.substr(phantom_only->globals().phantom_css.size() - 4),
        "b {}");
}

TEST(SchemeGlobals, ToValueGivesEveryKeyAsHex) {
    SP<SelectorStyler> scheme = scheme_from_json(R"j({"globals": {
        "background": "#202020", "foreground": "#e0e0e0", "caret": "#ff8000",
        "line_highlight": "#50505080", "selection": "#3366cc", "find_highlight": "#ffff00",
        "accent": "#00ff00", "invisibles": "#ff0000", "gutter": "#010101"}})j");
    value v = scheme->globals().to_value();
    ASSERT_TRUE(v.is_object());
    // Counts the keys of the whole result, so adding or removing a reported key means changing
    // this number. The set includes keys the scheme did not give.
    EXPECT_EQ(v.as_object().size(), 23u);
    // Alpha is written when it is not full: the line highlight keeps its "80" and opaque colours
    // have six digits. The last three rows are not in the scheme; the two selection foregrounds
    // follow the global foreground, and the find highlight's is black.
    struct key_case {
        const char* key;
        const char* hex;
    } cases[] = {
        {"background", "#202020"},
        {"foreground", "#e0e0e0"},
        {"caret", "#ff8000"},
        {"line_highlight", "#50505080"},
        {"selection", "#3366cc"},
        {"find_highlight", "#ffff00"},
        {"accent", "#00ff00"},
        {"invisibles", "#ff0000"},
        {"gutter", "#010101"},
        {"selection_foreground", "#e0e0e0"},
        {"inactive_selection_foreground", "#e0e0e0"},
        {"find_highlight_foreground", "#000000"},
    };
    for (const key_case& c : cases) {
        SCOPED_TRACE(c.key);
        substring text;
        ASSERT_TRUE(v.get_string(c.key, text));
        EXPECT_EQ(text.to_string(), c.hex);
    }
}

} // namespace
