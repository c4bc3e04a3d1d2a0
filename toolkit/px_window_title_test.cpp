/*
 * Runs one table of inputs and expected titles through px_window_title_text, covering the flags,
 * empty pieces and malformed UTF-8.
 */
#include "px_window_title.h"

#include <gtest/gtest.h>

namespace {

// The truncated E2 82 is one ill-formed subpart and gives one U+FFFD. ED A0 80 would encode a
// surrogate: A0 may not follow ED, so each of its three bytes is replaced separately.
TEST(PxWindowTitle, Table) {
    struct row {
        const char* name;
        const char* path;
        int32_t flags;
        const char* project;
        const char* title;
    } rows[] = {
        {"main.cpp", "/src/main.cpp", px_title_dirty, "proj",
         "main.cpp \xE2\x80\xA2 (proj) - Lumarin Text"},
        {"main.cpp", "/src/main.cpp", 0, "", "main.cpp - Lumarin Text"},
        {"", "", px_title_dirty, "", "Lumarin Text"}, // no name: no dirty marker
        {"", "", 0, "proj", "proj - Lumarin Text"},
        {"", "", px_title_dirty, "proj", "proj - Lumarin Text"},
        {"main.cpp", "/src/main.cpp", px_title_full_path | px_title_dirty, "",
         "/src/main.cpp \xE2\x80\xA2 - Lumarin Text"},
        {"untitled", "", px_title_full_path, "", "untitled - Lumarin Text"}, // no path: the name
        // File names need not be UTF-8: each maximal ill-formed subpart becomes one U+FFFD.
        {"caf\xE9.txt", "", 0, "", "caf\xEF\xBF\xBD.txt - Lumarin Text"},
        {"a\xE2\x82", "/x/a\xE2\x82", px_title_full_path, "p\xFF",
         "/x/a\xEF\xBF\xBD (p\xEF\xBF\xBD) - Lumarin Text"},
        {"\xED\xA0\x80", "", 0, "", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD - Lumarin Text"},
    };
    for (const row& r : rows) {
        // The rows share one expectation, so the trace tells which of them failed.
        SCOPED_TRACE(r.title);
        EXPECT_EQ(px_window_title_text(r.name, r.path, r.flags, r.project), r.title);
    }
}

} // namespace
