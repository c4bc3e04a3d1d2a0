/*
 * Tests the plain-text syntax directly, through the loader and under a token storage. The loaders
 * are built without a resource tree, so each compile gives plain text and no definition file is
 * needed.
 */
#include "syntax_loader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "atom_table.h"
#include "compiled_syntax.h"
#include "lexer.h"
#include "styler.h"
#include "token_storage.h"
#include "token_tree.h"

namespace {

std::string scope_text(const interned_scope* scope) {
    return scope->text().to_string();
}

// Walks the storage's linked nodes and returns pointers to the records, not copies, so a test can
// check whether two positions share one record.
std::vector<const TokenRecord*> loaded_tokens_of(const TokenStorage& storage) {
    std::vector<const TokenRecord*> result;
    for (const TokenStorage::node* n = storage.first_node(); n; n = n->next)
        result.insert(result.end(), n->tokens, n->tokens + n->token_count);
    return result;
}

} // namespace

TEST(PlainTextSyntax, EveryLineBecomesTextPlainWithTheStateOnItsFirstToken) {
    auto syntax = make_plain_text_syntax();
    const LexerState* start = syntax->start_state();
    EXPECT_EQ(scope_text(start->content_path), "text.plain ");
    EXPECT_EQ(start->base_path, start->content_path);

    struct line_case {
        std::u32string line;
        size_t tokens;
    };
    const line_case cases[] = {
        {U"hello world\n", 3},
        {U"\n", 1},
        {U"no line feed", 3},
        {std::u32string(16385, U'z') + U"\n", 66}, // not matched: 64 full pieces, 65 left, LF
    };
    // One scratch serves all the cases, so a line must lex correctly after earlier ones have used
    // it.
    LexScratch scratch;
    for (const line_case& c : cases) {
        SCOPED_TRACE(c.line.size());
        std::vector<LexToken> tokens;
        const char32_t* begin = c.line.data();
        const char32_t* end = begin + c.line.size();
        // The state after a line is the start state again, so each line can be lexed from it on
        // its own.
        EXPECT_EQ(syntax_lex_line(scratch, start, begin, end, tokens), start);
        EXPECT_EQ(begin, c.line.data());
        EXPECT_EQ(end, c.line.data() + c.line.size());
        ASSERT_EQ(tokens.size(), c.tokens);
        // Each token must begin where the one before ended and the last must reach the end of the
        // line, which rules out gaps and overlaps.
        const char32_t* expected_begin = begin;
        for (size_t i = 0; i < tokens.size(); ++i) {
            EXPECT_EQ(tokens[i].begin, expected_begin);
            // This limit gives the count for the long line: 64 * 255 = 16320, 16385 - 16320 = 65
            // for one more piece, and the line feed makes 66.
            EXPECT_LE(tokens[i].end - tokens[i].begin, 255);
            EXPECT_EQ(tokens[i].state, i == 0 ? start : nullptr);
            EXPECT_EQ(tokens[i].scope, start->content_path);
            if (*tokens[i].begin == U'\n') {
                EXPECT_EQ(tokens[i].end - tokens[i].begin, 1);
            }
            expected_begin = tokens[i].end;
        }
        EXPECT_EQ(expected_begin, end);
    }
}

TEST(SyntaxLoader, HandsOutOneHandlePerPathAndCompilesItOnce) {
    SyntaxLoader loader;
    SP<Syntax> a = loader.get_syntax("Packages/Demo/Demo.lumarin-syntax");
    SP<Syntax> b = loader.get_syntax("Packages/Demo/Demo.lumarin-syntax");
    SP<Syntax> other = loader.get_syntax("Packages/Other/Other.lumarin-syntax");
    EXPECT_EQ(a, b);
    EXPECT_NE(a.get(), other.get());
    EXPECT_EQ(a->name(), "Demo");
    EXPECT_FALSE(a->is_compiled());

    // Two threads that follow the compile-on-first-use protocol compile the handle once.
    std::vector<CompiledSyntax*> seen(2);
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            if (!a->is_compiled()) {
                lexing_guard guard(a.get());
                // The second check, under the handle's lock, stops the thread that waited from
                // compiling again.
                if (!a->is_compiled())
                    a->compile();
            }
            // Each thread writes its own element and the vector is not resized, so no lock is
            // needed; the results are read after both joins.
            seen[t] = a->compiled();
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(scope_text(a->main_scope()), "text.plain ");

    SP<Syntax> plain = loader.plain_text_syntax();
    EXPECT_TRUE(plain->is_compiled());
    EXPECT_EQ(plain->path(), "default");
}

// The token storage over the real plain-text syntax.
TEST(PlainTextSyntax, FillsATokenStorage) {
    // Declared before the storage and so destroyed after it, because the handle keeps a plain
    // pointer to its loader.
    SyntaxLoader loader;
    TokenStorage storage(loader.get_syntax("Packages/Text/Plain.lumarin-syntax"),
                         make_sp<Styler>());
    storage.insert(0, usubstring(std::u32string_view(U"a\nb")));
    auto tokens = loaded_tokens_of(storage);
    ASSERT_EQ(tokens.size(), 3u);
    for (const TokenRecord* t : tokens)
        EXPECT_EQ(scope_text(t->scope), "text.plain ");
    EXPECT_EQ(storage.size(), 3);
    int32_t row, col;
    // Offset 2 is the "b" just after the line feed: second row, first column, both counted from
    // zero.
    storage.rowcol(2, row, col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 0);

    std::u32string line(20000, U'x');
    // Goes in between "a" and the line feed, making a first line of 20001 characters, far beyond
    // what one token can hold.
    storage.insert(1, usubstring(line));
    std::string why;
    EXPECT_TRUE(storage.check_invariant(&why)) << why;
    EXPECT_EQ(storage.text(), U"a" + line + U"\nb");
    // Two equal lines share their records.
    storage.replace(0, storage.size(), usubstring(std::u32string_view(U"same\nsame\n")));
    tokens = loaded_tokens_of(storage);
    ASSERT_EQ(tokens.size(), 4u);
    // The four tokens are word, line feed, word, line feed, so 0 and 2 are the two words.
    // Comparing pointers proves sharing, not just equal content.
    EXPECT_EQ(tokens[0], tokens[2]);
}
