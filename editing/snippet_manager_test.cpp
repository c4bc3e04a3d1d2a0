// Snippet files and the snippet manager: the two file formats and their error messages as a
// table; a full load from a folder package and a zip package (built with the system's zip), files
// changed, added and removed on disk, the menu, the trigger lookups; and the shipped snippets.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resource_loader.h"
#include "resource_test_support.h"
#include "snippet_content.h"
#include "snippet_manager.h"
#include "unicode.h"

namespace {

using namespace resource_test;

// The content is wrapped in CDATA, so markup characters in it need no escaping, but it must not
// contain "]]>". Trigger, scope and description are inserted as plain XML text and have to be
// escaped by the caller. A null description leaves the element out, which makes the parser fall
// back on the file's stem.
std::string xml_snippet(const std::string& content, const char* trigger = "",
                        const char* scope = "", const char* description = nullptr) {
    std::string text = "<snippet><content><![CDATA[" + content + "]]></content>";
    text += std::string("<tabTrigger>") + trigger + "</tabTrigger><scope>" + scope + "</scope>";
    if (description)
        text += std::string("<description>") + description + "</description>";
    return text + "</snippet>";
}

// The members are raw key and value elements, already escaped.
std::string plist_snippet(const std::string& members) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + members +
           "</dict></plist>";
}

// Joins the fields in the order description, content, trigger, scope, so that one string
// comparison covers a whole row. The path is not included; the table test compares it separately.
std::string describe(const Snippet* s) {
    if (!s)
        return "<none>";
    return s->description + "|" + s->content + "|" + utf32_to_string(s->tab_trigger) + "|" +
           s->scope;
}

TEST(SnippetFiles, ParseTable) {
    std::string nested;
    for (int i = 0; i < 600; ++i)
        nested += "<a>";
    struct row {
        const char* path;
        std::string text;
        const char* snippet; // describe() of the result
        const char* error;   // the error shown, or ""
    };
    // The first row shows that only one line break goes from each end. In the second, "\r\n",
    // "\r", "\r\n", "\n\r" and "\n" become five LFs, of which the outer two are dropped, leaving
    // a, b, c and d on four lines. The TMSNIPPET row keeps its outer breaks because property list
    // content is not normalised.
    const row rows[] = {
        {"Packages/A/x.lumarin-snippet", xml_snippet("\n\nx\n\n", "t", "source.c", "D"),
         "D|\nx\n|t|source.c", ""},
        {"Packages/A/crlf.lumarin-snippet", xml_snippet("\r\na\rb\r\nc\n\rd\n"),
         "crlf|a\nb\nc\nd||", ""},
        {"Packages/A/lf.lumarin-snippet", xml_snippet("\n"), "<none>",
         "No content for snippet Packages/A/lf.lumarin-snippet"},
        {"Packages/A/bad.lumarin-snippet", xml_snippet("\xff"), "<none>",
         "No content for snippet Packages/A/bad.lumarin-snippet"},
        {"Packages/A/empty.lumarin-snippet", "", "<none>",
         "No content for snippet Packages/A/empty.lumarin-snippet"},
        {"Packages/A/entity.lumarin-snippet", "<snippet><content>a &lt;b&gt;</content></snippet>",
         "entity|a <b>||", ""},
        {"Packages/A/broken.lumarin-snippet", "<snippet>\n<content>x</snippet>", "<none>",
         "Error parsing snippet xml: unexpected end of data in file "
         "Packages/A/broken.lumarin-snippet on line: 2"},
        {"Packages/A/deep.lumarin-snippet", nested, "<none>",
         "Error parsing snippet xml: elements nested too deeply in file "
         "Packages/A/deep.lumarin-snippet on line: 1"},
        {"Packages/A/p.TMSNIPPET",
         plist_snippet("<key>content</key><string>\nkeep\n</string><key>tabTrigger</key>"
                       "<string>&lt;a</string>"),
         "p|\nkeep\n|<a|", ""},
        {"Packages/A/p.tmSnippet",
         plist_snippet("<key>name</key><string>N</string><key>scope</key><string>s</string>"),
         "N|||s", ""},
        {"Packages/A/p.tmSnippet.xml", xml_snippet("x"), "p.tmSnippet|x||", ""},
        {"Packages/A/arr.tmSnippet",
         "<?xml version=\"1.0\"?><plist version=\"1.0\"><array/></plist>", "<none>",
         "Error parsing snippet: Expected dictionary in file Packages/A/arr.tmSnippet"},
        {"Packages/A/none.tmSnippet", "", "<none>",
         "Error parsing snippet: Bad XML in file Packages/A/none.tmSnippet"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.path);
        // A new recorder for each row, so the count below covers this row's messages alone.
        recording_target errors;
        // The parser writes into its input and needs a terminator, so it gets a copy of the row's
        // text.
        std::vector<char> text(r.text.begin(), r.text.end());
        text.push_back(0);
        std::unique_ptr<Snippet> s = parse_snippet_file(substring(r.path), text.data(), &errors);
        EXPECT_EQ(describe(s.get()), r.snippet);
        // Only the beginning of the message is compared, so a row may leave out a tail. The count
        // is asserted first because the next line reads element 0.
        if (*r.error) {
            ASSERT_EQ(errors.errors.size(), 1u);
            EXPECT_EQ(errors.errors[0].substr(0, strlen(r.error)), r.error) << errors.errors[0];
        } else {
            EXPECT_EQ(errors.errors, std::vector<std::string>());
        }
        if (s) {
            EXPECT_EQ(s->path, r.path);
        }
    }
}

// Runs one manager through a full load, the menu, the lookups and a rescan, in that order; the
// later checks build on the files and the map left by the earlier ones.
TEST(SnippetFiles, ManagerLoadsFollowsChangesAndLooksUp) {
    temp_folder tmp;
    const fs::path loose = tmp.path() / "Packages";
    const fs::path zip_src = tmp.path() / "zsrc";
    auto write = [](const fs::path& p, const std::string& text) {
        fs::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << text;
    };
    write(loose / "A/B/one.lumarin-snippet", xml_snippet("1", "one", "source.c", "One"));
    write(loose / "A/two.tmSnippet",
          plist_snippet("<key>content</key><string>2</string><key>tabTrigger</key>"
                        "<string>&lt;t</string><key>name</key><string>Two \"q\"</string>"));
    // Shares the trigger "one" with the snippet in A/B but has another scope, so only the scope
    // tells the two apart in the lookups. Its package "Default" is loaded yet must not appear in
    // the menu.
    write(loose / "Default/d.lumarin-snippet", xml_snippet("d", "one", "text.plain"));
    // Its content is empty after normalising, which makes it the single source of the expected
    // error.
    write(loose / "A/broken.lumarin-snippet", xml_snippet("\n"));
    write(loose / "A/other.txt", "not a snippet");
    // The longer trigger "onez" separates prefix lookups from exact ones, and the selector
    // excludes strings.
    write(zip_src / "z.lumarin-snippet", xml_snippet("z", "onez", "source.c - string"));
    zip_folder(zip_src, tmp.path() / "Z.lumarin-package", "-D");

    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    tree.mount({{"Packages/", loose.string()},
                {"Packages/Z/", (tmp.path() / "Z.lumarin-package").string()}});
    recording_target errors;
    // Declared after the loader and the recorder, so it is destroyed before them; its destructor
    // still calls the loader.
    SnippetManager manager(tree, &errors);
    std::string menu;
    // Set before load_all, because this tree finishes the load within that call. The menu is
    // flattened to text here, while the arena holding its strings is still alive.
    manager.set_on_loaded([&](std::unique_ptr<menu_item> root, std::unique_ptr<arena>) {
        menu.clear();
        std::vector<std::pair<const menu_item*, int>> stack{{root.get(), 0}};
        while (!stack.empty()) {
            auto [item, depth] = stack.back();
            stack.pop_back();
            if (item != root.get())
                menu += std::string(size_t(depth - 1) * 2, ' ') + item->caption + " = " +
                        item->command + "\n";
            // Pushed in reverse, so that the stack gives the children back in menu order.
            for (auto c = item->children.rbegin(); c != item->children.rend(); ++c)
                stack.emplace_back(&*c, depth + 1);
        }
    });
    manager.load_all();

    auto keys = [&] {
        std::string out;
        for (const auto& [path, s] : manager.snippets())
            out += path + " ";
        return out;
    };
    // The text file and the broken snippet are missing; the zip's file appears under the prefix
    // where it was mounted.
    EXPECT_EQ(keys(), "Packages/A/B/one.lumarin-snippet Packages/A/two.tmSnippet "
                      "Packages/Default/d.lumarin-snippet Packages/Z/z.lumarin-snippet ");
    EXPECT_EQ(errors.errors,
              std::vector<std::string>{"No content for snippet Packages/A/broken.lumarin-snippet"});
    // Folder items have an empty command. The last leaf is named "z" after its file, as it has no
    // description.
    EXPECT_EQ(menu, "A = \n"
                    "  B = \n"
                    "    One = insert_snippet {\"name\": \"Packages/A/B/one.lumarin-snippet\"}\n"
                    "  Two \"q\" = insert_snippet {\"name\": \"Packages/A/two.tmSnippet\"}\n"
                    "Z = \n"
                    "  z = insert_snippet {\"name\": \"Packages/Z/z.lumarin-snippet\"}\n");

    auto lookup = [&](const char32_t* prefix, const char* scope, bool exact) {
        std::vector<const Snippet*> found;
        manager.snippets_for_trigger(usubstring(prefix), substring(scope), exact, found);
        std::string out;
        for (const Snippet* s : found)
            out += s->content + " ";
        return out;
    };
    auto ending = [&](const char32_t* text, const char* scope) {
        std::vector<const Snippet*> found;
        manager.snippets_ending_text(usubstring(text), usubstring(U" <>."), substring(scope),
                                     found);
        std::string out;
        for (const Snippet* s : found)
            out += s->content + " ";
        return out;
    };
    EXPECT_EQ(lookup(U"one", "source.c", true), "1 ");
    EXPECT_EQ(lookup(U"one", "source.c", false), "1 z ");
    // Here "source.c - string" rejects the scope, so the snippet from the zip drops out.
    EXPECT_EQ(lookup(U"one", "source.c string.quoted", false), "1 ");
    EXPECT_EQ(lookup(U"one", "text.plain", false), "d ");
    EXPECT_EQ(lookup(U"o", "source.python", false), "");
    EXPECT_EQ(ending(U"x = a<t", "source.c"), "2 ");
    // "one" does end this text, but none of its characters is a separator.
    EXPECT_EQ(ending(U"x = one", "source.c"), "");
    EXPECT_EQ(manager.find(substring("Packages/A/two.tmSnippet"))->description, "Two \"q\"");

    // Changes on disk reach the map through the loader's rescan.
    write(loose / "A/B/one.lumarin-snippet", xml_snippet("1 changed", "one", "source.c"));
    // Has no scope element text, so the lookup with the scope "anything" must find it.
    write(loose / "A/three.lumarin-snippet", xml_snippet("3", "three"));
    fs::remove(loose / "A/two.tmSnippet");
    // Moves the time an hour ahead, so that it differs from the one first seen even if both writes
    // fall within the file system's time resolution.
    std::filesystem::last_write_time(loose / "A/B/one.lumarin-snippet",
                                     fs::file_time_type::clock::now() + std::chrono::hours(1));
    tree.rescan();
    EXPECT_EQ(keys(), "Packages/A/B/one.lumarin-snippet Packages/A/three.lumarin-snippet "
                      "Packages/Default/d.lumarin-snippet Packages/Z/z.lumarin-snippet ");
    // The new content proves that the entry was read again and not merely kept.
    EXPECT_EQ(lookup(U"one", "source.c", true), "1 changed ");
    EXPECT_EQ(lookup(U"th", "anything", false), "3 ");
}

// Loads the real package folder, so a shipped snippet that fails to parse breaks this test through
// the error list.
TEST(SnippetFiles, ShippedSnippetsParseExpandAndKeepToTheirScope) {
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    tree.mount({{"Packages/", LUMARIN_PACKAGES_SOURCE_DIR}});
    recording_target errors;
    SnippetManager manager(tree, &errors);
    manager.load_all();
    EXPECT_TRUE(errors.errors.empty());
    struct row {
        const char32_t* trigger;
        const char* scope;
        const char* other_scope;
    };
    // Each trigger must be found in the first scope and be absent in the second; "if" and "for"
    // would otherwise show up while typing in other languages.
    const row rows[] = {
        {U"for", "source.c", "source.python"},   {U"if", "source.c", "text.plain"},
        {U"main", "source.c", "source.python"},  {U"def", "source.python", "source.c"},
        {U"class", "source.python", "source.c"}, {U"ifmain", "source.python", "source.c"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(utf32_to_string(r.trigger));
        std::vector<const Snippet*> found, elsewhere;
        manager.snippets_for_trigger(usubstring(r.trigger), substring(r.scope), true, found);
        manager.snippets_for_trigger(usubstring(r.trigger), substring(r.other_scope), true,
                                     elsewhere);
        // Asserted, not just expected, because found[0] is read below; it also rules out two
        // shipped snippets sharing a trigger and scope.
        ASSERT_EQ(found.size(), 1u);
        EXPECT_TRUE(elsewhere.empty());
        snippet_expansion e;
        EXPECT_TRUE(expand_snippet(utf8_to_u32string(substring(found[0]->content)), {}, e));
        EXPECT_FALSE(e.text.empty());
        EXPECT_EQ(e.fields.back().number, INT32_MAX);
    }
}

} // namespace
