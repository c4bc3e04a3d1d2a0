/*
 * Pins down where next_token_piece cuts text, including the limit of 255 code points, and what
 * emit_plain_tokens puts into its tokens. The helper calls the cutter repeatedly, each time from
 * the end of the last piece, as the lexer does.
 */
#include "lex_token.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiled_syntax.h"

namespace {

// The pieces next_token_piece cuts `text` into.
std::vector<std::u32string> pieces(const std::u32string& text) {
    std::vector<std::u32string> result;
    const char32_t* end = text.data() + text.size();
    for (const char32_t* p = text.data(); p < end;) {
        const char32_t* e = next_token_piece(p, end);
        // Holds for any text: a piece has to advance, or the loops over pieces would not end.
        EXPECT_GT(e, p);
        EXPECT_LE(e - p, 255);
        result.emplace_back(p, e);
        p = e;
    }
    return result;
}

} // namespace

TEST(NextTokenPiece, CutsAsTheTableSays) {
    struct piece_case {
        std::u32string text;
        std::vector<std::u32string> expected;
    };
    const piece_case cases[] = {
        {U"foo  bar", {U"foo  ", U"bar"}},
        {U"a(b", {U"a", U"(", U"b"}},
        {U"1(2", {U"1(2"}},
        {U"\t\ta", {U"\t\t", U"a"}},
        {U"a\tb", {U"a", U"\t", U"b"}},
        {U"x\n", {U"x", U"\n"}},
        {U"\n\n", {U"\n", U"\n"}},
        {U"  lead", {U"  ", U"lead"}},
        {U"f(0)", {U"f", U"(", U"0)"}},
        {U"a[\u00e9]", {U"a", U"[", U"\u00e9]"}},
        {U"x/y z", {U"x", U"/", U"y ", U"z"}},
        {U"(a", {U"(", U"a"}},
    };
    for (const piece_case& c : cases) {
        // Narrowing to char mangles code points such as U+00E9, which is harmless because the text
        // is just a label for failures.
        SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
        EXPECT_EQ(pieces(c.text), c.expected);
    }
}

TEST(NextTokenPiece, LongRunsAreCutEvery255CodePoints) {
    EXPECT_EQ(pieces(std::u32string(600, U'a')),
              (std::vector<std::u32string>{std::u32string(255, U'a'), std::u32string(255, U'a'),
                                           std::u32string(90, U'a')}));
    // A run of blanks is subject to the limit as well: 300 give 255 and 45.
    auto blanks = pieces(std::u32string(300, U' '));
    ASSERT_EQ(blanks.size(), 2u);
    EXPECT_EQ(blanks[0].size(), 255u);
    // The 256th TAB falls to a second piece, and "x" makes the third.
    auto tabs = pieces(std::u32string(256, U'\t') + U"x");
    ASSERT_EQ(tabs.size(), 3u);
    EXPECT_EQ(tabs[1], U"\t");
}

TEST(EmitPlainTokens, UsesTheContentPathAndCarriesNoState) {
    auto syntax = make_plain_text_syntax();
    std::u32string line = U"plain words\n";
    std::vector<LexToken> tokens;
    emit_plain_tokens(line.data(), line.data() + line.size(), syntax->start_state(), tokens);
    // The pieces are "plain " with its blank, "words" and the line feed.
    ASSERT_EQ(tokens.size(), 3u);
    for (const LexToken& t : tokens) {
        EXPECT_EQ(t.scope, syntax->start_state()->content_path);
        EXPECT_EQ(t.state, nullptr);
    }
}
