#include "goto_anything_query.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "digest_test_support.h"
#include "filter_source.h"
#include "fuzzy_match.h"
#include "goto_anything_file_list.h"
#include "sheet.h"
#include "test_sheet.h"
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

namespace {

// The model the kept list is held to: the list collected afresh, as the add-on once did at every
// showing. The sheets given in focus-stack order (most recent first) from the second on and the
// first last; then the folder files, each shown by its relative path (with one folder) or its
// folder's label, '/' and the relative path (with two or more). An open sheet whose file is among
// the folder files takes over that display path and is not listed a second time. A sheet without
// a file is listed under its name with no path.
void collect_goto_anything_entries(const std::vector<SP<sheet>>& stack_order,
                                   const std::vector<goto_anything_folder_file>& files,
                                   size_t folder_count, std::vector<goto_anything_entry>& out) {
    out.reserve(out.size() + stack_order.size() + files.size());
    const size_t first_sheet = out.size();
    const size_t n = stack_order.size();
    // The most recently used sheet but the current one first, the current one last.
    for (size_t i = 0; i < n; ++i) {
        const SP<sheet>& s = stack_order[(i + 1) % n];
        goto_anything_entry e;
        e.full = s->file_name();
        e.display = e.full.empty() ? s->name().to_string() : e.full;
        e.open = s;
        out.push_back(std::move(e));
    }
    std::unordered_map<std::string, size_t> open_at;
    for (size_t i = first_sheet; i < out.size(); ++i)
        if (!out[i].full.empty())
            open_at.emplace(out[i].full, i);
    for (const goto_anything_folder_file& f : files) {
        std::string display = folder_count < 2 ? f.relative : f.label + "/" + f.relative;
        auto it = open_at.find(f.full);
        if (it != open_at.end()) {
            out[it->second].display = std::move(display);
            continue;
        }
        out.push_back({std::move(display), f.full, nullptr});
    }
}

class goto_model_sheet final : public workspace_test::plain_sheet {
public:
    goto_model_sheet(std::string path, std::string name)
        : m_path(std::move(path)), m_name(std::move(name)) {}
    substring name() const override { return substring(m_name); }
    std::string file_name() const override { return m_path; }
    bool is_dirty() const override { return false; }
    bool needs_save_prompt() const override { return false; }

private:
    std::string m_path;
    std::string m_name;
};

} // namespace

// The list a showing builds from the kept folder files, ranked by the filter source (typing that
// extends the query re-scores only the hits), shows the same rows in the same order as a fresh
// collection of every entry scored one by one and stably sorted by score, over random folders
// (files under two folders at once, one folder or several), random open sheets (folder files,
// outside files, untitled sheets, two sheets of one file) and random queries.
TEST(GotoAnythingQuery, KeptFileListRanksAsAFreshCollectionFullySorted) {
    static const char* const words[] = {"token", "storage", "main", "text", "view",
                                        "tk",    "Stor",    "a_b",  "ñu",   "x"};
    static const char* const endings[] = {".cpp", ".h", ".c", "", ".txt"};
    std::mt19937 rng(75);
    auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
    auto random_name = [&] {
        std::string s = words[pick(std::size(words))];
        if (pick(2))
            s += std::string("_") + words[pick(std::size(words))];
        return s + endings[pick(std::size(endings))];
    };
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const size_t folder_count = 1 + pick(3);
        std::vector<goto_anything_folder_file> files;
        const size_t file_count = round == 0 ? 0 : pick(300);
        for (size_t i = 0; i < file_count; ++i) {
            const size_t folder = pick(folder_count);
            const std::string label = "f" + std::to_string(folder);
            if (!files.empty() && pick(10) == 0) {
                // The same file seen through another folder (a folder inside another).
                goto_anything_folder_file again = files[pick(files.size())];
                again.label = label + "in";
                again.relative = "in/" + again.relative;
                files.push_back(again);
                continue;
            }
            std::string relative =
                (pick(2) ? std::string(words[pick(std::size(words))]) + "/" : std::string()) +
                random_name();
            files.push_back({label, relative, "/r/" + label + "/" + relative});
        }
        const SP<goto_anything_file_list> kept =
            make_sp<goto_anything_file_list>(files, folder_count);
        // Several showings over the same kept list, each with other sheets open.
        for (int showing = 0; showing < 3; ++showing) {
            SCOPED_TRACE("showing " + std::to_string(showing));
            std::vector<SP<sheet>> stack;
            const size_t sheet_count = pick(6);
            for (size_t i = 0; i < sheet_count; ++i) {
                const size_t kind = pick(5);
                if (kind <= 1 && !files.empty())
                    stack.push_back(
                        make_sp<goto_model_sheet>(files[pick(files.size())].full, "folder file"));
                else if (kind == 2)
                    stack.push_back(make_sp<goto_model_sheet>("/elsewhere/" + random_name(), "o"));
                else if (kind == 3 && !stack.empty())
                    stack.push_back(make_sp<goto_model_sheet>(stack[0]->file_name(), "again"));
                else
                    stack.push_back(make_sp<goto_model_sheet>("", "untitled " + random_name()));
            }
            std::vector<goto_anything_entry> fresh;
            collect_goto_anything_entries(stack, files, folder_count, fresh);
            std::vector<std::string> texts;
            for (const goto_anything_entry& e : fresh)
                texts.push_back(e.display);
            arena fresh_bytes;
            const std::vector<filter_item> fresh_items =
                make_filter_items(texts, fresh_bytes, true);

            std::vector<filter_item> items;
            auto bytes = std::make_unique<arena>();
            const goto_anything_list list(stack, kept, items, *bytes);
            ASSERT_EQ(list.size(), fresh.size());
            ASSERT_EQ(items.size(), fresh.size());
            for (size_t i = 0; i < fresh.size(); ++i) {
                SCOPED_TRACE(i);
                ASSERT_EQ(list[i].display, fresh[i].display);
                ASSERT_EQ(list[i].full, fresh[i].full);
                ASSERT_EQ(list[i].open, fresh[i].open);
                ASSERT_EQ(items[i].text, substring(fresh[i].display));
            }
            filter_source source(std::move(items), std::move(bytes), "quick_panel");
            // The collection as it was made before: every entry afresh, in one source.
            auto before_bytes = std::make_unique<arena>();
            std::vector<filter_item> before_items = make_filter_items(texts, *before_bytes, true);
            filter_source before(std::move(before_items), std::move(before_bytes), "quick_panel");

            // Queries typed a letter at a time, then others at random (some matching nothing).
            std::vector<std::string> queries;
            const std::string typed = "tokenstor";
            for (size_t n = 0; n <= typed.size(); ++n)
                queries.push_back(typed.substr(0, n));
            for (int q = 0; q < 12; ++q) {
                std::string query;
                const size_t letters = pick(6);
                for (size_t l = 0; l < letters; ++l) {
                    const std::string w = words[pick(std::size(words))];
                    query += w[pick(w.size())];
                }
                if (pick(4) == 0)
                    query += pick(2) ? " s" : "/";
                queries.push_back(query);
                if (pick(2))
                    queries.push_back(query + "a");
            }
            fuzzy_scratch scratch;
            for (const std::string& q : queries) {
                SCOPED_TRACE("query '" + q + "'");
                // Typed after the queries before it: the same rows as the old collection typed
                // the same way (typing that extends the query re-scores the hits only).
                source.set_filter(substring(q));
                before.set_filter(substring(q));
                ASSERT_EQ(source.size(), before.size());
                for (int32_t row = 0; row < source.size(); ++row) {
                    const goto_anything_entry& shown =
                        list[static_cast<size_t>(source.item_of_row(row))];
                    const goto_anything_entry& wanted =
                        fresh[static_cast<size_t>(before.item_of_row(row))];
                    ASSERT_EQ(shown.display, wanted.display) << "row " << row;
                    ASSERT_EQ(shown.open, wanted.open) << "row " << row;
                }
                // Given at once to a new showing's list: every entry scored one by one and
                // stably sorted by score.
                std::vector<filter_item> at_once_items;
                auto at_once_bytes = std::make_unique<arena>();
                const goto_anything_list at_once_list(stack, kept, at_once_items, *at_once_bytes);
                filter_source at_once(std::move(at_once_items), std::move(at_once_bytes),
                                      "quick_panel");
                at_once.set_filter(substring(q));
                const fuzzy_query parsed = fuzzy_query::parse(
                    substring(q), true, fresh.size() < filter_source::transposition_limit);
                std::vector<std::pair<int, size_t>> ranked;
                for (size_t i = 0; i < fresh_items.size(); ++i) {
                    const int score = parsed.score_item(fresh_items[i], 0, scratch);
                    if (score != fuzzy_no_match)
                        ranked.push_back({score, i});
                }
                std::stable_sort(ranked.begin(), ranked.end(),
                                 [](const auto& a, const auto& b) { return a.first < b.first; });
                ASSERT_EQ(static_cast<size_t>(at_once.size()), ranked.size());
                for (size_t row = 0; row < ranked.size(); ++row) {
                    const goto_anything_entry& shown = at_once_list[static_cast<size_t>(
                        at_once.item_of_row(static_cast<int32_t>(row)))];
                    const goto_anything_entry& wanted = fresh[ranked[row].second];
                    ASSERT_EQ(shown.display, wanted.display) << "row " << row;
                    ASSERT_EQ(shown.open, wanted.open) << "row " << row;
                    ASSERT_EQ(shown.full, wanted.full) << "row " << row;
                }
            }
        }
    }
}
