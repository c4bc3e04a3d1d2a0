#include "goto_anything_query.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "unicode.h"
#include "view_test_support.h"

namespace {

constexpr const char32_t* goto_query_separators = U"./\\()\"'-:,.;<>~!@#$%^&*|+=[]{}`~?";

std::string goto_query_utf8(const ustring& text) {
    return ustring_to_string(text);
}

} // namespace

TEST(GotoAnythingQuery, SplitsAtTheFirstTrigger) {
    struct split_case {
        const char* text;
        const char* file;
        const char* location;
    };
    const split_case cases[] = {
        {"foo:12", "foo", ":12"},
        {":12", "", ":12"},
        {"C:\\file", "C", ":\\file"},
        {"foo@bar#x", "foo", "@bar#x"},
        {"foo#bar:1", "foo", "#bar:1"},
        {"plain", "plain", ""},
        {"", "", ""},
        {"a b/c.txt@", "a b/c.txt", "@"},
    };
    for (const split_case& c : cases) {
        SCOPED_TRACE(c.text);
        const goto_query_parts parts = split_goto_query(substring(c.text));
        EXPECT_EQ(parts.file.to_string(), c.file);
        EXPECT_EQ(parts.location.to_string(), c.location);
        EXPECT_EQ(parts.trigger(), c.location[0]);
    }
}

// Rows and columns count from 1; anything C's atoi would read as 0 or less is the first; numbers
// too large for an int saturate (atoi's overflow is undefined) and then land on the last row.
TEST(GotoAnythingQuery, ReadsRowsAndColumnsSaturating) {
    struct number_case {
        const char* text;
        int32_t value;
    };
    const number_case numbers[] = {
        {"12", 12},
        {"  \t+7x", 7},
        {"-3", -3},
        {"abc", 0},
        {"", 0},
        {"2147483647", INT32_MAX},
        {"2147483648", INT32_MAX},
        {"99999999999999999999", INT32_MAX},
        {"-2147483648", INT32_MIN},
        {"-99999999999999999999", INT32_MIN},
        {"00000000000000000000042", 42},
        {"- 5", 0},
    };
    for (const number_case& c : numbers) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(read_goto_number(substring(c.text)), c.value);
    }

    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(std::u32string(U"one\ntwo\nthree\nfour\nfive\nsix")), true);
    struct line_case {
        const char* query; // after the ':'
        int32_t row, column;
        int32_t clamped_row;
    };
    const line_case lines[] = {
        {"12", 11, 0, 5},
        {"0", 0, 0, 0},
        {"1", 0, 0, 0},
        {"", 0, 0, 0},
        {"5:3", 4, 2, 4},
        {"abc", 0, 0, 0},
        {"-3", 0, 0, 0},
        {"\\file", 0, 0, 0},
        {"99999999999999999999", INT32_MAX - 1, 0, 5},
        {"2:99999999999999999999", 1, INT32_MAX - 1, 1},
        {"-2147483648:-2147483648", 0, 0, 0},
        {"3:", 2, 0, 2},
    };
    for (const line_case& c : lines) {
        SCOPED_TRACE(c.query);
        const goto_line_target t = read_goto_line_query(substring(c.query));
        EXPECT_EQ(t.row, c.row);
        EXPECT_EQ(t.column, c.column);
        const goto_line_target clamped = clamp_goto_line_target(*buffer, t);
        EXPECT_EQ(clamped.row, c.clamped_row);
        EXPECT_EQ(clamped.column, c.column);
    }
}

TEST(GotoAnythingQuery, WordQueriesKeepSeparatorsButDropBlanks) {
    struct word_case {
        const char32_t* query;
        const char* prefix;
        const char* word;
        const char* suffix;
    };
    const word_case cases[] = {
        {U"  foo ", "", "foo", ""},   {U".foo", ".", "foo", ""},
        {U"FOO", "", "FOO", ""},      {U"", "", "", ""},
        {U"(a.b)", "(", "a.b", ")"},  {U" .. ", "..", "", ""},
        {U"\t->x; ", "->", "x", ";"}, {U"a b", "", "a b", ""},
    };
    for (const word_case& c : cases) {
        SCOPED_TRACE(goto_query_utf8(ustring(c.query)));
        const goto_word_parts p =
            split_goto_word_query(usubstring(std::u32string(c.query)),
                                  usubstring(ustring(goto_query_separators) + U" \n\t"));
        EXPECT_EQ(goto_query_utf8(p.prefix), c.prefix);
        EXPECT_EQ(goto_query_utf8(p.word), c.word);
        EXPECT_EQ(goto_query_utf8(p.suffix), c.suffix);
    }
}

// '#needle' selects the first case-sensitive literal match, bounded by the buffer's separators
// when nothing was cut off the query: the same match as python3's re finds, on random texts with
// letters the regex engine counts as word characters and separators it does not.
TEST(GotoAnythingQuery, WordSearchMatchesPythonsRe) {
    editing_test::fixed_fonts fonts;
    std::mt19937 random(75);
    const std::u32string alphabet = U"abé£_-.+( \n";
    const std::u32string word_letters = U"abé£_";
    const std::u32string cut = U".-+(";
    struct word_search {
        std::u32string text;
        goto_word_parts parts;
    };
    std::vector<word_search> searches;
    for (int i = 0; i < 400; ++i) {
        word_search s;
        const size_t length = random() % 40;
        for (size_t k = 0; k < length; ++k)
            s.text += alphabet[random() % alphabet.size()];
        const size_t word_length = 1 + random() % 2;
        for (size_t k = 0; k < word_length; ++k)
            s.parts.word += word_letters[random() % word_letters.size()];
        if (random() % 4 == 0)
            s.parts.prefix = cut.substr(random() % cut.size(), 1);
        if (random() % 4 == 0)
            s.parts.suffix = cut.substr(random() % cut.size(), 1);
        searches.push_back(std::move(s));
    }
    digest_test::temp_folder tmp;
    const std::string cases_path = (tmp.path() / "cases").string();
    const std::string results_path = (tmp.path() / "results").string();
    {
        std::ofstream out(cases_path);
        auto list = [&](const std::u32string& t) {
            std::string s = "[";
            for (size_t k = 0; k < t.size(); ++k)
                s += (k ? "," : "") + std::to_string(static_cast<uint32_t>(t[k]));
            return s + "]";
        };
        const std::u32string separators = ustring(goto_query_separators) + U" \n\t";
        for (const word_search& s : searches) {
            const goto_word_parts& p = s.parts;
            out << "[" << list(separators) << "," << list(s.text) << ","
                << list(p.prefix + p.word + p.suffix) << ","
                << (p.prefix.empty() && p.suffix.empty() ? "true" : "false") << "]\n";
        }
    }
    const std::string command = std::string("python3 '") + LUMARIN_SOURCE_DIR +
                                "/workspace/testdata/goto_anything/word_oracle.py' '" + cases_path +
                                "' '" + results_path + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::ifstream results(results_path);
    size_t found = 0;
    for (const word_search& s : searches) {
        std::string expected;
        ASSERT_TRUE(std::getline(results, expected));
        SP<TextBuffer> buffer = buffer_test::make_buffer();
        buffer->set_word_separators(goto_query_separators);
        buffer->insert(0, usubstring(s.text), true);
        SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &fonts);
        view->viewport_size = {400, 160};
        view->set_viewport_width(400);
        const int64_t size = buffer->size();
        view->selection->selection = RegionSet(SelectionRegion(size, size));
        const ustring searched = goto_word_select(*view, s.parts);
        EXPECT_EQ(searched, s.parts.prefix + s.parts.word + s.parts.suffix);
        const std::vector<SelectionRegion> r = view->selection->selection.regions();
        ASSERT_EQ(r.size(), 1u);
        const std::string got = r[0].a == size && r[0].b == size
                                    ? std::string("-")
                                    : std::to_string(r[0].a) + " " + std::to_string(r[0].b);
        EXPECT_EQ(got, expected) << goto_query_utf8(s.text) << " / " << goto_query_utf8(searched);
        found += expected != "-";
    }
    // Enough of the searches find something for the comparison to mean something.
    EXPECT_GT(found, searches.size() / 10);
    EXPECT_LT(found, searches.size());
}
