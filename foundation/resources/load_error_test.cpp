/*
 * Checks the text of a load_error against a table of operations, messages and locations. Each row
 * is built through add_location and then compared twice, once from to_string and once from the
 * stream writer, so the two outputs must stay identical.
 */
#include "load_error.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(LoadError, MessageTextTable) {
    struct loc {
        const char* file;
        int32_t line, column;
    };
    // The rows cover each part missing in turn: no operation, no message, no line, no column, and
    // none, one or two locations. A lone location keeps its leading space even with no text before
    // it, as in " in /only.json:1:2".
    struct {
        const char* operation;
        const char* message;
        std::vector<loc> locations;
        const char* expected;
    } cases[] = {
        {"", "", {}, "Unknown error"},
        {"parse settings", "", {}, "Error trying to parse settings"},
        {"", "unexpected end", {}, "unexpected end"},
        {"parse settings",
         "unexpected character",
         {{"/home/me/.config/Packages/User/Preferences.lumarin-settings", 3, 14}},
         "Error trying to parse settings: unexpected character in "
         "/home/me/.config/Packages/User/Preferences.lumarin-settings:3:14"},
        {"parse file",
         "bad",
         {{"/p/a.json", -1, 7}},
         "Error trying to parse file: bad in /p/a.json:7"},
        {"parse file",
         "bad",
         {{"/p/a.json", 2, -1}},
         "Error trying to parse file: bad in /p/a.json:2"},
        {"parse file",
         "bad",
         {{"/p/a.json", -1, -1}},
         "Error trying to parse file: bad in /p/a.json"},
        {"", "", {{"/only.json", 1, 2}}, " in /only.json:1:2"},
        {"load syntax",
         "cycle",
         {{"Packages/A/a.lumarin-syntax", 1, 2}, {"Packages/B/b.lumarin-syntax", -1, -1}},
         "Error trying to load syntax: cycle\n  Packages/A/a.lumarin-syntax:1:2\n"
         "  Packages/B/b.lumarin-syntax"},
        // With no text before them, the first location starts without a line break.
        {"", "", {{"a", 1, -1}, {"b", -1, 2}}, "  a:1\n  b:2"},
    };
    for (const auto& c : cases) {
        // Names the failing row by its expected text, as all rows share the same assertions.
        SCOPED_TRACE(c.expected);
        load_error e;
        e.operation = c.operation;
        e.message = c.message;
        for (const loc& l : c.locations)
            e.add_location(l.file, l.line, l.column);
        EXPECT_EQ(e.to_string(), c.expected);
        std::ostringstream out;
        load_error::write_to_stream(out, e);
        EXPECT_EQ(out.str(), c.expected);
    }
}
