// Scope queries of TokenStorage over the block-comment test lexer, with a stand-in selector parser
// (a selector matches a scope path that contains its text; longer selectors score higher).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "block_comment_test_lexer.h"
#include "scope_query.h"
#include "selection_region.h"
#include "token_storage.h"

namespace {

class scopes_contains_selector final : public ScopeSelector {
public:
    explicit scopes_contains_selector(std::string text) : m_text(std::move(text)) {}
    // The score is the text's length, so on a path containing both, "comment" (7) beats "source"
    // (6).
    uint64_t score(substring path) const override {
        return std::string(path.begin, path.size()).find(m_text) != std::string::npos
                   ? m_text.size()
                   : 0;
    }

private:
    std::string m_text;
};

// The null for an empty text or a leading '(' lets the tests reach the selector that never
// matches.
std::unique_ptr<ScopeSelector> scopes_parse_contains(substring text) {
    if (text.size() == 0 || text.begin[0] == '(')
        return nullptr; // "does not parse"
    return std::make_unique<scopes_contains_selector>(std::string(text.begin, text.size()));
}

struct TokenStorageScopes : ::testing::Test {
    void SetUp() override {
        set_scope_selector_parser(scopes_parse_contains);
        // Tokens: "a " [0,2) code, "/* " [2,5), "b " [5,7), "*/" [7,9) comment, " " [9,10),
        // "c" [10,11), LF [11,12), "d" [12,13) code.
        std::u32string text = U"a /* b */ c\nd";
        storage.insert(0, usubstring(text));
    }
    // The parser is global to the process, so it is removed to keep one test from affecting the
    // next.
    void TearDown() override { set_scope_selector_parser(nullptr); }

    // Declared before storage, whose initializer uses it: members are built in the order of
    // declaration.
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    TokenStorage storage{lexer, nullptr};
};

} // namespace

TEST_F(TokenStorageScopes, ScopeAtAndScores) {
    EXPECT_EQ(storage.scope_at(0), lexer->code_scope());
    EXPECT_EQ(storage.scope_at(5), lexer->comment_scope());
    EXPECT_EQ(storage.scope_at(13), lexer->code_scope()); // the size: the last code point's
    EXPECT_GT(storage.score_selector(5, substring("comment")), 0u);
    EXPECT_EQ(storage.score_selector(0, substring("comment")), 0u);
    EXPECT_EQ(storage.score_selector(5, substring("(bad")), 0u); // never matches
    TokenStorage empty(lexer, nullptr);
    // With no code point to step back to, the main scope answers.
    EXPECT_EQ(empty.scope_at(0), lexer->code_scope());
}

TEST_F(TokenStorageScopes, ExtractScopeGrowsOverNestedTokens) {
    SelectionRegion r = storage.extract_scope(5, true);
    EXPECT_EQ(r.a, 2);
    EXPECT_EQ(r.b, 9);
    // Every path continues the code path, so its region is the whole text.
    r = storage.extract_scope(0, false);
    EXPECT_EQ(r.a, 0);
    EXPECT_EQ(r.b, 13);
}

TEST_F(TokenStorageScopes, TokensInRegionAndScopeMatches) {
    // The region runs backwards, so its begin is 5. Tokens [5,7), [7,9) and [9,10) follow, and the
    // last one reaches the end.
    auto tokens = storage.tokens_in_region(SelectionRegion(10, 5));
    ASSERT_EQ(tokens.size(), 3u);
    EXPECT_EQ(tokens[0].a, 5);
    EXPECT_EQ(tokens[2].b, 10);
    EXPECT_EQ(tokens[1].scope, lexer->comment_scope());
    EXPECT_EQ(storage.find_scope_match(0, substring("comment"), true, 100), 2);
    // The bound is 2, and "a " already ends there, so the comment token is never looked at.
    EXPECT_EQ(storage.find_scope_match(0, substring("comment"), true, 2), -1);
    EXPECT_EQ(storage.find_scope_match(12, substring("comment"), false, 100), 7);
    EXPECT_EQ(storage.find_scope_match(12, substring("comment"), false, 3), -1);
}

TEST_F(TokenStorageScopes, FindBySelectorMergesAndIndexSplits) {
    ScopeSelectorList both;
    both.add(substring("source"));
    both.add(substring("comment"));
    ScopeSelectorList none;
    std::vector<TokenStorage::scope_run> runs;
    storage.find_by_selector(both, none, runs);
    // Every token matches one of the two selectors and no gap lies between them, so all join into
    // one run.
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].a, 0);
    EXPECT_EQ(runs[0].b, 13);
    EXPECT_EQ(runs[0].scope, lexer->code_scope());

    std::vector<TokenStorage::selector_run> indexed;
    storage.find_by_selector_index(both, none, indexed);
    // The runs are [0,2), [2,9) and [9,13). Comment tokens match both selectors, and the longer
    // text wins with index 1.
    ASSERT_EQ(indexed.size(), 3u);
    EXPECT_EQ(indexed[0].index, 0);
    EXPECT_EQ(indexed[1].a, 2);
    EXPECT_EQ(indexed[1].b, 9);
    EXPECT_EQ(indexed[1].index, 1);
    EXPECT_EQ(indexed[2].a, 9);

    ScopeSelectorList source;
    source.add(substring("source"));
    ScopeSelectorList comment;
    comment.add(substring("comment"));
    // The query appends, so the earlier run has to go first.
    runs.clear();
    storage.find_by_selector(source, comment, runs);
    // The excluded comment leaves a gap from 2 to 9 that splits the code in two.
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].b, 2);
    EXPECT_EQ(runs[1].a, 9);
}
