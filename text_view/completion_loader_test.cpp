// Completion files: the format's table of cases through apply and find_completions, real package
// folders and zips read through the resource tree (a broken file, one past the size cap), a folder
// package edited while watched (a file added and removed), and an edit that lands while a load is
// under way.

#include "completion_loader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "json.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "value.h"
#include "watch_test_support.h"

namespace {

using namespace resource_test;

// "trigger" or "trigger=contents" per item, in order.
std::vector<std::string> found(const completion_loader& loader, const char* prefix,
                               const char* scope) {
    // The items point into the loader's arena, so they are turned into strings that outlast the
    // next apply.
    std::vector<completion_item> items;
    loader.find_completions(substring(prefix), substring(scope), items);
    std::vector<std::string> out;
    for (const completion_item& item : items) {
        std::string s = item.trigger.to_string();
        // Empty contents leave the bare trigger, so an item whose contents were rejected looks the
        // same as one given as a plain string.
        if (!item.contents.empty())
            s += "=" + item.contents.to_string();
        out.push_back(s);
    }
    return out;
}

// Parses each case's texts and hands the values straight to apply, so the format rules are tested
// without file reading or threads.
TEST(CompletionLoader, FileFormatAndFinding) {
    struct find_case {
        const char* name;
        std::vector<const char*> files;
        const char* prefix;
        const char* scope;
        std::vector<std::string> expected;
    };
    const find_case cases[] = {
        {"strings, objects, and what is skipped",
         {R"j({"completions": ["foo", {"trigger": "bar", "contents": "baz()"}, 5,
              {"contents": "only"}, {"trigger": ""}, {"trigger": 7, "contents": "x"},
              {"trigger": "q", "contents": 3}, null, []]})j"},
         "",
         "source.c",
         {"foo", "bar=baz()", "q"}},
        {"one scope text gathers both files in file order",
         {R"j({"scope": "source.c", "completions": ["a1", "a2"]})j",
          R"j({"scope": "source.c", "completions": ["b1"]})j"},
         "",
         "source.c",
         {"a1", "a2", "b1"}},
        {"entries come by scope text, then file order",
         {R"j({"scope": "source", "completions": ["s"]})j", R"j({"completions": ["e"]})j",
          R"j({"scope": "source.c", "completions": ["c"]})j"},
         "",
         "source.c meta.block",
         {"e", "s", "c"}},
        {"a scope that does not apply, and one that is not a string",
         {R"j({"scope": "text.html", "completions": ["h"]})j",
          R"j({"scope": ["source"], "completions": ["any"]})j"},
         "",
         "source.c",
         {"any"}},
        {"the prefix's letters in order, case folded",
         {R"j({"completions": ["foobar", "FooBar", "bf", "fb", "xfyb"]})j"},
         "fb",
         "source.c",
         {"foobar", "FooBar", "fb", "xfyb"}},
        {"upper-case prefix and non-ASCII letters",
         {R"j({"completions": ["\u00c9t\u00e9", "ete", "\u00e9T"]})j"},
         "\xc3\x89T",
         "text.plain",
         {"\xc3\x89t\xc3\xa9", "\xc3\xa9T"}},
        {"a prefix longer than every trigger", {R"j({"completions": ["ab"]})j"}, "abc", "", {}},
        {"top levels that add nothing",
         {"[1, 2]", R"j({"completions": {"a": 1}})j", R"j({"scope": "source"})j", "null", "\"x\""},
         "",
         "source",
         {}},
    };
    // The loader needs a tree to be constructed, but nothing is mounted here and reload is never
    // called.
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    for (const find_case& c : cases) {
        completion_loader loader(tree);
        std::vector<value> files;
        for (const char* text : c.files) {
            value v;
            // Even the top levels that add nothing are valid JSON, so a parse failure means a
            // mistake in the table and stops the test.
            ASSERT_TRUE(parse_json(substring(text), v)) << c.name;
            files.push_back(std::move(v));
        }
        loader.apply(files);
        EXPECT_EQ(found(loader, c.prefix, c.scope), c.expected) << c.name;
        // A second apply replaces everything.
        loader.apply({});
        // Counting items rather than searching also catches leftovers under a scope that the
        // case's query would not match.
        EXPECT_EQ(loader.item_count(), 0u) << c.name;
    }
}

// Three folder packages and one zip are loaded together, to show that a file that fails to parse
// and one that is too large are logged while the good files still supply their entries. The whole
// check runs once without worker threads and once with them.
TEST(CompletionLoader, PackagesBrokenFilesAndTheSizeCap) {
    temp_folder tmp;
    fs::path packages = tmp.path() / "Packages";
    // Both triggers contain p and then r, so one query for "pr" must return the two in file order.
    write_text(packages / "C/C.lumarin-completions",
               R"j({"scope": "source.c", "completions": ["printf", "private"]})j");
    // The second comma on the third line is what breaks the parse.
    write_text(packages / "Broken/Bad.lumarin-completions",
               "{\n  \"completions\": [\n    \"a\",, \n  ]\n}");
    write_text(packages / "User/Mine.lumarin-completions", R"j({"completions": ["mine"]})j");
    fs::path archive = tmp.path() / "Bomb.lumarin-package";
    // One byte more than max_file_size, the smallest size that must be refused.
    zip_of_zeros(archive, {"Huge.lumarin-completions"}, (uint64_t(64) << 20) + 1);

    // The broken file's location as the JSON reader reports it.
    int32_t line = 0;
    int32_t column = 0;
    value ignored;
    // Parsing the same text here gives the expected line and column, so the test does not depend
    // on how the reader counts them.
    ASSERT_FALSE(parse_json(substring(read_text(packages / "Broken/Bad.lumarin-completions")),
                            ignored, &line, &column));
    const std::string location = std::to_string(line) + ":" + std::to_string(column);

    for (bool pooled : {false, true}) {
        SCOPED_TRACE(pooled ? "on the pool" : "synchronous");
        // Declared ahead of the tree and the loader so that it is destroyed after them; the tree
        // uses its file system. In the synchronous pass it stays null.
        std::unique_ptr<watch_test::headless_ui_loop> loop;
        if (pooled)
            loop = std::make_unique<watch_test::headless_ui_loop>();
        resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package",
                             pooled ? loop->files() : nullptr);
        mount_and_wait(tree,
                       {{"Packages/Bomb/", archive.string()}, {"Packages/", packages.string()}},
                       loop.get());
        // Capturing starts before reload, because without a pool the messages are logged inside
        // that call.
        watch_test::log_capture log;
        completion_loader loader(tree);
        loader.reload();
        // Only the pooled pass has to run the loop; the other has finished its load when reload
        // returns, and the next assertion checks that.
        if (loop) {
            ASSERT_TRUE(loop->run_until([&] { return loader.loads_applied() == 1; }));
        }
        ASSERT_EQ(loader.loads_applied(), 1);
        // "mine" applies in this scope too but has no p, so the prefix removes it.
        EXPECT_EQ(found(loader, "pr", "source.c"), (std::vector<std::string>{"printf", "private"}));
        // With an empty prefix only the scope filters, which leaves the entry of the file without
        // a scope.
        EXPECT_EQ(found(loader, "", "text.plain"), (std::vector<std::string>{"mine"}));
        EXPECT_TRUE(log.has("Error loading completion: Error trying to parse file: "));
        // The path is the one inside the resource tree, followed by the line and column computed
        // above.
        EXPECT_TRUE(log.has("Packages/Broken/Bad.lumarin-completions:" + location)) << location;
        // The number is 64 shifted left by 20, the limit itself and not the size of the file.
        EXPECT_TRUE(
            log.has("Error loading completion: Error trying to parse file: the file is "
                    "larger than 67108864 bytes in Packages/Bomb/Huge.lumarin-completions"));
    }
}

// Follows one package folder through an edit, an added file and a removed file, then stages a
// change in the middle of a load. The last part holds back finished reads, so that the overlap
// happens on every run and does not depend on timing.
TEST(CompletionLoader, WatchedFolderReloadsAndAnEditDuringALoadIsSeen) {
    temp_folder tmp;
    fs::path file = tmp.path() / "Packages/C/C.lumarin-completions";
    write_text(file, R"j({"completions": ["one"]})j");
    watch_test::headless_ui_loop loop;
    // Wraps the loop's file system so that the test decides when results are delivered. The tree
    // is given this wrapper, so it must be declared after it.
    held_reads_file_system held(loop.files());
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package", &held);
    mount_and_wait(tree, {{"Packages/", (tmp.path() / "Packages").string()}}, &loop);
    completion_loader loader(tree);
    // Watching begins before the first load, which leaves no gap in which an edit could go
    // unnoticed.
    loader.watch();
    loader.reload();
    ASSERT_TRUE(loop.run_until([&] { return loader.loads_applied() == 1; }));
    EXPECT_EQ(found(loader, "", ""), (std::vector<std::string>{"one"}));

    // Edited on disk: directory watching brings the new set without asking.
    write_text(file, R"j({"completions": ["two"]})j", fixed_time + 10);
    // Waits for the content and not for a load count, since one edit on disk may be reported more
    // than once.
    ASSERT_TRUE(
        loop.run_until([&] { return found(loader, "", "") == std::vector<std::string>{"two"}; }));

    // A completion file added to the package is offered too, without asking (and goes again).
    fs::path added = tmp.path() / "Packages/C/More.lumarin-completions";
    // Each write carries a later time than the one before, so the change shows in the file time as
    // well as in the text.
    write_text(added, R"j({"completions": ["twenty"]})j", fixed_time + 15);
    // Sorted because the order in which the two files are listed is not what this step tests.
    auto sorted_found = [&] {
        std::vector<std::string> v = found(loader, "tw", "");
        std::sort(v.begin(), v.end());
        return v;
    };
    // "tw" is held by both "two" and "twenty", so the query shows the old and the new file
    // together.
    ASSERT_TRUE(loop.run_until([&] {
        return sorted_found() == std::vector<std::string>{"twenty", "two"};
    }));
    fs::remove(added);
    // Once the file is removed its entry must go too, which shows that a reload replaces the set
    // and does not add to it.
    ASSERT_TRUE(
        loop.run_until([&] { return found(loader, "", "") == std::vector<std::string>{"two"}; }));

    // A load is under way (its read already done, not yet delivered) when the file changes.
    held.hold(true);
    // The number of loads so far depends on the watcher, so the final count is compared with this
    // value.
    int32_t before = loader.loads_applied();
    loader.reload();
    // The package is back to one completion file, so one held read means the load has read the old
    // text and is waiting.
    ASSERT_EQ(held.held(), 1u);
    write_text(file, R"j({"completions": ["three"]})j", fixed_time + 20);
    // With a load in progress this starts no second one; it marks the current load stale.
    loader.reload(); // what the change listener does
    // Releasing delivers the stale load and the one that follows it (held, then released too).
    held.release_in_reverse();
    held.hold(false);
    // The stale load counts as applied as well, so the total rises by two: first "two" again, then
    // the new text.
    EXPECT_EQ(loader.loads_applied(), before + 2);
    // The edit came after the held read, so "three" can come only from the second load.
    EXPECT_EQ(found(loader, "", ""), (std::vector<std::string>{"three"}));
    EXPECT_FALSE(loader.loading());
}

} // namespace
