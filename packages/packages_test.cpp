// The shipped packages as the editor mounts them: the archives of the "Packages" folder of the
// build tree, mounted by the application's own mount lists. Their syntaxes compile, their colour
// schemes load and read well, their preferences parse, and a file in a buffer gets its syntax's
// scopes and the default scheme's styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "arena.h"
#include "char_buffer.h"
#include "color.h"
#include "digest_test_support.h"
#include "file_pattern.h"
#include "indent_rules.h"
#include "json.h"
#include "meta_info_manager.h"
#include "notification_manager.h"
#include "onig_pattern.h"
#include "package_mounts.h"
#include "parse_exception.h"
#include "plist.h"
#include "plist_resource.h"
#include "resource_loader.h"
#include "styler.h"
#include "styler_manager.h"
#include "syntax_finder.h"
#include "syntax_loader.h"
#include "syntax_resolution.h"
#include "syntax_resolution_test_support.h"
#include "syntax_test_runner.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_scope_selectors.h"
#include "token_storage.h"
#include "token_tree.h"
#include "unicode.h"
#include "value.h"
#include "view_symbols.h"

namespace {

// Resource paths inside the mounted tree, not paths on disk. The scheme test also tells the two
// apart by these very pointers.
constexpr const char* light_scheme = "Packages/Default/Lumarin Dawn.lumarin-color-scheme";
constexpr const char* dark_scheme = "Packages/Default/Lumarin Dusk.lumarin-color-scheme";

// Keeps each error text instead of showing it, so a test can compare the whole list with an empty
// one and a failed comparison prints what was reported.
class recorded_notifications : public notification_target {
public:
    void show_error(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// The main resource tree over the built archives, mounted as the application mounts it: the
// "Packages" folder beside the executable (here: the build tree) and empty data and cache folders.
class ShippedPackages : public ::testing::Test {
protected:
    // Runs before each test on a new fixture, so each test starts with empty data and cache
    // folders. The order matters: the folders are created, then the mount lists are built from
    // them, then the finder is made over a tree that is already mounted.
    void SetUp() override {
        // The mount lists look for "Packages" beside the executable, so the parent of the built
        // packages folder stands in for the executable's folder. The macro must not end in a
        // slash: parent_path() of "build/Packages/" is "build/Packages", not "build".
        std::filesystem::path exe = std::filesystem::path(LUMARIN_PACKAGES_DIR).parent_path();
        application_folders folders{exe.string(), (m_tmp.path() / "data").string(),
                                    (m_tmp.path() / "cache").string()};
        std::filesystem::create_directories(m_tmp.path() / "data" / "Packages");
        std::filesystem::create_directories(m_tmp.path() / "cache" / "Cache");
        m_listing = make_listing_tree();
        tree = make_main_tree();
        // The lists come back as a pair, and the second one is what the main tree mounts.
        tree->mount(build_package_mount_lists(*m_listing, folders, {}).second);
        finder = std::make_unique<SyntaxFinder>(tree.get());
    }

    // A loader as the editor makes one: through the finder, failures shown to `notifications`.
    std::unique_ptr<SyntaxLoader> make_loader() {
        // The loader gets plain pointers to fixture members. A loader that is a local of a test
        // body is destroyed before the fixture, so the pointers outlast it.
        return std::make_unique<SyntaxLoader>(tree.get(), finder.get(), &notifications);
    }

    // Returns the resource paths that match the pattern, copied into strings of their own while
    // the arena is still alive, so the result does not depend on it.
    std::vector<std::string> find(const char* pattern) {
        std::vector<file_info> found;
        arena paths;
        tree->find_files(substring(pattern), found, paths);
        std::vector<std::string> out;
        for (const file_info& f : found)
            out.push_back(f.path.to_string());
        return out;
    }

    // Lists both kinds of syntax file, the .tmLanguage ones first. The number found here is also
    // the number of syntax test files that EverySyntaxTestPasses demands.
    std::vector<std::string> syntax_paths() {
        std::vector<std::string> paths = find("*.tmLanguage");
        for (const std::string& p : find("*.lumarin-syntax"))
            paths.push_back(p);
        return paths;
    }

    // Reads at most 1 << 20 = 1048576 bytes and parses them. Failures are recorded with EXPECT,
    // because ASSERT can only be used in a function that returns void; after a failure the caller
    // still gets a value and must check what it finds in it.
    value read_json(const std::string& path) {
        char_buffer text;
        EXPECT_TRUE(tree->read_file(substring(path), text, 1 << 20)) << path;
        value v;
        EXPECT_TRUE(parse_json(substring(text.to_string()), v)) << path;
        return v;
    }

    // Members are destroyed in reverse order: the finder goes before the tree it points to, and
    // the temporary folder goes last, after everything mounted over it.
    digest_test::temp_folder m_tmp;
    std::unique_ptr<resource_loader> m_listing;
    std::unique_ptr<resource_loader> tree;
    std::unique_ptr<SyntaxFinder> finder;
    recorded_notifications notifications;
};

// Gives the syntax at the path, compiled. The check and the compilation both happen under the
// lexing guard, and a syntax that is already compiled is returned as it is. The guard is declared
// after the syntax pointer, so it is released while the syntax is still held.
SP<Syntax> compiled(SyntaxLoader& loader, const std::string& path) {
    SP<Syntax> syntax = loader.get_syntax(path);
    lexing_guard guard(syntax.get());
    if (!syntax->is_compiled())
        syntax->compile();
    return syntax;
}

// ---- colours ----

float channel_luminance(float c) {
    // Turns one sRGB channel in 0 to 1 into linear light: dark values lie on a straight segment,
    // the rest on a power curve. For example 0.5 gives (0.555 / 1.055)^2.4, about 0.214, and 1
    // gives 1.
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// The three weights add up to 1, so white has luminance 1 and black 0. Alpha is ignored, so a
// translucent colour would be measured as if it were opaque.
float relative_luminance(float_color c) {
    return 0.2126f * channel_luminance(c.r) + 0.7152f * channel_luminance(c.g) +
           0.0722f * channel_luminance(c.b);
}

// WCAG 2 contrast ratio of two opaque colours.
float contrast(float_color a, float_color b) {
    // The lighter colour goes on top, so the order of the arguments does not matter and the result
    // is at least 1. White against black gives 1.05 / 0.05 = 21, equal colours give 1. The added
    // 0.05 also keeps the divisor above zero for black.
    float la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

// Reads "#rrggbb" only: the pairs start at offsets 1, 3 and 5, and alpha is set to 1. "#ff8000"
// gives 1, 128 / 255 = 0.502 and 0. A colour written another way, such as "hsl(...)", makes
// std::stoi throw, which fails the test.
float_color hex_color(const std::string& hex) {
    auto byte = [&](size_t i) { return std::stoi(hex.substr(i, 2), nullptr, 16) / 255.0f; };
    return {byte(1), byte(3), byte(5), 1};
}

// The tolerance is below one 8-bit step (1 / 255 = 0.0039), so it absorbs rounding in the
// conversions but still tells neighbouring 8-bit colours apart.
bool near(float_color a, float_color b) {
    return std::fabs(a.r - b.r) < 0.003f && std::fabs(a.g - b.g) < 0.003f &&
           std::fabs(a.b - b.b) < 0.003f && std::fabs(a.a - b.a) < 0.003f;
}

// Splits a scheme rule's selector at its commas, trims spaces and drops empty parts: "comment,
// string.quoted," gives "comment" and "string.quoted".
std::vector<std::string> split_selector(const std::string& selector) {
    std::vector<std::string> out;
    size_t start = 0;
    // The bound includes selector.size(), because after a trailing comma start equals the size.
    // find() and substr() both accept that position; the part is empty, is dropped, and the
    // missing comma ends the loop.
    while (start <= selector.size()) {
        size_t comma = selector.find(',', start);
        std::string part =
            selector.substr(start, comma == std::string::npos ? comma : comma - start);
        // For a part made only of spaces find_first_not_of() gives npos, and erase(0, npos) clears
        // it. On the now empty part the next line computes npos + 1 = 0, which erases nothing.
        part.erase(0, part.find_first_not_of(' '));
        part.erase(part.find_last_not_of(' ') + 1);
        if (!part.empty())
            out.push_back(part);
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

} // namespace

// One loader serves all the syntaxes, and the log and error lists are compared once after the
// loop, so a complaint about one grammar fails the test even if that grammar still compiled.
TEST_F(ShippedPackages, EverySyntaxCompilesWithoutAnErrorOrALogLine) {
    const std::vector<std::string> paths = syntax_paths();
    // Plain text, JSON, YAML and the twenty converted grammars.
    ASSERT_EQ(paths.size(), 23u);
    // Made before the loader so that lines logged while the loader is set up are recorded too.
    resolution_test::log_recorder log;
    std::unique_ptr<SyntaxLoader> loader = make_loader();
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        SP<Syntax> syntax = compiled(*loader, path);
        ASSERT_NE(syntax->compiled(), nullptr);
        // A compiled syntax alone does not prove that the file was accepted, since plain text
        // compiles as well. The root scope shows it: "text.plain " is right for the plain text
        // path and means a fallback for the others. Scope text ends each scope with a space, hence
        // the space in the literal.
        std::string scope = syntax->main_scope()->text().to_string();
        if (path == "Packages/Text/Plain text.tmLanguage")
            EXPECT_EQ(scope, "text.plain ");
        else
            EXPECT_NE(scope, "text.plain ") << "fell back to plain text";
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{});
    EXPECT_EQ(notifications.errors, std::vector<std::string>{});
}

// The finder over the shipped packages gives common files their syntax by name or first line;
// anything else gets plain text, which lexes as "text.plain " without an error.
TEST_F(ShippedPackages, TheFinderGivesFilesTheirSyntaxAndPlainTextOtherwise) {
    resolution_test::log_recorder log;
    // A second start reads the summary the first wrote.
    SyntaxFinder again(tree.get());
    const std::string plain = "Packages/Text/Plain text.tmLanguage";
    struct name_case {
        const char* name;
        std::string syntax;
    };
    // Some rows belong together and show which part of a name decides. "Makefile.am" is a makefile
    // but "a.am" is plain text, and "CMakeLists.txt" is CMake but "notes.txt" is not. Rows with a
    // folder in front check that the path does not get in the way.
    const name_case names[] = {
        {"a.c", "Packages/C/C.tmLanguage"},
        {"a.h", "Packages/C/C.tmLanguage"},
        {"a.py", "Packages/Python/Python.tmLanguage"},
        {"a.json", "Packages/JavaScript/JSON.lumarin-syntax"},
        {"Preferences.lumarin-settings", "Packages/JavaScript/JSON.lumarin-syntax"},
        {"a.yaml", "Packages/YAML/YAML.lumarin-syntax"},
        {"a.yml", "Packages/YAML/YAML.lumarin-syntax"},
        {"Makefile", "Packages/Makefile/Makefile.tmLanguage"},
        {"CMakeLists.txt", "Packages/CMake/CMake.tmLanguage"},
        {"/src/project/main.rs", "Packages/Rust/Rust.tmLanguage"},
        {"a.js", "Packages/JavaScript/JavaScript.tmLanguage"},
        {"a.lua", "Packages/Lua/Lua.tmLanguage"},
        {"a.ini", "Packages/INI/INI.tmLanguage"},
        {"a.patch", "Packages/Diff/Diff.tmLanguage"},
        {"a.sql", "Packages/SQL/SQL.tmLanguage"},
        {"a.sh", "Packages/ShellScript/Shell Script.tmLanguage"},
        {".bashrc", "Packages/ShellScript/Shell Script.tmLanguage"},
        {"Makefile.am", "Packages/Makefile/Makefile.tmLanguage"},
        {"/src/project/Makefile.in", "Packages/Makefile/Makefile.tmLanguage"},
        {".bash_aliases", "Packages/ShellScript/Shell Script.tmLanguage"},
        {"/home/ash/.zshenv", "Packages/ShellScript/Shell Script.tmLanguage"},
        {"PKGBUILD", "Packages/ShellScript/Shell Script.tmLanguage"},
        {"a.am", plain},
        {"a.in", plain},
        {"notes.txt", plain},
        {"README", plain},
        {"a.unknown", plain},
        {"a.cpp", "Packages/C++/C++.tmLanguage"},
        {"a.hpp", "Packages/C++/C++.tmLanguage"},
        {"a.cc", "Packages/C++/C++.tmLanguage"},
        {"index.html", "Packages/HTML/HTML5.tmLanguage"},
        {"a.css", "Packages/CSS/CSS.tmLanguage"},
        {"README.md", "Packages/Markdown/Markdown.tmLanguage"},
        {"main.go", "Packages/Go/Go.tmLanguage"},
        {"pom.xml", "Packages/XML/XML.tmLanguage"},
        {"a.svg", "Packages/XML/XML.tmLanguage"},
        {"a.ts", "Packages/TypeScript/TypeScript.tmLanguage"},
        {"Main.java", "Packages/Java/Java.tmLanguage"},
        {"Dockerfile", "Packages/Dockerfile/Dockerfile.tmLanguage"},
        {"Containerfile", "Packages/Dockerfile/Dockerfile.tmLanguage"},
    };
    for (const name_case& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(again.syntax_for_file_name(substring(c.name)), c.syntax);
    }
    // Here the name field holds the opening text of a file. No match is an empty string, unlike
    // the lookup by name, which answers with the plain text path. The makefile row has a shell
    // line first and a mode line second, and the mode line must win.
    const name_case first_lines[] = {
        {"#!/bin/sh", "Packages/ShellScript/Shell Script.tmLanguage"},
        {"#!/bin/bash -e", "Packages/ShellScript/Shell Script.tmLanguage"},
        {"#!/usr/bin/env bash", "Packages/ShellScript/Shell Script.tmLanguage"},
        {"#!/usr/bin/env python3", "Packages/Python/Python.tmLanguage"},
        {"#!/usr/bin/python", "Packages/Python/Python.tmLanguage"},
        {"#!/usr/bin/env node", "Packages/JavaScript/JavaScript.tmLanguage"},
        {"#!/usr/bin/make -f", "Packages/Makefile/Makefile.tmLanguage"},
        {"%YAML 1.2", "Packages/YAML/YAML.lumarin-syntax"},
        {"diff --git a/x b/x", "Packages/Diff/Diff.tmLanguage"},
        {"/* -*- mode: C -*- */", "Packages/C/C.tmLanguage"},
        {"// -*- C++ -*-", "Packages/C++/C++.tmLanguage"},
        {"# -*- mode: sh -*-", "Packages/ShellScript/Shell Script.tmLanguage"},
        {"# -*- coding: utf-8; mode: python -*-", "Packages/Python/Python.tmLanguage"},
        {"#!/bin/sh\n# -*- mode: makefile -*-", "Packages/Makefile/Makefile.tmLanguage"},
        {"// -*- mode: js -*-", "Packages/JavaScript/JavaScript.tmLanguage"},
        {"<!DOCTYPE html>", "Packages/HTML/HTML5.tmLanguage"},
        {"<?xml version=\"1.0\"?>", "Packages/XML/XML.tmLanguage"},
        {"#!/usr/bin/env perl", ""},
        {"#!/home/ash/bin/tool", ""},
        {"hello", ""},
    };
    for (const name_case& c : first_lines) {
        SCOPED_TRACE(c.name);
        std::u32string line = utf8_to_u32string(substring(c.name));
        EXPECT_EQ(again.syntax_for_first_line(usubstring(line)), c.syntax);
    }

    std::unique_ptr<SyntaxLoader> loader = make_loader();
    // The README goes through the whole path a real file takes: name to syntax path, path to
    // compiled syntax, syntax to buffer, text to tokens.
    SP<Syntax> syntax = compiled(*loader, again.syntax_for_file_name(substring("README")));
    SP<TextBuffer> buffer = make_sp<TextBuffer>(loader->plain_text_syntax(), make_sp<Styler>());
    buffer->storage().set_syntax(syntax);
    buffer->insert(0, usubstring(U"README\n\nplain words, \"no\" /* syntax */ # here\n"), true);
    // Tokenises to the end of the text before the nodes are walked, so the walk below sees the
    // tokens of all the lines.
    buffer->storage().tokenize_up_to(buffer->size());
    // Counted because the loop would pass without checking anything if the buffer held no tokens.
    // The text has quotes, a comment sign and a hash so that a grammar other than plain text would
    // show itself.
    size_t tokens = 0;
    for (const TokenStorage::node* n = buffer->storage().first_node(); n; n = n->next)
        for (uint32_t i = 0; i < n->token_count; ++i, ++tokens)
            EXPECT_EQ(n->tokens[i]->scope->text().to_string(), "text.plain ");
    EXPECT_GT(tokens, 3u);
    EXPECT_EQ(log.lines, std::vector<std::string>{});
    EXPECT_EQ(notifications.errors, std::vector<std::string>{});
}

// A "---" first line is a diff only when it names a file the way diff and git write one; a YAML
// document start or a line of prose is not a diff.
TEST_F(ShippedPackages, TheDiffFirstLineRuleTakesDiffsButNotYamlOrProse) {
    const std::string diff = "Packages/Diff/Diff.tmLanguage";
    struct line_case {
        const char* line;
        bool is_diff;
    };
    // The "--- " rows differ in what follows the name. "file.txt" with a tab and a time stamp is a
    // diff, while "Makefile" alone is not. With a tab the name may hold spaces, as in "my notes",
    // but "Table of users" has no time stamp and stays prose.
    const line_case cases[] = {
        {"--- a/src/main.c", true},
        {"--- /dev/null", true},
        {"--- file.txt\t2020-01-01 10:00:00.000000000 +0000", true},
        {"--- my notes\t2020-01-01 10:00:00.000000000 +0000", true},
        {"--- old.c 2020-01-01 10:00:00 +0000", true},
        {"diff --git a/x b/x", true},
        {"diff -ru old new", true},
        {"Index: foo.c", true},
        {"--- !ruby/object:Gem::Version", false},
        {"--- Table of users", false},
        {"--- Makefile", false},
        {"---", false},
        {"--- |", false},
        {"--- >-", false},
        {"--- &anchor", false},
        {"--- # a comment", false},
        {"--- {a: 1}", false},
        {"--- \"text\"", false},
        {"diff", false},
    };
    // Only the answer "is it the diff syntax" is compared, so a line that gets no syntax and a
    // line that gets another one both count as not a diff.
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.line);
        std::u32string line = utf8_to_u32string(substring(c.line));
        EXPECT_EQ(finder->syntax_for_first_line(usubstring(line)) == diff, c.is_diff);
    }
}

// Both schemes load without a log line or an error report; every rule's foreground, resolved as
// the views resolve it, reads against the background it is drawn on (WCAG 2: 4.5, 3 for
// comments); every base hue comes from the scheme's own colours, never the pure fallback hue.
TEST_F(ShippedPackages, SchemesLoadCleanlyAndEveryRuleHasContrast) {
    // The log recorder and the styler manager are new for each scheme, but the notifications
    // belong to the fixture: an error from the light scheme would be reported again in the dark
    // pass.
    for (const char* path : {light_scheme, dark_scheme}) {
        SCOPED_TRACE(path);
        resolution_test::log_recorder log;
        StylerManager manager(*tree, &notifications);
        // Keep this pointer for the whole pass, since the scheme and the globals used below are
        // reached through the styler.
        SP<Styler> styler = manager.get_styler(substring(path));
        SelectorStyler* scheme = styler->scheme();
        EXPECT_EQ(log.lines, std::vector<std::string>{});
        EXPECT_EQ(notifications.errors, std::vector<std::string>{});
        const SchemeGlobals& globals = scheme->globals();
        // Compares pointers, not text. It works because the loop runs over these same two
        // constants; a path built as another string would not compare equal.
        EXPECT_EQ(globals.html_class, path == light_scheme ? "light" : "dark");
        // Ordinary text is held to 7, the stricter WCAG level, while single rules below need 4.5
        // or 3.
        EXPECT_GE(contrast(globals.foreground, globals.background), 7.0f);

        // The file is read a second time as plain JSON to get the list of rules; the colours
        // themselves are asked of the loaded scheme, which has already resolved them.
        value file = read_json(path);
        const value* rules = file.find_key("rules");
        ASSERT_TRUE(rules && rules->is_array());
        size_t checked = 0;
        for (const value& rule : rules->as_array()) {
            const std::string selector = rule.find_key("scope")->as_string();
            // The alternatives of one selector are looked up one by one, so a contrast failure
            // names the alternative it belongs to.
            for (const std::string& alternative : split_selector(selector)) {
                SCOPED_TRACE(alternative);
                // The selector text itself is used as a scope path under a made-up root:
                // "string.quoted" becomes "source.x string.quoted ". The closing space ends the
                // last scope, as in the editor's own scope text. What is measured is the style the
                // scheme gives to that path as a whole.
                const Style* style =
                    scheme->style_for_scope_path(substring("source.x " + alternative + " "));
                ASSERT_NE(style, nullptr);
                // A rule with a background of its own is drawn on that, so its text is measured
                // against it and not against the scheme's background.
                float_color background =
                    style->background.is_set() ? style->background : globals.background;
                // The limit depends on how the alternative begins: "comment.block" needs 3, but a
                // path such as "source.c comment" would need 4.5, because the comment scope is not
                // at its start.
                float needed = alternative.starts_with("comment") ||
                                       alternative.starts_with("punctuation.definition.comment")
                                   ? 3.0f
                                   : 4.5f;
                EXPECT_GE(contrast(style->foreground, background), needed);
                ++checked;
            }
        }
        // Without this count a scheme whose rule list is empty would pass the loop above
        // unchecked.
        EXPECT_GT(checked, 30u);

        // The base hues reach the popup CSS as "--<name>: #rrggbb".
        for (int i = 0; i < scheme_base_hue_count; ++i) {
            SCOPED_TRACE(scheme_base_hue_names[i]);
            std::string key = std::string("--") + scheme_base_hue_names[i] + ": ";
            // The key includes the dashes and the colon, so the seven characters right after it
            // are exactly "#rrggbb", the only form hex_color() reads.
            size_t at = globals.popup_css.find(key);
            ASSERT_NE(at, std::string::npos);
            float_color got = hex_color(globals.popup_css.substr(at + key.size(), 7));
            // The colour the fallback would give: the base hue at full saturation and lightness
            // 0.5. Hue, saturation and lightness travel in the fields of a colour, in that order,
            // which is why the hue of the converted colour is read from its r field below.
            float_color pure = hsl_to_rgb({scheme_base_hues[i], 1, 0.5f, 1});
            EXPECT_FALSE(near(got, pure)) << "fell back to the pure hue";
            // And it is the scheme's colour of about that hue.
            EXPECT_LT(hue_distance(rgb_to_hsl(got).r, scheme_base_hues[i]), 0.07f);
        }
    }
}

// The preference must hold the exact resource path of the light scheme, and that path must exist
// in the mounted tree. Renaming the scheme file therefore means changing the preference and the
// constant with it.
TEST_F(ShippedPackages, DefaultPreferencesPickTheLightScheme) {
    value preferences = read_json("Packages/Default/Preferences.lumarin-settings");
    const value* scheme = preferences.find_key("color_scheme");
    ASSERT_TRUE(scheme && scheme->is_string());
    EXPECT_EQ(scheme->as_string(), light_scheme);
    file_info info;
    EXPECT_TRUE(tree->stat_file(substring(scheme->as_string()), info));
}

// The shipped "binary_file_patterns" mark exactly the files of this table that the file program
// calls binary: files made by the tools that write them (ImageMagick, zip, gzip, the compiler,
// python3) and text files beside them.
TEST_F(ShippedPackages, DefaultBinaryPatternsMarkWhatTheFileProgramCallsBinary) {
    value preferences = read_json("Packages/Default/Preferences.lumarin-settings");
    const value* list = preferences.find_key("binary_file_patterns");
    ASSERT_TRUE(list && list->is_array());
    // The patterns are built the same way from each entry of the list, so an entry that is not a
    // string stops the test here and is not skipped.
    std::vector<file_pattern> patterns;
    for (const value& p : list->as_array()) {
        ASSERT_TRUE(p.is_string());
        patterns.push_back(make_file_pattern(substring(p.as_string())));
    }
    const std::string dir = m_tmp.path().string();
    // The steps are joined with &&, so "made" is printed only if all of them worked. gzip needs -k
    // to keep a.c, which is in the table below. The raw string needs its "sh" delimiter because
    // the Python part contains a parenthesis followed by a quote, which would end a plain one. Its
    // second Python line must start in the first column, or python3 would reject the indentation.
    const std::string make = "cd '" + dir + "' && " + R"sh(convert -size 3x2 xc:red a.png &&
        convert -size 3x2 xc:red a.jpg && convert -size 3x2 xc:red a.gif &&
        printf 'int f(void) { return 1; }\n' > a.c && cc -c a.c -o a.o && gzip -k a.c &&
        printf 'x = 1\n' > m.py &&
        python3 -c "import py_compile, zipfile; py_compile.compile('m.py', cfile='m.pyc');
zipfile.ZipFile('a.zip', 'w').write('a.o')" &&
        printf '{"k": 1}\n' > a.json && printf 'notes\n' > README &&
        printf '<svg xmlns="http://www.w3.org/2000/svg"/>\n' > a.svg && echo made)sh";
    ASSERT_EQ(digest_test::first_word_of(make), "made") << make;
    // Counts what the file program calls binary. If it called everything text, and no pattern
    // matched, the comparisons in the loop would all agree; the total of seven (three images, a.o,
    // a.c.gz, m.pyc and a.zip) rules that out.
    int32_t binary = 0;
    for (const char* name : {"a.png", "a.jpg", "a.gif", "a.o", "a.c.gz", "m.pyc", "a.zip", "a.c",
                             "m.py", "a.json", "README", "a.svg"}) {
        SCOPED_TRACE(name);
        const std::string encoding =
            digest_test::first_word_of("file -b --mime-encoding '" + dir + "/" + name + "'");
        // No output would otherwise compare as "not binary" and let a text row pass although
        // nothing was examined.
        ASSERT_FALSE(encoding.empty());
        binary += encoding == "binary";
        // The patterns are given the bare file name, while the file program opens the file by its
        // full path.
        EXPECT_EQ(any_file_pattern_matches(patterns, substring(name)), encoding == "binary")
            << encoding;
    }
    EXPECT_EQ(binary, 7) << "the table holds seven binary files";
}

// ---- preferences ----

struct indentation_case {
    // Path below "Packages/", such as "C/C.tmLanguage"; the test adds the folder.
    const char* syntax;
    // Which of the indentation patterns the line is tried against.
    IndentRules::pattern_setting setting;
    const char* line;
    // Whether that pattern must match; false rows guard against patterns that take too much.
    bool matches;
};

// Every preference file parses and its patterns compile; through the preference metadata as the
// editor reads them, each language gets its comment markers and its indentation rules indent
// typical lines as intended.
TEST_F(ShippedPackages, PreferencesGiveCommentMarkersAndIndentationRules) {
    // First pass: the raw files. The scope and the settings are required in each, the three
    // indentation patterns are optional and are compiled only where present. A pattern that does
    // not compile shows up as an exception and is reported under its key.
    for (const std::string& path : find("*.tmPreferences")) {
        SCOPED_TRACE(path);
        plist_document document;
        plist_value root;
        ASSERT_NO_THROW(load_plist_resource(*tree, substring(path), root, document, false));
        value v = root.to_value();
        const value* scope = v.find_key("scope");
        const value* settings = v.find_key("settings");
        ASSERT_TRUE(scope && scope->is_string());
        ASSERT_TRUE(settings && settings->is_object());
        for (const char* key :
             {"increaseIndentPattern", "decreaseIndentPattern", "bracketIndentNextLinePattern"}) {
            if (const value* p = settings->find_key(key)) {
                SP<onig_pattern> compiled;
                EXPECT_NO_THROW(onig_pattern_compile(compiled, p->str(), 0)) << key;
            }
        }
    }

    // Recorded from before the metadata is made, because the single line about the summary is part
    // of what the test expects at its end.
    resolution_test::log_recorder log;
    MetaInfoManager meta(*tree, &notifications);
    struct comment_case {
        // A whole scope path, each scope ended by a space. Rows such as "source.c meta.block.c "
        // check that the markers still apply deeper inside the language.
        const char* scope;
        const char* start;
        const char* block_start; // empty: no block comment
        const char* block_end;
    };
    // The ini row has a second start marker but no end marker: "# " is another line comment there,
    // not the opening of a block.
    const comment_case comments[] = {
        {"source.c meta.block.c ", "// ", "/*", "*/"},
        {"source.python meta.function.python ", "# ", "", ""},
        {"source.js ", "// ", "/*", "*/"},
        {"source.json meta.mapping.json ", "// ", "/*", "*/"},
        {"source.yaml ", "# ", "", ""},
        {"source.rust ", "// ", "/*", "*/"},
        {"source.lua ", "-- ", "--[[", "]]"},
        {"source.ini ", "; ", "# ", ""},
        {"source.sql ", "-- ", "/*", "*/"},
        {"source.cmake ", "# ", "#[[", "]]"},
        {"source.shell meta.scope.if-block.shell ", "# ", "", ""},
        {"source.makefile ", "# ", "", ""},
        {"source.cpp ", "// ", "/*", "*/"},
        {"source.go ", "// ", "/*", "*/"},
        {"source.ts ", "// ", "/*", "*/"},
        {"source.java ", "// ", "/*", "*/"},
        {"source.dockerfile ", "# ", "", ""},
    };
    for (const comment_case& c : comments) {
        SCOPED_TRACE(c.scope);
        // Holds only the variables the row gives a value for. The maps are compared whole, so a
        // missing variable and a surplus one both fail: Python must yield TM_COMMENT_START and
        // nothing else.
        std::map<std::string, std::string> expected = {{"TM_COMMENT_START", c.start}};
        if (*c.block_start)
            expected["TM_COMMENT_START_2"] = c.block_start;
        if (*c.block_end)
            expected["TM_COMMENT_END_2"] = c.block_end;
        EXPECT_EQ(meta.shell_variables_for_scope(substring("shellVariables"), substring(c.scope)),
                  expected);
    }
    // Languages with block comments only.
    const comment_case block_comments[] = {
        {"source.css ", "/* ", " */", ""},
        {"text.html.basic ", "<!-- ", " -->", ""},
        {"text.xml ", "<!-- ", " -->", ""},
        {"text.html.markdown ", "<!-- ", " -->", ""},
    };
    for (const comment_case& c : block_comments) {
        SCOPED_TRACE(c.scope);
        std::map<std::string, std::string> expected = {{"TM_COMMENT_START", c.start},
                                                       {"TM_COMMENT_END", c.block_start}};
        EXPECT_EQ(meta.shell_variables_for_scope(substring("shellVariables"), substring(c.scope)),
                  expected);
    }
    // Plain text must have no comment markers at all, so settings of one language must not leak
    // into it.
    EXPECT_TRUE(
        meta.shell_variables_for_scope(substring("shellVariables"), substring("text.plain "))
            .empty());

    using R = IndentRules;
    // Near misses stand beside the matches. "} else {" lowers the indentation but "x = y; }" does
    // not, since its brace closes late in the line; "fi" does but "final=1" does not; "elif x >
    // 1:" does but "elsewhere = 1" does not. Keep such pairs when changing a pattern.
    const indentation_case cases[] = {
        {"C/C.tmLanguage", R::increase_indent, "int main(void) {", true},
        {"C/C.tmLanguage", R::increase_indent, "    f(a,", true},
        {"C/C.tmLanguage", R::increase_indent, "x = 1;", false},
        {"C/C.tmLanguage", R::increase_indent, "int a[] = {1, 2};", false},
        {"C/C.tmLanguage", R::decrease_indent, "    }", true},
        {"C/C.tmLanguage", R::decrease_indent, "} else {", true},
        {"C/C.tmLanguage", R::decrease_indent, "x = y; }", false},
        {"C/C.tmLanguage", R::bracket_indent_next_line, "    if (x)", true},
        {"C/C.tmLanguage", R::bracket_indent_next_line, "    if (x) y();", false},
        {"JavaScript/JavaScript.tmLanguage", R::increase_indent, "function f() {", true},
        {"JavaScript/JavaScript.tmLanguage", R::decrease_indent, "});", true},
        {"JavaScript/JSON.lumarin-syntax", R::increase_indent, "\"a\": [", true},
        {"JavaScript/JSON.lumarin-syntax", R::increase_indent, "\"a\": 1,", false},
        {"JavaScript/JSON.lumarin-syntax", R::decrease_indent, "  ],", true},
        {"Rust/Rust.tmLanguage", R::increase_indent, "fn main() {", true},
        {"Python/Python.tmLanguage", R::increase_indent, "def f(x):", true},
        {"Python/Python.tmLanguage", R::increase_indent, "    if a:  # why", true},
        {"Python/Python.tmLanguage", R::increase_indent, "    x = f(", true},
        {"Python/Python.tmLanguage", R::increase_indent, "    return x", false},
        {"Python/Python.tmLanguage", R::increase_indent, "d = {'a': 1}", false},
        {"Python/Python.tmLanguage", R::decrease_indent, "    else:", true},
        {"Python/Python.tmLanguage", R::decrease_indent, "    elif x > 1:", true},
        {"Python/Python.tmLanguage", R::decrease_indent, "    elsewhere = 1", false},
        {"Lua/Lua.tmLanguage", R::increase_indent, "local function f(x)", true},
        {"Lua/Lua.tmLanguage", R::increase_indent, "if x then", true},
        {"Lua/Lua.tmLanguage", R::increase_indent, "t = {", true},
        {"Lua/Lua.tmLanguage", R::increase_indent, "x = 1", false},
        {"Lua/Lua.tmLanguage", R::increase_indent, "if x then return end", false},
        {"Lua/Lua.tmLanguage", R::decrease_indent, "end", true},
        {"Lua/Lua.tmLanguage", R::decrease_indent, "  until x", true},
        {"Lua/Lua.tmLanguage", R::decrease_indent, "ending = 1", false},
        {"SQL/SQL.tmLanguage", R::increase_indent, "BEGIN", true},
        {"SQL/SQL.tmLanguage", R::increase_indent, "create table t (", true},
        {"SQL/SQL.tmLanguage", R::decrease_indent, "end;", true},
        {"CMake/CMake.tmLanguage", R::increase_indent, "if(WIN32)", true},
        {"CMake/CMake.tmLanguage", R::increase_indent, "foreach(x IN LISTS y)", true},
        {"CMake/CMake.tmLanguage", R::increase_indent, "set(x 1)", false},
        {"CMake/CMake.tmLanguage", R::decrease_indent, "endif()", true},
        {"ShellScript/Shell Script.tmLanguage", R::increase_indent, "if [ -f x ]; then", true},
        {"ShellScript/Shell Script.tmLanguage", R::increase_indent, "for f in *; do", true},
        {"ShellScript/Shell Script.tmLanguage", R::increase_indent, "f() {", true},
        {"ShellScript/Shell Script.tmLanguage", R::increase_indent, "echo then", false},
        {"ShellScript/Shell Script.tmLanguage", R::decrease_indent, "fi", true},
        {"ShellScript/Shell Script.tmLanguage", R::decrease_indent, "  done", true},
        {"ShellScript/Shell Script.tmLanguage", R::decrease_indent, "final=1", false},
        {"Makefile/Makefile.tmLanguage", R::increase_indent, "all: main.o", true},
        {"Makefile/Makefile.tmLanguage", R::increase_indent, "X := 1", false},
        {"Makefile/Makefile.tmLanguage", R::increase_indent, "\tcc -o x x.c", false},
        {"YAML/YAML.lumarin-syntax", R::increase_indent, "key:", true},
        {"YAML/YAML.lumarin-syntax", R::increase_indent, "- item:", true},
        {"YAML/YAML.lumarin-syntax", R::increase_indent, "text: |", true},
        {"YAML/YAML.lumarin-syntax", R::increase_indent, "key: value", false},
        {"Text/Plain text.tmLanguage", R::increase_indent, "{", false},
    };
    std::unique_ptr<SyntaxLoader> loader = make_loader();
    for (const indentation_case& c : cases) {
        SCOPED_TRACE(std::string(c.syntax) + ": " + c.line);
        SP<Syntax> syntax = compiled(*loader, std::string("Packages/") + c.syntax);
        // New for each row, so nothing remembered for the syntax of the row before can affect this
        // one. It reads its patterns through the shared metadata, so set_syntax() has to come
        // before matches().
        IndentRules rules(&meta);
        rules.set_syntax(syntax);
        std::u32string line = utf8_to_u32string(substring(c.line));
        // The line is matched in the syntax's root scope, the one that applies to its whole text.
        EXPECT_EQ(rules.matches(c.setting, usubstring(line), syntax->main_scope()), c.matches);
    }
    // The cache folder starts empty, so the summary is built once; nothing else is logged.
    EXPECT_EQ(log.lines, std::vector<std::string>{"generating meta info summary"});
    // Covers both the metadata and the loader, as both report to the same list.
    EXPECT_EQ(notifications.errors, std::vector<std::string>{});
}

// Every syntax test of the project, run as the editor runs one, passes.
TEST_F(ShippedPackages, EverySyntaxTestPasses) {
    std::unique_ptr<SyntaxLoader> loader = make_loader();
    StylerManager manager(*tree);
    // The tests are read from the source tree; only the syntaxes they exercise come from the built
    // archives.
    const std::filesystem::path folder =
        std::filesystem::path(LUMARIN_SOURCE_DIR) / "packages" / "syntax_tests";
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path());
    // A directory is listed in no particular order, so sorting makes the runs and their output
    // repeatable.
    std::sort(files.begin(), files.end());
    // One test file for each syntax, by number: adding a syntax without a test fails here, and so
    // does a stray file in the folder.
    ASSERT_EQ(files.size(), syntax_paths().size());
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        // Opened in binary mode so that the runner gets the bytes of the file as they are, line
        // ends included.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        syntax_test_result result = run_syntax_test(substring(file.filename().string()),
                                                    substring(text.str()), *loader, manager);
        // A test file without enough assertions would report no failures and look like a success.
        EXPECT_GE(result.assertions, 20);
        std::string shown;
        // At most the first 20 failures are printed, while the message still gives the full
        // number.
        for (size_t i = 0; i < result.failures.size() && i < 20; ++i)
            shown += result.failures[i] + "\n";
        EXPECT_TRUE(result.failures.empty()) << result.failures.size() << " failures:\n" << shown;
    }
}

// ---- a file in a buffer ----

struct styled_case {
    const char* fragment; // text in the sample whose first character is checked
    const char* scope;    // a scope its token's path must contain
    const char* colour;   // the scheme variable of its foreground
};

struct buffer_case {
    // Only a name for the finder; no such file is opened.
    const char* file_name;
    // UTF-32, so an offset found in this text is also a character offset in the buffer.
    const char32_t* text;
    std::vector<styled_case> checks;
};

// The expected colours are looked up by name in the scheme file and not written here, so the
// scheme can change a shade without breaking the test, as long as the variable and the style still
// agree.
TEST_F(ShippedPackages, FilesInABufferGetTheirScopesAndTheDefaultSchemesStyles) {
    // "configure-step" says nothing by its name and must get the shell syntax from its first line.
    // "README" has neither a telling name nor a telling first line and must stay plain text, drawn
    // in the scheme's normal foreground.
    const buffer_case cases[] = {
        {"a.c",
         U"/* note */\nint main(void) { return \"s\"[0]; }\n",
         // (Numbers are not scoped: the grammar scopes them by capture patterns only.)
         {{"note", "comment.block.c", "comment"},
          {"int", "storage.type", "purple"},
          {"main", "entity.name.function", "blue"},
          {"return", "keyword.control", "pink"},
          {"\"s\"", "string.quoted.double", "green"}}},
        {"a.py",
         U"# note\ndef f(x):\n    return 'it', 1, None\n",
         {{"note", "comment.line.number-sign", "comment"},
          {"def", "storage.type.function", "purple"},
          {"f(", "entity.name.function", "blue"},
          {"return", "keyword", "pink"},
          {"'it'", "string.quoted.single", "green"},
          {"1,", "constant.numeric", "orange"},
          {"None", "constant.language", "purple"}}},
        {"a.json",
         U"{\"key\": \"value\", \"n\": -1.5e3, \"t\": true} // note\n",
         {{"\"key\"", "meta.mapping.key", "blue"},
          {"\"value\"", "string.quoted.double", "green"},
          {"-1.5e3", "constant.numeric", "orange"},
          {"true", "constant.language", "purple"},
          {"note", "comment.line.double-slash", "comment"}}},
        {"a.yaml",
         U"key: value # note\nlist: [1, \"two\", null]\n",
         {{"key", "entity.name.tag", "blue"},
          {"value", "string.unquoted", "green"},
          {"note", "comment.line.number-sign", "comment"},
          {"1,", "constant.numeric", "orange"},
          {"\"two\"", "string.quoted.double", "green"},
          {"null", "constant.language", "purple"}}},
        {"configure-step",
         U"#!/bin/sh\n# note\nx=\"hi\"\nif [ -n \"$HOME\" ]; then :; fi\n",
         {{"note", "comment.line", "comment"},
          {"\"hi\"", "string.quoted.double", "green"},
          {"if", "keyword.control", "pink"},
          {"HOME", "variable.other", "red"}}},
        {"README", U"Plain \"words\" /* only */\n", {{"words", "text.plain", "foreground"}}},
    };
    resolution_test::log_recorder log;
    std::unique_ptr<SyntaxLoader> loader = make_loader();
    StylerManager manager(*tree);
    value preferences = read_json("Packages/Default/Preferences.lumarin-settings");
    // The scheme comes from the shipped preferences, so the test follows the default if that
    // changes.
    const std::string scheme_path = preferences.find_key("color_scheme")->as_string();
    value scheme_file = read_json(scheme_path);
    // Points into scheme_file, which must therefore stay alive and unchanged while the cases run.
    const value* variables = scheme_file.find_key("variables");
    for (const buffer_case& c : cases) {
        SCOPED_TRACE(c.file_name);
        // By name; a file that gets plain text by name may get a syntax from its first line.
        std::string syntax = finder->syntax_for_file_name(substring(c.file_name));
        const std::u32string text(c.text);
        if (syntax == "Packages/Text/Plain text.tmLanguage") {
            // Passes the first line without its newline. If the text had no newline, find() would
            // give npos and substr() would take the whole text.
            std::string by_line =
                finder->syntax_for_first_line(usubstring(text.substr(0, text.find(U'\n'))));
            // An empty answer means that no rule matched, and the plain text path from the lookup
            // by name stays in force.
            if (!by_line.empty())
                syntax = by_line;
        }
        SP<Styler> styler = manager.get_styler(substring(scheme_path));
        SP<TextBuffer> buffer = make_sp<TextBuffer>(loader->plain_text_syntax(), styler);
        // The syntax is set while the buffer is still empty, so the text is inserted and then
        // tokenised under the right grammar from the start.
        buffer->storage().set_syntax(compiled(*loader, syntax));
        buffer->insert(0, usubstring(c.text), true);
        buffer->storage().tokenize_up_to(buffer->size());
        // The scope of every character.
        std::vector<const interned_scope*> scopes;
        // Adds a token's scope once for each of its characters, so the index in the list is the
        // offset in the text. In the Python sample the first line takes 7 characters and "def "
        // another 4, so the scope of "f(" is scopes[11].
        for (const TokenStorage::node* n = buffer->storage().first_node(); n; n = n->next)
            for (uint32_t i = 0; i < n->token_count; ++i)
                scopes.insert(scopes.end(), n->tokens[i]->text().size(), n->tokens[i]->scope);
        // The tokens must cover the text exactly; a gap or an overlap would shift the scopes that
        // follow and make the checks look at the wrong characters.
        ASSERT_EQ(scopes.size(), text.size());
        for (const styled_case& check : c.checks) {
            SCOPED_TRACE(check.fragment);
            // Takes the first place where the fragment occurs, so a fragment may need more text
            // than the token itself. The Python sample uses "f(" because a bare "f" would be found
            // in "def".
            size_t at = text.find(utf8_to_u32string(substring(check.fragment)));
            ASSERT_NE(at, std::u32string::npos);
            std::string path = scopes[at]->text().to_string();
            // The expected scope may sit anywhere in the path and may be only the beginning of a
            // longer name: "keyword" accepts "keyword.control" too.
            EXPECT_NE(path.find(check.scope), std::string::npos) << path;
            const Style* style = styler->style_for_scope(scopes[at]);
            ASSERT_NE(style, nullptr);
            // Works only for variables written as "#rrggbb", which is what hex_color() reads.
            float_color expected = hex_color(variables->find_key(check.colour)->as_string());
            EXPECT_TRUE(near(style->foreground, expected))
                << path << " drawn in " << style->foreground.r << " " << style->foreground.g << " "
                << style->foreground.b;
        }
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{});
    EXPECT_EQ(notifications.errors, std::vector<std::string>{});
}

// ---- symbol lists ----

namespace {

// One definition in a comparable form. The lists are compared as vectors, so the order of the
// symbols counts as well as their names and rows.
struct packages_symbol {
    std::string name;
    int32_t row = 0;
    bool operator==(const packages_symbol&) const = default;
};

// Lets a failed comparison print symbols as "add@8" and not as raw bytes. It stands in the same
// namespace as the struct, which is how GoogleTest finds it.
std::ostream& operator<<(std::ostream& out, const packages_symbol& s) {
    return out << s.name << "@" << s.row;
}

// Runs the editor's own symbol extraction on a text: a buffer with the compiled syntax and no
// styler, a view over it, then the name of each symbol with the row where its region begins. The
// column is computed but not used.
std::vector<packages_symbol> packages_symbols_of(SyntaxLoader& loader, const MetaInfoManager& meta,
                                                 const std::string& syntax,
                                                 const std::u32string& text) {
    SP<TextBuffer> buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), nullptr);
    buffer->storage().set_syntax(compiled(loader, syntax));
    buffer->insert(0, usubstring(text), true);
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, nullptr);
    std::vector<packages_symbol> out;
    for (const view_symbol& s : extract_view_symbols(*view, meta)) {
        int32_t row = 0, col = 0;
        buffer->storage().rowcol(s.region.begin(), row, col);
        out.push_back({s.name, row});
    }
    return out;
}

// Gives an empty string if the file cannot be opened; the symbol lists made from it are then empty
// and do not match the expected ones, which are not.
std::string packages_read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// What python3's ast module calls the file's definitions.
std::vector<packages_symbol> packages_python_ast_symbols(const std::string& path) {
    // The two paths are put in single quotes for the shell, so spaces in them are fine but a
    // single quote is not.
    const std::string command = std::string("python3 '") + LUMARIN_SOURCE_DIR +
                                "/packages/testdata/symbols/python_symbols.py' '" + path + "'";
    // If the pipe cannot be opened the result is an empty list, which the caller refuses before
    // comparing anything.
    FILE* pipe = popen(command.c_str(), "r");
    std::vector<packages_symbol> out;
    if (!pipe)
        return out;
    char line[512];
    while (fgets(line, sizeof(line), pipe)) {
        std::string s(line);
        // The script prints a name, a tab and a row on each line. From "add\t8\n" the name is
        // "add", and std::stoi stops at the newline and gives 8. Lines without a tab are ignored.
        const size_t tab = s.find('\t');
        if (tab != std::string::npos)
            out.push_back({s.substr(0, tab), std::stoi(s.substr(tab + 1))});
    }
    // A script that fails halfway may already have printed some symbols, so its exit status is
    // checked as well as its output.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

} // namespace

// "@" lists what the language's own parser calls definitions: python3's ast on the fixture and on
// real modules of the machine's Python (the grammar is the only one here that may disagree).
TEST_F(ShippedPackages, SymbolListsMatchPythonsAstAndAHandCheckedCTable) {
    install_text_scope_selectors();
    resolution_test::log_recorder log;
    std::unique_ptr<SyntaxLoader> loader = make_loader();
    MetaInfoManager meta(*tree, &notifications);
    const std::string python = "Packages/Python/Python.tmLanguage";
    std::vector<std::string> files = {std::string(LUMARIN_SOURCE_DIR) +
                                      "/packages/testdata/symbols/shapes.py"};
    // These modules are optional: those not installed are left out, and the fixture file alone
    // still makes the test meaningful.
    for (const char* real :
         {"/usr/lib/python3.11/textwrap.py", "/usr/lib/python3.11/json/decoder.py",
          "/usr/lib/python3.11/contextlib.py"})
        if (std::filesystem::exists(real))
            files.push_back(real);
    for (const std::string& path : files) {
        SCOPED_TRACE(path);
        const std::vector<packages_symbol> expected = packages_python_ast_symbols(path);
        // Two empty lists would compare equal, so a reference without symbols is treated as an
        // error.
        ASSERT_FALSE(expected.empty());
        EXPECT_EQ(packages_symbols_of(*loader, meta, python,
                                      utf8_to_u32string(substring(packages_read_file(path)))),
                  expected);
    }

    // Function definitions only: not calls, not prototypes' callers, not struct names (which the
    // grammar leaves unscoped).
    const std::vector<packages_symbol> c_expected = {{"add", 8}, {"print_point", 12}, {"main", 17}};
    // The expected rows belong to the fixture file: moving a function in points.c means changing
    // the table.
    EXPECT_EQ(packages_symbols_of(
                  *loader, meta, "Packages/C/C.tmLanguage",
                  utf8_to_u32string(substring(packages_read_file(
                      std::string(LUMARIN_SOURCE_DIR) + "/packages/testdata/symbols/points.c")))),
              c_expected);

    // A small case for some other languages that mark symbols (the larger grammars take seconds
    // to compile under the sanitizers).
    struct symbol_case {
        const char* syntax;
        const char32_t* text;
        // Names in the order of the text, without rows.
        std::vector<std::string> names;
    };
    // The samples also hold things that must stay out of the list: calls such as bar() inside foo,
    // and the variable f, where only the function expression's own name "named" counts.
    const symbol_case others[] = {
        {"Packages/JavaScript/JavaScript.tmLanguage",
         U"function foo() { bar(); }\nclass Bar { method() {} }\nconst f = function named() {};\n",
         {"foo", "Bar", "method", "named"}},
        {"Packages/TypeScript/TypeScript.tmLanguage",
         U"function foo(): void { bar(); }\nclass Bar { method() {} }\n",
         {"foo", "Bar", "method"}},
        {"Packages/ShellScript/Shell Script.tmLanguage",
         U"foo() {\n  :\n}\nfunction bar {\n  foo\n}\n",
         {"foo", "bar"}},
        {"Packages/Java/Java.tmLanguage", U"class A { void m() { n(); } }\n", {"A", "m"}},
        {"Packages/Lua/Lua.tmLanguage",
         U"function foo() end\nlocal function bar() foo() end\n",
         {"foo", "bar"}},
    };
    for (const symbol_case& c : others) {
        SCOPED_TRACE(c.syntax);
        std::vector<std::string> names;
        // Goes through the same extraction as the Python and C checks, and then keeps only the
        // names.
        for (const packages_symbol& s : packages_symbols_of(*loader, meta, c.syntax, c.text))
            names.push_back(s.name);
        EXPECT_EQ(names, c.names);
    }
    // One metadata object serves all the languages above, so the summary is generated a single
    // time in the empty cache folder.
    EXPECT_EQ(log.lines, std::vector<std::string>{"generating meta info summary"});
    EXPECT_EQ(notifications.errors, std::vector<std::string>{});
}
