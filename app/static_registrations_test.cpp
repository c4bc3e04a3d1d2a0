/*
 * Compares the registration list with tables written out by hand, then checks the values behind
 * some of its entries. Class records are matched by position, name and base, and a second run must
 * give the same addresses as the first. Key ids, gamma entries and the clock frequency are read
 * through their own accessors after a run. The objects are shared by the whole process, so each
 * test must hold whether or not another one has already built them.
 */
#include "static_registrations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "atom_table.h"
#include "class_info.h"
#include "text_gamma.h"
#include "tree_control.h"
#include "work_queue.h"

namespace {

// Gives an empty string for a null record or one without a base, which lets the root class
// "control" be an ordinary row with "" as its base.
std::string base_name(const class_info* record) {
    return record && record->base ? record->base->name : "";
}

} // namespace

// The control classes' records in their order, each with its base; a record asked for before its
// entry ran is the one registered, and running again registers the same objects.
TEST(StaticRegistrations, ClassRecordsInOrderWithTheirBases) {
    // Fetched before the run so that the check against index 9 below can show that registration
    // picks up an existing record instead of making another.
    const class_info* asked_first = tree_control::record();
    std::vector<static_registration> first = run_static_registrations();
    struct row {
        const char* name;
        const char* base;
    };
    // Row i is compared with entry i, so a class added to or moved in run_static_registrations()
    // needs the same change here. One inserted before tree_control also shifts the fixed index
    // used below.
    const row rows[] = {
        {"grid_layout_control", "control"},
        {"sheet_tab_header_control", "themed_control"},
        {"sheet_tab_control", "tab_control"},
        {"minimap_control", "control"},
        {"about_window", "themed_container_control"},
        {"fold_button_control", "button_control"},
        {"filter_label_control", "control"},
        {"disclosure_button_control", "button_control"},
        {"tree_row", "table_row"},
        {"tree_control", "table_control"},
        {"title_bar_control", "control"},
        {"themed_grid_container_control", "control"},
        {"tab_close_button", "button_control"},
        {"progress_bar_control", "themed_control"},
        {"icon_button_panel", "control"},
        {"puck_control", "button_control"},
        {"scroll_track_control", "themed_control"},
        {"scroll_bar_control", "themed_control"},
        {"scroll_corner_control", "themed_control"},
        // Built early through their own accessors.
        {"dialog_panel_control", "control"},
        {"dozudev_text_control", "control"},
        {"control", ""},
        {"themed_control", "control"},
        {"label_control", "control"},
        {"themed_container_control", "themed_control"},
        {"scroll_area_control", "control"},
        {"table_row", "themed_control"},
        {"table_control", "themed_control"},
        {"button_control", "themed_control"},
        {"tabset_control", "themed_control"},
        {"tab_control", "themed_control"},
    };
    // The list is longer than the table because entries that are not classes follow it. Stopping
    // here on a short list keeps the loop from indexing past the end.
    ASSERT_GE(first.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        // Fatal, because the next lines read through the record.
        ASSERT_NE(first[i].record, nullptr);
        EXPECT_EQ(first[i].what, rows[i].name);
        EXPECT_EQ(std::string(first[i].record->name), rows[i].name);
        EXPECT_EQ(base_name(first[i].record), rows[i].base);
    }
    // Index 9 is the tree_control row, counting from 0.
    EXPECT_EQ(first[9].record, asked_first);
    std::vector<static_registration> again = run_static_registrations();
    ASSERT_EQ(again.size(), first.size());
    // Addresses are compared, not contents. The frequency entry passes with null on both sides.
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(again[i].object, first[i].object) << first[i].what;
    std::vector<std::string> rest;
    // The 31 class rows take indices 0 to 30, so this collects from 31 on. The exact comparison
    // that follows also catches an extra entry, which the size check above would let through.
    for (size_t i = std::size(rows); i < first.size(); ++i)
        rest.push_back(first[i].what);
    EXPECT_EQ(rest, (std::vector<std::string>{"global_atom_table", "startup_keys", "ui_work_queue",
                                              "text_gamma", "performance_counter_frequency"}));
}

// The property-list keys hold ids 0 to 31 of the process-wide table, in their order; the gamma
// tables follow their formula; the counter's frequency is the clock's nanoseconds.
TEST(StaticRegistrations, KeysGammaAndFrequency) {
    // Makes the test independent of the others, so it can be run alone.
    run_static_registrations();
    const char* keys[] = {"foreground",
                          "selectionForeground",
                          "background",
                          "fontStyle",
                          "showInSymbolList",
                          "showInIndexedSymbolList",
                          "symbolTransformation",
                          "symbolIndexTransformation",
                          "showInIndexedReferenceList",
                          "name",
                          "value",
                          "scope",
                          "content",
                          "tabTrigger",
                          "match",
                          "include",
                          "begin",
                          "end",
                          "patterns",
                          "applyEndPatternLast",
                          "captures",
                          "beginCaptures",
                          "endCaptures",
                          "contentName",
                          "fileTypes",
                          "repository",
                          "scopeName",
                          "firstLineMatch",
                          "foldingStartMarker",
                          "foldingStopMarker",
                          "settings",
                          "hidden"};
    // A key's place in the array is its expected id: "foreground" is 0, "name" is 9 and "hidden"
    // is 31. Inserting a key in the middle would shift every id after it.
    for (int32_t id = 0; id < int32_t(std::size(keys)); ++id) {
        const atom* a = global_atom_table().find(keys[id]);
        ASSERT_NE(a, nullptr) << keys[id];
        EXPECT_EQ(a->id, id) << keys[id];
    }
    // Compares pointers: the startup keys must refer to the table's own atom, not to an equal
    // copy.
    EXPECT_EQ(startup_keys().hidden, global_atom_table().find("hidden"));

    const text_gamma_tables& gamma = text_gamma();
    for (int i = 0; i < 256; ++i) {
        // Scales i to 0..1, applies the exponent, scales back and rounds half up. For i = 128 and
        // exponent 1.8, 255 * 0.5020^1.8 is about 73.7, giving 74.
        auto entry = [i](double exponent) {
            return std::min(255, int(std::floor(255 * std::pow(i / 255.0, exponent) + 0.5)));
        };
        EXPECT_EQ(gamma.linear[i], entry(1.8)) << i;
        // The exponent is 1 / 1.8, the inverse of the one above: 74 maps back to 128. Rounding
        // loses the darkest steps, though, as linear[1] is already 0.
        EXPECT_EQ(gamma.encode[i], entry(0.5555555555555556)) << i;
    }
    EXPECT_EQ(performance_counter_frequency(), 1000000000);
}

// Only the marked thread is the UI thread.
TEST(StaticRegistrations, OnlyTheMarkedThreadIsTheUiThread) {
    set_ui_thread_to_current();
    EXPECT_TRUE(is_ui_thread());
    // Starts as true so that the check passes only if the other thread really stored false. The
    // join comes before the read, so the two threads do not race on it.
    bool other = true;
    std::thread([&] { other = is_ui_thread(); }).join();
    EXPECT_FALSE(other);
}
