// TokenStorage searches against boost.regex over the same text in one string, std::u32string::find,
// and ripgrep's counts on real files.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "block_comment_test_lexer.h"
#include "case_folding.h"
#include "phantom_object.h"
#include "region_set.h"
#include "regex_error.h"
#include "selection_region.h"
#include "token_storage.h"
#include "uregex.h"
#include "uregex_search.h"
#include "ustring.h"

namespace {

class inert_phantom final : public PhantomObject {
public:
    phantom_size size(double) override { return {}; }
};

struct fixture {
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    TokenStorage storage{lexer, nullptr};
};

std::u32string U(const std::string& s) { return string_to_ustring(s); }

std::u32string lower(std::u32string s) {
    for (char32_t& c : s)
        c = codepoint_to_lower(c);
    return s;
}

std::vector<std::pair<int64_t, int64_t>> spans(const RegionSet& set) {
    std::vector<std::pair<int64_t, int64_t>> out;
    for (const SelectionRegion& r : set)
        out.emplace_back(r.a, r.b);
    return out;
}

// find_all's rules over one plain string, with boost.regex over const char32_t*.
std::vector<std::pair<int64_t, int64_t>> reference_find_all(const std::u32string& text,
                                                            const std::u32string& pattern,
                                                            uint32_t flags) {
    std::vector<std::pair<int64_t, int64_t>> out;
    if ((flags & TokenStorage::search_literal) && !pattern.empty() && pattern.size() < 64) {
        std::u32string hay = flags & TokenStorage::search_ignore_case ? lower(text) : text;
        std::u32string needle =
            flags & TokenStorage::search_ignore_case ? lower(pattern) : pattern;
        for (size_t at = hay.find(needle); at != std::u32string::npos;
             at = hay.find(needle, at + needle.size()))
            out.emplace_back(at, at + needle.size());
        return out;
    }
    uregex re = uregex_compile(pattern, flags & 3);
    const char32_t* base = text.data();
    uregex_searcher<const char32_t*>::for_each_match(
        re, base, base + text.size(), uregex_search_not_dot_newline, nullptr,
        [&](const char32_t* a, const char32_t* b, const ustring*) {
            if (a == b && !out.empty() && out.back().second == a - base)
                return true;
            out.emplace_back(a - base, b - base);
            return true;
        });
    return out;
}

std::u32string random_text(std::mt19937& rng, size_t length) {
    static const char32_t alphabet[] = U"aabbAB_ \n\n1\u00c9\u00e9\u00df\u03a3\u03c3x";
    std::u32string s;
    for (size_t i = 0; i < length; ++i)
        s += alphabet[rng() % (sizeof(alphabet) / sizeof(alphabet[0]) - 1)];
    return s;
}

// The text as a storage with phantoms sprinkled in, so the searches must step over them.
void fill(fixture& f, const std::u32string& text, std::mt19937& rng) {
    f.storage.insert(0, usubstring(text));
    for (int i = 0; i < 8; ++i) {
        int64_t p = static_cast<int64_t>(rng() % (text.size() + 1));
        f.storage.add_phantom(nullptr, static_cast<uint64_t>(i), SelectionRegion(p, p),
                              std::make_unique<inert_phantom>(), 0);
    }
}

}  // namespace

TEST(TokenStorageSearch, FindAllAgreesWithTheReferenceOnRandomTexts) {
    const char* regexes[] = {"a+",       "\\bab\\b", "^a",    "b$",      "a|b",  "(ab)*",
                             "[A-Z]+",   ".b",       "a*",    "\\w+",    "\u00e9", "\u03c3+",
                             "\\bb\\w*", "(?i)ab",   "^$",    "[^\\n]{3}"};
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::u32string text = random_text(rng, 200 + rng() % 2000);
        fixture f;
        fill(f, text, rng);
        ASSERT_EQ(f.storage.text(), text);
        for (uint32_t flags : {0u, 2u}) {
            for (const char* pattern : regexes) {
                SCOPED_TRACE(pattern);
                SCOPED_TRACE(flags);
                RegionSet out;
                f.storage.find_all(U(pattern), flags, out);
                EXPECT_EQ(spans(out), reference_find_all(text, U(pattern), flags));
            }
        }
        for (int k = 0; k < 30; ++k) {
            // Literal patterns taken from the text (so they occur) or made up.
            std::u32string pattern;
            if (k % 3 == 0) {
                pattern = random_text(rng, 1 + rng() % 3);
            } else {
                size_t at = rng() % text.size();
                pattern = text.substr(at, 1 + rng() % 6);
            }
            for (uint32_t flags : {1u, 3u}) {
                SCOPED_TRACE(ustring_to_string(pattern));
                SCOPED_TRACE(flags);
                RegionSet out;
                f.storage.find_all(pattern, flags, out);
                EXPECT_EQ(spans(out), reference_find_all(text, pattern, flags));
                // find from a random position equals std::u32string::find.
                int64_t from = static_cast<int64_t>(rng() % (text.size() + 1));
                std::u32string hay = flags & 2 ? lower(text) : text;
                size_t at = hay.find(flags & 2 ? lower(pattern) : pattern,
                                     static_cast<size_t>(from));
                SelectionRegion found = f.storage.find(pattern, flags, from);
                if (at == std::u32string::npos) {
                    EXPECT_EQ(found.a, -1);
                } else {
                    EXPECT_EQ(found.a, static_cast<int64_t>(at));
                    EXPECT_EQ(found.b, static_cast<int64_t>(at + pattern.size()));
                }
            }
        }
    }
}

TEST(TokenStorageSearch, FindFromAPositionSeesTheTextAroundIt) {
    fixture f;
    std::u32string text = U("foo bar baz\nbar");
    f.storage.insert(0, usubstring(text));
    struct find_case {
        const char* pattern;
        uint32_t flags;
        int64_t from;
        int64_t a, b;
    };
    const find_case cases[] = {
        {"^b", 0, 4, 12, 13},     // not at the start of a line: the next line's
        {"^b", 0, 12, 12, 13},    // at a line start the caret matches
        {"\\bar", 0, 5, -1, -1},  // the middle of a word is no word start
        {"\\bba", 0, 4, 4, 6},
        {"bar", 0, 13, -1, -1},
        {"a.", 0, 0, 5, 7},
        {"z$", 0, 0, 10, 11},
        {"BAR", 2, 0, 4, 7},
        {"o", 1, 100, -1, -1},  // clamped to the end
    };
    for (const find_case& c : cases) {
        SCOPED_TRACE(c.pattern);
        SelectionRegion r = f.storage.find(U(c.pattern), c.flags, c.from);
        EXPECT_EQ(r.a, c.a);
        EXPECT_EQ(r.b, c.b);
    }
    // An empty literal goes through the regex engine, which refuses it.
    EXPECT_THROW(f.storage.find(U(""), 1, 3), RegexError);
    // Each region starts as a text start: "^b" matches at 4 inside [4, 7].
    RegionSet in_regions;
    f.storage.find_all_in_regions(U("^b"), 0, {SelectionRegion(7, 4)}, in_regions);
    EXPECT_EQ(spans(in_regions), (std::vector<std::pair<int64_t, int64_t>>{{4, 5}}));
}

TEST(TokenStorageSearch, LiteralMatchesDoNotOverlapAndFoldingKeepsLength) {
    fixture f;
    std::u32string text = U("aaaa Stra\u00dfe STRASSE");
    f.storage.insert(0, usubstring(text));
    RegionSet out;
    f.storage.find_all(U("aa"), 1, out);
    EXPECT_EQ(spans(out), (std::vector<std::pair<int64_t, int64_t>>{{0, 2}, {2, 4}}));
    EXPECT_EQ(out.change_count(), 2);
    RegionSet folded;
    f.storage.find_all(U("strasse"), 3, folded);
    EXPECT_EQ(spans(folded), (std::vector<std::pair<int64_t, int64_t>>{{12, 19}}));
    // A pattern of 64 code points goes through the regex engine with the literal option.
    std::u32string long_text(130, U'q');
    fixture g;
    g.storage.insert(0, usubstring(long_text));
    RegionSet longs;
    g.storage.find_all(std::u32string(64, U'q'), 1, longs);
    EXPECT_EQ(spans(longs), (std::vector<std::pair<int64_t, int64_t>>{{0, 64}, {64, 128}}));
}

TEST(TokenStorageSearch, TemplatesAndErrors) {
    fixture f;
    std::u32string text = U("key=1 key=22");
    f.storage.insert(0, usubstring(text));
    std::u32string format = U("$1!");
    std::vector<ustring> replaced;
    RegionSet out;
    f.storage.find_all(U("key=(\\d+)"), 0, out, &format, &replaced);
    EXPECT_EQ(replaced, (std::vector<ustring>{U("1!"), U("22!")}));
    replaced.clear();
    f.storage.find(U("key"), 1, 2, &format, &replaced);
    EXPECT_EQ(replaced, (std::vector<ustring>{U("$1!")}));
    replaced.clear();
    f.storage.find(U("k(e)y"), 0, 2, &format, &replaced);
    EXPECT_EQ(replaced, (std::vector<ustring>{U("e!")}));

    try {
        f.storage.find(U("("), 0, 0);
        ADD_FAILURE() << "no error";
    } catch (const RegexError& e) {
        std::string what = e.what();
        const std::string tail = " in regular expression (";
        ASSERT_GT(what.size(), tail.size());
        EXPECT_EQ(what.substr(what.size() - tail.size()), tail) << what;
    }
    RegionSet none;
    EXPECT_THROW(f.storage.find_all(U("[a"), 0, none), RegexError);
    EXPECT_TRUE(none.empty());
}

TEST(TokenStorageSearch, CatastrophicPatternEndsWithAnError) {
    fixture f;
    std::u32string text(5000, U'a');
    f.storage.insert(0, usubstring(text));
    RegionSet out;
    EXPECT_THROW(f.storage.find_all(U("(a*)*b"), 0, out), RegexError);
}

// Counting lines with a match in real files equals ripgrep's count.
TEST(TokenStorageSearch, LineCountsEqualRipgrepOnRealFiles) {
    const char* files[] = {"/usr/include/c++/12/bits/stl_algo.h", "/usr/include/stdio.h",
                           "/usr/include/c++/12/bits/basic_string.h"};
    struct query {
        const char* pattern;
        uint32_t flags;
        const char* rg_args;
    };
    const query queries[] = {{"return", 1, "-F"}, {"[a-z]+_[a-z]+\\(", 0, ""},
                             {"CONST", 3, "-F -i"}};
    int checked = 0;
    for (const char* file : files) {
        if (!std::filesystem::exists(file))
            continue;
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        std::u32string text = string_to_ustring(bytes.str());
        ASSERT_FALSE(text.empty()) << file;
        fixture f;
        f.storage.insert(0, usubstring(text));
        for (const query& q : queries) {
            SCOPED_TRACE(std::string(file) + " " + q.pattern);
            RegionSet out;
            f.storage.find_all(U(q.pattern), q.flags, out);
            int64_t lines = 0;
            int32_t last_row = -1;
            for (const SelectionRegion& r : out) {
                int32_t row = 0, col = 0;
                f.storage.rowcol(r.a, row, col);
                if (row != last_row)
                    ++lines;
                last_row = row;
            }
            std::string command = std::string("rg --no-config -c ") + q.rg_args + " '" +
                                  q.pattern + "' '" + file + "'";
            FILE* pipe = popen(command.c_str(), "r");
            ASSERT_NE(pipe, nullptr);
            char buffer[64] = {};
            size_t n = fread(buffer, 1, sizeof(buffer) - 1, pipe);
            pclose(pipe);
            int64_t expected = n ? std::stoll(std::string(buffer, n)) : 0;
            EXPECT_EQ(lines, expected);
            ++checked;
        }
    }
    EXPECT_GT(checked, 0);
}
