/*
 * Tests the regex check by writing a small syntax into a temporary package folder and comparing
 * the reported positions. Where the compiler stops inside a regex is asked of the compiler itself,
 * so the tests fix how positions are carried over and not how the engine words or places its
 * errors. The rule for skipping backreferences is tested directly on patterns.
 */
#include "syntax_regex_check.h"

#include <gtest/gtest.h>

#include <string>

#include "parse_exception.h"
#include "regex_program.h"
#include "resource_test_support.h"
#include "syntax_resolution_test_support.h"

namespace {

// One line per error, "line:column error_line:error_column", so that a whole error compares as a
// string.
std::string describe(const std::vector<regex_check_error>& errors) {
    std::string out;
    for (const regex_check_error& e : errors)
        out += std::to_string(e.line) + ":" + std::to_string(e.column) + " " +
               std::to_string(e.error_line) + ":" + std::to_string(e.error_column) + "\n";
    return out;
}

// The compiler's own report for a pattern, as "line:column".
std::string compiler_position(const std::string& pattern) {
    // The pattern given here must be the expanded text, with underscores for variables, and must
    // fail to compile.
    regex_program p;
    std::string message;
    int line = -1, column = -1;
    EXPECT_FALSE(p.compile(pattern, 0, &message, &line, &column)) << pattern;
    return std::to_string(line) + ":" + std::to_string(column);
}

class RegexCheck : public ::testing::Test {
protected:
    // The file is written before the tree is made over the folder.
    std::vector<regex_check_error> check(const std::string& text) {
        resource_test::write_text(tmp.path() / "Packages/T/T.lumarin-syntax", text);
        resolution_test::package_tree packages(tmp.path() / "Packages");
        return check_syntax_regexes(packages.tree, "Packages/T/T.lumarin-syntax", scopes);
    }
    digest_test::temp_folder tmp;
    syntax_scope_table scopes;
};

TEST_F(RegexCheck, ReportsWhereEachFailingRegexIsWritten) {
    // Lines are 0-based; columns are the value's (its quote's) minus 1.
    const std::vector<regex_check_error> errors =
        check("%YAML 1.2\n---\nscope: source.t\nvariables:\n  ident: 'a(b'\n  unused: '[z'\n"
              "contexts:\n  main:\n"
              "    - match: '{{ident}}\\1'\n"         // a backreference after 9 placeholder columns
              "    - match: '\\1'\n      pop: true\n" // refers to the push match: not checked
              "    - match: '\\\\1('\n      pop: true\n" // an escaped backslash: checked
              "    - match: x\n      push: main\n      with_prototype:\n"
              "        - match: 'y('\n"
              "    - include: main\n");
    // Two variables and three patterns. The pop pattern with a bare backreference is skipped, and
    // "x" compiles.
    ASSERT_EQ(errors.size(), 5u) << describe(errors);
    // Variables first, in map order; then the patterns in order.
    std::string variables = describe({errors[0]}) + describe({errors[1]});
    // In "  ident: 'a(b'" the quote is at 0-based column 9, reported as 8. The two variables are
    // searched for in the joined text because their map order is not fixed here.
    EXPECT_NE(variables.find("4:8 " + compiler_position("a(b") + "\n"), std::string::npos)
        << variables;
    EXPECT_NE(variables.find("5:9 " + compiler_position("[z") + "\n"), std::string::npos)
        << variables;
    // "{{ident}}" became nine underscores, so the column inside the regex fits the file.
    EXPECT_EQ(describe({errors[2]}), "8:12 " + compiler_position("_________\\1") + "\n");
    EXPECT_EQ(describe({errors[3]}), "11:12 " + compiler_position("\\\\1(") + "\n");
    EXPECT_EQ(describe({errors[4]}), "16:16 " + compiler_position("y(") + "\n");
    for (const regex_check_error& e : errors)
        EXPECT_FALSE(e.message.empty());
}

TEST_F(RegexCheck, OtherFilesAreNotReadAndMissingVariablesThrow) {
    resolution_test::package_tree packages(tmp.path());
    // The file does not exist, so returning without a throw shows that the extension is tested
    // before any read.
    EXPECT_TRUE(
        check_syntax_regexes(packages.tree, "Packages/T/Absent.tmLanguage", scopes).empty());
    try {
        check("%YAML 1.2\n---\nscope: source.t\ncontexts:\n  main:\n    - match: '{{nope}}'\n");
        ADD_FAILURE() << "no throw";
    } catch (const ParseException& e) {
        EXPECT_STREQ(e.what(), "missing variable nope at line 6 column 14");
    }
}

TEST(RegexCheckSkip, OnlyPopAndSetBackreferencesAreSkipped) {
    struct Case {
        PatternAction action;
        const char* match;
        bool skipped;
    };
    // The doubled escapes are C++ ones: the third case is `\\1`, an escaped backslash and a plain
    // digit, and the fourth is `\\\1`, a backreference after an escaped backslash. In `\d1` the
    // digit does not follow the backslash directly, and a trailing backslash has nothing after it.
    const Case cases[] = {
        {PatternAction::pop, "\\1", true},    {PatternAction::set, "a\\9b", true},
        {PatternAction::pop, "\\\\1", false}, {PatternAction::pop, "\\\\\\1", true},
        {PatternAction::push, "\\1", false},  {PatternAction::none, "\\1", false},
        {PatternAction::pop, "\\d1", false},  {PatternAction::pop, "1\\", false},
    };
    for (const Case& c : cases) {
        PatternDefinition p;
        p.action = c.action;
        p.match = PositionedString(c.match);
        EXPECT_EQ(skips_regex_check(p), c.skipped) << c.match;
    }
}

} // namespace
