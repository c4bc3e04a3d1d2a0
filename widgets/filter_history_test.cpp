/*
 * Checks the order, the limit and the session form of the history. Helpers copy the ring into a
 * vector and parse JSON text, so whole histories can be compared with literal lists.
 */
#include "filter_history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json.h"
#include "value.h"

namespace {

std::vector<filter_history::entry> entries(const filter_history& h) {
    std::vector<filter_history::entry> v;
    for (size_t i = 0; i < h.size(); ++i)
        v.push_back(h[i]);
    return v;
}

// A parse failure is reported but does not stop the test; the value is returned as the parser left
// it.
value json(const std::string& text) {
    value v;
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

// The three records of "q" collapse to the last one, "x", which moves ahead of "p".
TEST(FilterHistory, RecordingPutsTheQueryFirstOnce) {
    filter_history h;
    h.record("q", "y");
    h.record("p", "w");
    h.record("q", "z");
    h.record("q", "x");
    EXPECT_EQ(entries(h), (std::vector<filter_history::entry>{{"q", "x"}, {"p", "w"}}));
}

TEST(FilterHistory, FullRingDropsTheOldest) {
    filter_history h;
    for (int i = 0; i < 128; ++i)
        h.record(std::to_string(i), "x");
    EXPECT_EQ(h.size(), 128u);
    // The ring holds "127" down to "0"; the new pair pushes out "0", so index 127 is now "1".
    h.record("new", "y");
    EXPECT_EQ(h.size(), 128u);
    EXPECT_EQ(h[0].first, "new");
    EXPECT_EQ(h[127].first, "1"); // "0" went
}

TEST(FilterHistory, SessionRoundTrip) {
    filter_history h;
    h.record("f", "file.txt");
    h.record("fo", "foo.txt");
    // A byte that is not valid UTF-8, a quote and a backslash must survive unchanged.
    h.record("\xff odd", "a\"b\\c");
    value v = h.to_value();
    ASSERT_TRUE(v.is_object());
    ASSERT_NE(v.find_key("selected_items"), nullptr);
    EXPECT_EQ(v.find_key("selected_items")->as_array().size(), 3u);
    filter_history back;
    // Loading replaces what was there, so this pair must be gone afterwards.
    back.record("stale", "entry");
    EXPECT_TRUE(back.load(v));
    EXPECT_EQ(entries(back), entries(h));
}

// An empty list still counts as read, and bad elements are skipped without failing the load.
TEST(FilterHistory, MalformedSessionValues) {
    struct {
        const char* json;
        bool read;
        std::vector<filter_history::entry> entries;
    } cases[] = {
        {R"(null)", false, {}},
        {R"([["a", "b"]])", false, {}},
        {R"({"other": 1})", false, {}},
        {R"({"selected_items": 3})", false, {}},
        {R"({"selected_items": "ab"})", false, {}},
        {R"({"selected_items": []})", true, {}},
        {R"({"selected_items": [["a", "b"], ["c"], ["d", 1], ["e", "f", "g"], 5, {"a": "b"}, ["h", "i"]]})",
         true,
         {{"a", "b"}, {"h", "i"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        filter_history h;
        h.record("old", "entry");
        EXPECT_EQ(h.load(json(c.json)), c.read);
        EXPECT_EQ(entries(h), c.entries);
    }
}

// The stored list is most recent first: a longer one keeps its first (newest) 128 pairs.
TEST(FilterHistory, LoadingALongListKeepsTheMostRecent) {
    std::string text = R"({"selected_items": [)";
    // Builds q0 to q129; q128 and q129 are past the limit and must be left out.
    for (int i = 0; i < 130; ++i)
        text += (i ? "," : "") + std::string("[\"q") + std::to_string(i) + "\", \"t\"]";
    text += "]}";
    filter_history h;
    EXPECT_TRUE(h.load(json(text)));
    ASSERT_EQ(h.size(), 128u);
    EXPECT_EQ(h[0].first, "q0");
    EXPECT_EQ(h[127].first, "q127");
}

} // namespace
