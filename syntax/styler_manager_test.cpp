/*
 * Exercises StylerManager with scheme files written to a temporary folder that is mounted as
 * "Packages/", while a recording target collects the load errors. The tests write files, ask a
 * manager for stylers, and check colours, rules, messages and log lines. Whether a scheme was
 * cached, reloaded or replaced by the default is told by comparing the SelectorStyler pointers
 * underneath, since each request returns a new Styler.
 */
#include "styler_manager.h"

#include <gtest/gtest.h>

#include "color_scheme_test_support.h"
#include "named_event.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "value.h"

namespace {

using namespace resource_test;
using namespace scheme_test;

// A property-list scheme with the given global and rule entries (dict bodies).
std::string tmtheme(const std::string& globals, const std::string& rules = "") {
    // The globals go into a first settings entry without a scope; `rules` must be complete dict
    // elements, because they are appended to the same array.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict><key>name</key><string>T</string><key>settings</key><array>
<dict><key>settings</key><dict>)" +
           globals + "</dict></dict>" + rules + "</array></dict></plist>";
}

// Both arguments are pasted in as they are, so text with XML special characters would have to be
// escaped by the caller.
std::string plist_rule(const char* scope, const std::string& settings) {
    return std::string("<dict><key>scope</key><string>") + scope +
           "</string><key>settings</key><dict>" + settings + "</dict></dict>";
}

// Members are destroyed in reverse order, so the tree goes before the folder it was mounted on. A
// manager made in a test body refers to `tree` and `errors`, and as a local it dies before both.
class SchemeFiles : public ::testing::Test {
protected:
    SchemeFiles() { tree.mount({{"Packages/", (tmp.path() / "Packages").string()}}); }
    void write(const std::string& path, const std::string& text, time_t when = fixed_time) {
        write_text(tmp.path() / path, text, when);
    }
    void remount() { tree.rescan(); }
    // Gives a raw pointer that holds no reference. When the Styler passed in is a temporary, the
    // pointer stays good only because the manager's cache, or its default scheme, still owns the
    // SelectorStyler.
    SelectorStyler* scheme_of(const SP<Styler>& s) { return s->scheme(); }

    temp_folder tmp;
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    recording_target errors;
};

// Checks the same file twice: first the definition as the reader gives it, then the colours and
// styles after the manager has loaded it.
TEST_F(SchemeFiles, PropertyListsGiveGlobalsInSnakeCaseAndRules) {
    write("Packages/Theme/Dark.tmTheme",
          tmtheme("<key>background</key><string>#202020</string>"
                  "<key>foreground</key><string>#e0e0e0</string>"
                  "<key>selectionBorder</key><string>#ff0000</string>"
                  "<key>inactiveSelection</key><string>#00ff00</string>"
                  "<key>lineHighlight</key><string>#303030</string>",
                  plist_rule("string", "<key>foreground</key><string>#ff8000</string>"
                                       "<key>fontStyle</key><string>bold</string>"
                                       "<key>name</key><string>ignored</string>") +
                      plist_rule("string.quoted", "<key>fontStyle</key><string></string>") +
                      "<dict><key>scope</key><string>skipped</string></dict>"));
    // Three rule entries were written, but the last has a scope and no settings and is dropped,
    // which leaves the two rules expected below.
    SchemeDefinition d;
    read_tmtheme(tree, "Packages/Theme/Dark.tmTheme", d);
    ASSERT_TRUE(d.globals.count("selection_border"));
    EXPECT_EQ(d.globals["selection_border"].text, "#ff0000");
    EXPECT_EQ(d.globals["inactive_selection"].text, "#00ff00");
    EXPECT_EQ(d.globals["line_highlight"].line, -1);
    ASSERT_EQ(d.rules.size(), 2u);
    // An empty fontStyle is kept as "reset" rather than as nothing, so that it can switch off an
    // inherited bold.
    EXPECT_EQ(d.rules[1].font_style.text, "reset");

    StylerManager manager(tree, &errors);
    SP<Styler> styler = manager.get_styler("Packages/Theme/Dark.tmTheme");
    SelectorStyler& s = *scheme_of(styler);
    EXPECT_EQ(packed(s.globals().selection_border), rgb(255, 0, 0));
    EXPECT_EQ(packed(s.globals().inactive_selection.background), rgb(0, 255, 0));
    const Style* str = s.style_for_scope_path("source string");
    EXPECT_EQ(packed(str->foreground), rgb(255, 128, 0));
    EXPECT_EQ(str->bold, 1);
    EXPECT_EQ(str->source_line, -1);
    // The "string" rule matches here too and sets bold; the reset of the more specific rule brings
    // it back to 0.
    EXPECT_EQ(s.style_for_scope_path("source string.quoted")->bold, 0);
    // No rule matches "source", so the global foreground #e0e0e0 comes through.
    EXPECT_EQ(packed(s.style_for_scope_path("source")->foreground), rgb(0xe0, 0xe0, 0xe0));
    EXPECT_TRUE(errors.errors.empty());
    // Cached by path: the same scheme again.
    EXPECT_EQ(scheme_of(manager.get_styler("Packages/Theme/Dark.tmTheme")), &s);
}

// Lays user files that hold only globals or variables over a property-list scheme and over a JSON
// one. They are matched by name alone: the user's Dark.lumarin-color-scheme applies to
// Dark.tmTheme in another package.
TEST_F(SchemeFiles, UserGlobalsOnlyFileOverridesAShippedScheme) {
    write("Packages/Theme/Dark.tmTheme",
          tmtheme("<key>background</key><string>#202020</string>"
                  "<key>caret</key><string>#ffffff</string>",
                  plist_rule("string", "<key>foreground</key><string>#ff8000</string>")));
    write("Packages/Theme/Json.lumarin-color-scheme",
          R"j({"globals": {"background": "#202020", "caret": "#ffffff"},
              "variables": {"orange": "#ff8000"},
              "rules": [{"scope": "string", "foreground": "var(orange)"}]})j");
    write("Packages/User/Dark.lumarin-color-scheme", R"({"globals": {"background": "#102030"}})");
    // The platform variant is laid over its plain file.
    write("Packages/User/Dark (Linux).lumarin-color-scheme",
          R"({"globals": {"caret": "#00ff00"}})");
    // Must have no effect: the caret is expected to be the green of the Linux variant, not this
    // blue.
    write("Packages/User/Dark (Windows).lumarin-color-scheme",
          R"({"globals": {"caret": "#0000ff"}})");
    write("Packages/User/Json.lumarin-color-scheme",
          R"({"globals": {"background": "#102030"}, "variables": {"orange": "#ff9000"}})");
    remount();
    StylerManager manager(tree, &errors);
    for (const char* path :
         {"Packages/Theme/Dark.tmTheme", "Packages/Theme/Json.lumarin-color-scheme"}) {
        SCOPED_TRACE(path);
        SelectorStyler& s = *scheme_of(manager.get_styler(path));
        EXPECT_EQ(packed(s.globals().background), rgb(0x10, 0x20, 0x30));
        // Only Dark has a variant that sets the caret. Json keeps the shipped white, as its user
        // file states just a background and a variable.
        EXPECT_EQ(packed(s.globals().caret),
                  substring(path).ends_with("tmTheme") ? rgb(0, 255, 0) : rgb(255, 255, 255));
        // The one rule written in each file is joined by scheme_base_hue_count others, so the user
        // file must neither remove nor repeat it.
        EXPECT_EQ(s.rules().size(), 1u + scheme_base_hue_count);
        // A loose check that fits both schemes, #ff8000 and #ff9000; the exact colour of Json is
        // checked after the loop.
        EXPECT_NE(color_red(packed(s.style_for_scope_path("string")->foreground)), 0);
    }
    // The user's variable replaces the shipped one before any colour is read.
    SelectorStyler& json =
        *scheme_of(manager.get_styler("Packages/Theme/Json.lumarin-color-scheme"));
    // #ff9000 gives green 0x90; had the rule been resolved with the shipped variable it would be
    // 0x80.
    EXPECT_EQ(packed(json.style_for_scope_path("string")->foreground), rgb(255, 0x90, 0));
    EXPECT_TRUE(errors.errors.empty());
}

// Only the JSON form of Light exists, yet it is asked for with the .tmTheme extension. Quiet is
// asked for by its own hidden extension.
TEST_F(SchemeFiles, MissingPropertyListFallsBackToTheJsonSchemeAndHiddenSchemesLoad) {
    write("Packages/Theme/Light.lumarin-color-scheme",
          R"({"globals": {"background": "#fafafa"}, "rules": [{"scope": "x", "foreground": [
              "#ff0000", "#0000ff"]}]})");
    write("Packages/Theme/Quiet.hidden-color-scheme", R"({"globals": {"background": "#010203"}})");
    remount();
    StylerManager manager(tree, &errors);
    SP<Styler> a = manager.get_styler("Packages/Theme/Light.tmTheme");
    EXPECT_EQ(packed(scheme_of(a)->globals().background), rgb(0xfa, 0xfa, 0xfa));
    // The foreground was written as a list of two colours, which gives a gradient instead of one
    // plain colour.
    EXPECT_NE(scheme_of(a)->style_for_scope_path("x")->foreground_gradient, nullptr);
    // Kept under the path asked for.
    EXPECT_EQ(scheme_of(manager.get_styler("Packages/Theme/Light.tmTheme")), scheme_of(a));
    SP<Styler> hidden = manager.get_styler("Packages/Theme/Quiet.hidden-color-scheme");
    EXPECT_EQ(packed(scheme_of(hidden)->globals().background), rgb(1, 2, 3));
    EXPECT_TRUE(errors.errors.empty());
    // An empty path is the default scheme.
    EXPECT_EQ(scheme_of(manager.get_styler("")), scheme_of(manager.default_styler()));
}

// Two cached paths share the stem X across packages and file formats, and Z stands apart as the
// control that must stay cached.
TEST_F(SchemeFiles, ASaveDropsEveryCachedPathOfItsStemAndTellsViewsOnce) {
    write("Packages/A/X.tmTheme", tmtheme("<key>background</key><string>#000000</string>"));
    write("Packages/B/X.lumarin-color-scheme", R"({"globals": {"caret": "#ff0000"}})");
    write("Packages/A/Z.tmTheme", tmtheme("<key>background</key><string>#111111</string>"));
    remount();
    StylerManager manager(tree, &errors);
    // This file states only a background. Its red caret comes from the X file in package B, so a
    // save of that file has to drop this entry as well.
    SP<Styler> x1 = manager.get_styler("Packages/A/X.tmTheme");
    SP<Styler> x2 = manager.get_styler("Packages/B/X.lumarin-color-scheme");
    SP<Styler> z = manager.get_styler("Packages/A/Z.tmTheme");
    int reloads = 0;
    // Registered under `this` and capturing a local by reference, so it must be removed before the
    // test body returns.
    add_named_event_listener(this, "reload_file_settings", [&](const value&) { ++reloads; });

    // Written with a time ten seconds later than the first version, so the two differ in more than
    // their text.
    write("Packages/B/X.lumarin-color-scheme", R"({"globals": {"caret": "#00ff00"}})",
          fixed_time + 10);
    tree.rescan();
    // Two entries were dropped but one event was sent, and it arrived before rescan returned.
    EXPECT_EQ(reloads, 1);
    // The old Stylers keep their schemes; new requests read the files again.
    EXPECT_EQ(packed(scheme_of(x1)->globals().caret), rgb(255, 0, 0));
    SelectorStyler* again = scheme_of(manager.get_styler("Packages/A/X.tmTheme"));
    // Comparing addresses is sound here because x1 still holds the old scheme, so the new one
    // cannot have been given the same memory.
    EXPECT_NE(again, scheme_of(x1));
    EXPECT_EQ(packed(again->globals().caret), rgb(0, 255, 0));
    EXPECT_NE(scheme_of(manager.get_styler("Packages/B/X.lumarin-color-scheme")), scheme_of(x2));
    // Z has another stem, so its entry survived the save and the same scheme comes back.
    EXPECT_EQ(scheme_of(manager.get_styler("Packages/A/Z.tmTheme")), scheme_of(z));
    remove_named_event_listeners(this);
}

// Asks for a moved scheme first with the empty table, where it fails to load, and then with a
// table that names it.
TEST_F(SchemeFiles, LegacySchemesAreRedirectedByTable) {
    // The first half of the test depends on this: with an entry for Old.tmTheme in the table the
    // first request would load.
    EXPECT_TRUE(legacy_scheme_paths.empty());
    write("Packages/Color Scheme - Legacy/Old.tmTheme",
          tmtheme("<key>background</key><string>#123456</string>"));
    remount();
    StylerManager manager(tree, &errors);
    // The shipped table is empty: nothing is redirected.
    SP<Styler> plain = manager.get_styler("Packages/Color Scheme - Default/Old.tmTheme");
    // There is no Old.tmTheme in the default package folder, so the load fails, is reported once,
    // and falls back.
    EXPECT_EQ(scheme_of(plain), scheme_of(manager.default_styler()));
    ASSERT_EQ(errors.errors.size(), 1u);

    scheme_test::log_recorder log;
    manager.set_legacy_scheme_paths({"Packages/Color Scheme - Default/Old.tmTheme"});
    // The case differs from the table entry on purpose. The redirected path is built from the
    // fixed legacy folder plus the file name of the request, so the odd case of the folder does
    // not reach the loader.
    SP<Styler> moved = manager.get_styler("packages/color scheme - DEFAULT/Old.tmTheme");
    EXPECT_EQ(packed(scheme_of(moved)->globals().background), rgb(0x12, 0x34, 0x56));
    EXPECT_TRUE(log.has("\"packages/color scheme - DEFAULT/Old.tmTheme\" is no longer "
                        "maintained and is now part of \"Color Scheme - Legacy\""));
    // In the default package but not in the table, so it is not redirected and fails like a
    // missing scheme.
    SP<Styler> other = manager.get_styler("Packages/Color Scheme - Default/Other.tmTheme");
    EXPECT_EQ(scheme_of(other), scheme_of(manager.default_styler()));
}

// Runs every case through one manager. Each must return the default scheme, report one error that
// names the file, and leave nothing cached.
TEST_F(SchemeFiles, BadFilesGiveTheDefaultStylerAndOneClearError) {
    struct bad_case {
        const char* file;
        // Null means that the file is not written at all, which tests a missing file.
        const char* text;
        // The start of the message expected after the path. Positions count from 1 and point at
        // the offending value: in {"globals": []} the bracket is the 13th character, hence column
        // 13.
        const char* error;
    } cases[] = {
        {"Packages/T/None.lumarin-color-scheme", nullptr,
         "Unable to find Packages/T/None.lumarin-color-scheme"},
        {"Packages/T/Syntax.lumarin-color-scheme", "{\"globals\": {\n  \"a\" \"b\"}}",
         "Error trying to parse lumarin-color-scheme: "},
        {"Packages/T/Top.lumarin-color-scheme", "[]",
         "top level value must be a map at line 1 column 1"},
        {"Packages/T/G.lumarin-color-scheme", "{\"globals\": []}",
         "globals must be a map at line 1 column 13"},
        {"Packages/T/G2.lumarin-color-scheme", "{\"globals\": {\"a\": 1}}",
         "globals values must be strings at line 1 column 19"},
        {"Packages/T/D.lumarin-color-scheme", "{\"defaults\": {\"a\": []}}",
         "globals values must be strings at line 1 column 20"},
        {"Packages/T/V.lumarin-color-scheme", "{\"variables\": 3}",
         "variables must be a map at line 1 column 15"},
        {"Packages/T/V2.lumarin-color-scheme", "{\"variables\": {\"a\": {}}}",
         "variable values must be strings at line 1 column 21"},
        {"Packages/T/R.lumarin-color-scheme", "{\"rules\": {}}",
         "rules must be a vector at line 1 column 11"},
        {"Packages/T/R2.lumarin-color-scheme", "{\"rules\": [{}, 1]}",
         "rules must be maps at line 1 column 16"},
        {"Packages/T/Broken.tmTheme", "<plist><dict><key>settings</key>",
         "Unabled to open color scheme Packages/T/Broken.tmTheme: malformed plist"},
        {"Packages/T/Missing.tmTheme", nullptr,
         "Unabled to open color scheme Packages/T/Missing.tmTheme: malformed plist"},
        {"Packages/T/Shape.tmTheme",
         "<plist><dict><key>settings</key><array><string>x</string></array></dict></plist>",
         "Unabled to open color scheme Packages/T/Shape.tmTheme: malformed plist"},
        {"Packages/T/Value.tmTheme",
         "<plist><dict><key>settings</key><array><dict><key>settings</key><dict><key>a</key>"
         "<integer>1</integer></dict></dict></array></dict></plist>",
         "Unabled to open color scheme Packages/T/Value.tmTheme: malformed plist"},
        {"Packages/T/NoSettings.tmTheme",
         "<plist><dict><key>name</key><string>x</string></dict></plist>", "Malformed color scheme"},
    };
    for (const bad_case& c : cases)
        if (c.text)
            write(c.file, c.text);
    remount();
    StylerManager manager(tree, &errors);
    for (const bad_case& c : cases) {
        SCOPED_TRACE(c.file);
        // Emptied for each case, so that the counts below are 1 after the first request and 2
        // after the second.
        errors.errors.clear();
        scheme_test::log_recorder log;
        SP<Styler> s = manager.get_styler(c.file);
        EXPECT_EQ(scheme_of(s), scheme_of(manager.default_styler()));
        ASSERT_EQ(errors.errors.size(), 1u);
        std::string expected =
            std::string("Error loading colour scheme ") + c.file + ": " + c.error;
        // Compared as a prefix, because some messages go on with parser details that the table
        // does not spell out.
        EXPECT_EQ(errors.errors[0].substr(0, expected.size()), expected);
        // The log line must carry the whole text shown to the user, not only the part compared
        // above.
        EXPECT_TRUE(log.has(errors.errors[0]));
        // Not cached: tried again (and reported again) on the next request.
        manager.get_styler(c.file);
        EXPECT_EQ(errors.errors.size(), 2u);
    }
}

// A colour that cannot be read does not fail the load: the scheme is still its own and not the
// default, and the error target stays empty.
TEST_F(SchemeFiles, BadColoursOnlyLogWithFileLineAndColumn) {
    // The line breaks matter for the positions expected below. On the third line, three spaces,
    // the quoted key, a colon and a space take 17 characters, so the value "nope" starts at 3:18.
    write("Packages/T/Soft.lumarin-color-scheme",
          "{\"globals\": {\"background\": \"#zzz\"},\n"
          " \"rules\": [{\"scope\": \"a\",\n   \"foreground\": \"nope\"}]}");
    remount();
    // Created before the scheme is requested, since the messages are logged while it loads.
    scheme_test::log_recorder log;
    StylerManager manager(tree, &errors);
    SP<Styler> s = manager.get_styler("Packages/T/Soft.lumarin-color-scheme");
    EXPECT_NE(scheme_of(s), scheme_of(manager.default_styler()));
    EXPECT_TRUE(errors.errors.empty());
    EXPECT_TRUE(
        log.has("Unable to parse color value nope at Packages/T/Soft.lumarin-color-scheme:3:18"));
    EXPECT_TRUE(
        log.has("Unable to parse color value #zzz at Packages/T/Soft.lumarin-color-scheme:1:28"));
    // The unreadable background is replaced by white.
    EXPECT_EQ(packed(scheme_of(s)->globals().background), rgb(255, 255, 255));
}

} // namespace
