// Syntax test files: the parser's cases, and the runner on the real grammars of the lexer fixture
// (the hand-written tests and those the reference tokenizer wrote, in
// syntax/testdata/syntax_tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "resource_loader.h"
#include "styler_manager.h"
#include "syntax_loader.h"
#include "syntax_test_runner.h"

namespace {

int runner_nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

std::string read_test_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string tests_folder() {
    return std::string(LUMARIN_SOURCE_DIR) + "/syntax/testdata/syntax_tests";
}

struct assertion_case {
    const char* text;
    std::vector<syntax_test_assertion> expected;
};

void expect_assertions(const std::vector<syntax_test_assertion>& got,
                       const std::vector<syntax_test_assertion>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].selector, want[i].selector);
        EXPECT_EQ(got[i].line, want[i].line);
        EXPECT_EQ(got[i].column, want[i].column);
        EXPECT_EQ(got[i].length, want[i].length);
    }
}

} // namespace

TEST(SyntaxTestParser, HeaderParts) {
    struct header_case {
        const char* line;
        const char* error; // null: parses
        const char* start;
        const char* path;
        const char* end;
    } cases[] = {
        {"// SYNTAX TEST \"Packages/C/C.tmLanguage\"", nullptr, "//", "Packages/C/C.tmLanguage",
         ""},
        {"\t<!-- SYNTAX TEST \"Packages/HTML/HTML.tmLanguage\" -->", nullptr, "<!--",
         "Packages/HTML/HTML.tmLanguage", "-->"},
        {"# SYNTAX TEST reindent \"a b.lumarin-syntax\"  \t", nullptr, "#", "a b.lumarin-syntax",
         ""},
        {"// SYNTAX TEST \"\"", nullptr, "//", "", ""},
        {"// syntax test \"x\"", "unable to find SYNTAX TEST marker", "", "", ""},
        {"  \tSYNTAX TEST \"x\"", "unable to determine comment start marker", "", "", ""},
        {"// SYNTAX TEST x", "missing syntax marker", "", "", ""},
        {"// SYNTAX TEST \"x", "unclosed quote", "", "", ""},
        {"// \"a\" SYNTAX TEST", "missing syntax marker", "", "", ""},
    };
    for (const header_case& c : cases) {
        SCOPED_TRACE(c.line);
        syntax_test_header header;
        std::string error;
        bool ok = parse_syntax_test_header(substring(c.line), header, error);
        if (c.error) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.error);
            continue;
        }
        ASSERT_TRUE(ok) << error;
        EXPECT_EQ(header.comment_start, c.start);
        EXPECT_EQ(header.syntax_path, c.path);
        EXPECT_EQ(header.comment_end, c.end);
    }
}

TEST(SyntaxTestParser, Assertions) {
    const assertion_case cases[] = {
        // Carets test the sample line above, from the first caret's column on.
        {"// SYNTAX TEST \"c\"\nint x;\n// ^^^ source.c\n", {{"source.c", 2, 4, 3}}},
        // "<-" tests the column where the comment starts.
        {"// SYNTAX TEST \"c\"\nint x;\n// <- storage.type \n", {{"storage.type", 2, 1, 1}}},
        {"// SYNTAX TEST \"c\"\n    x;\n    // <- a\n", {{"a", 2, 5, 1}}},
        // The comment end closes the selector.
        {"<!-- SYNTAX TEST \"h\" -->\n<p>\n<!-- ^ entity.name.tag -->\n<!-- <- b --> x\n",
         {{"entity.name.tag", 2, 6, 1}, {"b", 2, 1, 1}}},
        // Line 1 is a sample line; so is a comment without carets or arrow, which becomes the
        // target of the assertions after it.
        {"// SYNTAX TEST \"c\"\n// <- comment\n// plain comment\n//  ^^ comment.line\n",
         {{"comment", 1, 1, 1}, {"comment.line", 3, 5, 2}}},
        // CR LF and lone CR end lines too; a final terminator adds no line.
        {"// SYNTAX TEST \"c\"\r\nab\r//^ x\r\n", {{"x", 2, 3, 1}}},
        // Assertion lines all test the last sample line; a tab inside the sample is fine, and an
        // indented assertion may share the sample's indentation.
        {"# SYNTAX TEST \"p\"\n\tif a\tb:\n\t# <- k\n# ^^ m\n#      ^ n - o \n",
         {{"k", 2, 2, 1}, {"m", 2, 3, 2}, {"n - o", 2, 8, 1}}},
    };
    for (const assertion_case& c : cases) {
        SCOPED_TRACE(c.text);
        syntax_test_file parsed;
        ASSERT_TRUE(parse_syntax_test(substring(c.text), parsed))
            << parsed.error_line << ": " << parsed.error;
        expect_assertions(parsed.assertions, c.expected);
    }
}

TEST(SyntaxTestParser, Errors) {
    struct error_case {
        const char* text;
        int32_t line;
        const char* error;
    } cases[] = {
        {"", 1, "no data"},
        {"int x;\n// ^ a\n", 1, "unable to find SYNTAX TEST marker"},
        {"// SYNTAX TEST \"c\"\n    x;\n\t// <- a\n", 3, "mismatched whitespace"},
        {"// SYNTAX TEST \"c\"\n\tx;\n  // <- a\n", 3, "mismatched whitespace"},
        {"// SYNTAX TEST \"c\"\nx;\n// ^\ta\n", 3, "interior tabs, please use spaces only"},
        // The first bad line stops the parse; nothing of the file is run.
        {"// SYNTAX TEST \"c\"\nx;\n// ^ a\n// ^\tb\n// ^ c\n", 4,
         "interior tabs, please use spaces only"},
    };
    for (const error_case& c : cases) {
        SCOPED_TRACE(c.text);
        syntax_test_file parsed;
        EXPECT_FALSE(parse_syntax_test(substring(c.text), parsed));
        EXPECT_EQ(parsed.error_line, c.line);
        EXPECT_EQ(parsed.error, c.error);
        EXPECT_TRUE(parsed.assertions.empty());
    }
}

class SyntaxTestRunner : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture's grammars, converted at build time, under "Packages/G/".
        tree.mount({{"Packages/", std::string(LUMARIN_BINARY_DIR) + "/syntax/lex-grammars"}});
    }

    syntax_test_result run(const std::string& name, const std::string& text) {
        return run_syntax_test(substring(name), substring(text), loader, stylers);
    }

    resource_loader tree{[](substring) { return runner_nocase_then_bytes; }, ".lumarin-package"};
    SyntaxLoader loader{&tree};
    StylerManager stylers{tree};
};

TEST_F(SyntaxTestRunner, ReportsEveryFailedCharacter) {
    const std::string text = "// SYNTAX TEST \"Packages/G/c.tmLanguage\"\n"
                             "int x = \"ab\";\n"
                             "// <- storage.type\n"
                             "//      ^^^^ string.quoted.double\n"
                             "//    ^^^ string  \n"
                             "// <- source.c - storage\n";
    syntax_test_result result = run("t.c", text);
    // 1 + 4 + 3 + 1 checks; the "string" carets cover "= \"": two characters outside the string
    // and the opening quote inside it; the exclusion fails at column 1.
    EXPECT_EQ(result.assertions, 9);
    std::vector<std::string> want = {
        "t.c:2:7: [string] does not match scope [source.c keyword.operator.assignment.c]",
        "t.c:2:8: [string] does not match scope [source.c]",
        "t.c:2:1: [source.c - storage] does not match scope [source.c "
        "storage.type.built-in.primitive.c]",
    };
    EXPECT_EQ(result.failures, want);
}

TEST_F(SyntaxTestRunner, ParseErrorCountsAsOneAssertion) {
    syntax_test_result result = run("x.c", "int x;\n// <- storage.type\n");
    EXPECT_EQ(result.assertions, 1);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], "x.c:1: unable to find SYNTAX TEST marker");
}

// A syntax that does not exist lexes as plain text: only plain-text assertions hold.
TEST_F(SyntaxTestRunner, MissingSyntaxTestsPlainText) {
    syntax_test_result result = run("m.txt", "# SYNTAX TEST \"Packages/G/none.tmLanguage\"\n"
                                             "int x;\n"
                                             "# <- text.plain\n"
                                             "#  ^ storage.type\n");
    EXPECT_EQ(result.assertions, 2);
    ASSERT_EQ(result.failures.size(), 1u);
    EXPECT_EQ(result.failures[0], "m.txt:2:4: [storage.type] does not match scope [text.plain]");
}

// Every test file of the folder passes: the hand-written ones and those written from the reference
// tokenizer's scopes (tools/textmate_oracle/syntax_tests.js).
TEST_F(SyntaxTestRunner, EveryTestFileOfTheFolderPasses) {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(tests_folder())) {
        std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && name.rfind("syntax_test_", 0) == 0)
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GE(files.size(), 22u);
    for (const std::filesystem::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        syntax_test_result result = run(file.filename().string(), read_test_file(file));
        EXPECT_GE(result.assertions, 10);
        std::string shown;
        for (size_t i = 0; i < result.failures.size() && i < 20; ++i)
            shown += result.failures[i] + "\n";
        EXPECT_TRUE(result.failures.empty()) << result.failures.size() << " failures:\n" << shown;
    }
}

// One scope name changed in a reference test gives exactly one failure, at that assertion.
TEST_F(SyntaxTestRunner, OneChangedScopeNameFailsOnce) {
    std::string text = read_test_file(tests_folder() + "/syntax_test_reference_zlib.h");
    // The first single-caret assertion; its last scope name gets another last component.
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(\n(// *\^ )([a-z.-]+)\n)")));
    std::string selector = m[2].str() + "x";
    size_t at = static_cast<size_t>(m.position(2));
    text.replace(at, m[2].length(), selector);
    int32_t column = static_cast<int32_t>(m[1].length()) - 1;
    // The sample line is the nearest line above that is no assertion line.
    std::vector<std::string> lines;
    std::stringstream s(text.substr(0, at));
    for (std::string l; std::getline(s, l);)
        lines.push_back(l);
    int32_t line = static_cast<int32_t>(lines.size());
    while (lines[static_cast<size_t>(line - 1)].rfind("//", 0) == 0)
        --line;

    syntax_test_result result = run("zlib", text);
    ASSERT_EQ(result.failures.size(), 1u);
    std::string want = "zlib:" + std::to_string(line) + ":" + std::to_string(column) + ": [" +
                       selector + "] does not match scope [";
    EXPECT_EQ(result.failures[0].rfind(want, 0), 0u) << result.failures[0];
    EXPECT_EQ(result.failures[0].back(), ']');
}
