/*
 * Tests the syntax menu at three levels: the path and submenu helpers alone, the menu built from a
 * fixture table, and the menu the finder builds on rescan. In the fixture tests a lookup over an
 * in-memory table stands in for the finder, so names, hidden flags and unregistered paths can be
 * chosen freely. The built tree is then turned into something comparable: JSON checked against a
 * golden file, a list of commands decoded by a Python helper, or a one-line string of captions.
 */
#include "syntax_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include "arena.h"
#include "char_buffer.h"
#include "json.h"
#include "menus.h"
#include "python_oracle_test_support.h"
#include "syntax_finder.h"
#include "syntax_finder_test_support.h"
#include "value.h"

namespace {

// One row of the lookup table. An unregistered row is still listed among the files, so the menu
// code must drop it on the lookup's answer; an empty name exercises the fallback to the file's
// stem.
struct fixture_syntax {
    const char* path;
    const char* name;
    bool hidden;
    bool registered;
};

// A package set: sorted, as the finder's rescan lists it.
const fixture_syntax package_set[] = {
    {"Packages/C++/C++.lumarin-syntax", "C++", false, true},
    {"Packages/C++/C.lumarin-syntax", "C", false, true},
    {"Packages/C++/Objective-C++.lumarin-syntax", "Objective-C++", true, true},
    {"Packages/Java/Java.lumarin-syntax", "Java", false, true},
    {"Packages/Java/JavaDoc.lumarin-syntax", "javadoc", false, true},
    {"Packages/Java/JavaProperties.lumarin-syntax", "", false, true},
    {"Packages/Odd.lumarin-syntax", "Odd", false, true},
    {"Packages/Python.lumarin-package/Python.lumarin-syntax", "Python", false, true},
    {"Packages/Python.lumarin-package/Regular Expressions.lumarin-syntax", "RE", false, false},
    {"Packages/Quote/Say.lumarin-syntax", "Say \"Hi\" \\ there", false, true},
    {"Packages/Text.lumarin-package/Markdown.tmLanguage", "Markdown", false, true},
    {"Packages/Text.lumarin-package/Plain text.tmLanguage", "Plain Text", false, true},
    {"Packages/XML/XML.lumarin-syntax", "XML", false, true},
    {"Packages/XML/XSL.lumarin-syntax", "XSL", false, true},
    {"Packages/Zed.tmLanguage", "", false, true},
    {"Packages/ascii/lower.lumarin-syntax", "aardvark", false, true},
};

// The returned function holds a reference to `table`, so the map must outlive each use of the
// lookup.
syntax_menu_lookup lookup_in(const std::map<std::string, fixture_syntax>& table) {
    return [&table](substring path, syntax_menu_info& info) {
        auto it = table.find(path.to_string());
        // A path missing from the table and a row marked unregistered get the same answer, and
        // `info` is left as it was.
        if (it == table.end() || !it->second.registered)
            return false;
        info.display_name = it->second.name;
        info.hidden = it->second.hidden;
        return true;
    };
}

// Renders an item and, by recursion, its children. Members that carry nothing (no command, no
// checkbox, no children) are left out, which keeps the golden file short and makes a stray one
// show up as a difference.
value menu_value(const menu_item& item) {
    value_object members;
    members["caption"] = value::construct_from_cstring(item.caption);
    if (item.command[0])
        members["command"] = value::construct_from_cstring(item.command);
    if (item.checkbox)
        members["checkbox"] = value::construct_from_bool(true);
    if (!item.children.empty()) {
        std::vector<value> children;
        for (const menu_item& child : item.children)
            children.push_back(menu_value(child));
        members["children"] = value::construct_array_move(std::move(children));
    }
    return value::construct_object_move(std::move(members));
}

// Walks the tree depth first; an item with an empty command adds nothing itself but its children
// are still visited.
void collect_commands(const menu_item& item, std::vector<std::string>& out) {
    if (item.command[0])
        out.push_back(item.command);
    for (const menu_item& child : item.children)
        collect_commands(child, out);
}

TEST(SyntaxMenu, FileTypesMatchesTheGoldenMenu) {
    std::map<std::string, fixture_syntax> table;
    std::vector<std::string> files;
    // Hidden and unregistered rows go into `files` as well, so that leaving them out is the menu's
    // work and not the test's.
    for (const fixture_syntax& s : package_set) {
        table[s.path] = s;
        files.push_back(s.path);
    }
    menu_loader menus;
    build_syntax_menu(menus, files, lookup_in(table));
    const menu_item* root = menus.named_menu("file_types");
    ASSERT_NE(root, nullptr);

    char_buffer text;
    json_pretty_writer::write(menu_value(*root), text);
    const std::filesystem::path golden =
        std::filesystem::path(LUMARIN_SOURCE_DIR) / "syntax/testdata/syntax_menu/file_types.json";
    // Setting the variable rewrites the golden file from the current output. The file is read back
    // just below, so such a run compares the output with itself, and the new file has to be
    // checked by eye. The temporary stream closes at the end of its statement, before the read
    // opens the file.
    if (std::getenv("LUMARIN_UPDATE_GOLDEN")) {
        std::filesystem::create_directories(golden.parent_path());
        std::ofstream(golden, std::ios::binary) << text.to_string();
    }
    // A missing golden file reads as an empty string, so the comparison fails rather than being
    // skipped.
    std::ifstream in(golden, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
    EXPECT_EQ(text.to_string(), expected);
}

TEST(SyntaxMenu, CommandsAreJsonForAnyPath) {
    // Characters that JSON must escape or may trip over: quotes, backslashes, tab, line feed,
    // carriage return, control bytes, 0x7f and multi-byte UTF-8.
    const char* paths[] = {
        "Packages/Quote\"d/Back\\slash.lumarin-syntax",
        "Packages/Tab\tbed/Line\nfeed.lumarin-syntax",
        "Packages/Ctl/\x01\x1f\x7f.lumarin-syntax",
        "Packages/Ctl/carriage\rreturn and \"both\\\".tmLanguage",
        "Packages/Utf8/caf\xc3\xa9 \xe2\x82\xac.lumarin-syntax",
    };
    std::map<std::string, fixture_syntax> table;
    std::vector<std::string> files;
    for (const char* p : paths) {
        table[p] = fixture_syntax{p, "", false, true};
        files.push_back(p);
    }
    // Declared before `root` and so destroyed after it, because the menu's strings live in this
    // arena.
    arena strings(2048);
    std::unique_ptr<menu_item> root = make_syntax_menu(files, lookup_in(table), strings);
    std::vector<std::string> commands;
    collect_commands(*root, commands);
    // Each path yields two commands, one to set the file type and one to assign it: 5 paths give
    // 10.
    ASSERT_EQ(commands.size(), 2 * std::size(paths));

    std::vector<std::string> questions;
    for (const std::string& c : commands)
        questions.push_back(python_oracle::hex(c));
    const std::vector<std::string> answers = python_oracle::ask("json", questions);
    ASSERT_EQ(answers.size(), commands.size());
    // Multisets, because each path has to come back exactly twice; plain sets would hide a lost or
    // repeated command. They also make the order of the menu irrelevant here.
    std::multiset<std::string> decoded, expected;
    for (size_t i = 0; i < answers.size(); ++i) {
        ASSERT_NE(answers[i], "error") << commands[i];
        decoded.insert(answers[i]);
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_TRUE(commands[i].rfind("set_file_type {", 0) == 0 ||
                    commands[i].rfind("assign_file_type {", 0) == 0)
            << commands[i];
    }
    for (const char* p : paths) {
        expected.insert(python_oracle::hex(p));
        expected.insert(python_oracle::hex(p));
    }
    EXPECT_EQ(decoded, expected);
}

// The package is the first component after "Packages/" and keeps its own extension; deeper folders
// do not change it. A file lying directly in "Packages/" has no package.
TEST(SyntaxMenu, PackageOfPath) {
    struct {
        const char* path;
        const char* package;
    } cases[] = {
        {"Packages/Python/Python.lumarin-syntax", "Python"},
        {"Packages/Text.lumarin-package/Sub/Plain.tmLanguage", "Text.lumarin-package"},
        {"Packages/Odd.lumarin-syntax", ""},
        {"Packages/", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(package_of_path(substring(c.path)).to_string(), c.package) << c.path;
}

TEST(SyntaxMenu, FindOrAddSubmenu) {
    arena strings;
    menu_item root;
    // An empty caption names the menu itself, so nothing is added.
    EXPECT_EQ(&root.find_or_add_submenu(substring(), strings), &root);
    menu_item& leaf = root.children.emplace_back();
    leaf.caption = "Java";
    leaf.command = "set_file_type {}";
    menu_item& java = root.find_or_add_submenu(substring("Java"), strings);
    EXPECT_NE(&java, &root.children[0]); // an item with a command is no submenu
    EXPECT_EQ(root.children.size(), 2u);
    // The second request finds the submenu added above at index 1 instead of adding another.
    EXPECT_EQ(&root.find_or_add_submenu(substring("Java"), strings), &root.children[1]);
    root.find_or_add_submenu(substring("java"), strings); // captions compare exactly
    EXPECT_EQ(root.children.size(), 3u);
}

// The finder's rescan builds the menu from what it registered: hidden and broken definitions are
// left out, and a rescan after a change builds it again.
TEST(SyntaxMenu, FinderRescanBuildsTheMenu) {
    using finder_test::lumarin_syntax;
    using finder_test::syntax_text;
    using finder_test::tm_language;
    finder_test::packages files;
    files.write("Packages/Java/Java.lumarin-syntax",
                lumarin_syntax(syntax_text("Java", "source.java", {"java"})));
    files.write("Packages/Java/JavaDoc.lumarin-syntax",
                lumarin_syntax(syntax_text("JavaDoc", "text.html.javadoc", {})));
    // Well formed but hidden, whereas the next file has an unclosed list and cannot be parsed;
    // both must be absent from the captions below.
    files.write("Packages/Java/Secret.lumarin-syntax",
                "%YAML 1.2\n---\nname: Secret\nscope: source.secret\nhidden: true\n"
                "contexts:\n  main:\n    - match: x\n      scope: x\n");
    files.write("Packages/Java/Broken.lumarin-syntax", "%YAML 1.2\n---\nname: [unclosed\n");
    files.write("Packages/Python/Python.lumarin-syntax",
                lumarin_syntax(syntax_text("Python", "source.python", {"py"})));
    files.write("Packages/XML/XML.tmLanguage",
                tm_language(syntax_text("XML", "text.xml", {"xml"})));
    files.write("Packages/XML/XSL.tmLanguage",
                tm_language(syntax_text("XSL", "text.xml.xsl", {"xsl"})));
    files.mount();
    // Declared before the finder, which is given a pointer to it, so that it is destroyed later.
    menu_loader menus;
    SyntaxFinder finder(&files.tree, nullptr, &menus);
    finder.rescan();

    // A std::function rather than auto, since the lambda calls itself by name. Each child ends in
    // "|" and a submenu's children stand in parentheses: Java with two syntaxes gives
    // "Java(Java|JavaDoc|)|".
    std::function<std::string(const menu_item&)> captions = [&](const menu_item& item) {
        std::string out;
        for (const menu_item& child : item.children) {
            out += std::string(child.caption);
            if (!child.children.empty())
                out += "(" + captions(child) + ")";
            out += "|";
        }
        return out;
    };
    const menu_item* root = menus.named_menu("file_types");
    ASSERT_NE(root, nullptr);
    // Java is grouped because it shows two syntaxes, Python stays flat with one, and XML stays
    // flat in spite of its two.
    EXPECT_EQ(captions(*root),
              "Open all with current extension as...(Java(Java|JavaDoc|)|Python|XML|"
              "XSL|)|-|Java(Java|JavaDoc|)|Python|XML|XSL|");

    files.write("Packages/Python/Python.lumarin-syntax",
                lumarin_syntax(syntax_text("Snake", "source.python", {"py"})), 10);
    // The tree has to pick up the changed file before the finder rescans over it.
    files.tree.rescan();
    finder.rescan();
    // Looked up again because the rebuild replaces the earlier menu, so the old pointer must not
    // be used.
    root = menus.named_menu("file_types");
    ASSERT_NE(root, nullptr);
    EXPECT_NE(captions(*root).find("|Snake|"), std::string::npos) << captions(*root);
}

} // namespace
