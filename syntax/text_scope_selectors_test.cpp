/*
 * Installs the real parser, then checks exclusion and best-match scoring through the scope query
 * interface.
 */
#include "text_scope_selectors.h"

#include <gtest/gtest.h>

#include "scope_query.h"

TEST(TextScopeSelectors, TheTextModelParsesWithTheRealSelectors) {
    install_text_scope_selectors();
    auto source = parse_text_scope_selector(substring("source - comment"));
    EXPECT_GT(source->score(substring("source.c meta.block.c ")), 0u);
    EXPECT_EQ(source->score(substring("source.c comment.line.c ")), 0u);
    ScopeSelectorList list;
    list.add(substring("string"));
    list.add(substring("string.quoted"));
    // The more specific entry wins; the result is its index, counted from 0.
    EXPECT_EQ(list.best_match(substring("source.c string.quoted.double.c ")), 1);
    EXPECT_EQ(list.best_match(substring("source.c ")), -1);
    // Clears the shared hook again for later tests.
    set_scope_selector_parser(nullptr);
}
