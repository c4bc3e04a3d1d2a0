// Command list files: the format's cases through apply, real package folders read through the
// resource tree with broken files beside good ones, a watched folder package edited, and the
// command strings read back by jq.

#include "command_loader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "json.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "value.h"
#include "watch_test_support.h"
#include "workspace_test_support.h"

namespace {

using namespace resource_test;

// "caption=command" per entry, in order.
std::vector<std::string> command_loader_listed(const command_loader& loader) {
    std::vector<std::string> out;
    for (const command_list_entry& e : loader.entries())
        out.push_back(e.caption.to_string() + "=" + e.command.to_string());
    return out;
}

// jq's compact form of a JSON text, read from a file.
std::string command_loader_jq(const fs::path& dir, const std::string& json) {
    // The text goes through a file and not through the command line, so its quotes and backslashes
    // need no shell escaping. Each call overwrites the same file.
    fs::path file = dir / "jq_input.json";
    write_text(file, json);
    std::string out;
    if (FILE* p = popen(("jq -c . '" + file.string() + "'").c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        // pclose waits for jq to end, so the next call can rewrite the input file.
        pclose(p);
    }
    // jq ends its output with a newline, which is no part of the value.
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

} // namespace

TEST(CommandLoader, FileFormatSortingAndCommandStrings) {
    // An unstable sort can leave a few equal entries in order by chance; 40 from each file make
    // that unlikely.
    std::string many_first = "[";
    std::string many_second = "[";
    for (int i = 0; i < 40; ++i) {
        many_first += std::string(i ? "," : "") + R"({"caption": "Same", "command": "p1_)" +
                      std::to_string(i) + "\"}";
        many_second += std::string(i ? "," : "") + R"({"caption": "Same", "command": "p2_)" +
                       std::to_string(i) + "\"}";
    }
    many_first += "]";
    many_second += "]";
    std::vector<std::string> many_expected;
    // The files are applied in the order p1_, p2_, so all of the first file's entries come before
    // the second's, each group in member order.
    for (const char* p : {"p1_", "p2_"})
        for (int i = 0; i < 40; ++i)
            many_expected.push_back("Same=" + std::string(p) + std::to_string(i));

    // files holds one JSON text per file, in package order; expected holds the entries after
    // sorting.
    struct command_loader_case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> expected;
    };
    // In the first case Z (0x5A) comes before a (0x61), because captions are compared as bytes
    // without folding case. In the case of skipped members the good one stands last, which shows
    // that a bad member does not end the reading of its file.
    const std::vector<command_loader_case> cases = {
        {"byte order: a prefix first, upper case before lower",
         {R"([{"caption": "B", "command": "b"}, {"caption": "a", "command": "la"},
              {"caption": "AB", "command": "ab"}, {"caption": "Z", "command": "z"},
              {"caption": "A", "command": "a"}])"},
         {"A=a", "AB=ab", "B=b", "Z=z", "a=la"}},
        {"one caption in two packages: both, in package order, then member order",
         {many_first, many_second},
         many_expected},
        {"arguments: missing or null give the name alone",
         {R"([{"caption": "Foo", "command": "bar"}, {"caption": "Foo2", "command": "bar",
               "args": null}, {"caption": "Foo3", "command": "bar", "args": {"x": 1}},
              {"caption": "Foo4", "command": "bar", "args": [1, "two"]}])"},
         {"Foo=bar", "Foo2=bar", R"(Foo3=bar {"x": 1})", R"(Foo4=bar [1, "two"])"}},
        {"members skipped silently",
         {R"([1, "s", null, [], {"caption": 5, "command": "n"}, {"caption": "No command"},
              {"command": "no_caption"}, {"caption": "C", "command": 7},
              {"caption": "Blank", "command": "two words"}, {"caption": "Empty", "command": ""},
              {"caption": "Kept", "command": "kept", "other": 1}])"},
         {"Kept=kept"}},
        {"top levels that add nothing",
         {R"({"caption": "A", "command": "a"})", "null", "\"x\"", "3"},
         {}},
        {"no files", {}, {}},
    };
    // Nothing is mounted in this tree, and neither watch nor start is called, so the entries come
    // from apply alone.
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    for (const command_loader_case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new loader for each case, so that no entry can be left over from the one before.
        command_loader loader(tree);
        std::vector<value> files;
        for (const std::string& text : c.files) {
            value v;
            ASSERT_TRUE(parse_json(substring(text), v));
            files.push_back(std::move(v));
        }
        loader.apply(files);
        EXPECT_EQ(command_loader_listed(loader), c.expected);
    }

    // Every command string parses back to the member's name and arguments, and jq reads its JSON
    // as the same value as the member's arguments.
    temp_folder tmp;
    // These texts hold what a writer can easily get wrong: escaped quotes and a backslash, a
    // character outside ASCII, a surrogate pair written as two escapes, a real number, nesting,
    // and arguments that are a bare string.
    const char* args_texts[] = {R"({"x": 1})", R"({"s": "a \"q\" \\ \u00e9 \ud83d\ude00"})",
                                R"({"nested": {"list": [1, 2.5, true, null]}})", R"("text")"};
    for (const char* args_text : args_texts) {
        SCOPED_TRACE(args_text);
        value args;
        ASSERT_TRUE(parse_json(substring(args_text), args));
        value file;
        ASSERT_TRUE(
            parse_json(substring(std::string(R"([{"caption": "C", "command": "run_it", "args": )") +
                                 args_text + "}]"),
                       file));
        command_loader loader(tree);
        loader.apply({file});
        ASSERT_EQ(loader.entries().size(), 1u);
        substring name;
        value back;
        // Goes the opposite way from apply: the single string has to split into the same name and
        // an equal value.
        ASSERT_TRUE(parse_command_string(loader.entries()[0].command, name, back));
        EXPECT_EQ(name.to_string(), "run_it");
        EXPECT_EQ(back, args);
        std::string command = loader.entries()[0].command.to_string();
        // In run_it {"x": 1} the first blank is at index 6, so the JSON starts at 7. Blanks inside
        // the JSON do no harm, since the name can't hold one.
        std::string ours = command_loader_jq(tmp.path(), command.substr(command.find(' ') + 1));
        // If jq can't be started, both results are empty and would compare equal; this check makes
        // that case fail.
        EXPECT_FALSE(ours.empty());
        // jq writes both texts in its own form, so they may differ in blanks and escapes but not
        // in value.
        EXPECT_EQ(ours, command_loader_jq(tmp.path(), args_text));
    }
}

TEST(CommandLoader, BrokenFilesBesideAGoodOneAndAWatchedFolderPackage) {
    temp_folder tmp;
    fs::path packages = tmp.path() / "Packages";
    struct command_loader_broken {
        const char* file;
        std::string text;
    };
    // Only the first two fail to parse: one stops in the middle of a member, the other has text
    // after the array. The third holds ill-formed UTF-8 inside a caption, and its entry is
    // expected in the list.
    const std::vector<command_loader_broken> broken = {
        {"Truncated/Cut.lumarin-commands", "[\n  {\"caption\": \"Cut\", \"comm"},
        {"Garbage/Tail.lumarin-commands", "[{\"caption\": \"T\", \"command\": \"t\"}]\n\n  xyz"},
        {"Invalid/Bytes.lumarin-commands",
         "[{\"caption\": \"Bad \xff\xfe bytes\", \"command\": \"bad_bytes\"}]"},
    };
    for (const command_loader_broken& b : broken)
        write_text(packages / b.file, b.text);
    // Valid JSON whose caption is a number: it has to add neither an entry nor a log line.
    write_text(packages / "Number/Caption.lumarin-commands",
               R"([{"caption": 12, "command": "number"}])");
    fs::path good = packages / "Good/Good.lumarin-commands";
    write_text(good, R"([{"caption": "File: Save", "command": "save"},
                         {"caption": "File: Save As", "command": "prompt_save_as"}])");

    // Declared before the tree and the loader, so the loop outlives both of them.
    watch_test::headless_ui_loop loop;
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package",
                         loop.files());
    mount_and_wait(tree, {{"Packages/", packages.string()}}, &loop);
    // In place before the loader starts, so that the lines of the first load are caught.
    workspace_test::log_lines log;
    command_loader loader(tree);
    // Watching before the first load leaves no gap in which an edit could go unseen.
    loader.watch();
    loader.start();
    // A load is finished on the UI thread, so the loop has to run for the count to move.
    ASSERT_TRUE(loop.run_until([&] { return loader.loads_applied() == 1; }));

    // Each broken file is one log line with the reader's own line and column.
    for (const command_loader_broken& b : broken) {
        SCOPED_TRACE(b.file);
        int32_t line = 0, column = 0;
        value ignored;
        // A text that parses has no error position to look for; the caption check further down
        // covers it.
        if (parse_json(substring(b.text), ignored, &line, &column))
            continue;
        EXPECT_EQ(log.count(std::string("Packages/") + b.file + ":" + std::to_string(line) + ":" +
                            std::to_string(column)),
                  1);
    }
    // Two lines for four odd files: ill-formed bytes in a caption and a caption of the wrong kind
    // are not parse errors.
    EXPECT_EQ(log.count("Error loading commands: Error trying to parse file: "), 2);
    // Ill-formed bytes in a caption read as U+FFFD.
    EXPECT_EQ(command_loader_listed(loader),
              (std::vector<std::string>{"Bad \xef\xbf\xbd\xef\xbf\xbd bytes=bad_bytes",
                                        "File: Save=save", "File: Save As=prompt_save_as"}));

    // Edited in its folder: one more load brings the new list.
    write_text(good, R"([{"caption": "File: Close", "command": "close"}])", fixed_time + 10);
    // Waiting for the new entry, and not for a load, lets the next check show that a single reload
    // was enough.
    ASSERT_TRUE(loop.run_until([&] {
        std::vector<std::string> now = command_loader_listed(loader);
        return std::find(now.begin(), now.end(), "File: Close=close") != now.end();
    }));
    EXPECT_EQ(loader.loads_applied(), 2);
    EXPECT_FALSE(loader.loading());
}
