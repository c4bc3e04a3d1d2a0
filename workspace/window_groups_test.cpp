// Groups of an editor window: layouts and their panes, focus between groups, the delayed display
// of loading sheets, the panes' overlays, the tab strips over the group data sources and tab
// drags between groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "animation_settings.h"
#include "async_file_system.h"
#include "char_buffer.h"
#include "clock.h"
#include "command.h"
#include "context_condition.h"
#include "edit_window.h"
#include "glib_work_queue_runner.h"
#include "grid_layout_control.h"
#include "group_data_source.h"
#include "headless_window.h"
#include "image_sheet.h"
#include "json.h"
#include "log.h"
#include "main_loop_test_util.h"
#include "pane_container_control.h"
#include "px_event.h"
#include "px_runtime.h"
#include "resize_handle.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings_loader.h"
#include "sheet_tab_header_control.h"
#include "status_bar.h"
#include "text_control_environment.h"
#include "theme.h"
#include "window_composition.h"
#include "window_impl.h"
#include "window_layout.h"
#include "window_platform.h"
#include "work_queue.h"
#include "workspace_test_support.h"

namespace {

// A sheet whose loading, dirty state and answer to a close question the test sets.
class grouped_sheet final : public sheet {
public:
    explicit grouped_sheet(std::string name) : m_name(std::move(name)) {
        m_control = make_sp<control>();
    }
    substring name() const override { return substring(m_name); }
    void set_name(substring) override {}
    // An unnamed sheet answers with an empty path, as a new file does; otherwise the path is made
    // from the name, so "main.c" gives "/work/main.c", which the tab tooltip check below relies
    // on.
    std::string file_name() const override { return unnamed ? std::string() : "/work/" + m_name; }
    bool is_dirty() const override { return dirty; }
    bool save(void*) override { return true; }
    SP<sheet> clone() override { return nullptr; }
    bool is_loading() const override { return loading; }
    // Only stores the function under its owner. It is not called at once even when the sheet isn't
    // loading; finish_loading is what runs it.
    void add_load_callback(const void* owner, std::function<void()> f) override {
        callbacks.emplace_back(owner, std::move(f));
    }
    // Takes out each entry of this owner and leaves those of other owners. The delayed display
    // test reads `callbacks` afterwards to see that the pane has let go of the sheet.
    void remove_callbacks(const void* owner) override {
        callbacks.erase(std::remove_if(callbacks.begin(), callbacks.end(),
                                       [owner](const auto& c) { return c.first == owner; }),
                        callbacks.end());
    }
    // Stands in for the end of a load. `loading` goes false first, so a callback that asks the
    // sheet finds it loaded. The list is moved out before it is run, because a callback may add or
    // remove callbacks on this sheet, which would otherwise invalidate the loop's iterators. The
    // callbacks run inside this call, so a test can check their effect without pumping the loop.
    void finish_loading() {
        loading = false;
        auto run = std::move(callbacks);
        // A moved-from vector has no promised content, so it is emptied explicitly before new
        // callbacks may be added.
        callbacks.clear();
        for (auto& c : run)
            c.second();
    }
    control* get_control() const override { return m_control.get(); }
    bool needs_save_prompt() const override { return dirty; }
    // Plays the user's answer to the close question. Answers are taken from the front, one for
    // each question, and an empty list means yes. With {false, true} the first close is refused,
    // the second goes through, and a third would go through as well.
    bool confirm_close(void*) override {
        ++questions;
        // Notes whether the list had already made this sheet the active one when the question
        // came. The cast needs the handler to be a sheet_list, which holds for sheets added
        // through the window; a sheet in no list has a null handler and records false.
        asked_while_selected =
            get_handler() != nullptr &&
            static_cast<sheet_list*>(get_handler())->active_sheet().get() == this;
        bool yes = answers.empty() ? true : answers.front();
        if (!answers.empty())
            answers.erase(answers.begin());
        return yes;
    }

    // The fields below are set directly by the tests. `loading` has to be set before the sheet is
    // added, since adding and selecting it is when the pane decides whether to wait.
    bool loading = false;
    bool dirty = false;
    bool unnamed = false; // a new file never saved
    std::vector<bool> answers;
    int32_t questions = 0;
    bool asked_while_selected = false;
    std::vector<std::pair<const void*, std::function<void()>>> callbacks;

private:
    std::string m_name;
    // Each sheet makes its own control, so comparing a pane's content with get_control() tells
    // which sheet is on show. The pointer handed out is borrowed; the sheet keeps the reference.
    SP<control> m_control;
};

class factory_services final : public window_services {
public:
    explicit factory_services(default_window_factory* f) : factory(f) {}
    default_window_factory* tab_strip_factory() override { return factory; }
    async_file_system* image_file_system() override { return files; }
    SP<settings> global_settings() override { return preferences; }
    default_window_factory* factory;
    // Not owned, and null unless a test lends a file system. The picture step points it at a local
    // object and must set it back to null before that object goes.
    async_file_system* files = nullptr;
    SP<settings> preferences = make_sp<settings>();
};

using workspace_test::log_lines;

// Counts the batches a tab strip hears of.
class counting_subscriber final : public table_data_source::subscriber {
public:
    // Batches may nest, so a depth is kept and only the end that brings it back to zero counts.
    // Begin, begin, end, end is one batch, and a depth other than zero afterwards means an
    // unbalanced pair.
    void begin_changes() override { ++depth; }
    void end_changes() override {
        if (--depth == 0)
            ++batches;
    }
    void on_rows_inserted(int32_t, int32_t, bool) override {}
    void on_rows_removed(int32_t, int32_t, bool) override {}
    void on_rows_changed(int32_t, int32_t) override {}
    int32_t depth = 0;
    int32_t batches = 0; // outermost ones
};

// An overlay that counts how often it is shown and hidden and remembers the sheet it was last
// shown for, so the tests can tell a second show from a toggle.
class overlay_probe final : public overlay_control {
public:
    explicit overlay_probe(std::string n) : m_name(std::move(n)) {}
    std::string name() const override { return m_name; }
    void show(sheet* s, const value&) override {
        ++shows;
        shown_for = s;
    }
    bool keep_on_reshow(const value& args) override {
        // Starts as false, so that arguments without a "keep" entry let the overlay be toggled
        // off.
        bool keep = false;
        args.get_bool("keep", keep);
        return keep;
    }
    void hide() override { ++hides; }
    // The overlay has to be able to take the focus, because the focus decides whether a repeated
    // show_overlay shows it again or closes it.
    bool accepts_focus() const override { return true; }
    int32_t shows = 0, hides = 0;
    // A plain pointer for comparison only; it does not keep the sheet alive.
    sheet* shown_for = nullptr;

private:
    std::string m_name;
};

// Parses a layout written as JSON. A function that returns a value can't use the ASSERT macros, so
// a bad text is reported with EXPECT and the test goes on with whatever the layout then holds.
grid_layout layout_from(const char* json) {
    value v;
    EXPECT_TRUE(parse_json(substring(json), v)) << json;
    grid_layout l;
    EXPECT_TRUE(l.from_value(v)) << json;
    return l;
}

// One headless window system for each test. The members are built in the order they are declared
// and destroyed in reverse: the settings loader and the environment refer to `tree`, and the
// factory refers to `platform`, so these must stay declared before their users.
class WindowGroups : public ::testing::Test {
protected:
    void SetUp() override {
        // The UI services are tied to the test's own loop before the packages are mounted, so that
        // pump_until on that loop is what runs queued work.
        px_init_ui_services(loop.context());
        workspace_test::mount_test_packages(tree);
    }
    // Takes things down from the top. Deferred calls run first and then the queue gets up to five
    // seconds to empty, so pending work still finds its windows. Destroying the windows may defer
    // further calls, so these run once more while the UI services still exist.
    void TearDown() override {
        px_run_deferred_calls();
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
        platform.destroy_all();
        px_run_deferred_calls();
        px_shutdown_ui_services();
    }
    // A window of 1000 × 600 units in a headless native window.
    SP<edit_window> make_window() {
        SP<edit_window> w = make_sp<edit_window>(environment, loader, services);
        // The groups fill the window: its status bar is left out here.
        if (w->status_bar_attached())
            w->toggle_status_bar();
        // The size matters to the tests: the expected frames are computed from 1000 × 600, and
        // with the status bar gone the layout area has the same size.
        window* native = factory.create_window(1000, 600, "groups", 0, w);
        native->show();
        settle(*w);
        return w;
    }
    // Brings the window to rest without pumping the loop. Deferred calls may ask for updates and
    // updates may ask for layout, so they run in that order, and three rounds let work caused by a
    // late step be done too. Timed work, such as the delayed display of a loading sheet, needs
    // pump_until instead.
    static void settle(edit_window& w) {
        for (int i = 0; i < 3; ++i) {
            px_run_deferred_calls();
            w.run_pending_updates();
            w.run_pending_layout();
        }
    }
    // Adds a sheet at the end of the group and selects it: -1 is the append position and `true`
    // selects. The flags are set before the sheet enters the list, so the group sees them from the
    // start.
    SP<grouped_sheet> add(edit_window& w, const char* name, int32_t group, uint32_t flags = 0) {
        SP<grouped_sheet> s = make_sp<grouped_sheet>(name);
        s->set_flags(flags);
        w.add_sheet(s, group, true, -1);
        return s;
    }
    static std::vector<std::string> names(const sheet_list& list, int32_t group) {
        std::vector<std::string> out;
        // A group index without a group gives an empty list of names instead of a null access.
        if (const sheet_group* g = list.group(group))
            for (const SP<sheet>& s : g->sheets)
                out.push_back(s->name().to_string());
        return out;
    }

    test_main_loop loop;
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    settings_loader loader{&tree, nullptr};
    text_control_environment environment{tree, &loader};
    headless_window_platform platform;
    default_window_factory factory{platform};
    factory_services services{&factory};
};

} // namespace

// Carries one window through all layouts, so each change starts from the result of the one before.
// The later steps depend on what the earlier ones leave behind, such as the names and their order
// in group 0.
TEST_F(WindowGroups, LayoutsPanesAndShrinking) {
    struct layout_case {
        const char* what;
        const char* json;
        std::vector<rect> panes; // at scale 1 in the 1000 × 600 layout area
    };
    // The later steps pick from this table by index: 0 is the single cell, 1 the two columns and 3
    // the grid of four. The grid also has to stay last, because the loop must end with four
    // groups.
    const layout_case cases[] = {
        {"one cell",
         R"({"rows": [0, 1], "cols": [0, 1], "cells": [[0, 0, 1, 1]]})",
         {{0, 0, 1000, 600}}},
        {"two columns",
         R"({"rows": [0, 1], "cols": [0, 0.5, 1], "cells": [[0, 0, 1, 1], [1, 0, 2, 1]]})",
         {{0, 0, 500, 600}, {500, 0, 1000, 600}}},
        {"two rows",
         R"({"rows": [0, 0.5, 1], "cols": [0, 1], "cells": [[0, 0, 1, 1], [0, 1, 1, 2]]})",
         {{0, 0, 1000, 300}, {0, 300, 1000, 600}}},
        {"grid of four",
         R"({"rows": [0, 0.5, 1], "cols": [0, 0.5, 1],
             "cells": [[0, 0, 1, 1], [1, 0, 2, 1], [0, 1, 1, 2], [1, 1, 2, 2]]})",
         {{0, 0, 500, 300}, {500, 0, 1000, 300}, {0, 300, 500, 600}, {500, 300, 1000, 600}}},
    };
    SP<edit_window> w = make_window();
    SP<grouped_sheet> first = add(*w, "first", 0);
    for (const layout_case& c : cases) {
        SCOPED_TRACE(c.what);
        grid_layout l = layout_from(c.json);
        // `false` means that new groups stay empty, so `first` is the only sheet while the panes
        // are measured.
        ASSERT_TRUE(w->set_layout(l, false));
        settle(*w);
        ASSERT_EQ(w->pane_count(), static_cast<int32_t>(c.panes.size()));
        EXPECT_EQ(w->sheet_list().group_count(), w->pane_count());
        for (size_t i = 0; i < c.panes.size(); ++i)
            EXPECT_EQ(w->pane(int32_t(i))->frame(), c.panes[i]) << "pane " << i;
        // The sheet that had the focus keeps it wherever its group went.
        EXPECT_EQ(w->sheet_list().active_sheet(), first);
        EXPECT_EQ(w->pane(w->sheet_list().active_group())->container()->content(),
                  first->get_control());
        // At 1.5 the device edges of neighbouring cells meet: no gap, no overlap.
        rect bounds{0, 0, 1000, 600};
        for (const grid_cell& a : l.cells) {
            // The third argument is zero and the last is the scale, so the rectangles come back in
            // units and are multiplied by 1.5 to compare device pixels. The column line at 500
            // units lies at pixel 750 and the row line at 300 at pixel 450.
            rect ra = l.cell_rect(bounds, a, 0, 1.5);
            for (const grid_cell& b : l.cells) {
                rect rb = l.cell_rect(bounds, b, 0, 1.5);
                // Takes only pairs where `b` starts on the line where `a` ends and both share
                // their top line, that is, direct neighbours to the right. The next condition does
                // the same downwards.
                if (a.x1 == b.x0 && a.y0 == b.y0) {
                    EXPECT_EQ(ra.x1 * 1.5, rb.x0 * 1.5);
                }
                if (a.y1 == b.y0 && a.x0 == b.x0) {
                    EXPECT_EQ(ra.y1 * 1.5, rb.y0 * 1.5);
                }
                // Edges must lie on whole device pixels. If two neighbours were rounded apart, a
                // line of background would show between them.
                EXPECT_EQ(ra.x0 * 1.5, std::round(ra.x0 * 1.5));
                EXPECT_EQ(ra.y1 * 1.5, std::round(ra.y1 * 1.5));
            }
        }
    }

    // 4 → 2 → 1: the tabs of the groups that go move in group order into the last remaining
    // group, their previews close, and that group becomes active.
    sheet_list& list = w->sheet_list();
    // Four groups are what the last case of the loop left. The sheets added now give each of the
    // other groups something to hand over: "b" in 1, "c" and "c2" in 2, "d" in 3.
    ASSERT_EQ(list.group_count(), 4);
    add(*w, "b", 1);
    add(*w, "c", 2);
    add(*w, "c2", 2);
    add(*w, "d", 3);
    SP<grouped_sheet> preview = make_sp<grouped_sheet>("preview");
    // The preview belongs to group 3 without being one of its tabs, so it must not turn up among
    // the names after the group is gone.
    list.set_preview(preview, 3);
    // Two groups remain, so groups 2 and 3 fold into group 1 behind the "b" that is already there.
    // Their own order is kept: c, c2, then d.
    ASSERT_TRUE(w->set_layout(layout_from(cases[1].json), false));
    EXPECT_EQ(names(list, 1), (std::vector<std::string>{"b", "c", "c2", "d"}));
    // A null handler shows that the sheet has left the list. The local reference keeps it alive
    // long enough to ask.
    EXPECT_EQ(preview->get_handler(), nullptr);
    EXPECT_EQ(list.active_group(), 1);
    ASSERT_TRUE(w->set_layout(layout_from(cases[0].json), false));
    EXPECT_EQ(names(list, 0), (std::vector<std::string>{"first", "b", "c", "c2", "d"}));
    EXPECT_EQ(list.active_group(), 0);
    EXPECT_EQ(w->pane_count(), 1);

    // The "set_layout" road gives new groups a transient empty file; plugins and sessions do not.
    ASSERT_TRUE(w->set_layout(layout_from(cases[3].json), true));
    for (int32_t g = 1; g < 4; ++g) {
        const sheet_group* group = list.group(g);
        ASSERT_EQ(group->sheets.size(), 1u) << g;
        // Compared for equality and not bit by bit, so a further flag on the empty file would fail
        // here as well.
        EXPECT_EQ(group->sheets[0]->flags(), uint32_t(sheet_semi_transient | sheet_not_listed));
        EXPECT_TRUE(group->sheets[0]->file_name().empty());
    }
    // Holds references to the empty files, so that they can still be asked for their handler once
    // the list has dropped them.
    std::vector<SP<sheet>> empty_files;
    for (int32_t g = 1; g < 4; ++g)
        empty_files.push_back(list.group(g)->sheets[0]);
    ASSERT_TRUE(w->set_layout(layout_from(cases[0].json), false));
    settle(*w);
    // Back at one group the empty files close with their groups instead of joining group 0, so
    // going 1 → 4 → 1 leaves the sheets as they were, however often.
    const std::vector<std::string> one_group{"first", "b", "c", "c2", "d"};
    EXPECT_EQ(names(list, 0), one_group);
    for (const SP<sheet>& s : empty_files)
        EXPECT_EQ(s->get_handler(), nullptr);
    // Repeats the round trip, because a single leftover empty file for each change could be missed
    // once but would pile up here.
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(w->set_layout(layout_from(cases[3].json), true));
        settle(*w);
        ASSERT_TRUE(w->set_layout(layout_from(cases[0].json), false));
        settle(*w);
    }
    EXPECT_EQ(names(list, 0), one_group);
    // Counts the sheets of the whole list as well, since the names above only cover group 0.
    EXPECT_EQ(list.all_sheets().size(), one_group.size());
    // What a person typed into or opened moves on as before: an unnamed file with text (it
    // replaced group 1's empty file) and a named file beside group 2's empty file.
    ASSERT_TRUE(w->set_layout(layout_from(cases[3].json), true));
    // This sheet has the same flags as an empty file and no path either. What sets it apart is
    // that it is dirty, so the flags alone can't decide which sheets close with their group.
    SP<grouped_sheet> typed = make_sp<grouped_sheet>("typed");
    typed->unnamed = true;
    typed->dirty = true;
    typed->set_flags(sheet_semi_transient | sheet_not_listed);
    w->add_sheet(typed, 1, true, -1);
    add(*w, "named", 2);
    // The empty file and the named one: adding a sheet without those flags did not push the empty
    // file out of group 2.
    ASSERT_EQ(list.group(2)->sheets.size(), 2u);
    ASSERT_TRUE(w->set_layout(layout_from(cases[0].json), false));
    settle(*w);
    // The expected order follows the groups: "typed" comes from group 1 and "named" from group 2,
    // both behind what group 0 already had.
    std::vector<std::string> kept = one_group;
    kept.push_back("typed");
    kept.push_back("named");
    EXPECT_EQ(names(list, 0), kept);
    // Removes the two extra sheets so the next steps start from the known five. With "typed" gone
    // first, the last sheet of the group is "named".
    list.remove_sheet(typed, 0);
    list.remove_sheet(list.group(0)->sheets.back(), 0);
    ASSERT_EQ(names(list, 0), one_group);

    // Writes the layout to a value and reads it back, so the form that sessions store is covered
    // together with the form the code passes around. No empty files are asked for, hence the empty
    // group 1.
    ASSERT_TRUE(w->set_layout_value(layout_from(cases[1].json).to_value(), false));
    EXPECT_TRUE(list.group(1)->sheets.empty());

    // The commands: "set_layout" gives the new group its empty file; "focus_group" moves.
    ASSERT_TRUE(w->set_layout(layout_from(cases[0].json), false));
    value two;
    ASSERT_TRUE(parse_json(substring(cases[1].json), two));
    EXPECT_TRUE(w->run_command("set_layout", two));
    EXPECT_EQ(w->pane_count(), 2);
    EXPECT_EQ(list.group(1)->sheets.size(), 1u);
    value group0;
    ASSERT_TRUE(parse_json(substring(R"({"group": 0})"), group0));
    EXPECT_TRUE(w->run_command("focus_group", group0));
    EXPECT_EQ(list.active_group(), 0);
}

// First refused layouts, then the split of the window's height. The window gets a valid layout of
// two columns first, so that a refusal can be seen to leave it as it was.
TEST_F(WindowGroups, BadLayoutsAreRefusedAndStripsShareTheHeight) {
    SP<edit_window> w = make_window();
    grid_layout two = layout_from(
        R"({"rows": [0, 1], "cols": [0, 0.5, 1], "cells": [[0, 0, 1, 1], [1, 0, 2, 1]]})");
    ASSERT_TRUE(w->set_layout(two, false));
    // Fills a layout field by field instead of reading it from a value, so that the bad ones reach
    // the check inside set_layout.
    auto with = [](std::vector<double> rows, std::vector<double> cols,
                   std::vector<grid_cell> cells) {
        grid_layout l;
        l.rows = std::move(rows);
        l.cols = std::move(cols);
        l.cells = std::move(cells);
        return l;
    };
    // Builds 65 cells side by side, cell `i` between the column lines `i` and `i + 1`. That needs
    // 66 lines and is one cell over the limit of 64.
    std::vector<grid_cell> many;
    std::vector<double> lines{0};
    for (int i = 1; i <= 65; ++i)
        lines.push_back(i / 65.0);
    // Pins the last line to exactly 1. The lines then ascend from 0 to 1 and the cells do not
    // overlap, so the number of cells is the only ground for refusal.
    lines.back() = 1.0;
    for (int32_t i = 0; i < 65; ++i)
        many.push_back({i, 0, i + 1, 1});
    struct bad_case {
        const char* what;
        grid_layout layout;
        // A part of the message that must appear in the log, so a layout refused for some other
        // reason does not pass.
        const char* logged;
    };
    const bad_case bad[] = {
        {"rows not ascending", with({0, 0.6, 0.4, 1}, {0, 1}, {{0, 0, 1, 1}}), "ascend"},
        {"cols beyond 1", with({0, 1}, {0, 1.5}, {{0, 0, 1, 1}}), "ascend"},
        {"no cells", with({0, 1}, {0, 1}, {}), "no cells"},
        {"a cell outside the lines", with({0, 1}, {0, 1}, {{0, 0, 2, 1}}), "outside"},
        {"an empty cell", with({0, 1}, {0, 0.5, 1}, {{1, 0, 1, 1}}), "empty"},
        {"overlapping cells", with({0, 1}, {0, 0.5, 1}, {{0, 0, 2, 1}, {1, 0, 2, 1}}), "overlap"},
        {"65 cells", with({0, 1}, lines, many), "more than 64"},
    };
    for (const bad_case& c : bad) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so that a message from an earlier case can't satisfy this one.
        log_lines log;
        EXPECT_FALSE(w->set_layout(c.layout, false));
        EXPECT_TRUE(log.contains(c.logged));
        EXPECT_EQ(w->layout_description(), two);
        EXPECT_EQ(w->pane_count(), 2);
    }
    {
        log_lines log;
        // Valid JSON whose "rows" is a string instead of a list of numbers: it fails while the
        // layout is read, before there are lines or cells to check.
        value junk;
        ASSERT_TRUE(parse_json(substring(R"({"rows": "x"})"), junk));
        EXPECT_FALSE(w->set_layout_value(junk, false));
        EXPECT_TRUE(log.contains("keeps its layout"));
        EXPECT_EQ(w->pane_count(), 2);
    }

    // Status bar, panel and groups: (window height, status bar, panel, scale) → strips.
    struct strip_case {
        const char* what;
        // A negative `status` or `panel` means that the window has no such strip.
        double height, status, panel, scale;
        double status_top, panel_top, content_bottom;
    };
    // For the first row: 600 less the 20 of the status bar leaves 580, 80 % of that is 464, and a
    // panel of 464 starts at 580 − 464 = 116. In the second row 100 is below that limit, so the
    // panel starts at 580 − 100 = 480. The groups end where the panel begins.
    const strip_case strips[] = {
        {"a panel far taller than the room gets 80 %", 600, 20, 5000, 1, 580, 116, 116},
        {"a small panel keeps its height", 600, 20, 100, 1, 580, 480, 480},
        // 581 above the status bar; 80 % is 464.8, 697.2 device pixels, rounded down to 697.
        {"at 1.5 the 80 % rounds down to device pixels", 601, 20, 5000, 1.5, 581, 581 - 697 / 1.5,
         581 - 697 / 1.5},
        {"a status bar taller than the window is not subtracted", 600, 700, 100, 1, 600, 500, 500},
        {"no status bar and no panel", 600, -1, -1, 1, 600, 600, 600},
    };
    for (const strip_case& c : strips) {
        SCOPED_TRACE(c.what);
        window_strips s = compute_window_strips({800, c.height}, c.status, c.panel, c.scale);
        EXPECT_NEAR(s.status.y0, c.status_top, 1e-9);
        // Without a panel its strip has no expected position; the end of the content is checked in
        // either case.
        if (c.panel >= 0) {
            EXPECT_NEAR(s.panel.y0, c.panel_top, 1e-9);
            EXPECT_NEAR(s.panel.y1, c.status_top, 1e-9);
        }
        EXPECT_NEAR(s.content.y1, c.content_bottom, 1e-9);
        // The limit is checked in general form only where the status bar fits in the window. Its
        // top edge is then also the height of the room shared by the panel and the groups.
        if (c.panel >= 0 && c.status >= 0 && c.status < c.height) {
            double room = c.status_top;
            EXPECT_LE(s.panel.height(), 0.8 * room + 1e-9);
            // The panel's height must be a whole number of device pixels. At 1.5 it is 697 of
            // them, which is about 464.67 units.
            EXPECT_NEAR(s.panel.height() * c.scale, std::round(s.panel.height() * c.scale), 1e-9);
        }
    }
    // A shown panel in the window itself.
    SP<control> panel = make_sp<control>();
    // Asks for far more than fits. The width of 800 is not used either: a panel gets the width of
    // the window.
    panel->set_frame({0, 0, 800, 9000});
    w->add_child(panel.get());
    w->set_shown_panel(panel.get());
    // The layout has to be asked for, because settle only carries out layout that is pending.
    w->set_needs_layout();
    settle(*w);
    // There is no status bar here, so 80 % of 600 is 480 and the panel begins at 600 − 480 = 120,
    // which leaves 120 units for the groups.
    EXPECT_EQ(panel->frame(), (rect{0, 120, 1000, 600}));
    EXPECT_EQ(w->layout_control()->frame(), (rect{0, 0, 1000, 120}));
    // Resize handles: the panel's top edge, and the line between the two groups.
    std::vector<resize_handle> handles;
    // Gathers the handles of the window and of its children that lie in the given area, here the
    // whole window.
    control::collect_resize_handles_in_window(w.get(), rect{0, 0, 1000, 600}, handles);
    bool panel_edge = false, splitter = false;
    for (const resize_handle& h : handles) {
        // A handle's area has to reach over both sides of its edge so it can be grabbed from
        // either. The results are collected with |= because the handles may come in any order and
        // among others.
        panel_edge |= h.owner == w.get() && h.id == 0 && h.area.y0 < 120 && h.area.y1 > 120;
        splitter |= h.owner == w->layout_control() && h.area.x0 < 500 && h.area.x1 > 500;
    }
    EXPECT_TRUE(panel_edge);
    EXPECT_TRUE(splitter);
    px_event press;
    press.type = px_event_button;
    press.button = 1;
    press.clicks = 1;
    // The point lies on the panel's top edge at 120 and, across, on the line between the two
    // groups at 500.
    press.position = {500, 120};
    // Handle 0 of the window is the panel's edge. The window has no handle 1 and answers with
    // null; the line between the groups belongs to the layout control.
    EXPECT_NE(w->create_resizer(0, press), nullptr);
    EXPECT_EQ(w->create_resizer(1, press), nullptr);
    // With the status bar back it takes the bottom strip, the panel sits on it with at most 80 %
    // of the height above it, and the groups fill the rest.
    w->toggle_status_bar();
    settle(*w);
    ASSERT_TRUE(w->status_bar_attached());
    rect bar = w->get_status_bar().frame();
    EXPECT_EQ(bar.y1, 600);
    EXPECT_GT(bar.height(), 0);
    EXPECT_EQ(panel->frame().y1, bar.y0);
    // The scale is 1 here, so rounding down to device pixels is a plain floor of 80 % of the
    // height above the bar.
    EXPECT_EQ(panel->frame().height(), std::floor(0.8 * bar.y0));
    EXPECT_EQ(w->layout_control()->frame(), (rect{0, 0, 1000, panel->frame().y0}));
    // The panel stops being the shown one before it leaves the window's children, the reverse of
    // how it was put in.
    w->set_shown_panel(nullptr);
    w->remove_child(panel.get());
}

// The steps share one window and build on each other. Group 0 starts with the tabs a and b, with b
// selected, and group 1 with c.
TEST_F(WindowGroups, FocusTabsAndDelayedDisplay) {
    SP<edit_window> w = make_window();
    sheet_list& list = w->sheet_list();
    ASSERT_TRUE(w->set_layout(
        layout_from(
            R"({"rows": [0, 1], "cols": [0, 0.5, 1], "cells": [[0, 0, 1, 1], [1, 0, 2, 1]]})"),
        false));
    SP<grouped_sheet> a = add(*w, "a", 0), b = add(*w, "b", 0), c = add(*w, "c", 1);
    settle(*w);
    {
        SCOPED_TRACE("focus_group");
        w->focus_group(0);
        EXPECT_EQ(list.active_group(), 0);
        EXPECT_EQ(w->active_pane(), w->pane(0));
        // Indices below the first and beyond the last group are ignored; group 0 is made active
        // beforehand so that a change would show.
        for (int32_t bad : {-1, 2, 99}) {
            w->focus_group(bad);
            EXPECT_EQ(list.active_group(), 0) << bad;
        }
        w->focus_group(1);
        EXPECT_EQ(list.active_group(), 1);
        EXPECT_EQ(list.active_sheet(), c);
    }
    {
        SCOPED_TRACE("a click into a pane makes its group active");
        // Does by hand what a click does: the focus goes to the sheet's control and the container
        // is told that it was activated. The group's selected sheet b becomes the active one, not
        // the first tab.
        control::set_focus(w->pane(0)->container()->content());
        w->pane(0)->container()->on_activated();
        EXPECT_EQ(list.active_group(), 0);
        EXPECT_EQ(list.active_sheet(), b);
    }
    {
        SCOPED_TRACE("a tab click selects, touches the stack and focuses the layout");
        pane_tabset_handler* tabs = w->pane(0)->tab_strip()->handler();
        // Makes the other group active first, so the tab click has to change the active group as
        // well as the selected tab.
        w->focus_group(1);
        tabs->on_tab_selected(0);
        EXPECT_EQ(list.active_sheet(), a);
        EXPECT_EQ(list.stack().front(), a);
        EXPECT_TRUE(w->layout_control()->has_focus());
        EXPECT_EQ(w->pane(0)->tab_strip()->tabset()->selected(), 0);
        // -1 stands for no tab. Nothing changes, so the active sheet stays as the click left it.
        tabs->on_tab_selected(-1);
        EXPECT_EQ(list.active_sheet(), a);
    }
    {
        SCOPED_TRACE("closing a dirty tab that is not selected selects it first and asks");
        pane_tabset_handler* tabs = w->pane(0)->tab_strip()->handler();
        // Tab 1 is b, while a is selected after the step before.
        b->dirty = true;
        b->answers = {false, true}; // Cancel, then Don't save
        tabs->on_tab_close(1);
        EXPECT_EQ(b->questions, 1);
        EXPECT_TRUE(b->asked_while_selected);
        // The refusal leaves the sheet at its old place in the group.
        EXPECT_EQ(list.sheet_at(0, 1), b);
        tabs->on_tab_close(1);
        EXPECT_EQ(b->questions, 2);
        // The second answer was yes, so the list no longer finds the sheet; the local reference
        // still holds it for the other checks.
        EXPECT_FALSE(list.sheet_index(b.get()));
    }
    {
        SCOPED_TRACE("a loading sheet keeps the old content up to 150 ms");
        SP<grouped_sheet> slow = make_sp<grouped_sheet>("slow");
        slow->loading = true;
        w->add_sheet(slow, 0, true, -1);
        sheet_container_control* box = w->pane(0)->container();
        // The new sheet is already selected, but the pane still shows a, so that a quick load does
        // not flash an empty view.
        EXPECT_EQ(box->content(), a->get_control());
        // Waits for the delay to run out on the real loop. The five seconds are only a bound for
        // slow machines; the length of the delay itself is not measured.
        EXPECT_TRUE(loop.pump_until([&] { return box->content() == slow->get_control(); }, 5000));
        // Once shown because the time was up, the pane must have withdrawn its load callback, or a
        // later end of loading would reach it again.
        EXPECT_TRUE(slow->callbacks.empty());
    }
    {
        SCOPED_TRACE("a fast one shows as soon as it is loaded");
        SP<grouped_sheet> fast = make_sp<grouped_sheet>("fast");
        fast->loading = true;
        w->add_sheet(fast, 0, true, -1);
        sheet_container_control* box = w->pane(0)->container();
        EXPECT_NE(box->content(), fast->get_control());
        // No pumping between this and the check: the pane's load callback runs inside
        // finish_loading and must swap the content right there.
        fast->finish_loading();
        EXPECT_EQ(box->content(), fast->get_control());
    }
    {
        SCOPED_TRACE("a session restore shows at once");
        SP<grouped_sheet> restored = make_sp<grouped_sheet>("restored");
        restored->loading = true;
        // The sheet is added between the two calls and is still loading when the pane is checked,
        // so what is seen comes from the restore and not from a finished load.
        w->begin_session_restore();
        w->add_sheet(restored, 0, true, -1);
        w->end_session_restore();
        EXPECT_EQ(w->pane(0)->container()->content(), restored->get_control());
    }
    {
        SCOPED_TRACE("two set_sheet_index in one turn make one batch");
        // Empties the queue first, so that changes left by the steps above are not counted as part
        // of this batch.
        EXPECT_TRUE(loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000));
        counting_subscriber probe;
        // The tab strip's own subscription is kept and put back at the end. The probe is a local
        // object and must not stay subscribed after this block.
        table_data_source::subscriber* old = list.data_source(1)->get_subscriber();
        list.data_source(1)->set_subscriber(&probe);
        // Sheet a moves from group 0 to the front of group 1, then c moves in front of it, which
        // gives c, a. Both are only queued, so the probe has heard nothing until the loop runs.
        w->set_sheet_index(a, 1, 0);
        w->set_sheet_index(c, 1, 0);
        EXPECT_EQ(probe.batches, 0);
        EXPECT_TRUE(loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000));
        EXPECT_EQ(probe.depth, 0);
        EXPECT_EQ(probe.batches, 1);
        EXPECT_EQ(names(list, 1), (std::vector<std::string>{"c", "a"}));
        list.data_source(1)->set_subscriber(old);
    }
    {
        SCOPED_TRACE("a picture opens as an image sheet");
        default_file_system files(&ui_work_queue, 1);
        // Lent to the window's services, which need a file system before they can open a picture.
        services.files = &files;
        std::string png = std::string(LUMARIN_SOURCE_DIR) + "/render/testdata/polygon_outline.png";
        SP<sheet> opened = w->open_file(substring(png), 0, 0);
        auto* image = dynamic_cast<image_sheet*>(opened.get());
        ASSERT_NE(image, nullptr);
        EXPECT_TRUE(loop.pump_until([&] { return !image->is_loading(); }, 10000));
        EXPECT_EQ(image->image_size(), std::make_pair(64, 48));
        EXPECT_EQ(w->pane(list.active_group())->container()->content(), image->get_control());
        // The sheet is taken out of the list, the last local reference is dropped and the queue is
        // emptied while the file system still exists; `files` goes at the end of this block.
        // `image` must not be used after this.
        list.remove_sheet(opened, sheet_remove_notify);
        opened = nullptr;
        EXPECT_TRUE(loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000));
        services.files = nullptr;
    }
}

// Covers the overlays of a pane and then its tab strip. The sheet a stays in group 0 throughout,
// and later steps count on it and on the b that is added on the way.
TEST_F(WindowGroups, OverlaysAndTabStrips) {
    SP<edit_window> w = make_window();
    sheet_list& list = w->sheet_list();
    SP<grouped_sheet> a = add(*w, "a", 0);
    settle(*w);
    pane_container_control* pane = w->pane(0);
    {
        SCOPED_TRACE("overlays");
        SP<overlay_probe> go = make_sp<overlay_probe>("goto");
        SP<overlay_probe> quick = make_sp<overlay_probe>("quick_panel");
        // An odd width, so that centring it in 1000 units gives a half and the rounding can be
        // seen.
        go->set_frame({0, 0, 301, 40});
        pane->register_overlay(go);
        pane->register_overlay(quick);
        value show_goto;
        ASSERT_TRUE(parse_json(substring(R"({"overlay": "goto"})"), show_goto));
        value unknown;
        ASSERT_TRUE(parse_json(substring(R"({"overlay": "nowhere"})"), unknown));
        command* show = pane->find_command("show_overlay");
        command* hide = pane->find_command("hide_overlay");
        ASSERT_TRUE(show && hide);
        // show_overlay is enabled only for a name that was registered, and hide_overlay only while
        // an overlay is shown.
        EXPECT_FALSE(show->is_enabled(unknown));
        EXPECT_FALSE(hide->is_enabled(value()));
        context_condition visible;
        visible.key = substring("overlay_visible");
        EXPECT_FALSE(pane->query_context(visible));
        show->run(show_goto);
        EXPECT_EQ(pane->shown_overlay(), go.get());
        EXPECT_EQ(go->shown_for, a.get());
        EXPECT_TRUE(pane->query_context(visible));
        visible.oper = context_condition::not_equal;
        EXPECT_FALSE(pane->query_context(visible));
        // Showing or not is a yes or no, so a comparison that makes no sense for it does not
        // match, even though the overlay is visible at this point.
        visible.oper = context_condition::regex_match;
        EXPECT_FALSE(pane->query_context(visible));
        settle(*w);
        // Centred with its left edge rounded down: (1000 − 301) / 2 = 349.5 → 349.
        double top = pane->container()->frame().y0;
        EXPECT_EQ(go->frame(), (rect{349, top, 650, top + 40}));
        // Not focused: shown again. Focused: toggled off, unless it keeps itself open.
        show->run(show_goto);
        EXPECT_EQ(go->shows, 2);
        // Gives the overlay the focus, which turns the next show_overlay into a toggle.
        control::set_focus(go.get(), pane);
        value keep;
        ASSERT_TRUE(parse_json(substring(R"({"overlay": "goto", "keep": true})"), keep));
        // keep_on_reshow answers true for these arguments, so the overlay stays although it has
        // the focus. The same command without "keep" closes it next.
        show->run(keep);
        EXPECT_EQ(pane->shown_overlay(), go.get());
        show->run(show_goto);
        EXPECT_EQ(pane->shown_overlay(), nullptr);
        EXPECT_EQ(go->hides, 1);
        // After the overlay closes, the focus has to be back with the sheet: either its control
        // has it or the pane counts the container as its focused child.
        EXPECT_TRUE(pane->container()->content()->has_focus() ||
                    pane->focused_child() == pane->container());
        // Another overlay replaces the shown one; a hidden overlay that had lost the focus
        // leaves the focus where it is.
        show->run(show_goto);
        value show_quick;
        ASSERT_TRUE(parse_json(substring(R"({"overlay": "quick_panel"})"), show_quick));
        show->run(show_quick);
        // One hide came from the toggle and the second from the replacement by the other overlay.
        EXPECT_EQ(go->hides, 2);
        EXPECT_EQ(pane->shown_overlay(), quick.get());
        hide->run(value());
        EXPECT_EQ(pane->shown_overlay(), nullptr);
    }
    sheet_tab_header_control* header = pane->tab_strip();
    ASSERT_NE(header, nullptr);
    {
        SCOPED_TRACE("a strip that changes height is placed again");
        // The theme eases the tab height in after the window shows: the pane placed the strip at
        // whatever height it had at its last layout, and the sheets below stayed that far down.
        for (double h : {50.0, 28.0, 41.0}) {
            // The three heights go both down and up, so a strip that only ever grows would fail.
            header->set_tab_height(h);
            settle(*w);
            // Compared with the height the strip itself asks for, which need not equal the tab
            // height that was set.
            double preferred = header->get_size_constraints().preferred.y;
            EXPECT_EQ(header->frame().height(), preferred) << h;
            EXPECT_EQ(pane->container()->frame().y0, preferred) << h;
        }
    }
    // Without a scheme named, the default background; a new strip takes the named scheme's
    // (#FBFAF7 in the fixture file).
    EXPECT_EQ(header->tint(), make_color(255, 255, 255));
    // The settings are changed without a notification, so what counts is the strip made afterwards
    // for the new group, which reads the scheme as it is built.
    services.preferences->set(
        substring("color_scheme"),
        value::construct_from_cstring("Packages/Default/Lumarin Dawn.lumarin-color-scheme"));
    ASSERT_TRUE(w->set_layout(
        layout_from(
            R"({"rows": [0, 1], "cols": [0, 0.5, 1], "cells": [[0, 0, 1, 1], [1, 0, 2, 1]]})"),
        false));
    EXPECT_EQ(w->pane(1)->tab_strip()->tint(), make_color(0xFB, 0xFA, 0xF7));
    ASSERT_TRUE(w->set_layout(
        layout_from(R"({"rows": [0, 1], "cols": [0, 1], "cells": [[0, 0, 1, 1]]})"), false));
    {
        SCOPED_TRACE("context menu arguments at any depth");
        value menu;
        ASSERT_TRUE(parse_json(substring(R"([
            {"command": "close_by_index", "args": {"group": -1, "index": -1}},
            {"caption": "More", "children": [
                {"command": "x", "args": {"list": [{"group": -1}, {"deep": {"index": "?"}}]}}]},
            {"group": "top", "index": 0, "other": {"groups": 1}}])"),
                               menu));
        // Puts group 3 and index 7 in wherever those exact keys occur, in lists and nested
        // objects, whatever value stood there: -1, "?" and "top" are all replaced. A key such as
        // "groups" is left alone.
        set_tab_menu_arguments(menu, 3, 7);
        value expected;
        ASSERT_TRUE(parse_json(substring(R"([
            {"command": "close_by_index", "args": {"group": 3, "index": 7}},
            {"caption": "More", "children": [
                {"command": "x", "args": {"list": [{"group": 3}, {"deep": {"index": 7}}]}}]},
            {"group": 3, "index": 7, "other": {"groups": 1}}])"),
                               expected));
        EXPECT_EQ(menu, expected);
        // The fixture menu file, for the second tab of group 0.
        value loaded;
        // The handler adds its own group, 0, and the index of the tab asked for, so the file's
        // entries come back with 0 and 1 in place.
        ASSERT_TRUE(header->handler()->tab_menu(1, loaded));
        value from_file;
        ASSERT_TRUE(parse_json(substring(R"([
            {"command": "close_by_index", "args": {"group": 0, "index": 1}, "caption": "Close"},
            {"caption": "More", "children": [
                {"command": "move_tabs", "args": {"moves": [{"group": 0}, {"to": {"index": 1}}]}}
            ]}])"),
                               from_file));
        EXPECT_EQ(loaded, from_file);
        // A menu file that does not parse, or holds no list, gives no menu and says why in the
        // log; a right click on a tab then shows nothing.
        for (const char* text : {"[{\"caption\": ", "{\"caption\": \"Close\"}"}) {
            SCOPED_TRACE(text);
            resource_test::temp_folder tmp;
            resource_test::write_text(tmp.path() / "Broken" / "Tab Context.lumarin-menu", text);
            resource_loader broken{[](substring) { return resource_test::nocase_then_bytes; },
                                   ".lumarin-package"};
            broken.mount({{"Packages/", tmp.path().string()}});
            // The mount has work in the queue to finish before the menu can be looked up among the
            // packages.
            EXPECT_TRUE(loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000));
            // A second handler over the same list, different only in the loader it reads the menu
            // from.
            pane_tabset_handler handler(SP<sheet_list>(&list), 0, w->layout_control(), &broken);
            log_lines log;
            value none;
            EXPECT_FALSE(handler.tab_menu(0, none));
            EXPECT_TRUE(log.contains("Unable to"));
            // With no menu to show, the right click has to come back without opening anything.
            handler.on_tab_context_menu({10, 10}, 0);
        }
    }
    {
        SCOPED_TRACE("enable_tab_scrolling");
        EXPECT_TRUE(header->scrolling());
        EXPECT_NE(header->dropdown_button(), nullptr);
        // The strip takes up the new setting when the settings notify their listeners, so each
        // change is followed by notify_changed.
        services.preferences->set(substring("enable_tab_scrolling"),
                                  value::construct_from_bool(false));
        services.preferences->notify_changed();
        EXPECT_FALSE(header->scrolling());
        EXPECT_EQ(header->dropdown_button(), nullptr);
        // Without scrolling the tabset is a direct child of the strip, with nothing in between to
        // scroll it.
        EXPECT_EQ(header->tabset()->parent(), header);
        services.preferences->set(substring("enable_tab_scrolling"),
                                  value::construct_from_bool(true));
        services.preferences->notify_changed();
        EXPECT_NE(header->scroll_left_button(), nullptr);
    }
    {
        SCOPED_TRACE("tab_width from the theme");
        // The same width once as a number and once as a string. The string is not converted, and
        // the strip stays at its default of 180.
        for (const char* width : {"200", "\"200\""}) {
            value rules;
            ASSERT_TRUE(
                parse_json(substring(std::string(R"([{"class": "tabset_control", "tab_width": )") +
                                     width + "}]"),
                           rules));
            SP<theme> t = make_sp<theme>();
            t->parse_rules(rules.as_array(), nullptr);
            header->set_theme(t.get());
            EXPECT_EQ(header->tab_width(), width[0] == '"' ? 180.0 : 200.0) << width;
            // Takes the theme off again, so the next width is not judged with the one before still
            // in force.
            header->set_theme(nullptr);
        }
    }
    {
        SCOPED_TRACE("the drop-down lists the tabs and selects one");
        SP<grouped_sheet> b = add(*w, "b", 0);
        std::vector<std::pair<std::string, std::string>> items = header->dropdown_items();
        // An item is the tab's name with its index as text, and that text is what
        // choose_dropdown_item takes.
        EXPECT_EQ(items,
                  (std::vector<std::pair<std::string, std::string>>{{"a", "0"}, {"b", "1"}}));
        header->choose_dropdown_item(substring("0"));
        EXPECT_EQ(list.active_sheet(), a);
        // An index beyond the last tab and a text that is no number are both ignored.
        header->choose_dropdown_item(substring("9"));
        header->choose_dropdown_item(substring("x"));
        EXPECT_EQ(list.active_sheet(), a);
    }
    {
        SCOPED_TRACE("a strip made over a group that has tabs shows each once");
        // The new strip subscribes to a data source that already has rows. It must take these over
        // once, not once as existing rows and again as inserted ones.
        SP<sheet_tab_header_control> other = make_sp<sheet_tab_header_control>(
            factory, SP<sheet_list>(&list), 0, nullptr, nullptr, nullptr);
        EXPECT_EQ(other->tabset()->tab_count(), 2);
        other = nullptr;
        // The new strip had taken the subscription of group 0. It is given back to the first strip
        // only after the other is gone, so that nothing the other does on its way out can undo it;
        // the drag step below needs it.
        list.data_source(0)->set_subscriber(header->tabset());
    }
    {
        SCOPED_TRACE("tab labels");
        // This sheet belongs to no list; the label is made from the sheet alone.
        SP<grouped_sheet> s = make_sp<grouped_sheet>("main.c");
        s->dirty = true;
        s->set_flags(sheet_semi_transient);
        s->set_label(substring("app\\src"));
        SP<label_control> label = create_tab_label(*s);
        // The name, a long dash and the sheet's own label, which tells apart files of the same
        // name.
        EXPECT_EQ(label->text(), "main.c \u2014 app\\src");
        EXPECT_EQ(label->tooltip, "/work/main.c");
        // Both bits are masked out and compared together, so other attributes of the label do not
        // matter.
        EXPECT_EQ(label->attributes() & (attribute_dirty | attribute_transient),
                  uint64_t(attribute_dirty | attribute_transient));
    }
    {
        SCOPED_TRACE("a semi-transient tab dragged to another group arrives permanent");
        ASSERT_TRUE(w->set_layout(
            layout_from(
                R"({"rows": [0, 1], "cols": [0, 0.5, 1], "cells": [[0, 0, 1, 1], [1, 0, 2, 1]]})"),
            false));
        SP<grouped_sheet> t = add(*w, "t", 0, sheet_semi_transient | sheet_not_listed);
        // The row has to be known before the drag starts, because both creating the data and
        // removing the row afterwards go by index.
        std::optional<sheet_location> at = list.sheet_index(t.get());
        ASSERT_TRUE(at);
        group_data_source* from = list.data_source(0);
        group_data_source* to = list.data_source(1);
        std::unique_ptr<drag_data> data = from->create_drag_data(at->index);
        ASSERT_NE(dragged_sheet(data.get()), nullptr);
        EXPECT_EQ(std::string(data->format()), "lumarin_text/sheet");
        // The flags are cleared when the drag data is made, before the drop.
        EXPECT_EQ(t->flags(), 0u);
        int32_t before = static_cast<int32_t>(list.group(1)->sheets.size());
        // The drop comes first and the removal from the source second, so the list briefly knows
        // both places. Removing the old row must not pull the sheet out of its new group.
        to->drop(0, data.get());
        from->remove_row(at->index);
        EXPECT_EQ(list.sheet_index(t.get()), (sheet_location{1, 0}));
        EXPECT_EQ(static_cast<int32_t>(list.group(1)->sheets.size()), before + 1);
        EXPECT_EQ(list.active_sheet(), t);
        // The sheet arrives without the not-listed flag, so it raises the number of listed sheets
        // as well as the number of tabs.
        EXPECT_EQ(list.group(1)->listed_count, before + 1);
        EXPECT_EQ(w->pane(1)->tab_strip()->tabset()->tab_count(), before + 1);
        EXPECT_EQ(names(list, 0), (std::vector<std::string>{"a", "b"}));
        // A drop outside every window that no handler takes brings the tab back.
        std::unique_ptr<drag_data> out = to->create_drag_data(0);
        to->remove_row(0);
        EXPECT_FALSE(list.sheet_index(t.get()));
        // The point lies far outside the window of 1000 × 600. The handler belongs to pane 1, so
        // the sheet returns to group 1.
        w->pane(1)->tab_strip()->handler()->on_tab_dropped_outside({5000, 5000}, out.get());
        EXPECT_EQ(list.locate(t.get()).group, 1);
    }
    {
        SCOPED_TRACE("overlay_visible is each pane's own");
        ASSERT_EQ(w->pane_count(), 2);
        // Two overlays under the same name, one in each pane: a command run on one pane must not
        // reach the other pane's overlay.
        SP<overlay_probe> left = make_sp<overlay_probe>("goto");
        SP<overlay_probe> right = make_sp<overlay_probe>("goto");
        w->pane(0)->register_overlay(left);
        w->pane(1)->register_overlay(right);
        value show_goto;
        ASSERT_TRUE(parse_json(substring(R"({"overlay": "goto"})"), show_goto));
        context_condition visible;
        visible.key = substring("overlay_visible");
        w->pane(0)->find_command("show_overlay")->run(show_goto);
        EXPECT_EQ(left->shows, 1);
        EXPECT_EQ(right->shows, 0);
        EXPECT_TRUE(w->pane(0)->query_context(visible));
        EXPECT_FALSE(w->pane(1)->query_context(visible));
        w->pane(1)->find_command("show_overlay")->run(show_goto);
        EXPECT_TRUE(w->pane(1)->query_context(visible));
        // Hiding one while both are visible shows that the state isn't shared between the panes.
        w->pane(0)->find_command("hide_overlay")->run(value());
        EXPECT_FALSE(w->pane(0)->query_context(visible));
        EXPECT_TRUE(w->pane(1)->query_context(visible));
        w->pane(1)->find_command("hide_overlay")->run(value());
        EXPECT_FALSE(w->pane(1)->query_context(visible));
    }
}

namespace {
// The test's clock in milliseconds, advanced by hand. It lives outside the test so that the clock
// source can be a lambda without captures.
uint32_t slide_tick = 1000;
} // namespace

// A tab opened at the end of a strip slides in from below while the frame is composed every 5 ms
// of its 0.35 s: at no step does the strip show a pixel of the frame's black (nothing painted).
TEST_F(WindowGroups, ATabSlidingInLeavesNoUnpaintedPixelInTheStrip) {
    // From here on time stands still unless `slide_tick` is raised, so each composed frame is at a
    // known point of the animation however slow the machine is.
    set_clock_tick_source([] { return slide_tick; });
    bool animations = animation_enabled;
    animation_enabled = true;
    // Puts the animation switch and the real clock back however the test ends, including a failed
    // ASSERT, which returns early. It is declared before the window and the sheets, so it is
    // destroyed after those local references.
    struct restore {
        bool on;
        ~restore() {
            animation_enabled = on;
            set_clock_tick_source(nullptr);
        }
    } restore_after{animations};
    // Strips and tabs drawn as plain boxes.
    value rules;
    // None of these colours is black, so a black pixel in the strip can only be one that nothing
    // was drawn on.
    ASSERT_TRUE(parse_json(substring(R"([
        {"class": "tabset_control", "layer0.opacity": 1.0, "layer0.tint": [70, 70, 80]},
        {"class": "tab_control", "layer0.opacity": 1.0, "layer0.tint": [190, 190, 200],
         "content_margin": [10, 8]},
        {"class": "tab_control", "attributes": ["selected"], "layer0.tint": [250, 250, 250]}
    ])"),
                           rules));
    SP<theme> look = make_sp<theme>();
    look->parse_rules(rules.as_array(), nullptr);
    SP<edit_window> w = make_window();
    w->set_theme(look.get());
    auto* win = static_cast<window_impl*>(w->get_window());
    ASSERT_NE(win, nullptr);
    headless_window_backend& backend = headless_backend(*win->native_window());
    std::vector<SP<grouped_sheet>> sheets;
    for (const char* name : {"a", "b", "c"})
        sheets.push_back(add(*w, name, 0));
    sheet_tab_header_control* header = w->pane(0)->tab_strip();
    ASSERT_NE(header, nullptr);
    // Black or transparent pixels inside the strip of the last composed frame.
    auto frame_holes = [&](int32_t step) {
        // Settles before and after the animation step: the first round carries out what is
        // pending, and the second places what the step has moved before the frame is composed.
        settle(*w);
        win->tick_animations();
        settle(*w);
        compose_window_frame(*win->native_window(), w.get());
        // Read anew for each frame, because the strip may change its height while the animations
        // run.
        rect strip = header->frame_in_window();
        // Counts the black pixels of the frame, but reports a failure only for the first, so a
        // large hole does not flood the output. The mask drops the top byte, so a transparent
        // black pixel counts as well.
        int32_t holes = 0;
        for (int32_t y = int32_t(strip.y0); y < int32_t(strip.y1); ++y)
            for (int32_t x = int32_t(strip.x0); x < int32_t(strip.x1); ++x)
                if ((backend.pixel(x, y) & 0x00ffffffu) == 0 && holes++ == 0)
                    ADD_FAILURE() << "step " << step << ": black at " << x << "," << y
                                  << " in the strip " << strip.x0 << "," << strip.y0 << " - "
                                  << strip.x1 << "," << strip.y1;
        return holes;
    };
    // A hundred frames of 5 ms are 500 ms, longer than the slide of 0.35 s, so the animations of
    // the first three tabs are over before the new one is opened. The step -1 marks these frames
    // in a failure message.
    for (int32_t i = 0; i < 100; ++i, slide_tick += 5)
        frame_holes(-1);
    // The strip has to be fully painted at rest, or holes found later could not be put down to the
    // sliding tab.
    ASSERT_EQ(frame_holes(-1), 0) << "the settled strip";
    sheets.push_back(add(*w, "new", 0));
    // The new tab is the fourth and is selected, so it is the tab whose place is checked at the
    // end.
    ASSERT_EQ(header->tabset()->selected(), 3);
    int32_t holes = 0;
    // The steps 0 to 80 cover 400 ms from the opening of the tab, which takes in the whole slide
    // of 350 ms and a few frames after it.
    for (int32_t step = 0; step <= 80; ++step, slide_tick += 5)
        holes += frame_holes(step);
    EXPECT_EQ(holes, 0);
    // The slide is over when the new tab has the same top edge as its neighbour; without this
    // check, a tab that never moved could pass.
    EXPECT_EQ(header->tabset()->tab_at(3)->frame().y0, header->tabset()->tab_at(2)->frame().y0)
        << "arrived";
    // The composed frames made layers: the window, destroyed by the fixture with them held,
    // takes them down before its native window goes (no damage left in a dying window).
}
