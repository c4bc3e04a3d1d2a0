#include "lexer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "compiled_syntax.h"
#include "lexer_test_support.h"
#include "parse_exception.h"
#include "syntax_resolution_test_support.h"

namespace {

using PA = PatternAction;

std::string path_of(const interned_scope* path) {
    return path ? path->text().to_string() : "(null)";
}

std::u32string repeat(char32_t c, size_t n) {
    return std::u32string(n, c);
}

} // namespace

TEST(CompiledSyntax, PlainTextIsOneScope) {
    auto syntax = make_plain_text_syntax();
    lexed_lines out = lex_lines(*syntax, {U"ab cd\n", U"x"});
    EXPECT_EQ(out.lines[0], "ab =text.plain|cd=text.plain|\n=text.plain");
    EXPECT_EQ(out.lines[1], "x=text.plain");
    EXPECT_EQ(out.end_state, syntax->start_state());
}

TEST(CompiledSyntax, PathsOfContextsAndPatterns) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* x = b.context("x");
    FlatContext* a = b.context("a");
    FlatContext* bb = b.context("b");
    FlatContext* content_only = b.context("", "m");
    b.pattern(main, "q", "p", PA::push, {a, bb});
    b.pattern(x, "q", "p", PA::push, {a, bb});
    b.pattern(x, "r", "", PA::pop, {}, {"whole"});
    b.pattern(x, "s", "k", PA::none, {}, {"zero"});
    b.pattern(a, "\\\\1", "", PA::pop);
    b.pattern(bb, "(x)\\1", "", PA::pop);
    b.pattern(content_only, "(x)\\1", "", PA::push, {a});
    auto syntax = b.build();
    const std::vector<CompiledContext*>& cs = syntax->contexts();
    ASSERT_EQ(cs.size(), 5u);
    // A push from a context holding x, into targets with meta scopes a and b, with scope p.
    EXPECT_EQ(path_of(cs[1]->patterns[0].match_path), "x a b p ");
    EXPECT_EQ(cs[1]->patterns[0].parent_names, 1);
    EXPECT_EQ(path_of(cs[0]->patterns[0].match_path), "a b p ");
    // A pop starts from the meta path; capture 0 folds into the match path.
    EXPECT_EQ(path_of(cs[1]->patterns[1].match_path), "x whole ");
    EXPECT_EQ(cs[1]->patterns[2].capture_count, 0u);
    EXPECT_EQ(path_of(cs[1]->patterns[2].match_path), "x k zero ");
    EXPECT_EQ(cs[1]->last_pop, 1);
    // meta_content_scope alone: a content path and no meta path.
    EXPECT_EQ(path_of(cs[4]->content_path), "m ");
    EXPECT_EQ(cs[4]->meta_path, nullptr);
    // Back-references of pop patterns only; an escaped backslash before a digit is none.
    EXPECT_FALSE(cs[2]->back_reference);
    EXPECT_TRUE(cs[3]->back_reference);
    EXPECT_FALSE(cs[4]->back_reference);
    EXPECT_EQ(path_of(syntax->start_state()->base_path), "source.t ");
}

TEST(CompiledSyntax, EmptyTopLevelScopeGivesTheEmptyPath) {
    flat_syntax_builder b;
    b.set_scope("");
    b.context();
    auto syntax = b.build();
    ASSERT_NE(syntax->start_state()->base_path, nullptr);
    EXPECT_EQ(path_of(syntax->start_state()->base_path), "");
}

TEST(CompiledSyntax, ScopePathOperations) {
    auto syntax = make_plain_text_syntax();
    CompiledSyntax& s = *syntax;
    const interned_scope* abcd = s.intern_path("a b c d ");
    EXPECT_EQ(path_of(s.remove_names(abcd, 1, 2)), "a d ");
    EXPECT_EQ(path_of(s.remove_names(abcd, 2, -1)), "a b ");
    EXPECT_EQ(path_of(s.remove_names(abcd, 3, 5)), "a b c ");
    EXPECT_EQ(s.remove_names(abcd, 5, 1), abcd);
    EXPECT_EQ(path_of(s.drop_innermost(abcd, 1)), "a b c ");
    EXPECT_EQ(path_of(s.drop_innermost(abcd, 4)), "");
    EXPECT_EQ(s.concat(nullptr, nullptr), s.empty_path());
    EXPECT_EQ(s.concat(abcd, nullptr), abcd);
    EXPECT_EQ(s.append_name(nullptr, nullptr), s.empty_path());
    EXPECT_EQ(s.concat(s.intern_path("a b "), s.intern_path("c d ")), abcd);
}

TEST(CompiledSyntax, PatternThatNoEngineTakesFailsTheBuild) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    b.pattern(main, "a(", "k");
    try {
        b.build();
        FAIL() << "the build must fail";
    } catch (const ParseException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Error in regex: ", 0), 0u) << e.what();
    }
}

TEST(Lexer, NestedCapturesSplitTheMatch) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    b.pattern(main, "(a(b)c)d", "m", PA::none, {}, {"", "one", "two"});
    auto syntax = b.build();
    lexed_lines out = lex_lines(*syntax, {U"xabcdy\n"});
    EXPECT_EQ(out.lines[0],
              "x=source.t|a=source.t m one|b=source.t m one two|c=source.t m one|d=source.t m|"
              "y=source.t|\n=source.t");
    // The first token of a line carries the state at its start; no other token does.
    ASSERT_FALSE(out.tokens[0].empty());
    EXPECT_EQ(out.tokens[0][0].state, syntax->start_state());
    for (size_t i = 1; i < out.tokens[0].size(); ++i)
        EXPECT_EQ(out.tokens[0][i].state, nullptr);
}

// A TextMate group that reaches past its match (inside a look-ahead) scopes the text after the
// match up to its own end, and that scope stands over what later matches give the same text;
// groups that start after the match are ignored. Other syntaxes scope the match alone.
TEST(Lexer, TextMateGroupsReachPastTheirMatch) {
    for (bool textmate : {true, false}) {
        SCOPED_TRACE(textmate);
        flat_syntax_builder b;
        FlatContext* main = b.context();
        FlatContext* fence = b.context("f");
        b.pattern(main, "a(?=(b(c)))", "", PA::none, {}, {"", "g1", "g2"});
        b.pattern(main, "x(?=(yy))y", "", PA::none, {}, {"", "g"});
        b.pattern(main, "~(?=(\\w+))", "", PA::push, {fence}, {"", "lang"});
        b.pattern(main, "[bcs]", "m");
        b.pattern(fence, "\\n", "", PA::pop);
        b.pattern(fence, "\\w", "w");
        for (FlatContext* c : b.list())
            for (FlatPattern& fp : c->patterns)
                fp.textmate_rules = textmate;
        auto syntax = b.build();
        // The reference tokenizer's scopes.
        lexed_lines out = lex_lines(*syntax, {U"abcd\n", U"xyyz\n", U"~sh\n", U"s\n"});
        if (textmate) {
            EXPECT_EQ(out.lines[0], "a=source.t|bc=source.t g1|d=source.t|\n=source.t");
            EXPECT_EQ(out.lines[1], "x=source.t|y=source.t g|y=source.t g|z=source.t|\n=source.t");
            EXPECT_EQ(out.lines[2], "~=source.t f|sh=source.t f lang|\n=source.t f");
        } else {
            EXPECT_EQ(out.lines[0], "a=source.t|b=source.t m|c=source.t m|d=source.t|\n=source.t");
            EXPECT_EQ(out.lines[1], "x=source.t|y=source.t g|yz=source.t|\n=source.t");
            EXPECT_EQ(out.lines[2], "~=source.t f|s=source.t f w|h=source.t f w|\n=source.t f");
        }
        EXPECT_EQ(out.lines[3], "s=source.t m|\n=source.t");
    }
}

// \A of a TextMate pattern matches only at the start of a text's first line, also beside \G and
// in a pushed context; other syntaxes keep matching it at the start of every line. The first
// line's start state is the text's alone: the lines after it start from the root state.
TEST(Lexer, TextMateStartAnchorOnlyOnTheFirstLine) {
    for (bool textmate : {true, false}) {
        SCOPED_TRACE(textmate);
        flat_syntax_builder b;
        FlatContext* main = b.context();
        FlatContext* inner = b.context("i");
        b.pattern(main, "\\A-", "first");
        b.pattern(main, "\\(", "", PA::push, {inner});
        b.pattern(inner, "\\)", "", PA::pop);
        b.pattern(inner, "(\\A|\\G)[+]", "start");
        for (FlatContext* c : b.list())
            for (FlatPattern& fp : c->patterns)
                fp.textmate_rules = textmate;
        auto syntax = b.build();
        lexed_lines out = lex_lines(*syntax, {U"-(+)-\n", U"-(+)\n", U"(\n", U"+)\n"});
        if (textmate) {
            EXPECT_EQ(out.lines[0], "-=source.t first|(=source.t i|+=source.t i start|)=source.t "
                                    "i|-=source.t|\n=source.t");
            EXPECT_EQ(out.lines[1],
                      "-=source.t|(=source.t i|+=source.t i start|)=source.t i|\n=source.t");
            EXPECT_EQ(out.lines[3], "+=source.t i|)=source.t i|\n=source.t");
            EXPECT_EQ(out.tokens[0][0].state, syntax->start_state());
            EXPECT_NE(syntax->start_state(), syntax->root_state());
            EXPECT_EQ(out.tokens[1][0].state, syntax->root_state());
        } else {
            EXPECT_EQ(out.lines[1], "-=source.t first|(=source.t i|+=source.t i start|)=source.t "
                                    "i|\n=source.t");
            EXPECT_EQ(out.lines[3], "+=source.t i start|)=source.t i|\n=source.t");
            EXPECT_EQ(syntax->start_state(), syntax->root_state());
        }
    }
}

TEST(Lexer, CapturesWithoutScopeAndBeyondTheCount) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* t = b.context("t");
    b.pattern(main, "w(x)(y)(z)", "p", PA::push, {t}, {"", "", "c2"});
    b.pattern(t, "\\n", "", PA::pop);
    auto syntax = b.build();
    lexed_lines out = lex_lines(*syntax, {U"wxyz\n"});
    EXPECT_EQ(out.lines[0], "wx=source.t t p|y=source.t t p c2|z=source.t t p|\n=source.t t");
}

TEST(Lexer, ClearScopes) {
    struct clear_case {
        int32_t clear;
        const char* expected;
    };
    const clear_case cases[] = {
        {0, "<=source.t c1|>=source.t c1 c2 t p|x=source.t c1 c2 t|\n=source.t c1 c2 t"},
        {1, "<=source.t c1|>=source.t c1 t p|x=source.t c1 t|\n=source.t c1 t"},
        {3, "<=source.t c1|>=t p|x=t|\n=t"},
        {-1, "<=source.t c1|>=t p|x=t|\n=t"},
    };
    for (const clear_case& c : cases) {
        flat_syntax_builder b;
        FlatContext* main = b.context();
        FlatContext* inner = b.context("c1", "c2");
        FlatContext* t = b.context("t", "", c.clear);
        b.pattern(main, "<", "", PA::push, {inner});
        b.pattern(inner, ">", "p", PA::push, {t});
        auto syntax = b.build();
        EXPECT_EQ(lex_lines(*syntax, {U"<>x\n"}).lines[0], c.expected) << c.clear;
    }
}

// One path can be resolved with different clear counts in one state; each count has its own
// result.
TEST(Lexer, ResolvedPathsAreKeptPerClearCount) {
    flat_syntax_builder b;
    b.set_scope("source.t extra");
    FlatContext* main = b.context("m");
    FlatContext* t1 = b.context("", "", 2);
    FlatContext* t2 = b.context("", "", 3);
    b.pattern(main, "a", "", PA::push, {t1});
    b.pattern(main, "b", "", PA::push, {t2});
    b.pattern(t1, "(?=b)", "", PA::pop);
    auto syntax = b.build();
    EXPECT_EQ(lex_lines(*syntax, {U"ab\n"}).lines[0], "a=source.t|b=|\n=");
}

TEST(Lexer, LongLinesAreNotMatched) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* t = b.context("t");
    b.pattern(main, "a", "k");
    b.pattern(main, "<", "", PA::push, {t});
    auto syntax = b.build();
    std::u32string limit = repeat(U'a', 16384);
    std::u32string longer = repeat(U'a', 16385);
    lexed_lines out = lex_lines(*syntax, {limit, longer, U"<", longer});
    EXPECT_NE(out.tokens[0][0].scope, syntax->start_state()->content_path);
    size_t total = 0;
    for (const LexToken& tok : out.tokens[1]) {
        EXPECT_EQ(tok.scope, syntax->start_state()->content_path);
        EXPECT_LE(tok.end - tok.begin, 255);
        total += static_cast<size_t>(tok.end - tok.begin);
    }
    EXPECT_EQ(total, longer.size());
    // The state passes an over-long line unchanged.
    const LexerState* inner = lex_lines(*syntax, {U"<"}).end_state;
    EXPECT_EQ(lex_lines(*syntax, {longer}, inner).end_state, inner);
    EXPECT_EQ(out.end_state, inner);
}

TEST(Lexer, LoopGuardEndsEmptyPushes) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* p = b.context("p");
    b.pattern(main, "(?=x)", "", PA::push, {p});
    b.pattern(p, "(?=x)", "", PA::push, {p});
    auto syntax = b.build();
    lexed_lines out = lex_lines(*syntax, {U"xy\n"});
    // 33 pushes, then the 34th ends the line in the current state's scope.
    EXPECT_EQ(out.end_state->depth, 33u);
    std::string expected_scope = "source.t";
    for (int i = 0; i < 33; ++i)
        expected_scope += " p";
    EXPECT_EQ(out.lines[0], "xy=" + expected_scope + "|\n=" + expected_scope);
}

TEST(Lexer, StackDepthIsBounded) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* p = b.context();
    b.pattern(main, "a", "", PA::push, {p});
    b.pattern(p, "a", "", PA::push, {p});
    auto syntax = b.build();
    // Non-empty matches push no further than past 256 ancestors; the text still gets tokens.
    lexed_lines out = lex_lines(*syntax, {repeat(U'a', 300) + U"\n"});
    EXPECT_EQ(out.end_state->depth, 257u);
    size_t total = 0;
    for (const LexToken& tok : out.tokens[0])
        total += static_cast<size_t>(tok.end - tok.begin);
    EXPECT_EQ(total, 301u);

    // Empty pushes stop at 4096 ancestors; a tree that deep is freed without recursion.
    flat_syntax_builder e;
    FlatContext* emain = e.context();
    FlatContext* ep = e.context();
    e.pattern(emain, "(?=a)", "", PA::push, {ep});
    e.pattern(ep, "(?=a)", "", PA::push, {ep});
    auto deep = e.build();
    std::vector<std::u32string> lines(200, U"a\n");
    EXPECT_EQ(lex_lines(*deep, lines).end_state->depth, 4096u);
    deep.reset();
}

TEST(Lexer, BackReferencesSpecialiseThePop) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* inner = b.context("b");
    b.pattern(main, "@(\\w+\\.\\w+)@", "open", PA::push, {inner});
    b.pattern(inner, "#\\1#", "close", PA::pop);
    auto syntax = b.build();
    size_t before = syntax->contexts().size();
    lexed_lines out = lex_lines(*syntax, {U"@a.b@x#axb##a.b#\n"});
    // Group 1 lies beyond the capture count (none): it splits the match, keeping its scope.
    EXPECT_EQ(out.lines[0], "@=source.t b open|a.b=source.t b open|@=source.t b open|"
                            "x#axb#=source.t b|#a.b#=source.t b close|\n=source.t");
    EXPECT_EQ(syntax->contexts().size(), before + 1);
    lex_lines(*syntax, {U"@c.d@#c.d#\n", U"@a.b@#a.b#\n"});
    EXPECT_EQ(syntax->contexts().size(), before + 2);
    EXPECT_EQ(syntax->start_state()->children.size(), 2u);
}

TEST(Lexer, EmbedsEndAtTheirEscape) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* embedded = b.context();
    FlatPattern& embed = b.pattern(main, "<<", "open", PA::embed, {embedded});
    embed.embed_scope = b.text("embedded");
    embed.escape = b.text(">>");
    embed.escape_captures = {b.text("close")};
    b.pattern(embedded, "\\w+", "word");
    auto syntax = b.build();
    EXPECT_EQ(lex_lines(*syntax, {U"<<ab cd>>z\n"}).lines[0],
              "<<=source.t open|ab=source.t embedded word| =source.t embedded|"
              "cd=source.t embedded word|>>=source.t close|z=source.t|\n=source.t");
    // An escape that is not in the line: the next line starts inside the embed.
    lexed_lines out = lex_lines(*syntax, {U"<<ab\n", U"cd>>z\n"});
    EXPECT_EQ(out.lines[0], "<<=source.t open|ab=source.t embedded word|\n=source.t embedded");
    EXPECT_EQ(out.lines[1], "cd=source.t embedded word|>>=source.t close|z=source.t|\n=source.t");
    EXPECT_EQ(out.end_state, syntax->start_state());
}

TEST(Lexer, EscapeWithBackReferenceToTheEmbedMatch) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* embedded = b.context();
    FlatPattern& embed = b.pattern(main, "<<(\\w+)", "", PA::embed, {embedded});
    embed.escape = b.text("^\\1$");
    b.pattern(embedded, "\\w+", "word");
    auto syntax = b.build();
    lexed_lines out = lex_lines(*syntax, {U"<<END\n", U"x\n", U"EN\n", U"END\n", U"y\n"});
    EXPECT_EQ(out.lines[1], "x=source.t word|\n=source.t");
    EXPECT_EQ(out.lines[2], "EN=source.t word|\n=source.t");
    EXPECT_EQ(out.lines[3], "END=source.t|\n=source.t");
    EXPECT_EQ(out.lines[4], "y=source.t|\n=source.t");
}

TEST(Lexer, EarliestMatchWinsAndLowestIndexBreaksTies) {
    for (bool force : {false, true}) {
        set_context_matcher_force_oniguruma(force);
        for (bool onig_first : {false, true}) {
            flat_syntax_builder b;
            FlatContext* main = b.context();
            // An atomic group runs on Oniguruma, the plain pattern in the own engine's set.
            const char* looking = "(?<!q)(?>ab)";
            if (onig_first) {
                b.pattern(main, looking, "one");
                b.pattern(main, "a", "two");
            } else {
                b.pattern(main, "a", "two");
                b.pattern(main, looking, "one");
            }
            b.pattern(main, "b", "three");
            auto syntax = b.build();
            const ContextMatcher& m = syntax->contexts()[0]->matcher;
            EXPECT_EQ(m.on_oniguruma(onig_first ? 0 : 1), true);
            EXPECT_EQ(m.on_oniguruma(onig_first ? 1 : 0), force);
            EXPECT_EQ(lex_lines(*syntax, {U"xab\n"}).lines[0],
                      onig_first ? "x=source.t|ab=source.t one|\n=source.t"
                                 : "x=source.t|a=source.t two|b=source.t three|\n=source.t")
                << force << onig_first;
        }
    }
    set_context_matcher_force_oniguruma(false);
}

// Memos of a line must never be taken for another line's, however many keys were taken between.
TEST(Lexer, SearchKeysDoNotWrap) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    b.pattern(main, "(?<=q)(?>z(?=))", "k"); // such an atomic group runs on Oniguruma
    auto syntax = b.build();
    ASSERT_TRUE(syntax->contexts()[0]->matcher.on_oniguruma(0));
    LexScratch scratch;
    std::vector<LexToken> tokens;
    std::u32string first = U"zz\n";
    const char32_t* fb = first.data();
    const char32_t* fe = fb + first.size();
    syntax_lex_line(scratch, syntax->start_state(), fb, fe, tokens);
    // The next line's key equals this one's in its low 32 bits.
    syntax->set_search_key(syntax->search_key() + (uint64_t{1} << 32) - 1);
    lexed_lines out = lex_lines(*syntax, {U"qz\n"});
    EXPECT_EQ(out.lines[0], "q=source.t|z=source.t k|\n=source.t");
}

// A main context whose pop patterns refer back to groups is entered by no push: the references
// capture nothing. A bad escape or a bad substituted pop is logged, never thrown at the caller.
TEST(Lexer, BackReferencesAndEscapesThatCannotWork) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* embedded = b.context();
    FlatContext* bad_pop = b.context("bad");
    b.pattern(main, "x\\1y", "", PA::pop);
    b.pattern(main, "a", "k");
    FlatPattern& embed = b.pattern(main, "<<", "", PA::embed, {embedded});
    embed.escape = b.text("(");
    b.pattern(main, "@(.)", "", PA::push, {bad_pop});
    b.pattern(bad_pop, "(\\1", "", PA::pop);
    b.pattern(embedded, "\\w+", "word");
    auto syntax = b.build();
    EXPECT_EQ(lex_lines(*syntax, {U"xya\n"}).lines[0], "xy=source.t|a=source.t k|\n=source.t");
    lexed_lines out = lex_lines(*syntax, {U"<<ab\n", U"cd\n"});
    EXPECT_EQ(out.lines[1], "cd=source.t word|\n=source.t");
    // The context whose pop cannot compile is not pushed: the match keeps its scopes, the rest of
    // the line stays in the main context.
    EXPECT_EQ(lex_lines(*syntax, {U"@za\n"}).lines[0],
              "@=source.t bad|z=source.t bad|a=source.t k|\n=source.t");
}

// After an empty push, the pushed context's pop patterns cannot match empty at that position (in
// the own engine's set by its run flag, on Oniguruma as the guard pattern), so an empty push and an
// empty pop cannot alternate.
TEST(Lexer, NoEmptyPopWhereTheEmptyPushHappened) {
    for (const char* pop : {"(?=x)", "(?<!q)(?=(?>x(?=)))"}) {
        flat_syntax_builder b;
        FlatContext* main = b.context();
        FlatContext* p = b.context("p");
        b.pattern(main, "(?=x)", "", PA::push, {p});
        b.pattern(p, pop, "", PA::pop);
        b.pattern(p, "x", "k");
        auto syntax = b.build();
        lexed_lines out = lex_lines(*syntax, {U"xy\n"});
        EXPECT_EQ(out.lines[0], "x=source.t p k|y=source.t p|\n=source.t p") << pop;
        EXPECT_EQ(out.end_state->depth, 1u) << pop;
    }
}

// Sets that go round in circles at one position count towards the loop guard like empty pushes.
TEST(Lexer, LoopGuardEndsEmptySets) {
    {
        flat_syntax_builder b;
        FlatContext* main = b.context();
        b.pattern(main, "(?=x)", "", PA::set, {main});
        auto syntax = b.build();
        lexed_lines out = lex_lines(*syntax, {U"x\n"});
        EXPECT_EQ(out.lines[0], "x=source.t|\n=source.t");
    }
    {
        flat_syntax_builder b;
        FlatContext* main = b.context();
        FlatContext* a = b.context("a");
        FlatContext* c = b.context("c");
        b.pattern(main, "(?=a)", "", PA::push, {a});
        b.pattern(a, "(?=b)", "", PA::set, {c});
        b.pattern(c, "(?=b)", "", PA::set, {a});
        b.pattern(c, "a", "k");
        auto syntax = b.build();
        lexed_lines out = lex_lines(*syntax, {U"abbb\n"});
        EXPECT_EQ(out.end_state->depth, 1u);
        EXPECT_NE(out.lines[0].find("bbb="), std::string::npos) << out.lines[0];
    }
}

// A pattern holding \G matches only where a search starts: a miss found from one position says
// nothing about a search from a later one.
TEST(Lexer, AnchoredPatternsAreSearchedAgainFromEachPosition) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    b.pattern(main, "\\Gx", "gx");
    b.pattern(main, "y", "y");
    auto syntax = b.build();
    EXPECT_EQ(lex_lines(*syntax, {U"yx\n"}).lines[0], "y=source.t y|x=source.t gx|\n=source.t");
}

// Patterns read from a TextMate grammar: \G matches only where the begin match of the rule that
// pushed the current context ended, in that line, or at the start of the next line when that
// match took the line feed. Patterns of other syntaxes let \G match at every search start.
TEST(Lexer, TextMateAnchorIsTheEndOfTheBeginMatch) {
    struct grammar {
        flat_syntax_builder b;
        std::unique_ptr<CompiledSyntax> syntax;
        explicit grammar(bool textmate) {
            FlatContext* main = b.context();
            FlatContext* a = b.context("m.a");
            FlatContext* d = b.context("m.d");
            FlatContext* h = b.context("m.h");
            b.pattern(main, "a", "", PA::push, {a});
            b.pattern(a, "z", "", PA::pop);
            b.pattern(a, "\\Gb", "gb");
            b.pattern(a, "c", "c");
            b.pattern(a, "d\\n", "", PA::push, {d});
            b.pattern(a, "h$", "", PA::push, {h});
            for (FlatContext* inner : {d, h}) {
                b.pattern(inner, "e", "", PA::pop);
                b.pattern(inner, "\\Gf", "gf");
            }
            for (FlatContext* c : b.list())
                for (FlatPattern& p : c->patterns)
                    p.textmate_rules = textmate;
            syntax = b.build();
        }
    };
    grammar textmate(true);
    grammar other(false);
    // The reference tokenizer's scopes for the TextMate rules, then the other reading.
    struct {
        std::vector<std::u32string> lines;
        const char* textmate;
        const char* other;
    } cases[] = {
        {{U"abz\n"}, "b=source.t m.a gb", "b=source.t m.a gb"},
        {{U"acbz\n"}, "c=source.t m.a c|b=source.t m.a|", "c=source.t m.a c|b=source.t m.a gb|"},
        {{U"ad\n", U"fez\n"}, "f=source.t m.a m.d gf|", "f=source.t m.a m.d gf|"},
        {{U"ah\n", U"fez\n"}, "f=source.t m.a m.h|", "f=source.t m.a m.h gf|"},
        {{U"ad\n", U"ebz\n"},
         "e=source.t m.a m.d|b=source.t m.a|",
         "e=source.t m.a m.d|b=source.t m.a gb|"},
        {{U"acdb\n"}, "db=source.t m.a|", "db=source.t m.a|"},
    };
    for (const auto& c : cases) {
        std::string tm = lex_lines(*textmate.syntax, c.lines).lines.back();
        std::string ot = lex_lines(*other.syntax, c.lines).lines.back();
        EXPECT_NE(tm.find(c.textmate), std::string::npos) << tm;
        EXPECT_NE(ot.find(c.other), std::string::npos) << ot;
    }
}

// Where an empty push happened, a pop pattern may still match later in the line: the own engine's
// set and Oniguruma agree on where.
TEST(Lexer, GuardedPopMatchesLaterOnEitherEngine) {
    std::vector<std::string> results;
    for (const char* pop : {"(?=x)", "(?<!q)(?=(?>x(?=)))"}) {
        flat_syntax_builder b;
        FlatContext* main = b.context();
        FlatContext* p = b.context("p");
        b.pattern(main, "(?=xx)", "", PA::push, {p});
        b.pattern(main, "x", "m");
        b.pattern(p, pop, "", PA::pop);
        b.pattern(p, "y", "k");
        auto syntax = b.build();
        lexed_lines out = lex_lines(*syntax, {U"xxy\n", U"y\n"});
        results.push_back(out.lines[0] + " / " + out.lines[1]);
    }
    EXPECT_EQ(results[0], results[1]);
}

// One pattern included both at the top and in a pushed context: its miss at the line's start in
// the one context says nothing about the position where the push's \G allows it in the other.
TEST(Lexer, IncludedAnchoredPatternMatchesAfterTheBegin) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* x = b.context("meta.x.g");
    b.pattern(main, "\\G\\s*\\w+\\s*=", "va.g");
    b.pattern(main, "^x\\b", "", PA::push, {x});
    b.pattern(x, "$", "", PA::pop);
    b.pattern(x, "\\G\\s*\\w+\\s*=", "va.g");
    for (FlatContext* c : b.list())
        for (FlatPattern& p : c->patterns)
            p.textmate_rules = true;
    auto syntax = b.build();
    // The reference tokenizer's scopes.
    EXPECT_EQ(lex_lines(*syntax, {U"x A = b\n"}).lines[0],
              "x=source.t meta.x.g| =source.t meta.x.g va.g|A =source.t meta.x.g va.g|="
              "=source.t meta.x.g va.g| =source.t meta.x.g|b=source.t meta.x.g|\n=source.t");
}

// TextMate while rules: each later line first passes the conditions of the stack, outermost
// first, an inner one's \G at the end of the outer one's match; a failed condition ends its
// context (and those inside it) and the rest of the line goes on in the parent. A condition may
// match the empty string.
TEST(Lexer, TextMateWhileConditionsAtEachLineStart) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* q = b.context("q");
    FlatContext* p = b.context("p");
    for (FlatContext* c : {main, q}) {
        b.pattern(c, "(^|\\G)>", "", PA::push, {q});
        b.pattern(c, "^p", "", PA::push, {p});
        b.pattern(c, "a", "a");
    }
    b.pattern(q, "(^|\\G)>", "", PA::textmate_while);
    std::rotate(q->patterns.begin(), q->patterns.end() - 1, q->patterns.end());
    b.pattern(p, "^(?=x)", "", PA::textmate_while);
    for (FlatContext* c : b.list())
        for (FlatPattern& fp : c->patterns)
            fp.textmate_rules = true;
    auto syntax = b.build();
    // The reference tokenizer's scopes.
    lexed_lines out =
        lex_lines(*syntax, {U">>a\n", U">>a\n", U">a\n", U"a\n", U"p\n", U"xa\n", U"ya\n"});
    const char* expected[] = {
        ">=source.t q|>=source.t q q|a=source.t q q a|\n=source.t q q",
        ">=source.t q|>=source.t q q|a=source.t q q a|\n=source.t q q",
        ">=source.t q|a=source.t q a|\n=source.t q",
        "a=source.t a|\n=source.t",
        "p=source.t p|\n=source.t p",
        "xa=source.t p|\n=source.t p",
        "y=source.t|a=source.t a|\n=source.t",
    };
    ASSERT_EQ(out.lines.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(out.lines[i], expected[i]) << "line " << i;
}

// A while condition that refers back to its begin match's groups takes the texts they captured
// (each begin its own), as the reference tokenizer reads it.
TEST(Lexer, TextMateWhileConditionsReferToTheBeginGroups) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* q = b.context("q");
    b.pattern(main, "<(\\w+)>", "", PA::push, {q});
    b.pattern(main, "x", "m");
    b.pattern(q, "^(?!</\\1>)", "", PA::textmate_while);
    b.pattern(q, "x", "x");
    for (FlatContext* c : b.list())
        for (FlatPattern& fp : c->patterns)
            fp.textmate_rules = true;
    auto syntax = b.build();
    lexed_lines out = lex_lines(*syntax, {U"<a>\n", U"x\n", U"</b>x\n", U"</a>x\n", U"x\n",
                                          U"<b>\n", U"</a>\n", U"</b>\n"});
    // The reference tokenizer's scopes.
    const char* expected[] = {
        "<=source.t q|a=source.t q|>=source.t q|\n=source.t q",
        "x=source.t q x|\n=source.t q",
        "</b>=source.t q|x=source.t q x|\n=source.t q",
        "</a>=source.t|x=source.t m|\n=source.t",
        "x=source.t m|\n=source.t",
        "<=source.t q|b=source.t q|>=source.t q|\n=source.t q",
        "</a>=source.t q|\n=source.t q",
        "</b>=source.t|\n=source.t",
    };
    ASSERT_EQ(out.lines.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(out.lines[i], expected[i]) << "line " << i;
}

// Where a TextMate match rule matches the empty string, the context it matched in ends and the
// rest of the line takes the enclosing scope; where a context pushed by an empty match ends with
// an empty match at the same place, the lexer stays in it and the rest of the line takes its
// scope. Both end the line, and the next line goes on from that state (the reference
// tokenizer's scopes).
TEST(Lexer, TextMateEmptyMatchesEndTheLine) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* t = b.context("t");
    FlatContext* s = b.context("s");
    b.pattern(main, "<", "", PA::push, {t});
    b.pattern(main, "(?=[;])", "", PA::push, {s});
    b.pattern(main, "\\w", "m");
    b.pattern(t, ">", "", PA::pop);
    b.pattern(t, "(?=!)", "z");
    b.pattern(t, "\\w", "w");
    b.pattern(s, "(?=;)", "", PA::pop);
    b.pattern(s, ";", "semi");
    for (FlatContext* c : b.list())
        for (FlatPattern& fp : c->patterns)
            fp.textmate_rules = true;
    auto syntax = b.build();
    lexed_lines out = lex_lines(*syntax, {U"<a!b>\n", U"c>\n", U";;\n", U"x\n"});
    const char* expected[] = {
        "<=source.t t|a=source.t t w|!b>=source.t|\n=source.t",
        "c=source.t m|>=source.t|\n=source.t",
        ";;=source.t s|\n=source.t s",
        "x=source.t s|\n=source.t s",
    };
    ASSERT_EQ(out.lines.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(out.lines[i], expected[i]) << "line " << i;
}

// TextMate scope names take the texts of the groups they name; other syntaxes keep them as
// written.
TEST(Lexer, TextMateScopeNamesTakeGroupTexts) {
    for (bool textmate : {true, false}) {
        flat_syntax_builder b;
        FlatContext* main = b.context();
        FlatPattern& p = b.pattern(main, "(\\.*\\w)=(\\w)", "k.$1.$0.$3", PA::none, {},
                                   {"", "", "g.${2:/upcase}"});
        p.textmate_rules = textmate;
        auto syntax = b.build();
        std::string line = lex_lines(*syntax, {U"..a=b\n"}).lines[0];
        if (textmate)
            EXPECT_EQ(line, "..a==source.t k.a.a=b.$3|b=source.t k.a.a=b.$3 g.B|\n=source.t");
        else
            EXPECT_EQ(line, "..a==source.t k.$1.$0.$3|b=source.t k.$1.$0.$3 "
                            "g.${2:/upcase}|\n=source.t");
    }
}

// The name and content name of a TextMate begin rule take the texts of its begin match's groups,
// over the begin match, the content on this and later lines, nested contexts and the end match;
// other syntaxes keep them as written.
TEST(Lexer, TextMateBeginNamesTakeGroupTexts) {
    for (bool textmate : {true, false}) {
        flat_syntax_builder b;
        FlatContext* main = b.context();
        FlatContext* tag = b.context("meta.$1.t", "c.${2:/upcase}");
        FlatContext* inner = b.context("in");
        b.pattern(main, "<(\\w)(\\w)?", "", PA::push, {tag});
        b.pattern(tag, ">", "p", PA::pop);
        b.pattern(tag, "y", "k");
        b.pattern(tag, "\\(", "", PA::push, {inner});
        b.pattern(inner, "\\)", "", PA::pop);
        for (FlatContext* c : b.list())
            for (FlatPattern& p : c->patterns)
                p.textmate_rules = textmate;
        auto syntax = b.build();
        lexed_lines out = lex_lines(*syntax, {U"<ab y(q)> <d>\n", U"<ef\n", U"y>\n"});
        if (textmate) {
            // The reference tokenizer's scopes.
            EXPECT_EQ(out.lines[0],
                      "<=source.t meta.a.t|a=source.t meta.a.t|b=source.t meta.a.t| =source.t "
                      "meta.a.t c.B|y=source.t meta.a.t c.B k|(=source.t meta.a.t c.B in|"
                      "q=source.t meta.a.t c.B in|)=source.t meta.a.t c.B in|>=source.t meta.a.t "
                      "p| =source.t|<=source.t meta.d.t|d=source.t meta.d.t|>=source.t meta.d.t "
                      "p|\n=source.t");
            EXPECT_EQ(out.lines[1], "<=source.t meta.e.t|e=source.t meta.e.t|f=source.t meta.e.t|"
                                    "\n=source.t meta.e.t c.F");
            EXPECT_EQ(out.lines[2], "y=source.t meta.e.t c.F k|>=source.t meta.e.t p|\n=source.t");
        } else {
            EXPECT_EQ(out.lines[1], "<=source.t meta.$1.t|e=source.t meta.$1.t|f=source.t "
                                    "meta.$1.t|\n=source.t meta.$1.t c.${2:/upcase}");
        }
    }
}

// The usual wrapper of TextMate line comments ends with "(?!\G)": the line after the comment
// starts outside it.
TEST(Lexer, LineAfterATextMateCommentKeepsItsFirstToken) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* w = b.context("w");
    FlatContext* c = b.context("c");
    b.pattern(main, "(?=#)", "", PA::push, {w});
    b.pattern(main, "x", "k");
    b.pattern(w, "(?!\\G)", "", PA::pop);
    b.pattern(w, "#", "", PA::push, {c});
    b.pattern(c, "\\n", "", PA::pop);
    for (FlatContext* context : b.list())
        for (FlatPattern& p : context->patterns)
            p.textmate_rules = true;
    auto syntax = b.build();
    // The reference tokenizer's scopes.
    lexed_lines out = lex_lines(*syntax, {U"# a\n", U"xx\n"});
    EXPECT_EQ(out.lines[1], "x=source.t k|x=source.t k|\n=source.t");
}

// A compiled pattern set goes with the last syntax that uses it, not with the process.
TEST(CompiledSyntax, PatternSetsGoWithTheirLastSyntax) {
    const size_t before = shared_pattern_set_count();
    auto build = [](const char* regex) {
        flat_syntax_builder b;
        FlatContext* main = b.context();
        b.pattern(main, regex, "k");
        b.pattern(main, "[0-9]+", "n");
        return b.build();
    };
    auto one = build("only_in_this_test_a");
    auto two = build("only_in_this_test_a");
    auto three = build("only_in_this_test_b");
    EXPECT_EQ(shared_pattern_set_count(), before + 2);
    one.reset();
    EXPECT_EQ(shared_pattern_set_count(), before + 2);
    two.reset();
    EXPECT_EQ(shared_pattern_set_count(), before + 1);
    three.reset();
    EXPECT_EQ(shared_pattern_set_count(), before);
}

// Contexts specialised for back-references: pushes whose referenced groups captured the same text
// share one, and a syntax makes a bounded number of them (then the push is not made, and a log
// line says so).
TEST(Lexer, BackReferenceContextsAreSharedAndBounded) {
    flat_syntax_builder b;
    FlatContext* main = b.context();
    FlatContext* body = b.context("body");
    b.pattern(main, "<<(\\w+)=?(\\w*)", "", PA::push, {body});
    b.pattern(body, "^\\1$", "", PA::pop);
    auto syntax = b.build();
    const size_t base = syntax->contexts().size();
    lex_lines(*syntax, {U"<<a=1\n", U"a\n", U"<<a=2\n", U"a\n"});
    EXPECT_EQ(syntax->contexts().size(), base + 1);

    syntax->max_specialised_contexts = 50;
    resolution_test::log_recorder log;
    std::vector<std::u32string> lines;
    for (int i = 0; i < 200; ++i) {
        std::u32string tag = utf8_to_u32string(substring("t" + std::to_string(i)));
        lines.push_back(U"<<" + tag + U"\n");
        lines.push_back(tag + U"\n");
    }
    lexed_lines out = lex_lines(*syntax, lines);
    EXPECT_EQ(syntax->contexts().size(), base + 50);
    EXPECT_EQ(out.end_state, syntax->start_state());
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(),
                         "too many contexts specialised for back-references; no more are made"),
              1);
}

// A context specialised for a back-reference runs on the context's own pattern set: only the pop
// pattern whose reference was filled in goes to Oniguruma, and no set is compiled per captured
// text. A \G pattern gives the copy an away matcher, which shares the context's too. The tokens
// equal those with every pattern on Oniguruma.
TEST(Lexer, BackReferenceContextsShareTheContextsPatternSet) {
    std::vector<std::string> expected;
    for (bool force : {false, true}) {
        set_context_matcher_force_oniguruma(force);
        flat_syntax_builder b;
        FlatContext* main = b.context();
        FlatContext* body = b.context("body");
        b.pattern(main, "<<([a-z]\\d+)", "", PA::push, {body});
        b.pattern(body, "^\\1$", "end", PA::pop);
        b.pattern(body, "\\Gx", "first");
        b.pattern(body, "[a-z]+", "word");
        for (FlatContext* c : b.list())
            for (FlatPattern& fp : c->patterns)
                fp.textmate_rules = true;
        auto syntax = b.build();
        const size_t base = syntax->contexts().size();
        std::vector<std::u32string> lines;
        for (int i = 0; i < 20; ++i) {
            std::u32string tag = utf8_to_u32string(substring("t" + std::to_string(i)));
            lines.push_back(U"<<" + tag + U"x x\n");
            lines.push_back(U"ab " + tag + U"\n");
            lines.push_back(tag + U"\n");
        }
        uint64_t compiled = pattern_sets_compiled();
        lexed_lines out = lex_lines(*syntax, lines);
        ASSERT_EQ(syntax->contexts().size(), base + 20);
        // The first copy's matcher and away matcher make the two sets every copy takes.
        const CompiledContext* first = syntax->contexts()[base];
        if (!force) {
            EXPECT_LE(pattern_sets_compiled(), compiled + 2);
            ASSERT_NE(first->matcher.pattern_set(), nullptr);
            ASSERT_NE(first->away_matcher.pattern_set(), nullptr);
            EXPECT_EQ(first->matcher.pattern_set()->set.entries()[0].pattern, "^\\1$");
            EXPECT_EQ(first->away_matcher.pattern_set()->set.entries()[0].pattern, "^\\1$");
        }
        for (size_t k = base; k < base + 20; ++k) {
            const CompiledContext* copy = syntax->contexts()[k];
            EXPECT_TRUE(copy->matcher.on_oniguruma(0));
            EXPECT_TRUE(copy->matcher.on_oniguruma(1)); // \G
            EXPECT_EQ(copy->matcher.on_oniguruma(2), force);
            if (!force) {
                EXPECT_EQ(copy->matcher.pattern_set(), first->matcher.pattern_set());
                EXPECT_EQ(copy->away_matcher.pattern_set(), first->away_matcher.pattern_set());
            }
            ASSERT_TRUE(copy->has_away_matcher);
            EXPECT_TRUE(copy->away_matcher.on_oniguruma(0));
            EXPECT_EQ(copy->away_matcher.on_oniguruma(2), force);
        }
        EXPECT_EQ(out.lines[0], "<<=source.t body|t0=source.t body|x=source.t body first|"
                                " =source.t body|x=source.t body word|\n=source.t body");
        EXPECT_EQ(out.lines[2], "t0=source.t body end|\n=source.t");
        if (force) {
            EXPECT_EQ(out.lines, expected);
        }
        expected = out.lines;
    }
    set_context_matcher_force_oniguruma(false);
}
