/*
 * Exercises wildcard matching, the sorting of pattern texts into kinds, matching inside a folder,
 * the include/exclude filter and the reading of patterns from settings. Most tests run a table of
 * cases, with the inputs in the failure message or trace so that a failing row can be told apart.
 * Patterns are built with make_file_pattern, so a path or filter test also depends on the kind
 * chosen there. The settings test reuses one output vector across calls to show when it is cleared
 * and when it is left alone.
 */
#include "file_pattern.h"

#include <gtest/gtest.h>

#include <string>

#include "value.h"

namespace {

// Several rows need the star to take more than its first chance. With "a*b" on "abab" the first b
// leaves "ab" unread, so the star must grow to cover "ba" before the last b can match. "*?" needs
// at least one character, so it rejects an empty text, while the three bytes of the euro sign
// satisfy it as one character.
TEST(FilePattern, GlobMatchNocase) {
    struct {
        std::string pattern, text;
        bool match;
    } cases[] = {
        {"*.PY", "main.py", true},
        {"?x", "\xc3\xa9x", true}, // "?" takes a whole UTF-8 character
        {"??x", "\xc3\xa9x", false},
        {"a*b*c", "aXbYbZc", true},
        {"a*b", "abab", true},
        {"*.js", "a.js.js", true},
        {"", "anything", true},
        {"", "", true},
        {"*", "", true},
        {"a", "", false},
        {"?", "", false},
        {"**", "", true},
        {"a*", "a", true},
        {"*a", "b", false},
        {"abc", "ABC", true},
        {"abc", "abcd", false},
        {"abcd", "abc", false},
        {"*.c", "x.C", true},
        {"*.c", "x.cc", false},
        {"test_*", "test_a.c", true},
        {"test_*", "Test_", true},
        {"*x*y", "axbxcy", true},
        {"*x*y", "axbxc", false},
        {"a?c", "abc", true},
        {"a?c", "ac", false},
        {"*?", "", false},
        {"*?", "\xe2\x82\xac", true},
        {"\xc3\x89", "\xc3\xa9", false}, // only ASCII letters fold
        {"*/node_modules/x*", "/p/node_modules/x/y", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(glob_match_nocase(c.pattern, c.text), c.match) << c.pattern << " ~ " << c.text;
}

TEST(FilePattern, Kinds) {
    const std::pair<std::string, int32_t> cases[] = {
        {"*.txt", 0}, {"*.t?t", 1}, {"*", 1},   {"build/", 2}, {"", 1},
        {"a*", 1},    {"**", 1},    {"*a*", 1}, {"*/x", 2},    {"*x", 0},
    };
    for (const auto& [text, kind] : cases)
        EXPECT_EQ(make_file_pattern(text).kind, kind) << text;
}

TEST(FilePattern, MatchesPath) {
    struct {
        std::string pattern, name, folder;
        bool match;
    } cases[] = {
        {"*.txt", "a.TXT", "/p", true},
        {"*.txt", "txt", "/p", false},
        {"*.txt", ".txt", "/p", true},
        {"node_modules/x", "x", "/home/me/node_modules", true},
        {"node_modules/x", "y", "/home/me/node_modules", false},
        {"node_modules/x", "xy", "/home/me/node_modules", true}, // "*" appended
        {"/home/me/build", "build", "/home/me", true},
        {"/home/me/build", "build", "/home/me/sub", false},
        {"/home/me/build/*", "a.o", "/home/me/build/obj", true},
        {"/home/ME/build", "build", "/home/me", true}, // ASCII case aside
        {"*/build", "build", "/x", true},
        {"test_*", "test_a.c", "/p", true},
        {"", "anything", "/p", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pattern + " on " + c.folder + "/" + c.name);
        EXPECT_EQ(file_pattern_matches_path(make_file_pattern(c.pattern), c.name, c.folder),
                  c.match);
    }
    // Where only a name is known, a path pattern is globbed against the name.
    EXPECT_TRUE(file_pattern_matches("*.c", false, "A.C"));
    // The slash in the pattern has no counterpart in the bare name, so the glob fails; in the next
    // line the name ends in a slash and the star takes an empty run.
    EXPECT_FALSE(file_pattern_matches("build/", true, "build"));
    EXPECT_TRUE(file_pattern_matches("b*/", true, "b/"));
    // An empty pattern matches every name, but an empty list matches none.
    EXPECT_TRUE(any_file_pattern_matches({make_file_pattern("")}, "whatever"));
    EXPECT_FALSE(any_file_pattern_matches({}, "whatever"));
}

// "test_a.c" passes the include list and is then turned down by the exclude list; "main.h" already
// fails because no include pattern matches it.
TEST(FilePattern, IncludeExcludeFilter) {
    include_exclude_filter filter;
    filter.include = {make_file_pattern("*.c")};
    filter.exclude = {make_file_pattern("test_*")};
    struct {
        std::string name;
        bool accepted;
    } cases[] = {{"main.c", true}, {"test_a.c", false}, {"main.h", false}, {"MAIN.C", true}};
    for (const auto& c : cases)
        EXPECT_EQ(filter.accepts(c.name, "/p"), c.accepted) << c.name;

    // Without include patterns the exclude list alone decides, so "main.c" needs no match to be
    // accepted.
    include_exclude_filter exclude_only;
    exclude_only.exclude = {make_file_pattern(".git"), make_file_pattern("*.o")};
    EXPECT_TRUE(exclude_only.accepts("main.c", "/p"));
    EXPECT_FALSE(exclude_only.accepts(".GIT", "/p"));
    EXPECT_FALSE(exclude_only.accepts("x.o", "/p"));

    include_exclude_filter copy = filter;
    EXPECT_TRUE(copy == filter);
    // Only the kind changes here and the text stays "test_*", so equality must compare both
    // fields.
    copy.exclude[0].kind = file_pattern_path;
    EXPECT_TRUE(copy != filter);
}

TEST(FilePattern, FromSettingsValues) {
    std::vector<file_pattern> out = {make_file_pattern("stale")};
    // The last element is a valid string placed after the integer, to show that conversion stops
    // at the bad element instead of skipping it.
    value array = value::construct_array_move(
        {value::construct_from_cstring("*.o"), value::construct_from_cstring("build/"),
         value::construct_from_int(3), value::construct_from_cstring("never")});
    EXPECT_FALSE(array.to_file_patterns(out));
    ASSERT_EQ(out.size(), 2u); // the patterns before the bad element stay
    EXPECT_EQ(out[0], (file_pattern{"*.o", 0}));
    EXPECT_EQ(out[1], (file_pattern{"build/", 2}));

    // A value that is no array empties the vector, which still held two patterns from the call
    // before.
    EXPECT_FALSE(value::construct_from_cstring("*.o").to_file_patterns(out));
    EXPECT_TRUE(out.empty());

    value_object members;
    members.emplace("file_exclude_patterns",
                    value::construct_array_move({value::construct_from_cstring("*.pyc")}));
    value settings = value::construct_object_move(std::move(members));
    EXPECT_TRUE(settings.get_file_patterns("file_exclude_patterns", out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "*.pyc");
    // A missing member leaves the vector as it was, unlike a value of the wrong type passed to
    // to_file_patterns.
    out = {make_file_pattern("kept")};
    EXPECT_FALSE(settings.get_file_patterns("missing", out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].text, "kept");
}

} // namespace
