/*
 * Checks that overlay state survives a trip through JSON text and that reading copes with
 * incomplete or malformed input. The first test compares exact output, reads it back and writes it
 * again. The second runs a table of inputs against a state filled with old data, then tries a
 * missing member.
 */
#include "overlay_state.h"

#include <gtest/gtest.h>

#include <string>

#include "char_buffer.h"
#include "json.h"

namespace {

// Builds numbered pairs so that a position can be recognized by its text: a count of 2 gives
// [["q0", "t0"], ["q1", "t1"]].
std::string overlay_state_pairs_json(int count) {
    std::string s = "[";
    for (int i = 0; i < count; ++i)
        s += (i ? ", " : "") + std::string("[\"q") + std::to_string(i) + "\", \"t" +
             std::to_string(i) + "\"]";
    return s + "]";
}

} // namespace

TEST(OverlayState, WritesAllFourKeysAndReadsThemBack) {
    overlay_state state;
    state.width = 640.5;
    state.height = 300;
    state.last_filter = "open fi";
    // Recorded first, so it must come out second in the list below. Its empty item text also has
    // to survive.
    state.history.record("x", "");
    state.history.record("Open File", "open_file");

    value_object session;
    value_object_set_overlay_state(session, "command_palette", state);
    const value* saved = value_object_find(session, "command_palette");
    // A fatal check, because the pointer is dereferenced right after.
    ASSERT_NE(saved, nullptr);
    char_buffer json;
    saved->to_json(json);
    // The expected text has its keys in alphabetical order, although to_value sets the width
    // first, and the whole number 300 is written as a real.
    EXPECT_EQ(json.to_string(), R"({"height": 300.0, "last_filter": "open fi", "selected_items": )"
                                R"([["Open File", "open_file"], ["x", ""]], "width": 640.5})");

    // Through the JSON text, as a saved session goes.
    value reread;
    ASSERT_TRUE(parse_json(json.str(), reread));
    overlay_state loaded;
    ASSERT_TRUE(loaded.from_value(reread));
    char_buffer again;
    loaded.to_value().to_json(again);
    // Comparing the second output with the first covers the four members at once, including the
    // order of the pairs.
    EXPECT_EQ(again.to_string(), json.to_string());

    // An empty state still writes every key.
    char_buffer empty;
    overlay_state().to_value().to_json(empty);
    EXPECT_EQ(empty.to_string(),
              R"({"height": 0.0, "last_filter": "", "selected_items": [], "width": 0.0})");
}

TEST(OverlayState, ReaderResetsFirstAndTellsWhetherTheStateWasComplete) {
    // One input with the expected return value and the expected state afterwards. The expected
    // fields matter for failing inputs too, since members that could be read are kept: with the
    // width missing, the height is still 2.
    struct overlay_state_case {
        const char* name;
        std::string json;
        bool result;
        double width, height;
        const char* last_filter;
        size_t pairs;
        const char* first_query; // of the most recent pair, when there are pairs
        const char* last_query;  // of the oldest kept pair
    };
    const std::vector<overlay_state_case> cases = {
        {"complete", R"({"width": 10.5, "height": 20, "last_filter": "ab",
                         "selected_items": [["a", "b"]]})",
         true, 10.5, 20, "ab", 1, "a", "a"},
        {"last_filter does not count", R"({"width": 1, "height": 2, "selected_items": []})", true,
         1, 2, "", 0, "", ""},
        {"width missing", R"({"height": 2, "selected_items": []})", false, 0, 2, "", 0, "", ""},
        {"height a string", R"({"width": 1, "height": "2", "selected_items": []})", false, 1, 0, "",
         0, "", ""},
        {"a bad pair rejects the whole list",
         R"({"width": 1, "height": 2, "selected_items": [["a", "b"], ["c"]]})", false, 1, 2, "", 0,
         "", ""},
        {"a pair of a string and a number",
         R"({"width": 1, "height": 2, "selected_items": [["a", 1]]})", false, 1, 2, "", 0, "", ""},
        {"selected_items an object", R"({"width": 1, "height": 2, "selected_items": {}})", false, 1,
         2, "", 0, "", ""},
        {"last_filter of the wrong kind", R"({"width": 1, "height": 2, "last_filter": 5,
                                              "selected_items": []})",
         true, 1, 2, "", 0, "", ""},
        {"not an object", R"([1, 2])", false, 0, 0, "", 0, "", ""},
        {"null", "null", false, 0, 0, "", 0, "", ""},
        // The list is most recent first: of 200 pairs the first 128 are the ones to keep.
        {"200 pairs keep the 128 most recent",
         R"({"width": 1, "height": 2, "selected_items": )" + overlay_state_pairs_json(200) + "}",
         true, 1, 2, "", 128, "q0", "q127"},
    };
    for (const overlay_state_case& c : cases) {
        SCOPED_TRACE(c.name);
        value v;
        ASSERT_TRUE(parse_json(substring(c.json), v));
        overlay_state state;
        // The state starts with values that no case expects, so a reader that forgot to reset a
        // member would be caught by the comparisons below.
        state.width = 99;
        state.height = 99;
        state.last_filter = "old";
        state.history.record("old", "old");
        EXPECT_EQ(state.from_value(v), c.result);
        EXPECT_EQ(state.width, c.width);
        EXPECT_EQ(state.height, c.height);
        EXPECT_EQ(state.last_filter, c.last_filter);
        // Fatal on mismatch, because the indexing below relies on this count.
        ASSERT_EQ(state.history.size(), c.pairs);
        // Without pairs there is no first entry, and c.pairs - 1 would wrap around, being
        // unsigned.
        if (c.pairs) {
            // For the case of 200 pairs the ends are q0 and q127: the cut removes q128 to q199
            // from the old end of the list.
            EXPECT_EQ(state.history[0].first, c.first_query);
            EXPECT_EQ(state.history[c.pairs - 1].first, c.last_query);
        }
    }

    // A missing member resets the state and answers false.
    value_object wrapper;
    // Given a width of 3 first, so that the final check proves a reset and not just the default
    // value.
    overlay_state state;
    state.width = 3;
    EXPECT_FALSE(value_object_get_overlay_state(wrapper, "missing", state));
    EXPECT_EQ(state.width, 0.0);
}
