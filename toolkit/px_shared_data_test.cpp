/*
 * Checks that stored drag text comes back repaired and that held keys narrow the allowed effects,
 * by calling the code directly without a window or a real drag.
 */
#include "px_shared_data.h"

#include <gtest/gtest.h>

#include "px_event.h"

TEST(PxSharedData, TextIsKeptValid) {
    px_text_shared_data data;
    std::string text = "stale";
    EXPECT_FALSE(data.has_text());
    EXPECT_FALSE(data.get_text(text));
    // The explicit length keeps the NUL inside the string. The lone 0xFF becomes the three bytes
    // of U+FFFD, so 4 bytes go in and 6 come out.
    data.set_text(std::string("a\xFF\0b", 4));
    EXPECT_TRUE(data.has_text());
    ASSERT_TRUE(data.get_text(text));
    EXPECT_EQ(text, std::string("a\xEF\xBF\xBD\0b", 6));
}

TEST(PxSharedData, KeysNarrowTheAllowedEffects) {
    const int32_t both = px_drag_copy | px_drag_move;
    struct row {
        int32_t offered, modifiers, allowed;
    };
    const row rows[] = {
        {both, 0, both},
        {both, px_mod_ctrl, px_drag_copy},
        {both, px_mod_shift, px_drag_move},
        {both, px_mod_ctrl | px_mod_shift, px_drag_copy}, // Ctrl wins
        {px_drag_move, px_mod_ctrl, px_drag_none},        // copy not offered
        {px_drag_copy, px_mod_shift, px_drag_none},
        {both | 4 | 64, 0, both}, // a link and others do not count
        {both, px_mod_alt, both},
    };
    for (const row& r : rows)
        EXPECT_EQ(px_drag_allowed_effects(r.offered, r.modifiers), r.allowed)
            << r.offered << " " << r.modifiers;
    EXPECT_EQ(px_drag_reported_effect(1), px_drag_copy);
    EXPECT_EQ(px_drag_reported_effect(2), px_drag_move);
    // 3 is copy and move together: a handler has to settle on one, so a combination is reported as
    // none.
    EXPECT_EQ(px_drag_reported_effect(3), px_drag_none);
    EXPECT_EQ(px_drag_reported_effect(-1), px_drag_none);
}
