// Symbol lists from preference documents written by the tests, over the markup test lexer: "<", the
// tag name and ">" are three adjacent tokens of different scopes; a double-quoted run is a string.
#include "view_symbols.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "markup_test_lexer.h"
#include "meta_info_manager.h"
#include "syntax_finder_test_support.h"
#include "syntax_resolution_test_support.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_scope_selectors.h"
#include "unicode.h"

namespace {

// A preferences document for `scope` with the raw plist members of its settings.
std::string view_symbols_prefs(const char* scope, const std::string& members) {
    // The members are pasted in unescaped, so they must already be well-formed plist XML.
    return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>scope</key><string>)") +
           scope + "</string><key>settings</key><dict>" + members + "</dict></dict></plist>";
}

// Takes the whole element, not just its content, so that a case can vary the type as well as the
// value.
std::string view_symbols_show(const char* value_element) {
    return std::string("<key>showInSymbolList</key>") + value_element;
}

// The text lands inside XML, which is why a case that matches "<" has to write it as &lt;.
std::string view_symbols_transform(const char* text) {
    return std::string("<key>symbolTransformation</key><string>") + text + "</string>";
}

// The scope of the tag name alone: "ab" in "<ab>".
constexpr const char* view_symbols_name = "entity.name.tag.test";
// Covers "<", the name and ">" alike, so selecting it joins the three tokens into one run.
constexpr const char* view_symbols_tag = "meta.tag.test";
// The scope of "<", the first token of a whole-tag run and so the one that decides its
// transformation.
constexpr const char* view_symbols_open = "punctuation.definition.tag.begin.test";

// Each of these becomes a preferences file of its own, in the order given.
struct view_symbols_doc {
    const char* scope;
    std::string members;
};

// Names and regions are parallel: entry i of both describes the same symbol.
struct view_symbols_result {
    std::vector<std::string> names;
    std::vector<std::pair<int64_t, int64_t>> regions;
};

// The symbols of `text` under the documents, with every log line.
view_symbols_result view_symbols_run(const std::vector<view_symbols_doc>& docs,
                                     const char32_t* text, std::vector<std::string>& log) {
    finder_test::packages files;
    files.mount();
    // Numbering the files P0, P1 and so on keeps two documents for the same scope from overwriting
    // each other.
    int n = 0;
    for (const view_symbols_doc& d : docs)
        files.write("Packages/T/P" + std::to_string(n++) + ".tmPreferences",
                    view_symbols_prefs(d.scope, d.members));
    // The files must be written before the rescan, and the rescan done before the manager reads
    // the tree.
    files.tree.rescan();
    // Made before the manager and the rules, so that lines logged while either works are captured
    // too.
    resolution_test::log_recorder recorder;
    resource_test::recording_target errors;
    MetaInfoManager meta(files.tree, &errors);
    // A document that failed to load would otherwise look like a rule that chose nothing.
    EXPECT_EQ(errors.errors, std::vector<std::string>{});
    SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<markup_test_lexer>(), nullptr);
    buffer->insert(0, usubstring(std::u32string(text)), true);
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, nullptr);
    symbol_extraction_rules rules(meta);
    view_symbols_result out;
    // Twice with one rules object: a failing transformation is compiled (and logged) once.
    for (int pass = 0; pass < 2; ++pass) {
        view_symbols_result r;
        for (const view_symbol& s : collect_view_symbols(*view, rules)) {
            r.names.push_back(s.name);
            r.regions.push_back({s.region.a, s.region.b});
        }
        // The first pass supplies the result; the second only has to give the same names from
        // expressions that are already compiled.
        if (pass == 0)
            out = r;
        else
            EXPECT_EQ(r.names, out.names);
    }
    // The manager's routine summary line is dropped, so what remains in `log` can be counted as
    // unexpected or as a regex error.
    for (const std::string& line : recorder.lines)
        if (line != "generating meta info summary")
            log.push_back(line);
    return out;
}

} // namespace

TEST(ViewSymbols, RulesFromPreferencesChooseRunsAndTransformNames) {
    install_text_scope_selectors();
    // The plain including setting, shared by the cases that vary something else.
    const std::string one = view_symbols_show("<integer>1</integer>");
    struct view_symbols_case {
        const char* what;
        std::vector<view_symbols_doc> docs;
        const char32_t* text;
        std::vector<std::string> names;
        bool regex_error = false;
    };
    // Two rows need tracing. With the tag scope included and the name excluded, "ab" is cut out of
    // "<ab>" and leaves the runs "<" and ">". With only the tag scope included, "<ab>" is a single
    // run whose first token is "<", so the rule turning "<" into "[" applies and gives "[ab>"; the
    // name's own rule, a to X, is not consulted.
    const view_symbols_case cases[] = {
        {"integer 1 includes", {{view_symbols_name, one}}, U"<ab> x <cd>", {"ab", "cd"}},
        {"string 1 includes",
         {{view_symbols_name, view_symbols_show("<string>1</string>")}},
         U"<ab> x <cd>",
         {"ab", "cd"}},
        {"boolean true excludes",
         {{view_symbols_tag, one}, {view_symbols_name, view_symbols_show("<true/>")}},
         U"<ab>",
         {"<", ">"}},
        {"string true excludes",
         {{view_symbols_name, view_symbols_show("<string>true</string>")}},
         U"<ab>",
         {}},
        {"include and exclude give nothing",
         {{view_symbols_name, one}, {view_symbols_tag, view_symbols_show("<integer>0</integer>")}},
         U"<ab> <cd>",
         {}},
        {"adjacent scopes form one run, transformed by the first token's scope",
         {{view_symbols_tag, one},
          {view_symbols_open, view_symbols_transform("s/&lt;/[/")},
          {view_symbols_name, view_symbols_transform("s/a/X/g")}},
         U"<ab> \"s\" <ca>",
         {"[ab>", "[ca>"}},
        {"best selector by score",
         {{view_symbols_name, one},
          {"text.html.test", view_symbols_transform("s/^/general:/")},
          {view_symbols_name, view_symbols_transform("s/^/tag:/")}},
         U"<ab>",
         {"tag:ab"}},
        {"empty name drops the symbol",
         {{view_symbols_name, one}, {view_symbols_name, view_symbols_transform("s/^ab$//")}},
         U"<ab><cd>",
         {"cd"}},
        {"names are not trimmed", {{view_symbols_name, one}}, U"< ab >", {" ab "}},
        {"a transformation of another type is ignored",
         {{view_symbols_name, one + "<key>symbolTransformation</key><integer>3</integer>"}},
         U"<ab>",
         {"ab"}},
        {"a bad expression logs once and keeps the names",
         {{view_symbols_name, one + view_symbols_transform("s/(/x/")}},
         U"<ab> <cd> <ef>",
         {"ab", "cd", "ef"},
         true},
        {"entries before a bad one still apply",
         {{view_symbols_name, one + view_symbols_transform("s/a/A/;s/[/x/")}},
         U"<ab> <ca>",
         {"Ab", "cA"},
         true},
        {"no symbol selectors",
         {{view_symbols_name, view_symbols_transform("s/a/b/")}},
         U"<ab>",
         {}},
    };
    for (const view_symbols_case& c : cases) {
        // Adds the row's description to any failure below, which would otherwise not say which
        // case it came from.
        SCOPED_TRACE(c.what);
        std::vector<std::string> log;
        const view_symbols_result r = view_symbols_run(c.docs, c.text, log);
        EXPECT_EQ(r.names, c.names);
        const size_t errors =
            static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const std::string& l) {
                // The prefix that apply_transformation puts before the parser's message.
                return l.starts_with("regex error: ");
            }));
        // One error is expected although the bad rule meets two or three symbols in each of two
        // passes, because the failed slot is not compiled again.
        EXPECT_EQ(errors, c.regex_error ? 1u : 0u);
        // Every line left after filtering must be a regex error; if not, the first one is printed.
        EXPECT_EQ(log.size(), errors) << (log.empty() ? "" : log.front());
    }
}

TEST(ViewSymbols, RegionsAreTheTokenRunsInTextOrder) {
    install_text_scope_selectors();
    std::vector<std::string> log;
    // Offsets count from 0 with the line break as one character: "<" is at 3, so "cd" spans 4 to
    // 6, and the second "<" is at 14, so "efg" spans 15 to 18. The "<x>" between quotes is string
    // text to the lexer and gives no symbol.
    const view_symbols_result r =
        view_symbols_run({{view_symbols_name, view_symbols_show("<integer>1</integer>")},
                          {view_symbols_name, view_symbols_transform("s/.*/name/")}},
                         U"ab <cd>\n\"<x>\" <efg>", log);
    EXPECT_EQ(r.names, (std::vector<std::string>{"name", "name"}));
    // The regions are two and three characters wide although both names are now "name", which
    // shows that a transformation leaves the region alone. The end offset is exclusive.
    EXPECT_EQ(r.regions, (std::vector<std::pair<int64_t, int64_t>>{{4, 6}, {15, 18}}));
}
