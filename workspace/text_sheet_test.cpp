/*
 * Opens temporary files as text sheets and checks syntax choice, dirty state, close prompts, the
 * minimap and the life of a load. open() only starts a load; readers work in the background while
 * loaded() pumps the UI loop until the sheet has its text, so tests look at text or settings after
 * that, unless they are about the load itself. Sheets cloned from one another share a buffer,
 * which decides when a load goes on or ends. The style services, the readers, the dialog script
 * and the first-line wait are global, so whoever sets them puts them back.
 */
#include "text_sheet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <random>
#include <thread>

#include "atom_table.h"
#include "build_view_settings_stack.h"
#include "digest_test_support.h"
#include "file_buffer_source.h"
#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "minimap_control.h"
#include "px_dialogs.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet_list.h"
#include "sheet_text_control.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet_container_control.h"
#include "token_storage.h"
#include "ustring.h"
#include "view_services.h"
#include "view_style_services.h"
#include "workspace_test_support.h"

namespace {

class TextSheet : public workspace_test::packaged_test {
protected:
    void SetUp() override {
        start_ui();
        set_view_style_services(&styles);
        start_file_reading(4);
    }
    // The readers are stopped while the UI still exists, and the fixture's style services are
    // withdrawn before the member behind them is destroyed.
    void TearDown() override {
        set_view_style_services(nullptr);
        end_file_reading();
        end_ui();
    }
    // Binary mode keeps the newlines as given. The stream is a temporary that closes at the end of
    // its statement, so the whole text is on disk before the path is returned.
    std::string write(const std::string& name, const std::string& text) {
        std::string path = (folder.path() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // Returns while the load may still be running; wait with loaded() before reading the text.
    SP<text_sheet> open(const std::string& path) {
        SP<text_sheet> s = make_sp<text_sheet>(environment, loader);
        s->load_file(substring(path));
        return s;
    }
    // Passes on whether the load ended while pumping, so callers assert it before they go on.
    bool loaded(text_sheet& s) {
        return loop.pump_until([&] { return !s.is_loading(); });
    }
    std::string syntax_of(text_sheet& s) {
        substring path;
        s.view()->view_settings->get_string("syntax", path);
        return path.to_string();
    }

    digest_test::temp_folder folder;
    // Built from the environment of the base class, which is constructed before the members of
    // this one.
    SchemeViewStyleServices styles{environment.syntax_loader(), environment.styler_manager()};
};

constexpr const char* sheet_python_syntax = "Packages/Python/Python.tmLanguage";

} // namespace

TEST_F(TextSheet, TheFirstLineChoosesTheSyntaxOnlyWhenTheNameGavePlainText) {
    struct first_line_case {
        const char* file;
        const char* syntax;
        const char* first_scope; // a scope the first token must carry
    };
    // "script" has no extension, so its first line decides. "tool.c" holds the same Python line,
    // but its name already gave C. "notes" has neither hint and stays plain text.
    const first_line_case cases[] = {
        {"script", sheet_python_syntax, "source.python"},
        {"tool.c", "Packages/C/C.tmLanguage", "source.c"},
        {"notes", plain_text_syntax_path, "text.plain"},
    };
    for (const first_line_case& c : cases) {
        SCOPED_TRACE(c.file);
        const char* text =
            std::string(c.file) == "notes" ? "just words\n" : "#!/usr/bin/env python3\nx = 1\n";
        SP<text_sheet> s = open(write(c.file, text));
        ASSERT_TRUE(loaded(*s));
        EXPECT_EQ(syntax_of(*s), c.syntax);
        TextBuffer& b = *s->buffer();
        EXPECT_EQ(b.text(), string_to_ustring(text));
        // The text may come before its syntax is compiled; the syntax follows it.
        ASSERT_TRUE(loop.pump_until([&] { return b.syntax_to_follow() == nullptr; }));
        // Compared a second time because the syntax may have arrived in between, and its arrival
        // must not alter the text.
        EXPECT_EQ(b.text(), string_to_ustring(text));
        // The region covers the first character only, so the first run is the token that starts
        // the text. Its scope text can hold more than one name, hence the search for a part of it.
        std::vector<token_scope_run> runs = b.tokens_in_region(SelectionRegion(0, 1));
        ASSERT_FALSE(runs.empty());
        ASSERT_NE(runs[0].scope, nullptr);
        EXPECT_NE(runs[0].scope->text().view().find(c.first_scope), std::string::npos)
            << runs[0].scope->text().view();
    }
}

// Each block makes its own sheets. They share kept.txt on disk, which no block saves, so an edit
// in one does not reach the next.
TEST_F(TextSheet, EdgeCases) {
    std::string path = write("kept.txt", "one\ntwo\nthree\n");
    {
        SCOPED_TRACE("clones share one settings layer");
        SP<text_sheet> s = open(path);
        ASSERT_TRUE(loaded(*s));
        // clone() returns the base type. detach() gives up the reference and adopt() takes it
        // over, so the count stays the same and only the pointer type changes.
        SP<text_sheet> copy = SP<text_sheet>::adopt(static_cast<text_sheet*>(s->clone().detach()));
        EXPECT_EQ(copy->view()->view_settings, s->view()->view_settings);
        EXPECT_EQ(copy->buffer(), s->buffer());
        copy->view()->view_settings->set("tab_size", value::construct_from_int(7));
        int32_t tab_size = 0;
        EXPECT_TRUE(s->view()->view_settings->get_int("tab_size", tab_size));
        EXPECT_EQ(tab_size, 7);
    }
    {
        SCOPED_TRACE("a preview's first edit makes it a tab; later edits only report");
        SP<sheet_list> list = make_sp<sheet_list>();
        SP<text_sheet> tab = open(path);
        SP<text_sheet> preview = open(path);
        ASSERT_TRUE(loaded(*tab) && loaded(*preview));
        list->add_sheet(tab, 0, true, -1);
        list->set_preview(preview, 0);
        // The edit moves the sheet out of the preview slot and behind the existing tab, at index
        // 1. The second insert below must not add it again.
        preview->buffer()->insert(0, string_to_ustring("x"), false);
        EXPECT_EQ(list->group(0)->preview, nullptr);
        ASSERT_EQ(list->group(0)->sheets.size(), 2u);
        EXPECT_EQ(list->group(0)->sheets[1], SP<sheet>(preview));
        preview->buffer()->insert(0, string_to_ustring("y"), false);
        EXPECT_EQ(list->group(0)->sheets.size(), 2u);
        list->remove_all();
    }
    {
        SCOPED_TRACE("a clean sheet whose file was deleted shows modified and asks by name");
        std::string doomed = write("doomed.txt", "text\n");
        SP<text_sheet> s = open(doomed);
        ASSERT_TRUE(loaded(*s));
        EXPECT_FALSE(s->is_dirty());
        std::filesystem::remove(doomed);
        // The sheet learns of the deletion when its source looks at the disk again; the text
        // itself was never edited.
        static_cast<FileBufferSource*>(s->buffer()->source())->reset_file_info();
        EXPECT_TRUE(s->is_dirty());
        px_script_dialogs({{px_response_closed, {}}});
        EXPECT_FALSE(s->confirm_close(nullptr));
        ASSERT_EQ(px_scripted_dialog_calls().size(), 1u);
        EXPECT_EQ(px_scripted_dialog_calls()[0].kind, "save_changes");
        EXPECT_NE(px_scripted_dialog_calls()[0].arguments.back().find("doomed.txt"),
                  std::string::npos);
        px_end_dialog_script();
    }
    {
        SCOPED_TRACE("a path that holds no file opens clean; once made and deleted it shows "
                     "modified");
        std::string fresh = (folder.path() / "fresh.txt").string();
        SP<text_sheet> s = open(fresh);
        ASSERT_TRUE(loaded(*s));
        auto* file = static_cast<FileBufferSource*>(s->buffer()->source());
        // A missing file alone does not make a sheet dirty. The source has to have seen the file
        // first: missing is clean, created is clean, and only the deletion after that counts as
        // modified.
        EXPECT_EQ(file->stat_state(), file_stat_missing);
        EXPECT_FALSE(s->is_dirty());
        EXPECT_FALSE(s->needs_save_prompt());
        write("fresh.txt", "");
        file->reset_file_info();
        EXPECT_FALSE(s->is_dirty());
        std::filesystem::remove(fresh);
        file->reset_file_info();
        EXPECT_TRUE(s->is_dirty());
    }
    {
        SCOPED_TRACE("untitled: modified asks about New file, erased again closes silently");
        SP<text_sheet> s = make_sp<text_sheet>(environment, loader);
        s->create_text_control(environment.create_buffer(), nullptr);
        s->buffer()->insert(0, string_to_ustring("abc"), false);
        px_script_dialogs({{px_response_closed, {}}});
        EXPECT_FALSE(s->confirm_close(nullptr));
        ASSERT_EQ(px_scripted_dialog_calls().size(), 1u);
        EXPECT_NE(px_scripted_dialog_calls()[0].arguments.back().find("New file"),
                  std::string::npos);
        px_end_dialog_script();
        // Erasing all three characters leaves the sheet dirty but without text, so there is
        // nothing to ask about.
        SelectionRegion all(0, 3);
        s->buffer()->erase(all);
        EXPECT_TRUE(s->is_dirty());
        // With an empty script no answer is ready, and the recorded calls must stay at zero.
        px_script_dialogs({});
        EXPECT_TRUE(s->confirm_close(nullptr));
        EXPECT_EQ(px_scripted_dialog_calls().size(), 0u);
        px_end_dialog_script();
    }
    {
        SCOPED_TRACE("a goto issued during the load lands when it ends");
        std::string big(200000, 'a');
        // Puts a newline at 80, 161 and so on, which makes rows of 81 bytes. Row 100, column 5 is
        // then offset 100 * 81 + 5 = 8105.
        for (size_t i = 80; i < big.size(); i += 81)
            big[i] = '\n';
        SP<text_sheet> s = open(write("big.txt", big));
        // Without this the goto might come after the load, and the block would prove nothing.
        ASSERT_TRUE(s->is_loading());
        s->goto_row_col(100, 5, false);
        ASSERT_TRUE(loaded(*s));
        // The load's end can leave work in the UI queue, so the queue is drained before the
        // selection is read. Equal ends then mean a caret and not a range.
        loop.pump_until([&] { return ui_work_queue.size() == 0; }, 5000);
        const RegionSet& selection = s->view()->selection->selection;
        ASSERT_EQ(selection.size(), 1u);
        EXPECT_EQ(selection[0].a, 100 * 81 + 5);
        EXPECT_EQ(selection[0].b, 100 * 81 + 5);
    }
}

TEST_F(TextSheet, TheMinimapStandsRightOfTheTextFollowsItAndHides) {
    std::string text;
    // Enough lines to make the minimap taller than the 600 high frame set below; the scrolling
    // block depends on that overflow.
    for (int i = 0; i < 3000; ++i)
        text += "line " + std::to_string(i) + "\n";
    SP<text_sheet> s = open(write("long.txt", text));
    ASSERT_TRUE(loaded(*s));
    dozudev_minimap_control* minimap = s->minimap();
    ASSERT_NE(minimap, nullptr);
    text_sheet_container_control& container = *s->container();
    EXPECT_EQ(container.side_control(scroll_area_control::side_right), minimap);
    EXPECT_EQ(s->text_control()->minimap, minimap);
    EXPECT_EQ(minimap->main_view(), s->view());
    EXPECT_EQ(minimap->minimap_view()->selection, s->view()->selection);

    {
        SCOPED_TRACE("the minimap reads the text's settings with Minimap's over them");
        // A lookup goes through Minimap's own settings first and then the text's. The 7 set on the
        // text shows through until Minimap's 3 covers it, while the text itself goes on reading 7.
        settings& minimap_layer = *minimap->minimap_view()->view_settings;
        ASSERT_NE(&minimap_layer, s->view()->view_settings.get());
        s->view()->view_settings->set("tab_size", value::construct_from_int(7));
        int32_t tab_size = 0;
        EXPECT_TRUE(minimap_layer.get_int("tab_size", tab_size));
        EXPECT_EQ(tab_size, 7);
        SP<settings> minimap_file = loader.load_settings_sync("Minimap.lumarin-settings");
        minimap_file->set("tab_size", value::construct_from_int(3));
        EXPECT_TRUE(minimap_layer.get_int("tab_size", tab_size));
        EXPECT_EQ(tab_size, 3);
        EXPECT_TRUE(s->view()->view_settings->get_int("tab_size", tab_size));
        EXPECT_EQ(tab_size, 7);
        // The object belongs to the loader and is shared with the minimap, so the 3 would
        // otherwise stay in force for the blocks below.
        minimap_file->erase("tab_size");
    }

    container.set_frame({0, 0, 1000, 600});
    // Setting a frame only marks the layout as pending. Frames are read after this call, here and
    // after each later change.
    container.run_pending_layout();
    // A copy and not a reference, since the last frame is compared with it after hiding and
    // showing.
    const rect shown = minimap->frame();
    const double available = 1000 - s->view()->text_x_offset();
    EXPECT_EQ(shown.width(), minimap_preferred_width(available, minimap->scale(), 150));
    EXPECT_GT(shown.width(), 0);
    EXPECT_EQ(shown.y0, 0);
    EXPECT_LE(container.viewport()->frame().x1, shown.x0);
    {
        SCOPED_TRACE("scrolled to the middle, the minimap is in the middle of its overflow");
        const double limit = s->view()->content_scroll_limit().y;
        // Half the limit is rounded down to a whole number so that the position can be compared
        // exactly.
        container.scroll_to({0, std::floor(limit / 2)}, false, true);
        container.run_pending_layout();
        EXPECT_EQ(s->view()->viewport_position.y, std::floor(limit / 2));
        TextBufferView& mini = *minimap->minimap_view();
        // The content height is divided by the scale to bring it into the units of the frame. What
        // exceeds the frame is the way the minimap can scroll, and half the text's way should give
        // half of it, within 2.
        const double overflow =
            mini.renderer->content_size().y / minimap->scale() - minimap->frame().height();
        ASSERT_GT(overflow, 0);
        EXPECT_NEAR(mini.viewport_position.y, overflow / 2, 2);
        rect box = minimap->viewport_box({0, 0, shown.width(), shown.height()});
        EXPECT_GT(box.y0, 0);
        EXPECT_LT(box.y1, shown.height());
    }
    {
        SCOPED_TRACE("hidden, the text takes the room; shown again, it stands where it stood");
        s->set_minimap_visible(false);
        EXPECT_FALSE(s->minimap_visible());
        EXPECT_EQ(container.side_control(scroll_area_control::side_right), nullptr);
        EXPECT_EQ(minimap->parent(), nullptr);
        container.run_pending_layout();
        EXPECT_GT(container.viewport()->frame().x1, shown.x0);
        s->set_minimap_visible(true);
        container.run_pending_layout();
        EXPECT_EQ(minimap->parent(), &container);
        EXPECT_EQ(minimap->frame(), shown);
    }
    {
        SCOPED_TRACE("hidden before the controls exist, and cloned hidden");
        SP<text_sheet> later = make_sp<text_sheet>(environment, loader);
        // The choice is made before there is a minimap and has to be remembered.
        // create_text_control() still makes one, but leaves it without a parent.
        later->set_minimap_visible(false);
        later->create_text_control(environment.create_buffer(), nullptr);
        ASSERT_NE(later->minimap(), nullptr);
        EXPECT_FALSE(later->minimap_visible());
        EXPECT_EQ(later->minimap()->parent(), nullptr);
        SP<sheet> copy = later->clone();
        EXPECT_FALSE(static_cast<text_sheet&>(*copy).minimap_visible());
        SP<sheet> shown_copy = s->clone();
        EXPECT_TRUE(static_cast<text_sheet&>(*shown_copy).minimap_visible());
    }
    {
        SCOPED_TRACE("a text control that outlives its sheet forgets the minimap");
        SP<sheet_text_control> control = s->text_control();
        // The control is held separately while the sheet goes. This block has to stay last,
        // because `minimap` and `container` were obtained from the sheet.
        s = nullptr;
        EXPECT_EQ(control->minimap, nullptr);
    }
}

TEST_F(TextSheet, ClosingOneOfSeveralSheetsOfALoadingBufferKeepsTheLoad) {
    // Large enough that the load should still be running at the checks after each open(); those
    // asserts stop the test if it is not.
    std::string big(300000, 'b');
    for (size_t i = 60; i < big.size(); i += 61)
        big[i] = '\n';
    std::string path = write("shared.txt", big);
    SP<text_sheet> first = open(path);
    ASSERT_TRUE(first->is_loading());
    SP<sheet> second = first->clone();
    // Holds the buffer but is no sheet, so it can be inspected after a sheet closes without
    // counting as one that wants the load.
    SP<TextBuffer> text(first->buffer());
    // The clone still shows the buffer, so the load must go on and deliver the whole text without
    // a defect.
    first = nullptr;
    EXPECT_TRUE(text->loading());
    ASSERT_TRUE(loaded(static_cast<text_sheet&>(*second)));
    EXPECT_EQ(text->size(), int64_t(big.size()));
    EXPECT_EQ(text->source()->last_load_defect().kind, load_defect_none);

    // The last sheet of a loading buffer cancels its load.
    SP<text_sheet> only = open(path);
    ASSERT_TRUE(only->is_loading());
    SP<TextBuffer> alone(only->buffer());
    only = nullptr;
    EXPECT_FALSE(alone->loading());

    // A load cut short is never saved over its file.
    SP<text_sheet> cut = open(path);
    ASSERT_TRUE(cut->is_loading());
    cut->cancel_load();
    EXPECT_FALSE(cut->is_loading());
    EXPECT_FALSE(cut->save(nullptr));
    std::string message;
    save_error_kind kind = save_error_none;
    // Asks the buffer directly, because the sheet's save() returns only a bool and the reason
    // matters here. The unchanged file size then shows that nothing was truncated.
    EXPECT_FALSE(cut->buffer()->save(encoding_undefined, save_options(), &message, &kind));
    EXPECT_EQ(kind, save_error_incomplete_load);
    EXPECT_EQ(std::filesystem::file_size(path), big.size());
}

namespace {

// Waits without running the UI loop until no reader runs; false after `ms`.
bool sheet_readers_end_within(int32_t ms) {
    // A steady clock keeps the deadline right if the system time changes. The pool is looked at
    // before the deadline, so even a wait of 0 succeeds when no reader runs.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (file_reader_pool_snapshot().running != 0) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace

TEST_F(TextSheet, ManyOpensWithClosesAndCancelsNeverLeaveAReaderWaiting) {
    // Far beyond the test's deadline: only the sheets' own answers can release a reader.
    text_sheet::set_first_line_wait_ms(600000);
    // A fixed seed repeats the same choices in each run; only the timing of the threads varies.
    std::mt19937 rng(58);
    std::vector<std::string> paths;
    for (int i = 0; i < 8; ++i)
        paths.push_back(write("run" + std::to_string(i), "#!/usr/bin/env python3\npass\n"));
    for (int batch = 0; batch < 100; ++batch) {
        SCOPED_TRACE(batch);
        std::vector<SP<text_sheet>> kept;
        for (int i = 0; i < 10; ++i) {
            SP<text_sheet> s = open(paths[rng() % paths.size()]);
            // About a third of the sheets are cancelled. A cancelled one may still be kept, so
            // cancelling and closing also occur together.
            if (rng() % 3 == 0)
                s->cancel_load();
            if (rng() % 3 != 0) // the others close at once, perhaps while their reader waits
                kept.push_back(s);
            // Pauses of less than half a millisecond let readers get to different stages before
            // the next open or close.
            if (rng() % 4 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(rng() % 500));
        }
        // Every fourth batch, 25 of the 100, lets the loads finish normally.
        if (batch % 4 == 0) {
            // The UI thread answers: the sheets still loading get Python from the first line.
            ASSERT_TRUE(loop.pump_until(
                [&] {
                    return std::none_of(kept.begin(), kept.end(),
                                        [](const SP<text_sheet>& s) { return s->is_loading(); });
                },
                20000));
            for (const SP<text_sheet>& s : kept) {
                // A cancelled sheet may have no text and so no first line to choose by; it is left
                // out.
                if (s->buffer()->size() > 0) {
                    EXPECT_EQ(syntax_of(*s), sheet_python_syntax);
                }
            }
        }
        // Closed without the UI thread ever answering: every reader goes on at once.
        std::shuffle(kept.begin(), kept.end(), rng);
        kept.clear();
        // The limit of 20 seconds is far below the wait of 600 set above, so a reader that merely
        // timed out would fail the test.
        ASSERT_TRUE(sheet_readers_end_within(20000));
        // Runs what the closed sheets left in the queue, so that it does not pile up over the
        // batches.
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    }
    // The wait is static and would carry over into later tests.
    text_sheet::set_first_line_wait_ms(10000);
}
