/*
 * Checks style lookup with a Styler that has no scheme, both directly and through a TokenStorage
 * that first turns scope text into interned scope records. It also covers a change of syntax and a
 * storage without a styler.
 */
#include "styler.h"

#include <gtest/gtest.h>

#include "atom_table.h"
#include "syntax_loader.h"
#include "token_storage.h"

TEST(Styler, TheEmptySchemeGivesTheDefaultStyleToEveryScope) {
    Style d;
    EXPECT_EQ(d.foreground, (float_color{0, 0, 0, 1}));
    EXPECT_EQ(d.underline_color, (float_color{0, 0, 0, 1}));
    EXPECT_FALSE(d.background.is_set());
    EXPECT_FALSE(d.selection_foreground.is_set());
    EXPECT_EQ(d.foreground_gradient, nullptr);
    EXPECT_EQ(d.underline_style + d.bold + d.italic + d.source_line + d.source_column, 0);

    SyntaxLoader loader;
    SP<Styler> styler = make_sp<Styler>();
    TokenStorage storage(loader.get_syntax("Packages/C/C.lumarin-syntax"), styler);
    // A null scope still gets a style, so callers need no check of their own when a styler exists.
    const Style* none = styler->style_for_scope(nullptr);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->foreground, d.foreground);

    // The uncompiled handle is compiled first, and the text lands in its table.
    const Style* s = storage.style_for_scope_string(substring("source.c string.quoted "));
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(storage.syntax()->is_compiled());
    // The same pointer for the same text shows that one style record is reused.
    EXPECT_EQ(storage.style_for_scope_string(substring("source.c string.quoted ")), s);
    EXPECT_EQ(s->foreground, d.foreground);
    EXPECT_FALSE(s->background.is_set());

    // The same text names the same scope record as the lexer's tokens would.
    const interned_scope* a = storage.syntax()->intern_scope(substring("source.c "));
    // Interned records are unique per text, so comparing pointers is enough to compare scopes.
    EXPECT_EQ(storage.syntax()->intern_scope(substring("source.c ")), a);
    EXPECT_NE(storage.syntax()->intern_scope(substring("source.c string.quoted ")), a);

    // A syntax change empties the styler's per-scope cache; lookups still answer.
    int clears = styler->cache_clears();
    storage.set_syntax(loader.plain_text_syntax());
    // Compared with the count taken just before, so exactly one clear is required of set_syntax.
    EXPECT_EQ(styler->cache_clears(), clears + 1);
    EXPECT_NE(storage.style_for_scope_string(substring("text.plain ")), nullptr);
}

// Without a styler the answer is null rather than a default style, so callers must be ready for
// it.
TEST(Styler, AStorageWithoutAStylerHasNoStyles) {
    SyntaxLoader loader;
    TokenStorage storage(loader.plain_text_syntax(), nullptr);
    EXPECT_EQ(storage.style_for_scope_string(substring("text.plain ")), nullptr);
}
