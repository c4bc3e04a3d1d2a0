#include "overlay_state.h"

#include <gtest/gtest.h>

#include "char_buffer.h"
#include "json.h"

TEST(OverlayState, WritesTheObjectAndReadsItBack) {
    overlay_state state;
    state.width = 640.5;
    state.height = 300;
    state.last_filter = "open fi";
    state.selected_items = {{"Open File", "open_file"}, {"", "x"}};

    value_object session;
    ASSERT_TRUE(value_object_set_overlay_state(session, "command_palette", state));
    const value* saved = value_object_find(session, "command_palette");
    ASSERT_NE(saved, nullptr);
    char_buffer json;
    saved->to_json(json);
    EXPECT_EQ(json.to_string(), R"({"height": 300.0, "last_filter": "open fi", "selected_items": )"
                                R"([["Open File", "open_file"], ["", "x"]], "width": 640.5})");

    // Through the JSON text, as a saved session goes.
    value reread;
    ASSERT_TRUE(parse_json(json.str(), reread));
    value_object wrapper;
    value_object_set_value(wrapper, "command_palette", reread);
    overlay_state loaded;
    ASSERT_TRUE(value_object_get_overlay_state(wrapper, "command_palette", loaded));
    EXPECT_EQ(loaded, state);
}

TEST(OverlayState, ReaderTakesWhatIsThereAndStopsAtABadItem) {
    value v;
    ASSERT_TRUE(parse_json(R"({"width": 200, "last_filter": 5,
                              "selected_items": [["a", "b"], ["c"], ["d", "e"]]})",
                           v));
    value_object wrapper;
    value_object_set_value(wrapper, "o", v);
    overlay_state state;
    state.height = 7;
    state.last_filter = "keep";
    ASSERT_TRUE(value_object_get_overlay_state(wrapper, "o", state));
    EXPECT_EQ(state.width, 200.0);        // an integer is accepted
    EXPECT_EQ(state.height, 7.0);         // missing: untouched
    EXPECT_EQ(state.last_filter, "keep"); // wrong kind: untouched
    ASSERT_EQ(state.selected_items.size(), 1u);
    EXPECT_EQ(state.selected_items[0], std::make_pair(std::string("a"), std::string("b")));
}

TEST(OverlayState, MissingOrNonObjectMemberLeavesTheStateUntouched) {
    value_object wrapper;
    value_object_set_int(wrapper, "n", 3);
    overlay_state state;
    state.width = 1;
    EXPECT_FALSE(value_object_get_overlay_state(wrapper, "missing", state));
    EXPECT_FALSE(value_object_get_overlay_state(wrapper, "n", state));
    EXPECT_EQ(state.width, 1.0);
}
