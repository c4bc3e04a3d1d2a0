// The shipped packages as the editor mounts them: the archives of the "Packages" folder of the
// build tree, mounted by the application's own mount lists. Their syntaxes compile, their colour
// schemes load and read well, their preferences parse, and a file in a buffer gets its syntax's
// scopes and the default scheme's styles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "char_buffer.h"
#include "color.h"
#include "digest_test_support.h"
#include "json.h"
#include "notification_manager.h"
#include "onig_pattern.h"
#include "package_mounts.h"
#include "parse_exception.h"
#include "plist.h"
#include "resource_loader.h"
#include "styler.h"
#include "styler_manager.h"
#include "syntax_loader.h"
#include "syntax_resolution.h"
#include "syntax_resolution_test_support.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "token_tree.h"
#include "unicode.h"
#include "value.h"

namespace {

constexpr const char* light_scheme = "Packages/Default/Lumarin Dawn.lumarin-color-scheme";
constexpr const char* dark_scheme = "Packages/Default/Lumarin Dusk.lumarin-color-scheme";

class recorded_notifications : public notification_target {
public:
    void show_error(const std::string& text) override { errors.push_back(text); }
    std::vector<std::string> errors;
};

// The main resource tree over the built archives, mounted as the application mounts it: the
// "Packages" folder beside the executable (here: the build tree) and empty data and cache folders.
class ShippedPackages : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::path exe = std::filesystem::path(LUMARIN_PACKAGES_DIR).parent_path();
        application_folders folders{exe.string(), (m_tmp.path() / "data").string(),
                                    (m_tmp.path() / "cache").string()};
        std::filesystem::create_directories(m_tmp.path() / "data" / "Packages");
        std::filesystem::create_directories(m_tmp.path() / "cache" / "Cache");
        m_listing = make_listing_tree();
        tree = make_main_tree();
        tree->mount(build_package_mount_lists(*m_listing, folders, {}).second);
    }

    std::vector<std::string> find(const char* pattern) {
        std::vector<file_info> found;
        arena paths;
        tree->find_files(substring(pattern), found, paths);
        std::vector<std::string> out;
        for (const file_info& f : found)
            out.push_back(f.path.to_string());
        return out;
    }

    std::vector<std::string> syntax_paths() {
        std::vector<std::string> paths = find("*.tmLanguage");
        for (const std::string& p : find("*.lumarin-syntax"))
            paths.push_back(p);
        return paths;
    }

    // Scope -> path of every shipped syntax, for includes across syntaxes (the finder's table).
    syntax_scope_table scope_table() {
        syntax_scope_table scopes;
        for (const std::string& path : syntax_paths()) {
            ResolvedSyntax header;
            load_resolved_syntax(*tree, substring(path), scopes, header, nullptr, true);
            if (!header.scope.empty())
                scopes.find_or_insert(substring(header.scope)) = path;
        }
        return scopes;
    }

    value read_json(const std::string& path) {
        char_buffer text;
        EXPECT_TRUE(tree->read_file(substring(path), text, 1 << 20)) << path;
        value v;
        EXPECT_TRUE(parse_json(substring(text.to_string()), v)) << path;
        return v;
    }

    digest_test::temp_folder m_tmp;
    std::unique_ptr<resource_loader> m_listing;
    std::unique_ptr<resource_loader> tree;
};

SP<Syntax> compiled(SyntaxLoader& loader, const std::string& path) {
    SP<Syntax> syntax = loader.get_syntax(path);
    lexing_guard guard(syntax.get());
    if (!syntax->is_compiled())
        syntax->compile();
    return syntax;
}

// ---- colours ----

float channel_luminance(float c) {
    return c <= 0.03928f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

float relative_luminance(float_color c) {
    return 0.2126f * channel_luminance(c.r) + 0.7152f * channel_luminance(c.g) +
           0.0722f * channel_luminance(c.b);
}

// WCAG 2 contrast ratio of two opaque colours.
float contrast(float_color a, float_color b) {
    float la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05f) / (std::min(la, lb) + 0.05f);
}

float_color hex_color(const std::string& hex) {
    auto byte = [&](size_t i) { return std::stoi(hex.substr(i, 2), nullptr, 16) / 255.0f; };
    return {byte(1), byte(3), byte(5), 1};
}

bool near(float_color a, float_color b) {
    return std::fabs(a.r - b.r) < 0.003f && std::fabs(a.g - b.g) < 0.003f &&
           std::fabs(a.b - b.b) < 0.003f && std::fabs(a.a - b.a) < 0.003f;
}

std::vector<std::string> split_selector(const std::string& selector) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start <= selector.size()) {
        size_t comma = selector.find(',', start);
        std::string part = selector.substr(start, comma == std::string::npos ? comma : comma - start);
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

}  // namespace

TEST_F(ShippedPackages, EverySyntaxCompilesWithoutAnErrorOrALogLine) {
    const std::vector<std::string> paths = syntax_paths();
    // Plain text, JSON, YAML and the eleven converted grammars.
    ASSERT_EQ(paths.size(), 14u);
    resolution_test::log_recorder log;
    SyntaxLoader loader(tree.get());
    loader.set_scope_table(scope_table());
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        SP<Syntax> syntax = compiled(loader, path);
        ASSERT_NE(syntax->compiled(), nullptr);
        std::string scope = syntax->main_scope()->text().to_string();
        if (path == "Packages/Text/Plain text.tmLanguage")
            EXPECT_EQ(scope, "text.plain ");
        else
            EXPECT_NE(scope, "text.plain ") << "fell back to plain text";
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

TEST_F(ShippedPackages, PlainTextLexesEveryLineAsTextPlainWithoutAnError) {
    resolution_test::log_recorder log;
    SyntaxLoader loader(tree.get());
    SP<Syntax> syntax = compiled(loader, "Packages/Text/Plain text.tmLanguage");
    SP<TextBuffer> buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), make_sp<Styler>());
    buffer->storage->set_syntax(syntax);
    buffer->insert(0, usubstring(U"README\n\nplain words, \"no\" /* syntax */ # here\n"), true);
    buffer->storage->tokenize_up_to(buffer->size());
    size_t tokens = 0;
    for (const TokenStorage::node* n = buffer->storage->first_node(); n; n = n->next)
        for (uint32_t i = 0; i < n->token_count; ++i, ++tokens)
            EXPECT_EQ(n->tokens[i]->scope->text().to_string(), "text.plain ");
    EXPECT_GT(tokens, 3u);
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}

// Both schemes load without a log line or an error report; every rule's foreground, resolved as
// the views resolve it, reads against the background it is drawn on (WCAG 2: 4.5, 3 for
// comments); every base hue comes from the scheme's own colours, never the pure fallback hue.
TEST_F(ShippedPackages, SchemesLoadCleanlyAndEveryRuleHasContrast) {
    for (const char* path : {light_scheme, dark_scheme}) {
        SCOPED_TRACE(path);
        resolution_test::log_recorder log;
        recorded_notifications notifications;
        StylerManager manager(*tree, &notifications);
        SP<Styler> styler = manager.get_styler(substring(path));
        SelectorStyler* scheme = styler->scheme();
        EXPECT_EQ(log.lines, std::vector<std::string>{});
        EXPECT_EQ(notifications.errors, std::vector<std::string>{});
        const SchemeGlobals& globals = scheme->globals();
        EXPECT_EQ(globals.html_class, path == light_scheme ? "light" : "dark");
        EXPECT_GE(contrast(globals.foreground, globals.background), 7.0f);

        value file = read_json(path);
        const value* rules = file.find_key("rules");
        ASSERT_TRUE(rules && rules->is_array());
        size_t checked = 0;
        for (const value& rule : rules->as_array()) {
            const std::string selector = rule.find_key("scope")->as_string();
            for (const std::string& alternative : split_selector(selector)) {
                SCOPED_TRACE(alternative);
                const Style* style = scheme->style_for_scope_path(substring("source.x " +
                                                                            alternative + " "));
                ASSERT_NE(style, nullptr);
                float_color background =
                    style->background.is_set() ? style->background : globals.background;
                float needed = alternative.starts_with("comment") ||
                                       alternative.starts_with("punctuation.definition.comment")
                                   ? 3.0f
                                   : 4.5f;
                EXPECT_GE(contrast(style->foreground, background), needed);
                ++checked;
            }
        }
        EXPECT_GT(checked, 30u);

        // The base hues reach the popup CSS as "--<name>: #rrggbb".
        for (int i = 0; i < scheme_base_hue_count; ++i) {
            SCOPED_TRACE(scheme_base_hue_names[i]);
            std::string key = std::string("--") + scheme_base_hue_names[i] + ": ";
            size_t at = globals.popup_css.find(key);
            ASSERT_NE(at, std::string::npos);
            float_color got = hex_color(globals.popup_css.substr(at + key.size(), 7));
            float_color pure = hsl_to_rgb({scheme_base_hues[i], 1, 0.5f, 1});
            EXPECT_FALSE(near(got, pure)) << "fell back to the pure hue";
            // And it is the scheme's colour of about that hue.
            EXPECT_LT(hue_distance(rgb_to_hsl(got).r, scheme_base_hues[i]), 0.07f);
        }
    }
}

TEST_F(ShippedPackages, DefaultPreferencesPickTheLightScheme) {
    value preferences = read_json("Packages/Default/Preferences.lumarin-settings");
    const value* scheme = preferences.find_key("color_scheme");
    ASSERT_TRUE(scheme && scheme->is_string());
    EXPECT_EQ(scheme->as_string(), light_scheme);
    file_info info;
    EXPECT_TRUE(tree->stat_file(substring(scheme->as_string()), info));
}

// ---- preferences ----

struct indentation_case {
    const char* scope;
    const char* setting;
    const char* line;
    bool matches;
};

TEST_F(ShippedPackages, PreferencesParseAndTheirPatternsIndentAsIntended) {
    // scope -> {setting -> pattern}, and scope -> shell variables.
    std::map<std::string, std::map<std::string, std::string>> patterns;
    std::map<std::string, std::map<std::string, std::string>> variables;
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
        if (const value* shell = settings->find_key("shellVariables")) {
            for (const value& pair : shell->as_array())
                variables[scope->as_string()][pair.find_key("name")->as_string()] =
                    pair.find_key("value")->as_string();
        }
        for (const char* key : {"increaseIndentPattern", "decreaseIndentPattern",
                                "bracketIndentNextLinePattern"}) {
            if (const value* p = settings->find_key(key)) {
                SP<onig_pattern> compiled;
                EXPECT_NO_THROW(onig_pattern_compile(compiled, p->str(), 0)) << key;
                patterns[scope->as_string()][key] = p->as_string();
            }
        }
    }

    const std::map<std::string, std::string> line_comments = {
        {"source.c", "// "},      {"source.python", "# "}, {"source.js", "// "},
        {"source.json", "// "},   {"source.yaml", "# "},   {"source.rust", "// "},
        {"source.lua", "-- "},    {"source.ini", "; "},    {"source.sql", "-- "},
        {"source.cmake", "# "},   {"source.shell", "# "},  {"source.makefile", "# "}};
    for (const auto& [scope, start] : line_comments) {
        SCOPED_TRACE(scope);
        EXPECT_EQ(variables[scope]["TM_COMMENT_START"], start);
        // A block comment comes as a pair or not at all.
        EXPECT_EQ(variables[scope].count("TM_COMMENT_END_2") != 0,
                  variables[scope]["TM_COMMENT_START_2"] == "/*" ||
                      variables[scope]["TM_COMMENT_START_2"].ends_with("[["));
    }
    EXPECT_EQ(variables["source.c"]["TM_COMMENT_END_2"], "*/");
    EXPECT_EQ(variables["source.lua"]["TM_COMMENT_END_2"], "]]");

    const indentation_case cases[] = {
        {"source.c", "increaseIndentPattern", "int main(void) {", true},
        {"source.c", "increaseIndentPattern", "    f(a,", true},
        {"source.c", "increaseIndentPattern", "x = 1;", false},
        {"source.c", "increaseIndentPattern", "int a[] = {1, 2};", false},
        {"source.c", "decreaseIndentPattern", "    }", true},
        {"source.c", "decreaseIndentPattern", "} else {", true},
        {"source.c", "decreaseIndentPattern", "x = y; }", false},
        {"source.c", "bracketIndentNextLinePattern", "    if (x)", true},
        {"source.c", "bracketIndentNextLinePattern", "    if (x) y();", false},
        {"source.js", "increaseIndentPattern", "function f() {", true},
        {"source.js", "decreaseIndentPattern", "});", true},
        {"source.json", "increaseIndentPattern", "\"a\": [", true},
        {"source.json", "increaseIndentPattern", "\"a\": 1,", false},
        {"source.json", "decreaseIndentPattern", "  ],", true},
        {"source.rust", "increaseIndentPattern", "fn main() {", true},
        {"source.python", "increaseIndentPattern", "def f(x):", true},
        {"source.python", "increaseIndentPattern", "    if a:  # why", true},
        {"source.python", "increaseIndentPattern", "    x = f(", true},
        {"source.python", "increaseIndentPattern", "    return x", false},
        {"source.python", "increaseIndentPattern", "d = {'a': 1}", false},
        {"source.python", "decreaseIndentPattern", "    else:", true},
        {"source.python", "decreaseIndentPattern", "    elif x > 1:", true},
        {"source.python", "decreaseIndentPattern", "    elsewhere = 1", false},
        {"source.lua", "increaseIndentPattern", "local function f(x)", true},
        {"source.lua", "increaseIndentPattern", "if x then", true},
        {"source.lua", "increaseIndentPattern", "t = {", true},
        {"source.lua", "increaseIndentPattern", "x = 1", false},
        {"source.lua", "increaseIndentPattern", "if x then return end", false},
        {"source.lua", "decreaseIndentPattern", "end", true},
        {"source.lua", "decreaseIndentPattern", "  until x", true},
        {"source.lua", "decreaseIndentPattern", "ending = 1", false},
        {"source.sql", "increaseIndentPattern", "BEGIN", true},
        {"source.sql", "increaseIndentPattern", "create table t (", true},
        {"source.sql", "decreaseIndentPattern", "end;", true},
        {"source.cmake", "increaseIndentPattern", "if(WIN32)", true},
        {"source.cmake", "increaseIndentPattern", "foreach(x IN LISTS y)", true},
        {"source.cmake", "increaseIndentPattern", "set(x 1)", false},
        {"source.cmake", "decreaseIndentPattern", "endif()", true},
        {"source.shell", "increaseIndentPattern", "if [ -f x ]; then", true},
        {"source.shell", "increaseIndentPattern", "for f in *; do", true},
        {"source.shell", "increaseIndentPattern", "f() {", true},
        {"source.shell", "increaseIndentPattern", "echo then", false},
        {"source.shell", "decreaseIndentPattern", "fi", true},
        {"source.shell", "decreaseIndentPattern", "  done", true},
        {"source.shell", "decreaseIndentPattern", "final=1", false},
        {"source.makefile", "increaseIndentPattern", "all: main.o", true},
        {"source.makefile", "increaseIndentPattern", "X := 1", false},
        {"source.makefile", "increaseIndentPattern", "\tcc -o x x.c", false},
        {"source.yaml", "increaseIndentPattern", "key:", true},
        {"source.yaml", "increaseIndentPattern", "- item:", true},
        {"source.yaml", "increaseIndentPattern", "text: |", true},
        {"source.yaml", "increaseIndentPattern", "key: value", false},
    };
    for (const indentation_case& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " " + c.setting + " " + c.line);
        const std::string& text = patterns[c.scope][c.setting];
        ASSERT_FALSE(text.empty());
        SP<onig_pattern> pattern;
        onig_pattern_compile(pattern, substring(text), 0);
        std::u32string line = utf8_to_u32string(substring(c.line));
        onig_region region;
        onig_match match{nullptr, region.get()};
        const char32_t* begin = line.data();
        const char32_t* end = begin + line.size();
        EXPECT_EQ(onig_pattern_search(begin, end, begin, end, match, pattern), c.matches);
    }
}

// ---- a file in a buffer ----

struct styled_case {
    const char* fragment;  // text in the sample whose first character is checked
    const char* scope;     // a scope its token's path must contain
    const char* colour;    // the scheme variable of its foreground
};

struct buffer_case {
    const char* syntax;
    const char32_t* text;
    std::vector<styled_case> checks;
};

TEST_F(ShippedPackages, FilesInABufferGetTheirScopesAndTheDefaultSchemesStyles) {
    const buffer_case cases[] = {
        {"Packages/C/C.tmLanguage",
         U"/* note */\nint main(void) { return \"s\"[0]; }\n",
         // (Numbers are not scoped: the grammar scopes them by capture patterns only.)
         {{"note", "comment.block.c", "comment"},
          {"int", "storage.type", "purple"},
          {"main", "entity.name.function", "blue"},
          {"return", "keyword.control", "pink"},
          {"\"s\"", "string.quoted.double", "green"}}},
        {"Packages/Python/Python.tmLanguage",
         U"# note\ndef f(x):\n    return 'it', 1, None\n",
         {{"note", "comment.line.number-sign", "comment"},
          {"def", "storage.type.function", "purple"},
          {"f(", "entity.name.function", "blue"},
          {"return", "keyword", "pink"},
          {"'it'", "string.quoted.single", "green"},
          {"1,", "constant.numeric", "orange"},
          {"None", "constant.language", "purple"}}},
        {"Packages/JavaScript/JSON.lumarin-syntax",
         U"{\"key\": \"value\", \"n\": -1.5e3, \"t\": true} // note\n",
         {{"\"key\"", "meta.mapping.key", "blue"},
          {"\"value\"", "string.quoted.double", "green"},
          {"-1.5e3", "constant.numeric", "orange"},
          {"true", "constant.language", "purple"},
          {"note", "comment.line.double-slash", "comment"}}},
        {"Packages/YAML/YAML.lumarin-syntax",
         U"key: value # note\nlist: [1, \"two\", null]\n",
         {{"key", "entity.name.tag", "blue"},
          {"value", "string.unquoted", "green"},
          {"note", "comment.line.number-sign", "comment"},
          {"1,", "constant.numeric", "orange"},
          {"\"two\"", "string.quoted.double", "green"},
          {"null", "constant.language", "purple"}}},
        {"Packages/ShellScript/Shell Script.tmLanguage",
         U"#!/bin/sh\n# note\nx=\"hi\"\nif [ -n \"$HOME\" ]; then :; fi\n",
         {{"note", "comment.line", "comment"},
          {"\"hi\"", "string.quoted.double", "green"},
          {"if", "keyword.control", "pink"},
          {"HOME", "variable.other", "red"}}},
    };
    resolution_test::log_recorder log;
    SyntaxLoader loader(tree.get());
    loader.set_scope_table(scope_table());
    StylerManager manager(*tree);
    value preferences = read_json("Packages/Default/Preferences.lumarin-settings");
    const std::string scheme_path = preferences.find_key("color_scheme")->as_string();
    value scheme_file = read_json(scheme_path);
    const value* variables = scheme_file.find_key("variables");
    for (const buffer_case& c : cases) {
        SCOPED_TRACE(c.syntax);
        SP<Styler> styler = manager.get_styler(substring(scheme_path));
        SP<TextBuffer> buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), styler);
        buffer->storage->set_syntax(compiled(loader, c.syntax));
        buffer->insert(0, usubstring(c.text), true);
        buffer->storage->tokenize_up_to(buffer->size());
        // The scope of every character.
        std::vector<const interned_scope*> scopes;
        for (const TokenStorage::node* n = buffer->storage->first_node(); n; n = n->next)
            for (uint32_t i = 0; i < n->token_count; ++i)
                scopes.insert(scopes.end(), n->tokens[i]->text().size(), n->tokens[i]->scope);
        const std::u32string text(c.text);
        ASSERT_EQ(scopes.size(), text.size());
        for (const styled_case& check : c.checks) {
            SCOPED_TRACE(check.fragment);
            size_t at = text.find(utf8_to_u32string(substring(check.fragment)));
            ASSERT_NE(at, std::u32string::npos);
            std::string path = scopes[at]->text().to_string();
            EXPECT_NE(path.find(check.scope), std::string::npos) << path;
            const Style* style = styler->style_for_scope(scopes[at]);
            ASSERT_NE(style, nullptr);
            float_color expected = hex_color(variables->find_key(check.colour)->as_string());
            EXPECT_TRUE(near(style->foreground, expected))
                << path << " drawn in " << style->foreground.r << " " << style->foreground.g
                << " " << style->foreground.b;
        }
    }
    EXPECT_EQ(log.lines, std::vector<std::string>{});
}
