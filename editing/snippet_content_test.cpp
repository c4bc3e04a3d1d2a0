// Snippet content: the grammar and expansion as a table of contents, their texts, fields (as
// offsets into the text) and mirrors; the shared-defaults copy of a default nested in itself; and
// the limits on contents that grow by doubling or nest deeply.

#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <string>

#include "log.h"
#include "snippet_content.h"
#include "unicode.h"

namespace {

// "1=0-3,4-7 0=9-9", a mirror written "~source>region" after the field's regions.
std::string describe(const snippet_expansion& e) {
    std::ostringstream out;
    auto offsets = [&](std::pair<int32_t, int32_t> r) {
        out << e.positions.at(size_t(r.first)) << '-' << e.positions.at(size_t(r.second));
    };
    for (const snippet_expansion_field& f : e.fields) {
        if (&f != &e.fields.front())
            out << ' ';
        out << (f.number == INT32_MAX ? 0 : f.number) << '=';
        for (size_t i = 0; i < f.regions.size(); ++i) {
            if (i)
                out << ',';
            offsets(f.regions[i]);
        }
        for (const snippet_expansion_mirror& m : f.mirrors) {
            out << '~';
            offsets(m.source);
            out << '>';
            offsets(m.region);
        }
    }
    return out.str();
}

struct snippet_log_capture : log_listener {
    std::string text;
    void on_log(log_record, const char* line) override { text += line; }
};

TEST(SnippetContent, GrammarAndExpansion) {
    struct row {
        const char* content;
        const char* error;  // expected message, "" for success
        const char* text;   // expanded text
        const char* fields; // describe() of the expansion
        const char* logged; // a piece of text that must be logged, or ""
    };
    const row rows[] = {
        {"plain", "", "plain", "0=5-5", ""},
        {"a$", "Empty key", "", "", ""},
        {"\\$1", "", "$1", "0=2-2", ""},
        {"\\x\\\\\\{\\}", "", "\\x\\{}", "0=5-5", ""},
        {"ab\\", "", "ab\\", "0=3-3", ""},
        {"$10", "", "", "10=0-0 0=0-0", ""},
        {"$1a", "", "a", "1=0-0 0=1-1", ""},
        {"$_x1.", "", ".", "0=1-1", ""},
        {"$-", "Empty key", "", "", ""},
        {"${}", "Empty key", "", "", ""},
        {"${:x}", "Empty key", "", "", ""},
        {"${/x/y/}", "Empty key", "", "", ""},
        {"${1:x", "Missing brace", "", "", ""},
        {"${1:a${2:b}", "Missing brace", "", "", ""},
        {"${1/a/b", "Malformed regex", "", "", ""},
        {"${1/a\\/b/c", "Malformed regex", "", "", ""},
        {"${1/a/b/g", "Malformed regex", "", "", ""},
        {"x${1", "", "x", "1=1-1 0=1-1", ""},
        {"a}b", "", "a}b", "0=3-3", ""},
        {"${ 1}z", "", "z", "0=1-1", ""},
        {"a$0b$0", "", "ab", "0=1-1,2-2", ""},
        {"${2:x}${1:y}", "", "xy", "1=1-2 2=0-1 0=2-2", ""},
        {"${1:a${2:b}c}", "", "abc", "1=0-3 2=1-2 0=3-3", ""},
        {"${1:a} $1", "", "a a", "1=0-1,2-3 0=3-3", ""},
        {"${1:a} ${1:b}", "", "a a", "1=0-1,2-3 0=3-3", ""},
        // The nested default is the first recorded; copying it into the outer field must not read
        // the children being replaced.
        {"${1:a${1:b}}", "", "b", "1=0-1 0=1-1", ""},
        {"${1:a${1:b${1:c}}}x", "", "cx", "1=0-1 0=2-2", ""},
        {"${1:word} ${1/(\\w+)/\\u$1/g}", "", "word Word", "1=0-4~0-4>5-9 0=9-9", ""},
        {"${1/(\\w+)/\\U$1/g}", "", "", "1=0-0 0=0-0", ""},
        {"${1:a b}${1/(\\w)/(?1:<$1>:)/g}", "", "a b<a> <b>", "1=0-3~0-3>3-10 0=10-10", ""},
        {"${1/(x)/y/:xx}", "", "yx", "1=0-2 0=2-2", ""},
        {"${1:ab}${1/((/y/}", "", "abab", "1=0-2 0=4-4", "regex error: "},
        {"${TM_FILENAME:none}", "", "f.c", "0=3-3", ""},
        {"${TM_FILENAME/\\./_/}", "", "f_c", "0=3-3", ""},
        {"[$UNDEFINED]", "", "[]", "0=2-2", ""},
        {"[${UNDEFINED:de${1:f}}]", "", "[def]", "1=3-4 0=5-5", ""},
        {"[${UNDEFINED/^$/empty/}]", "", "[empty]", "0=7-7", ""},
        {"$1${1:x}", "", "xx", "1=0-1,1-2 0=2-2", ""},
        {"${0:end}${1:one}", "", "endone", "1=3-6 0=0-3", ""},
        {"${99999999999:x}", "", "x", "0=0-1", ""},
    };
    snippet_log_capture capture;
    add_log_listener(&capture);
    for (const row& r : rows) {
        SCOPED_TRACE(r.content);
        capture.text.clear();
        snippet_variables variables{{U"TM_FILENAME", U"f.c"}};
        snippet_expansion e;
        int32_t error = -1;
        bool ok = expand_snippet(utf8_to_u32string(substring(r.content)), variables, e, &error);
        EXPECT_EQ(snippet_error_message(error), std::string(r.error));
        EXPECT_EQ(ok, *r.error == 0);
        EXPECT_EQ(utf32_to_string(e.text), r.text);
        EXPECT_EQ(describe(e), r.fields);
        EXPECT_NE(capture.text.find(r.logged), std::string::npos) << capture.text;
    }
    remove_log_listener(&capture);

    EXPECT_EQ(snippet_to_text(substring("for ${1:i} in ${2:$TM_FILENAME}"), {{"TM_FILENAME", "x"}}),
              "for i in x");
    std::string plain;
    expand_variables(plain, {{"file", "a.c"}}, substring("cc ${file} -o ${missing}"));
    EXPECT_EQ(plain, "cc a.c -o ");
    EXPECT_EQ(snippet_to_text(substring("${1:"), {}), "");
}

TEST(SnippetContent, LimitsOnGrowthAndDepth) {
    // Each level's default holds two copies of the next one: shared defaults double per level.
    std::string doubling = "${30:x}";
    for (int level = 29; level >= 1; --level)
        doubling += "${" + std::to_string(level) + ":$" + std::to_string(level + 1) + "$" +
                    std::to_string(level + 1) + "}";
    // Deep nesting: parsed without recursion up to the limit, refused past it.
    auto nested = [](size_t depth) {
        std::string s;
        for (size_t i = 0; i < depth; ++i)
            s += "${1:";
        s += "x";
        s.append(depth, '}');
        return s;
    };
    // A variable value repeated until the text passes its limit.
    std::string repeated;
    for (int i = 0; i < 40; ++i)
        repeated += "$BIG";
    struct row {
        std::string content;
        const char* error;
    };
    const row rows[] = {
        {doubling, "Snippet too large"},
        {nested(snippet_max_depth), ""},
        {nested(snippet_max_depth + 1), "Snippet nested too deeply"},
        {nested(100000), "Snippet nested too deeply"},
        {repeated, "Snippet too large"},
        {std::string(snippet_max_tree_text + 1, 'a'), "Snippet too large"},
    };
    snippet_variables variables{{U"BIG", ustring(snippet_max_expanded / 32, U'b')}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.content.substr(0, 40));
        snippet_expansion e;
        int32_t error = -1;
        EXPECT_EQ(expand_snippet(utf8_to_u32string(substring(r.content)), variables, e, &error),
                  *r.error == 0);
        EXPECT_EQ(snippet_error_message(error), std::string(r.error));
        EXPECT_LE(e.text.size(), snippet_max_expanded);
    }
}

} // namespace
