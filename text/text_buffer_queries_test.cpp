// Word lists, enclosing brackets, bracket balance and the misspelled word at a position: the
// edge cases by hand, and random texts against plain scans of the token list and the code points.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "arena.h"
#include "block_comment_test_lexer.h"
#include "layout_test_support.h"
#include "scope_query.h"
#include "spelling.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "token_storage.h"
#include "token_tree.h"

namespace {

// --- word lists ----------------------------------------------------------------------------

std::vector<std::u32string> words_of(TokenStorage& s, const std::u32string& separators,
                                     size_t min_length, int64_t caret) {
    // The words come back as views, so each is copied into an owning string before the arena goes
    // out of scope.
    arena a;
    std::vector<usubstring> out;
    s.extract_words(usubstring(separators), min_length, caret, out, a);
    std::vector<std::u32string> words;
    for (usubstring w : out)
        words.push_back(w.to_ustring());
    return words;
}

// Needs no arena, unlike words_of: the completions arrive as owning strings.
std::vector<std::u32string> completions_of(TokenStorage& s, const std::u32string& prefix,
                                           const std::u32string& separators, int64_t caret) {
    std::vector<ustring> out;
    s.extract_completions(caret, usubstring(prefix), usubstring(separators), out);
    return out;
}

// Reads the token list as it stands, without asking for any lexing, and leaves out phantom tokens
// so that the joined texts line up with caret positions.
std::vector<std::u32string> visible_token_texts(const TokenStorage& s) {
    std::vector<std::u32string> out;
    for (const TokenStorage::node* n = s.first_node(); n; n = n->next)
        for (uint32_t i = 0; i < n->token_count; ++i)
            if (!n->tokens[i]->is_phantom())
                out.push_back(n->tokens[i]->text().to_ustring());
    return out;
}

// Highest score first, equal scores in descending word order.
template <class Score>
std::vector<std::u32string> ranked(const std::map<std::u32string, Score>& scores) {
    // The score goes first in the pair, so comparing pairs orders by score and falls back to the
    // word when scores are equal.
    std::vector<std::pair<Score, std::u32string>> pairs;
    for (const auto& [word, score] : scores)
        pairs.emplace_back(score, word);
    // The swapped operands turn the ascending pair order into a descending one for score and word
    // alike.
    std::sort(pairs.begin(), pairs.end(), [](const auto& x, const auto& y) { return y < x; });
    std::vector<std::u32string> out;
    for (const auto& p : pairs)
        out.push_back(p.second);
    return out;
}

// The word list written plainly over the token texts.
std::vector<std::u32string> naive_words(const std::vector<std::u32string>& tokens,
                                        const std::u32string& extra, size_t min_length,
                                        int64_t caret) {
    // Space, tab and newline separate words whatever the caller passes; `extra` only adds to them.
    std::u32string seps = U" \t\n" + extra;
    auto sep = [&](char32_t c) { return seps.find(c) != std::u32string::npos; };
    int64_t size = 0;
    for (const auto& t : tokens)
        size += static_cast<int64_t>(t.size());
    // A caret of -1 or one past the end is no caret: no piece is then skipped, and each occurrence
    // counts 1.
    bool known = caret >= 0 && caret <= size;
    std::map<std::u32string, double> scores;
    // Scores one run of text covering [u, v]. Both bounds are those of the untrimmed run, so
    // cutting its ends below does not move the caret test or the distance.
    auto piece = [&](std::u32string text, int64_t u, int64_t v) {
        // A '-' is dropped at the ends of a piece but kept inside it: "-x- " becomes "x", while
        // "foo-bar " becomes "foo-bar".
        while (!text.empty() && (sep(text.front()) || text.front() == U'-'))
            text.erase(0, 1);
        while (!text.empty() && (sep(text.back()) || text.back() == U'-'))
            text.pop_back();
        // Both bounds are inclusive, so a caret on a border silences two pieces. In "alpha beta"
        // with the caret at 6, "alpha " is [0, 6] and "beta" is [6, 10], and nothing is listed.
        if (text.empty() || (known && u <= caret && caret <= v))
            return;
        // The weight falls with the distance from the caret to the piece's end. In "far mid near
        // xx" with the caret at 15 the ends are 4, 8 and 13, giving 1/11, 1/7 and 1/2, so "near"
        // ranks first. With a known caret, v == caret has already returned above, so the division
        // is never by zero.
        double inc = known && v != caret ? 1.0 / std::fabs(static_cast<double>(v - caret)) : 1.0;
        std::u32string word;
        // The added space is a separator, so the loop also flushes the last word without a second
        // copy of that code after it.
        text += U' ';
        for (char32_t c : text) {
            if (!sep(c)) {
                word += c;
                continue;
            }
            // Neighbouring separators give empty words, which are skipped. Words of up to 255 code
            // points count; from 256 on they are dropped whole, not cut.
            if (!word.empty() && word.size() < 256)
                scores[word] += inc;
            word.clear();
        }
    };
    // Tokens are joined until one ends in a separator, so a word that the lexer split over several
    // tokens is still scored as one piece.
    std::u32string carry;
    int64_t u = 0;
    int64_t pos = 0;
    for (const auto& t : tokens) {
        // The start is taken only when a new piece begins; later tokens of the same piece must not
        // move it.
        if (carry.empty())
            u = pos;
        pos += static_cast<int64_t>(t.size());
        carry += t;
        // Relies on tokens not being empty, as back() has no meaning on an empty string.
        if (sep(t.back())) {
            piece(carry, u, pos);
            carry.clear();
        }
    }
    // Text that does not end in a separator leaves its last piece here, such as "baz" in "foo-bar
    // baz".
    if (!carry.empty())
        piece(carry, u, pos);
    // Short words are removed after scoring. erase returns the next iterator, which keeps the loop
    // valid while the map shrinks.
    for (auto it = scores.begin(); it != scores.end();)
        it = it->first.size() < min_length ? scores.erase(it) : std::next(it);
    return ranked(scores);
}

// The completion list written plainly. Unlike naive_words it takes each token as one candidate: it
// neither joins tokens nor splits them, and only cuts separators off the end.
std::vector<std::u32string> naive_completions(const std::vector<std::u32string>& tokens,
                                              const std::u32string& prefix,
                                              const std::u32string& extra, int64_t caret) {
    std::u32string seps = U" \t\n" + extra;
    int64_t size = 0;
    for (const auto& t : tokens)
        size += static_cast<int64_t>(t.size());
    // The size check also protects the division by `size` further down, and the prefix check makes
    // reading prefix[0] valid.
    if (prefix.empty() || size == 0)
        return {};
    bool known = caret >= 0 && caret <= size;
    std::map<std::u32string, float> scores;
    int64_t start = 0;
    for (const auto& t : tokens) {
        int64_t n = static_cast<int64_t>(t.size());
        // The caret's offset from this token's start: negative when the caret lies before the
        // token, and n when it is exactly at its end.
        int64_t d = caret - start;
        // Advanced before the `continue` below, otherwise a skipped token would shift the start of
        // the ones after it.
        start += n;
        // Only a caret strictly inside the token skips it. In "foo fob", caret 5 is one past the
        // start of "fob" and drops it; caret 4 gives d = 0 and keeps it. The length test comes
        // first, so t[0] is read only from a token that is not empty.
        if (t.size() <= prefix.size() || t[0] != prefix[0] || (d >= 1 && d < n))
            continue;
        std::u32string word = t;
        while (!word.empty() && seps.find(word.back()) != std::u32string::npos)
            word.pop_back();
        // The length is tested again because trimming may have brought the word down to the prefix
        // itself, which completes nothing.
        if (word.size() <= prefix.size() || word.compare(0, prefix.size(), prefix) != 0)
            continue;
        // For a known caret the ratio stays within 0 to 1. In "foo fob", size 7 and caret 4, "fob"
        // has d = 0 and scores 1, while "foo" has d = 4 and scores (3/7)², about 0.18.
        double r = 1.0 - std::fabs(static_cast<double>(d) / static_cast<double>(size));
        // Summed in float, unlike the double of naive_words: rounding decides which sums tie, and
        // a tie is ordered by word instead.
        scores[word] += known ? static_cast<float>(r * r) : 1.0f;
    }
    return ranked(scores);
}

// Turns a list into one printable string for comparison and failure messages. The brackets keep
// word borders visible; code points outside 32 to 127 become '?', so two words that differ only in
// those look equal.
std::string show(const std::vector<std::u32string>& words) {
    std::string out;
    for (const auto& w : words) {
        out += '[';
        for (char32_t c : w)
            out += c < 128 && c >= 32 ? static_cast<char>(c) : '?';
        out += ']';
    }
    return out;
}

// --- brackets --------------------------------------------------------------------------------

// Parses "-(comment, string)" as the real selector does for these lexers' scopes; any other text
// selects everything.
class outside_comments_and_strings final : public ScopeSelector {
public:
    explicit outside_comments_and_strings(bool all) : m_all(all) {}
    // The leading space in the searched text means that a scope counts only after another one in
    // the path, not at its very start. A score of 0 means not selected.
    uint64_t score(substring path) const override {
        std::string p(path.begin, path.size());
        if (m_all)
            return 1;
        return p.find(" comment") == std::string::npos && p.find(" string") == std::string::npos
                   ? 1
                   : 0;
    }

private:
    bool m_all;
};

std::unique_ptr<ScopeSelector> parse_bracket_selector(substring text) {
    return std::make_unique<outside_comments_and_strings>(std::string(text.begin, text.size()) !=
                                                          "-(comment, string)");
}

// The parser is set through a free function and so outlives a buffer; it is set before each test
// and cleared afterwards, so that tests outside this fixture do not run with it.
struct BufferQueries : ::testing::Test {
    void SetUp() override { set_scope_selector_parser(parse_bracket_selector); }
    void TearDown() override { set_scope_selector_parser(nullptr); }
};

// Hands the lexer back through `out` when asked, because counted_mask needs the scope ids of the
// very lexer that the buffer uses.
SP<TextBuffer> bracket_buffer(const std::u32string& text,
                              SP<block_comment_test_lexer>* out = nullptr) {
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>(true);
    if (out)
        *out = lexer;
    SP<TextBuffer> buffer = make_sp<TextBuffer>(lexer, nullptr);
    buffer->insert(0, usubstring(text), true);
    return buffer;
}

// The index is the kind and also its bit in the mask: 1 is round, 2 square, 4 curly, 8 angle, so
// mask 10 means square and angle. Both tables must keep the same order, since kinds found in one
// are compared with kinds found in the other.
constexpr char32_t kOpen[4] = {U'(', U'[', U'{', U'<'};
constexpr char32_t kClose[4] = {U')', U']', U'}', U'>'};

int kind_in(const char32_t* set, char32_t c, int mask) {
    for (int k = 0; k < 4; ++k)
        if ((mask >> k & 1) && set[k] == c)
            return k;
    return -1;
}

// The enclosing-bracket search written plainly over the code points and a counted mask.
SelectionRegion naive_enclosing(const std::u32string& t, const std::vector<bool>& counted,
                                int64_t p, int mask, int64_t d) {
    int64_t n = static_cast<int64_t>(t.size());
    p = std::clamp<int64_t>(p, 0, n);
    // Both limits are measured from the clamped position and stay put when the start moves by one
    // below. With d = 1 just before '(', the forward scan starts at its limit and finds nothing.
    int64_t fl = std::min(n, p + d);
    int64_t bl = std::max<int64_t>(0, p - d);
    // The index must lie inside the text; a bracket in a comment or string gives -1, like any
    // other character.
    auto open = [&](int64_t i) { return counted[i] ? kind_in(kOpen, t[i], mask) : -1; };
    auto close = [&](int64_t i) { return counted[i] ? kind_in(kClose, t[i], mask) : -1; };
    int64_t f = p;
    int64_t b = p;
    // Beside a bracket the search starts just inside it, so that its own pair is found. In "f(a,
    // (b))" position 5 is before '(': both scans start at 6, stop at ')' in 7 and after '(' in 5,
    // and give [5, 8). An opening bracket after the position wins over a closing one before it.
    if (p < n && open(p) >= 0)
        f = b = p + 1;
    else if (p > 0 && close(p - 1) >= 0)
        f = b = p - 1;
    // Each kind starts at depth 1, as if one pair were already open around the start, so the first
    // unmatched bracket of a kind brings it to 0.
    int fd[4] = {1, 1, 1, 1};
    int bd[4] = {1, 1, 1, 1};
    int fk = -1;
    for (; f < fl; ++f) {
        // The decrement happens for every counted closing bracket, and the scan ends only when it
        // reaches 0. The break leaves f on the bracket itself.
        if (close(f) >= 0 && --fd[close(f)] == 0) {
            fk = close(f);
            break;
        }
        if (open(f) >= 0)
            ++fd[open(f)];
    }
    int bk = -1;
    for (; b > bl; --b) {
        // The backward scan reads the code point before b, so after the break b is one past the
        // opening bracket.
        if (open(b - 1) >= 0 && --bd[open(b - 1)] == 0) {
            bk = open(b - 1);
            break;
        }
        if (close(b - 1) >= 0)
            ++bd[close(b - 1)];
    }
    // The kinds must agree. For "(a]" with mask 3 the forward scan ends on a square bracket and
    // the backward one on a round bracket, so there is no pair.
    if (fk < 0 || fk != bk)
        return SelectionRegion(0, 0);
    return SelectionRegion(b - 1, f + 1);
}

// Keeps one depth for all the enabled kinds together, so "(]" balances when both are enabled.
// `out` is written only when the result is not 0.
int32_t naive_balance(const std::u32string& t, const std::vector<bool>& counted, int64_t a,
                      int64_t b, int mask, int64_t& out) {
    int32_t depth = 0;
    int32_t lowest = 0;
    int64_t lowest_at = -1;
    std::vector<int64_t> stack;
    for (int64_t i = a; i < b; ++i) {
        if (!counted[i])
            continue;
        if (kind_in(kOpen, t[i], mask) >= 0) {
            ++depth;
            stack.push_back(i);
        } else if (kind_in(kClose, t[i], mask) >= 0) {
            --depth;
            // A closing bracket with nothing open lowers the depth but has no entry to remove, so
            // the stack holds at least `depth` positions whenever depth is positive.
            if (!stack.empty())
                stack.pop_back();
            // The strict comparison keeps the first place where the lowest depth was reached. In
            // "))(" the depth runs -1, -2, -1, so the position is 1.
            if (depth < lowest) {
                lowest = depth;
                lowest_at = i;
            }
        }
    }
    // With brackets left open, the answer is the last one still on the stack: for "(()" the ')'
    // removes 1 and leaves 0.
    if (depth > 0)
        out = stack.back();
    else if (depth < 0)
        out = lowest_at;
    return depth;
}

// Whether each code point lies outside comments and strings, read from the token scopes.
std::vector<bool> counted_mask(const TokenStorage& s, const block_comment_test_lexer& lexer) {
    // Gives one entry per code point, indexed by buffer position. The text must be lexed to its
    // end first, because the scopes are read straight from the tokens.
    std::vector<bool> out;
    for (const TokenStorage::node* n = s.first_node(); n; n = n->next)
        for (uint32_t i = 0; i < n->token_count; ++i) {
            const TokenRecord* t = n->tokens[i];
            bool counts = t->scope != lexer.comment_scope() && t->scope != lexer.string_scope();
            out.insert(out.end(), t->length, counts);
        }
    return out;
}

// --- spelling ------------------------------------------------------------------------------

class listed_checker final : public SpellChecker {
public:
    bool has_dictionary() const override { return true; }
    // The first suggestion repeats the word it was asked about, so a test can see which word
    // arrived; the second is not ASCII and so exercises the conversion from UTF-8.
    void suggest(const std::string& word, std::vector<std::string>& out) override {
        out.push_back(word + "s");
        out.push_back("\xc3\xa9t\xc3\xa9");
    }

protected:
    // Just these two words count as misspelled; everything else is correct.
    bool is_correct_word(usubstring word) override {
        return word.view() != U"teh" && word.view() != U"recieve";
    }
};

} // namespace

// --- word lists ------------------------------------------------------------------------------

TEST(WordLists, EdgeCases) {
    struct words_case {
        const char* name;
        std::u32string text;
        int64_t caret;
        std::vector<std::u32string> want;
    };
    const std::u32string w255(255, U'w');
    const std::u32string w256(256, U'v');
    // The expected lists are in rank order: in "a b b c b c" b counts 3, c 2 and a 1. Texts
    // holding U+0000 are built with an explicit length, as a plain literal would end at the zero.
    const words_case cases[] = {
        {"a '-' stays inside a word", U"foo-bar baz", -1, {U"foo-bar", U"baz"}},
        {"a piece's '-' ends are dropped", U"-x- y", -1, {U"y", U"x"}},
        {"more occurrences rank first", U"a b b c b c", -1, {U"b", U"c", U"a"}},
        {"equal scores in descending order", U"a b", -1, {U"b", U"a"}},
        {"the piece holding the caret adds nothing", U"alpha beta", 7, {U"alpha"}},
        {"a caret inside the first piece", U"alpha beta", 5, {U"beta"}},
        {"a caret at a piece's end is inside it and the next", U"alpha beta", 6, {}},
        {"nearer pieces rank first", U"far mid near xx", 15, {U"near", U"mid", U"far"}},
        {"a caret past the end is no caret", U"a b", 9, {U"b", U"a"}},
        {"a word of 255 is listed, 256 is not", w255 + U" " + w256, -1, {w255}},
        {"words differing after U+0000 stay apart",
         std::u32string(U"a\0b a\0c", 7),
         -1,
         {std::u32string(U"a\0c", 3), std::u32string(U"a\0b", 3)}},
        {"separators given by the caller", U"x,y;z", -1, {U"z", U"y", U"x"}},
        {"empty text", U"", 0, {}},
    };
    for (const words_case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenStorage s(plain_lexer(), nullptr);
        s.insert(0, usubstring(c.text));
        EXPECT_EQ(show(words_of(s, U",;", 1, c.caret)), show(c.want));
    }
    TokenStorage s(plain_lexer(), nullptr);
    s.insert(0, usubstring(U"ab abc abcd"));
    // The minimum length is inclusive: "ab" is dropped and "abc" stays.
    EXPECT_EQ(show(words_of(s, U"", 3, -1)), show({U"abcd", U"abc"}));
}

TEST(WordLists, CompletionEdgeCases) {
    struct completion_case {
        const char* name;
        std::u32string text;
        std::u32string prefix;
        int64_t caret;
        std::vector<std::u32string> want;
    };
    // Rows with caret -1 score 1 per token, so their order is the descending word order, as in
    // "foo," before "foo".
    const completion_case cases[] = {
        {"longer than the prefix only", U"foo food fo", U"fo", -1, {U"food", U"foo"}},
        {"trailing separators removed", U"foo, foo;", U"f", -1, {U"foo,", U"foo"}},
        {"the token holding the caret is skipped", U"foo fob", U"fo", 5, {U"foo"}},
        {"at a token's start it counts", U"foo fob", U"fo", 4, {U"fob", U"foo"}},
        {"empty prefix", U"foo", U"", -1, {}},
        {"words differing after U+0000 stay apart",
         std::u32string(U"a\0b a\0c", 7),
         U"a",
         -1,
         {std::u32string(U"a\0c", 3), std::u32string(U"a\0b", 3)}},
    };
    for (const completion_case& c : cases) {
        SCOPED_TRACE(c.name);
        TokenStorage s(plain_lexer(), nullptr);
        s.insert(0, usubstring(c.text));
        EXPECT_EQ(show(completions_of(s, c.prefix, U";", c.caret)), show(c.want));
    }
}

TEST(WordLists, RandomTextsMatchAScanOfTheTokens) {
    // The pieces aim at the rules' borders: dashes at the ends and inside, separators within a
    // piece, U+0000, and words of 255 and 256 code points.
    const std::u32string pieces[] = {
        U"alpha",
        U"beta",
        U"-",
        U"--x-",
        U" ",
        U"\n",
        U"\t",
        U",",
        U".",
        U"a-b",
        U"\u6f22\u5b57",
        std::u32string(1, U'\0'),
        U"gamma,",
        U"x",
        std::u32string(255, U'w'),
        std::u32string(256, U'v'),
        U"al",
    };
    const std::u32string separators = U",.";
    for (int lexer_kind = 0; lexer_kind < 2; ++lexer_kind) {
        for (uint32_t seed = 1; seed <= 12; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937 rng(seed);
            SP<SyntaxLexer> lexer;
            if (lexer_kind == 0)
                lexer = plain_lexer();
            else
                lexer = make_sp<buffer_test::plain_lexer>(3 + seed % 5);
            TokenStorage s(lexer, nullptr);
            std::u32string text;
            for (int i = 0; i < 80; ++i)
                text += pieces[rng() % std::size(pieces)];
            s.insert(0, usubstring(text));
            // The plain scans work on the tokens the storage really made, so a difference points
            // at the word logic and not at how the text was lexed.
            std::vector<std::u32string> tokens = visible_token_texts(s);
            int64_t size = s.size();
            // Covers no caret on either side of the valid range, and both of its ends.
            std::vector<int64_t> carets = {-1, 0, size, size + 1};
            for (int i = 0; i < 8; ++i)
                carets.push_back(static_cast<int64_t>(rng() % (size + 1)));
            // Carets at token ends.
            int64_t end = 0;
            for (size_t i = 0; i < tokens.size(); i += 7) {
                end += static_cast<int64_t>(tokens[i].size());
                carets.push_back(end);
            }
            for (int64_t caret : carets) {
                SCOPED_TRACE(caret);
                size_t min_length = rng() % 3;
                EXPECT_EQ(show(words_of(s, separators, min_length, caret)),
                          show(naive_words(tokens, separators, min_length, caret)));
                for (std::u32string prefix : {U"a", U"al", U"-", U"w"}) {
                    EXPECT_EQ(show(completions_of(s, prefix, separators, caret)),
                              show(naive_completions(tokens, prefix, separators, caret)));
                }
            }
            // The remaining carets of a failing seed are still reported, but no further seeds are
            // run.
            if (HasFailure())
                return;
        }
    }
}

// Only the first '-' is taken out of the separators: "./-,-" becomes "./,-", so "x-y" is still
// split. With a single '-' in the set it would stay one word.
TEST(WordLists, BufferDropsTheFirstDashFromItsSeparators) {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->set_word_separators(U"./-,-");
    buffer->insert(0, usubstring(U"x-y a.b -"), true);
    arena a;
    std::vector<usubstring> out;
    buffer->extract_words(-1, 1, out, a);
    std::vector<std::u32string> words;
    for (usubstring w : out)
        words.push_back(w.to_ustring());
    // '-' is still a separator through its second occurrence.
    EXPECT_EQ(show(words), show({U"y", U"x", U"b", U"a"}));
}

// --- brackets --------------------------------------------------------------------------------

TEST_F(BufferQueries, EnclosingBracketEdgeCases) {
    struct bracket_case {
        const char* name;
        std::u32string text;
        int64_t pos;
        int mask;
        int64_t distance;
        int64_t a;
        int64_t b;
    };
    // An expected 0, 0 stands for no pair. In the last row 99 is clamped to 3, just after ')', so
    // the search starts at 2, inside the pair, and gives [0, 3).
    const bracket_case cases[] = {
        {"the enclosing pair", U"f(a, (b))", 3, 1, 100, 1, 9},
        {"just before '(' selects that pair", U"f(a, (b))", 5, 1, 100, 5, 8},
        {"just after ')' selects that pair", U"f(a, (b))", 8, 1, 100, 5, 8},
        {"a bracket in a string is ignored", U"(a \")\" b)", 2, 1, 100, 0, 9},
        {"a bracket in a comment is ignored", U"(a /* ) */ b)", 2, 1, 100, 0, 13},
        {"other kinds are ignored with mask 1", U"( [ ] )", 3, 1, 100, 0, 7},
        {"kinds are counted apart", U"( ] )", 2, 1, 100, 0, 5},
        {"mask 0 finds nothing", U"(a)", 1, 0, 100, 0, 0},
        {"a pair beyond the distance", U"(aaaaaaaaaa)", 6, 1, 3, 0, 0},
        {"different kinds on both sides", U"(a]", 1, 3, 100, 0, 0},
        {"square and angle brackets", U"<[x]>", 2, 10, 100, 1, 4},
        {"positions are clamped", U"(a)", 99, 1, 100, 0, 3},
    };
    for (const bracket_case& c : cases) {
        SCOPED_TRACE(c.name);
        SP<TextBuffer> buffer = bracket_buffer(c.text);
        SelectionRegion r =
            buffer->find_enclosing_brackets(c.pos, bracket_kind_flags(c.mask), c.distance);
        EXPECT_EQ(r.a, c.a);
        EXPECT_EQ(r.b, c.b);
        EXPECT_EQ(r.xpos, -1.0);
    }
}

TEST_F(BufferQueries, BracketBalanceEdgeCases) {
    struct balance_case {
        std::u32string text;
        int32_t depth;
        int64_t out;
    };
    const balance_case cases[] = {
        {U"(()", 1, 0},    {U"())", -1, 2}, {U"()", 0, -7},
        {U"\"(\"", 0, -7}, {U")(", 0, -7},  {U"))(", -1, 1},
    };
    for (const balance_case& c : cases) {
        SP<TextBuffer> buffer = bracket_buffer(c.text);
        // No bracket can be at -7, so finding it unchanged shows that a balanced region leaves the
        // output alone. That includes ")(", which dips to -1 before it returns to 0.
        int64_t out = -7;
        EXPECT_EQ(buffer->bracket_balance(SelectionRegion(0, buffer->size()), bracket_round, out),
                  c.depth);
        EXPECT_EQ(out, c.out);
    }
}

TEST_F(BufferQueries, RandomBracketTextsMatchAPlainScan) {
    // Quotes, newlines, '/' and '*' are mixed in so that strings and comments form and hide some
    // of the brackets.
    const std::u32string alphabet = U"()[]{}<>  ab\"\n/*";
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        std::u32string text;
        for (int i = 0; i < 160; ++i)
            text += alphabet[rng() % alphabet.size()];
        SP<block_comment_test_lexer> lexer;
        SP<TextBuffer> buffer = bracket_buffer(text, &lexer);
        // Must come before counted_mask, which reads the scopes of the whole text from the token
        // list.
        buffer->storage().tokenize_up_to(buffer->size());
        std::vector<bool> counted = counted_mask(buffer->storage(), *lexer);
        ASSERT_EQ(counted.size(), text.size());
        // Without a single hidden code point the comparison would not exercise the scope check at
        // all.
        ASSERT_NE(std::count(counted.begin(), counted.end(), false), 0);
        int found = 0;
        int64_t n = static_cast<int64_t>(text.size());
        for (int mask = 0; mask < 16; ++mask) {
            for (int64_t d : {0, 1, 6, 40, 1000}) {
                // Runs one past both ends of the text so that clamping is compared too.
                for (int64_t p = -1; p <= n + 1; ++p) {
                    SelectionRegion want = naive_enclosing(text, counted, p, mask, d);
                    SelectionRegion got =
                        buffer->find_enclosing_brackets(p, bracket_kind_flags(mask), d);
                    found += got.empty() ? 0 : 1;
                    ASSERT_EQ(got.a, want.a) << "p " << p << " mask " << mask << " d " << d;
                    ASSERT_EQ(got.b, want.b) << "p " << p << " mask " << mask << " d " << d;
                }
            }
            // The two ends are drawn in any order: the buffer gets them as they come, while the
            // plain scan needs them sorted.
            for (int i = 0; i < 60; ++i) {
                int64_t a = static_cast<int64_t>(rng() % (n + 1));
                int64_t b = static_cast<int64_t>(rng() % (n + 1));
                // Both outputs start from the same value, which is not a position, so a balanced
                // region must leave them equal.
                int64_t want_out = -5;
                int64_t got_out = -5;
                int32_t want =
                    naive_balance(text, counted, std::min(a, b), std::max(a, b), mask, want_out);
                ASSERT_EQ(buffer->bracket_balance(SelectionRegion(a, b), bracket_kind_flags(mask),
                                                  got_out),
                          want);
                ASSERT_EQ(got_out, want_out);
            }
        }
        // Agreement on empty results alone would prove little, so each seed must find a good
        // number of real pairs.
        EXPECT_GT(found, 200);
    }
}

// --- the misspelled word at a position --------------------------------------------------

TEST_F(BufferQueries, MisspelledWordAtAPosition) {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(U"I recieve teh mail"), true);
    // The fixture's parser makes a selector that accepts everything from any text but the bracket
    // one, "text" included.
    buffer->storage().set_spelling(make_sp<listed_checker>(), substring("text"));
    struct at_case {
        int64_t pos;
        bool found;
        int64_t a;
        int64_t b;
    };
    // "recieve" is [2, 9) and "teh" is [10, 13): the start belongs to the word and the end does
    // not, so 8 is a hit and 9 is not. 99 is clamped to the end of the text and -4 to 0, on the
    // correct word "I".
    const at_case cases[] = {
        {1, false, 0, 0},  {2, true, 2, 9},    {8, true, 2, 9},
        {9, false, 0, 0},  {10, true, 10, 13}, {12, true, 10, 13},
        {13, false, 0, 0}, {99, false, 0, 0},  {-4, false, 0, 0},
    };
    for (const at_case& c : cases) {
        SCOPED_TRACE(c.pos);
        std::vector<ustring> suggestions;
        SelectionRegion word(-1, -1);
        EXPECT_EQ(buffer->misspelled_word_at(c.pos, suggestions, word), c.found);
        if (!c.found) {
            EXPECT_TRUE(suggestions.empty());
            continue;
        }
        EXPECT_EQ(word.a, c.a);
        EXPECT_EQ(word.b, c.b);
        std::u32string text = buffer->substr(word);
        // An assertion that stops the test, because the next lines index both entries. Exactly two
        // also shows that the checker was asked only once.
        ASSERT_EQ(suggestions.size(), 2u);
        EXPECT_EQ(suggestions[0], text + U"s");
        EXPECT_EQ(suggestions[1], U"\u00e9t\u00e9");
    }
}
