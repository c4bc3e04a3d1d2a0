// The window's session map: written, read into another window and written again it gives the same
// map (compared by jq -S); the edge cases of reading a map; sheets over buffers too large to keep.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "async_file_system.h"
#include "char_buffer.h"
#include "digest_test_support.h"
#include "edit_window.h"
#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "image_sheet.h"
#include "json.h"
#include "log.h"
#include "main_loop_test_util.h"
#include "notification_manager.h"
#include "overlay_state.h"
#include "px_dialogs.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings_loader.h"
#include "sheet_session.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "ustring.h"
#include "work_queue.h"
#include "workspace_test_support.h"

namespace {

namespace fs = std::filesystem;

// Each test builds a source window, turns its session into JSON with map_text, and feeds JSON to a
// second window through restored, so the two windows share nothing but that text and the files in
// the temporary folder. Loading and posted work advance only while the loop is pumped, which is
// why the helpers settle a window before its sheets are inspected.
class EditWindowSession : public workspace_test::packaged_test {
protected:
    // The UI comes up before the file reading that reports back to it, and TearDown takes the two
    // down in the opposite order.
    void SetUp() override {
        start_ui();
        set_notification_manager(&notes);
        start_file_reading(4);
    }
    void TearDown() override {
        // Ending the script here as well covers a test that left early on a failed ASSERT, so
        // leftover answers cannot reach the next test's dialogs.
        px_end_dialog_script();
        // The manager is a member of this fixture and is destroyed with it, so the global pointer
        // must be cleared before that.
        set_notification_manager(nullptr);
        end_file_reading();
        end_ui();
    }
    // Source and restored windows get the same environment, loader and services, so a picture file
    // system set by a test serves both.
    SP<edit_window> make_window() { return make_sp<edit_window>(environment, loader, services); }
    std::string write(const std::string& name, const std::string& text) {
        std::string p = (folder.path() / name).string();
        // Binary mode keeps the newline bytes as given. The temporary stream is destroyed at the
        // end of the statement, so the file is flushed and closed before its path is handed out.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    // Every sheet of the window has loaded and the work it posted has run.
    void settled(edit_window& w) {
        // Previews are included because they load too without being among the ordinary sheets. A
        // failed ASSERT returns from this helper alone; the calling test is marked failed but
        // carries on.
        ASSERT_TRUE(loop.pump_until([&] {
            for (const SP<sheet>& s : w.sheet_list().all_sheets_with_previews())
                if (s->is_loading())
                    return false;
            return true;
        }));
        // A loaded sheet may still have posted work behind it, so the queue is drained too. The
        // result is ignored: a queue that never empties within the limit does not fail the test
        // here.
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 2000);
    }
    // Gives the session as JSON text, the form both the comparison and restored work from. The
    // mode goes to write_session unchanged; the map is moved into a value because serialising is
    // done on values.
    std::string map_text(edit_window& w, int32_t mode) {
        value_object map;
        w.write_session(map, mode);
        char_buffer out;
        value::construct_object_move(std::move(map)).to_json(out);
        return std::string(out.data(), out.size());
    }
    // The map in jq's sorted form: an order we did not write decides equality.
    std::string jq_sorted(const std::string& json) {
        // The same file is overwritten on each call, which is fine because jq has finished before
        // the function returns. The single quotes in the command let the folder path contain
        // spaces.
        std::string in = (folder.path() / "map.json").string();
        std::ofstream(in, std::ios::binary) << json;
        std::string command = "jq -S . '" + in + "'";
        FILE* p = popen(command.c_str(), "r");
        std::string out;
        char chunk[4096];
        size_t n;
        // fread may return less than a full chunk, so n bytes are appended rather than the whole
        // array. If popen failed, p is null and the loop is skipped.
        while (p && (n = fread(chunk, 1, sizeof chunk, p)) > 0)
            out.append(chunk, n);
        // pclose waits for jq and yields its exit status, so JSON that jq rejects fails here
        // instead of comparing as two equal empty strings. A null p fails the check without
        // reaching pclose.
        EXPECT_TRUE(p && pclose(p) == 0) << json;
        return out;
    }
    // Parses the JSON, reads it into a fresh window and returns once that window has settled. The
    // parse check is an EXPECT because a gtest ASSERT cannot be used in a function that returns a
    // value.
    SP<edit_window> restored(const std::string& json) {
        value map;
        EXPECT_TRUE(parse_json(substring(json), map)) << json;
        SP<edit_window> w = make_window();
        w->read_session(map);
        settled(*w);
        return w;
    }
    // The cast is unchecked, so callers must pass a sheet they know to be a text sheet; image
    // sheets are told apart with dynamic_cast in the tests.
    static text_sheet* text(const SP<sheet>& s) { return static_cast<text_sheet*>(s.get()); }
    static std::string text_of(const SP<sheet>& s) {
        return ustring_to_string(text(s)->buffer()->text());
    }

    digest_test::temp_folder folder;
    // Pictures open as image sheets once a test gives them a file system.
    struct picture_services final : window_services {
        async_file_system* image_file_system() override { return files; }
        async_file_system* files = nullptr;
    } services;
    NotificationManager notes{true};
    // The session's own lines ("session: ...").
    struct session_lines final : log_listener {
        // The listener registers its own address, so it has to stay in place until the destructor
        // removes it; being a fixture member gives it that lifetime.
        session_lines() { add_log_listener(this); }
        ~session_lines() override { remove_log_listener(this); }
        void on_log(log_record, const char* text) override {
            // rfind with position 0 can match only at the start, so this is a prefix test: a line
            // with "session: " further along is not collected.
            if (std::string(text).rfind("session: ", 0) == 0)
                lines.emplace_back(text);
        }
        std::vector<std::string> lines;
    } session_log;
};

// One window with a clean file, an edited file in two views, an untitled text and a picture is
// written in three modes. Each map is restored and written again, and both texts must agree after
// sorting; the restored window is then checked directly, since a loss on both sides would still
// compare equal.
TEST_F(EditWindowSession, WriteReadWriteGivesTheSameMap) {
    std::string a = write("a.txt", "alpha\n");
    std::string b = write("b.txt", "beta\nbeta 2\n");
    std::string c = write("c.txt", "gamma\n");
    SP<edit_window> w = make_window();
    // The second group has to exist before sheets are opened into group 1 below.
    w->sheet_list().set_group_count(2);
    SP<sheet> sa = w->open_file(substring(a), 0, 0);
    SP<sheet> sb = w->open_file(substring(b), 0, 0);
    SP<sheet> untitled = w->new_file(0, 0, substring());
    // A second view of b.txt in the other group, and a semi-transient tab there.
    SP<sheet> sb2 = w->open_file(substring(b), 1, 8);
    SP<sheet> sc = w->open_file(substring(c), 1, 0x10);
    // A picture, last in the first group: its entry is its file.
    default_file_system pictures(&ui_work_queue, 1);
    services.files = &pictures;
    const std::string png =
        std::string(LUMARIN_SOURCE_DIR) + "/render/testdata/polygon_outline.png";
    SP<sheet> picture = w->open_file(substring(png), 0, 0);
    ASSERT_NE(dynamic_cast<image_sheet*>(picture.get()), nullptr);
    // The loads must finish before the edits: the inserts at position 0 go in front of the loaded
    // text, and the expected result "unsaved é beta..." depends on that.
    settled(*w);
    ASSERT_NE(sb, sb2);
    // Both views share one buffer, so the insert through sb below also changes what sb2 shows, and
    // the map needs that text just once.
    ASSERT_EQ(text(sb)->buffer(), text(sb2)->buffer());
    text(sb)->buffer()->insert(0, U"unsaved \u00e9 ", true);
    // The character outside ASCII tests the encoding, and the newline and tab test the escaping in
    // JSON.
    text(untitled)->buffer()->insert(0, U"untitled \u65e5\n\tline", true);
    // Two focus calls fix the stack order: sc ends up active in group 1 with sb behind it. The
    // restored window is later held to this same order.
    w->sheet_list().focus_sheet(sb);
    w->sheet_list().focus_sheet(sc);
    // What the command palette remembers travels with the window.
    overlay_state& palette = w->palette_state();
    palette.width = 612.5;
    palette.height = 233;
    palette.last_filter = "sav as";
    // The history lists the newest entry first, so after these two records "sav as" is expected at
    // index 0 and "set syn" at index 1. The quotes in the second entry also have to survive JSON.
    palette.history.record(substring("set syn"), substring("Set Syntax: \"C\""));
    palette.history.record(substring("sav as"), substring("File: Save As"));
    // So does what the workspace chooser remembers, beside it.
    overlay_state& chooser = w->select_project_state();
    chooser.width = 480;
    chooser.height = 520.25;
    chooser.last_filter = "proj";
    chooser.history.record(substring("proj"), substring("/home/u/proj.lumarin-project"));

    // Mode 1 comes last because it saves b.txt first, and that would remove the unsaved text mode
    // 2 needs.
    for (int32_t mode : {0, 2, 1}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        if (mode == 1) {
            // Mode 1 keeps no unsaved text: its round trip is over saved files.
            ASSERT_TRUE(sb->save(nullptr));
            settled(*w);
        }
        std::string first = map_text(*w, mode);
        if (mode == 2) {
            // The unsaved text is marked modified while it still loads; the clean file is not.
            value map;
            ASSERT_TRUE(parse_json(substring(first), map));
            // This window is deliberately not settled: the checks that follow are about the state
            // between read_session and the end of the loads.
            SP<edit_window> loading = make_window();
            loading->read_session(map);
            const sheet_list& list = loading->sheet_list();
            ASSERT_EQ(list.group(0)->sheets.size(), 4u);
            // Index 0 is the clean a.txt, 1 the edited b.txt and 2 the untitled text. The picture
            // at index 3 is not checked here.
            for (auto [index, dirty] : {std::pair<size_t, bool>{0, false}, {1, true}, {2, true}}) {
                SP<sheet> s = list.group(0)->sheets[index];
                SCOPED_TRACE(s->name().to_string());
                EXPECT_EQ(s->is_dirty(), dirty);
                // The title follows the active sheet, so each sheet is focused before its title is
                // searched for the bullet that marks a modified one.
                loading->sheet_list().focus_sheet(s);
                EXPECT_EQ(loading->title_text().find("\u2022") != std::string::npos, dirty)
                    << loading->title_text();
            }
            // Written while the loads still run, the map keeps the unsaved texts: they are in
            // no buffer yet and nowhere else (such a map used to leave them out).
            ASSERT_TRUE(text(list.group(0)->sheets[2])->buffer()->loading());
            // Collects the "contents" of the buffers in map order. Buffers without that key are
            // skipped, and a map that fails to parse or has no "buffers" gives an empty list.
            auto contents = [](const std::string& json) {
                value m;
                std::vector<std::string> out;
                if (!parse_json(substring(json), m) || !m.find_key("buffers"))
                    return out;
                for (const value& b : m.find_key("buffers")->as_array())
                    if (const value* c = b.find_key("contents"))
                        out.push_back(c->as_string());
                return out;
            };
            const std::vector<std::string> unsaved = contents(first);
            // Two texts are expected, one for b.txt despite its two views and one for the untitled
            // sheet. Without this check, two empty lists would pass the comparison below.
            ASSERT_EQ(unsaved.size(), 2u);
            EXPECT_EQ(contents(map_text(*loading, 2)), unsaved);
            settled(*loading);
        }
        SP<edit_window> back = restored(first);
        std::string second = map_text(*back, mode);
        EXPECT_EQ(jq_sorted(first), jq_sorted(second));
        const overlay_state& kept = back->palette_state();
        EXPECT_EQ(kept.width, 612.5);
        EXPECT_EQ(kept.height, 233);
        EXPECT_EQ(kept.last_filter, "sav as");
        ASSERT_EQ(kept.history.size(), 2u);
        EXPECT_EQ(kept.history[0], filter_history::entry("sav as", "File: Save As"));
        EXPECT_EQ(kept.history[1], filter_history::entry("set syn", "Set Syntax: \"C\""));
        const overlay_state& chose = back->select_project_state();
        EXPECT_EQ(chose.width, 480);
        EXPECT_EQ(chose.height, 520.25);
        EXPECT_EQ(chose.last_filter, "proj");
        ASSERT_EQ(chose.history.size(), 1u);
        EXPECT_EQ(chose.history[0], filter_history::entry("proj", "/home/u/proj.lumarin-project"));
        // Mode 0 carries the window's own state but no sheets, so the checks on groups and buffers
        // below do not apply.
        if (mode == 0) {
            EXPECT_EQ(first.find("\"groups\""), std::string::npos);
            EXPECT_EQ(first.find("\"buffers\""), std::string::npos);
            continue;
        }
        const sheet_list& list = back->sheet_list();
        ASSERT_EQ(list.group_count(), 2);
        // Mode 2 brings back a.txt, b.txt, the untitled text and the picture. In mode 1 the
        // untitled sheet is left out because its text exists in no file, which makes three.
        ASSERT_EQ(list.group(0)->sheets.size(), mode == 2 ? 4u : 3u);
        // The picture is taken from the back because its index differs by mode: 3 in mode 2, 2 in
        // mode 1.
        auto* image = dynamic_cast<image_sheet*>(list.group(0)->sheets.back().get());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->file_name(), png);
        EXPECT_EQ(image->image_size(), std::make_pair(64, 48));
        ASSERT_EQ(list.group(1)->sheets.size(), 2u);
        // One buffer behind both views of b.txt.
        SP<sheet> b1 = list.group(0)->sheets[1], b2 = list.group(1)->sheets[0];
        EXPECT_EQ(text(b1)->buffer(), text(b2)->buffer());
        EXPECT_EQ(list.active_sheet(), list.group(1)->sheets[1]);
        EXPECT_NE(list.group(1)->sheets[1]->flags() & sheet_semi_transient, 0u);
        if (mode == 2) {
            EXPECT_EQ(text_of(b1), "unsaved \u00e9 beta\nbeta 2\n");
            EXPECT_TRUE(b1->is_dirty());
            EXPECT_EQ(text_of(list.group(0)->sheets[2]), "untitled \u65e5\n\tline");
            EXPECT_TRUE(list.group(0)->sheets[2]->is_dirty());
            EXPECT_FALSE(list.group(0)->sheets[0]->is_dirty());
            // The stack order came back.
            ASSERT_EQ(list.stack().size(), w->sheet_list().stack().size());
            for (size_t i = 0; i < list.stack().size(); ++i)
                EXPECT_EQ(list.stack()[i]->file_name(), w->sheet_list().stack()[i]->file_name());
        }
    }
    // Hot exit leaves the file on disk as it was.
    std::ifstream in(a, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "alpha\n");
    // The picture file system is declared after w and would be destroyed before it. Dropping the
    // window and draining the queue here lets the remaining work run while that object still
    // exists.
    w = nullptr;
    loop.pump_until([] { return ui_work_queue.size() == 0; }, 2000);
    services.files = nullptr;
}

// The window keeps two furniture records, one for normal and one for distraction-free mode. Both
// are changed from their defaults and must survive the map in every mode, and a table of odd maps
// then shows which values are refused.
TEST_F(EditWindowSession, FurnitureStateComesBackFromTheMap) {
    // Tabs, minimap and status bar hidden, OPEN FILES shown (so the side bar is); the
    // distraction-free record changed too, and the window left in distraction-free mode.
    SP<edit_window> w = make_window();
    w->open_file(substring(write("f.txt", "text\n")), 0, 0);
    settled(*w);
    w->set_tabs_visible(false);
    w->set_minimap_visible(false);
    w->toggle_status_bar();
    w->set_open_files_visible(true);
    // From here the toggles change the distraction-free record. The same toggle_status_bar call
    // that hid the bar in normal mode now shows it, so the two records end up with opposite
    // values.
    w->set_distraction_free(true);
    w->toggle_status_bar();
    w->toggle_menu();
    // If either record still equalled its defaults, a restore that read nothing would pass the
    // comparisons below.
    ASSERT_FALSE(w->normal_ui_state() == window_ui_state::normal_defaults());
    ASSERT_FALSE(w->distraction_free_ui_state() == window_ui_state::distraction_free_defaults());
    const window_ui_state normal = w->normal_ui_state();
    const window_ui_state quiet = w->distraction_free_ui_state();

    for (int32_t mode : {0, 1, 2}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        std::string first = map_text(*w, mode);
        value map;
        ASSERT_TRUE(parse_json(substring(first), map));
        // The normal record's six flags at the top level, the other record beside them.
        const value* tabs = map.find_key("show_tabs");
        const value* open_files = map.find_key("show_open_files");
        const value* quiet_map = map.find_key("distraction_free");
        ASSERT_TRUE(tabs && tabs->is_bool() && open_files && open_files->is_bool());
        ASSERT_TRUE(quiet_map && quiet_map->find_key("status_bar_visible"));
        EXPECT_FALSE(tabs->as_bool());
        EXPECT_TRUE(open_files->as_bool());
        EXPECT_TRUE(quiet_map->find_key("status_bar_visible")->as_bool());
        SP<edit_window> back = restored(first);
        // A restored window is in normal mode, showing what the normal record says.
        EXPECT_FALSE(back->is_distraction_free());
        EXPECT_EQ(back->normal_ui_state(), normal);
        EXPECT_EQ(back->distraction_free_ui_state(), quiet);
        EXPECT_FALSE(back->tabs_shown());
        EXPECT_FALSE(back->minimap_shown());
        EXPECT_FALSE(back->status_bar_attached());
        EXPECT_TRUE(back->open_files_shown());
        EXPECT_TRUE(back->side_bar_shown());
        // The menu was toggled in distraction-free mode alone, so the normal record still shows
        // it.
        EXPECT_TRUE(back->is_menu_visible());
        EXPECT_EQ(jq_sorted(first), jq_sorted(map_text(*back, mode)));
    }

    // Keys of the wrong kind, widths out of range: the window keeps what it had.
    struct row {
        const char* name;
        const char* map;
        // The record expected after reading the map; the distraction-free one is expected at its
        // defaults in every row.
        window_ui_state normal;
        double width;
    } rows[] = {
        {"no furniture keys (an older map)", "{}", window_ui_state::normal_defaults(), 150},
        {"mistyped flags and record", R"({"show_tabs": "no", "status_bar_visible": 0,
          "distraction_free": [1], "side_bar_width": "wide"})",
         window_ui_state::normal_defaults(), 150},
        {"one flag, an integer width",
         R"({"show_minimap": false, "side_bar_width": 240})",
         {true, false, true, true, true, false},
         240},
        {"a negative width", R"({"side_bar_width": -5})", window_ui_state::normal_defaults(), 150},
        {"a zero width", R"({"side_bar_width": 0})", window_ui_state::normal_defaults(), 150},
        {"under a pixel", R"({"side_bar_width": 1e-320})", window_ui_state::normal_defaults(), 150},
        {"a huge width", R"({"side_bar_width": 1e308})", window_ui_state::normal_defaults(), 150},
    };
    // Each row starts from a fresh window, so "what it had" means the defaults, with a side bar
    // width of 150. In the integer row one flag and the width change while the other flags stay.
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        SP<edit_window> back = restored(r.map);
        EXPECT_EQ(back->normal_ui_state(), r.normal);
        EXPECT_EQ(back->distraction_free_ui_state(), window_ui_state::distraction_free_defaults());
        // 1e-320 is above zero and 1e308 is finite, so neither a sign test nor a finiteness test
        // would turn them away; both must still leave 150.
        EXPECT_EQ(back->side_bar_width(), r.width);
        EXPECT_FALSE(back->is_distraction_free());
    }
}

// save_new_window_settings stores a reduced session map under "new_window_settings" in a settings
// layer. The test checks which keys are left out, then reads the template into a new window with
// the ordinary read_session.
TEST_F(EditWindowSession, NewWindowTemplateKeepsTheWindowWithoutItsContent) {
    // A window with two groups, a sheet, its own settings, a side bar width, the minimap off
    // and a closed file in its history is stored as the template of new windows.
    SP<edit_window> w = restored(R"({"side_bar_width": 240, "show_minimap": false,
        "file_history": ["/closed.txt"], "settings": {"own": 1},
        "template_settings": {"kept": 2}, "layout": {"cols": [0, 0.5, 1], "rows": [0, 1],
        "cells": [[0, 0, 1, 1], [1, 0, 2, 1]]}})");
    // An open sheet gives the window content, so the missing "groups" and "buffers" below show
    // that it was dropped, not that there was none.
    w->open_file(substring(write("f.txt", "text\n")), 0, 0);
    settled(*w);
    // The two cells of the layout made two groups; the new window's single group further down is
    // therefore a real difference.
    ASSERT_EQ(w->sheet_list().group_count(), 2);
    settings layer;
    // 700 is put in beforehand so that a save which wrote a size would be noticed.
    layer.set("new_window_width", value::construct_int(700));
    w->save_new_window_settings(layer);
    const value* t = layer.get("new_window_settings");
    ASSERT_TRUE(t && t->is_object());
    for (const char* key : {"layout", "settings", "build_system", "groups", "buffers",
                            "selected_group", "folders", "project"})
        EXPECT_EQ(t->find_key(substring(key)), nullptr) << key;
    const value* width = layer.get("new_window_width");
    EXPECT_TRUE(width && width->is_integer() && width->as_int64() == 700)
        << "a window that never had a size on screen leaves the size as it was";

    // A new window that reads it has the furniture, the history and the template layer, but
    // the default one-group layout, empty window settings and no sheets.
    SP<edit_window> n = make_window();
    // t points into layer, which has to stay alive and unchanged until this read is done.
    n->read_session(*t);
    settled(*n);
    EXPECT_EQ(n->sheet_list().group_count(), 1);
    EXPECT_TRUE(n->sheet_list().all_sheets().empty());
    EXPECT_EQ(n->side_bar_width(), 240);
    EXPECT_FALSE(n->minimap_shown());
    EXPECT_EQ(n->file_history(), std::vector<std::string>{"/closed.txt"});
    // The window's own settings stay behind while its template settings travel: "own" is gone and
    // "kept" is still 2.
    EXPECT_EQ(n->window_settings()->get("own"), nullptr);
    const value* kept = n->template_settings()->get("kept");
    EXPECT_TRUE(kept && kept->is_integer() && kept->as_int64() == 2);
}

// Each row pairs a hand-written map with a check that runs on the restored, settled window. A
// failed ASSERT inside a check leaves that check alone, so the remaining rows still run.
TEST_F(EditWindowSession, ReadingEdgeCases) {
    std::string a = write("a.txt", "alpha\n");
    // This path is never written, so a map that names it refers to a file that does not exist.
    std::string gone = (folder.path() / "gone.txt").string();
    // Adds the quotes without escaping anything, which suits paths that contain no quote or
    // backslash.
    auto quoted = [](const std::string& s) { return "\"" + s + "\""; };
    // Builds one sheet entry. The extra text must bring its own leading comma: text_entry(0, ",
    // \"stack_index\": 1") gives {"type": "text", "buffer": 0, "stack_index": 1}.
    auto text_entry = [&](int buffer, const std::string& extra = "") {
        return "{\"type\": \"text\", \"buffer\": " + std::to_string(buffer) + extra + "}";
    };
    struct row {
        const char* name;
        std::string map;
        std::function<void(edit_window&)> check;
    };
    std::vector<row> rows = {
        {"more groups than the layout: their sheets go into the last group",
         "{\"layout\": {\"cells\": [[0, 0, 1, 1]]}, \"buffers\": [{\"contents\": \"x\"}, "
         "{\"contents\": \"y\"}], \"groups\": [{\"sheets\": [" +
             text_entry(0) + "]}, {\"sheets\": [" + text_entry(1) + "]}]}",
         [&](edit_window& w) {
             ASSERT_EQ(w.sheet_list().group_count(), 1);
             ASSERT_EQ(w.sheet_list().group(0)->sheets.size(), 2u);
             // The second group's sheet is appended after the first group's, so "y" is found at
             // index 1.
             EXPECT_EQ(text_of(w.sheet_list().group(0)->sheets[1]), "y");
         }},
        {"\"views\" stands for \"sheets\"; an unknown type is skipped",
         "{\"buffers\": [{\"contents\": \"v\"}], \"groups\": [{\"views\": [{\"type\": "
         "\"chart\"}, " +
             text_entry(0) + ", 7, {\"type\": 3}]}]}",
         [&](edit_window& w) {
             // Of the four entries, the "chart", the bare 7 and the one with a number as its type
             // are dropped, without stopping the text entry between them from being read.
             ASSERT_EQ(w.sheet_list().group(0)->sheets.size(), 1u);
             EXPECT_EQ(text_of(w.sheet_list().group(0)->sheets[0]), "v");
         }},
        {"a buffer index out of range or of another kind gives an empty buffer",
         "{\"buffers\": [], \"groups\": [{\"sheets\": [" + text_entry(5) + ", " + text_entry(-1) +
             ", {\"type\": \"text\", \"buffer\": \"0\"}]}]}",
         [&](edit_window& w) {
             // 5 and -1 both lie outside the empty buffer list and "0" is a string; each entry
             // still produces a sheet, so the count stays three.
             ASSERT_EQ(w.sheet_list().group(0)->sheets.size(), 3u);
             for (const SP<sheet>& s : w.sheet_list().group(0)->sheets)
                 EXPECT_EQ(text(s)->buffer()->size(), 0);
         }},
        {"a stack_index beyond the restored sheets is ignored, a huge one allocates nothing",
         "{\"buffers\": [{\"contents\": \"1\"}, {\"contents\": \"2\"}], \"groups\": [{\"sheets\": "
         "[" +
             text_entry(0, ", \"stack_index\": 1") + ", " +
             text_entry(1, ", \"stack_index\": 4000000000000") + "], \"selected\": 0}]}",
         [&](edit_window& w) {
             ASSERT_EQ(w.sheet_list().group(0)->sheets.size(), 2u);
             // The "selected" of 0 decides the active sheet here, whatever the stack indexes say.
             EXPECT_EQ(w.sheet_list().active_sheet(), w.sheet_list().group(0)->sheets[0]);
         }},
        {"a clean file deleted between sessions closes its sheet, a modified one stays",
         "{\"buffers\": [{\"file\": " + quoted(gone) + "}, {\"file\": " + quoted(gone) +
             ", \"contents\": \"kept\", \"file_size\": 4, \"file_write_time\": 1}, {\"file\": " +
             quoted(a) + "}], \"groups\": [{\"sheets\": [" + text_entry(0) + ", " + text_entry(1) +
             ", " + text_entry(2) + "]}]}",
         [&](edit_window& w) {
             // The sheet of the missing file may close after its load has ended, so the loop is
             // pumped until three sheets become two. A timeout is reported by the ASSERT that
             // follows.
             loop.pump_until([&] { return w.sheet_list().group(0)->sheets.size() == 2; }, 5000);
             ASSERT_EQ(w.sheet_list().group(0)->sheets.size(), 2u);
             // Once the first sheet has closed the others move down: the modified text is at index
             // 0 and a.txt at index 1.
             SP<sheet> kept = w.sheet_list().group(0)->sheets[0];
             EXPECT_EQ(text_of(kept), "kept");
             EXPECT_TRUE(kept->is_dirty());
             EXPECT_EQ(text_of(w.sheet_list().group(0)->sheets[1]), "alpha\n");
         }},
        {"an empty group gets a transient empty file; selected_group picks the active group",
         "{\"layout\": {\"cells\": [[0, 0, 1, 1], [1, 0, 2, 1]]}, \"buffers\": [{\"contents\": "
         "\"z\"}], \"groups\": [{\"sheets\": []}, {\"sheets\": [" +
             text_entry(0) + "], \"selected\": 0}], \"selected_group\": 1}",
         [&](edit_window& w) {
             ASSERT_EQ(w.sheet_list().group_count(), 2);
             const sheet_group* empty = w.sheet_list().group(0);
             // The transient file may be held as a sheet or as the group's preview, so the two are
             // added and must come to one.
             ASSERT_EQ(empty->sheets.size() + (empty->preview ? 1 : 0), 1u);
             EXPECT_EQ(w.sheet_list().active_group(), 1);
         }},
        {"a palette state that is not an object, or partly of other kinds, keeps only what reads",
         "{\"command_palette\": {\"last_filter\": \"q\", \"width\": \"9\", \"height\": 40, "
         "\"selected_items\": [[\"a\", \"A\"], [\"b\", 2]]}}",
         [&](edit_window& w) {
             EXPECT_EQ(w.palette_state().last_filter, "q");
             // The width is a string and falls back to 0, while the height beside it is read. One
             // bad pair, ["b", 2], empties the whole history, including the good pair before it.
             EXPECT_EQ(w.palette_state().width, 0);
             EXPECT_EQ(w.palette_state().height, 40);
             EXPECT_EQ(w.palette_state().history.size(), 0u);
             value_object again;
             w.write_session(again, 0);
             ASSERT_TRUE(again.count(std::string("command_palette")));
             EXPECT_EQ(again[std::string("command_palette")].as_object().size(), 4u)
                 << "all four keys";
             value_object broken;
             broken["command_palette"] = value::construct_int(3);
             // This second read goes into a window that already holds a filter and a height. A
             // value of the wrong kind must reset them, not leave the earlier state standing.
             w.read_session(value::construct_object_move(std::move(broken)));
             EXPECT_EQ(w.palette_state().last_filter, "");
             EXPECT_EQ(w.palette_state().height, 0);
         }},
        {"a chooser state of another kind starts empty, said once; a missing one says nothing",
         "{\"select_project\": [1], \"command_palette\": {\"width\": 1, \"height\": 2, "
         "\"selected_items\": []}}",
         [&](edit_window& w) {
             EXPECT_EQ(w.select_project_state().width, 0);
             EXPECT_EQ(w.select_project_state().history.size(), 0u);
             EXPECT_EQ(w.palette_state().height, 2);
             // The whole list is compared, so the palette state, which lacks "last_filter", must
             // not have logged a line of its own.
             EXPECT_EQ(session_log.lines,
                       std::vector<std::string>{"session: \"select_project\" could not be read "
                                                "whole; its unread parts start empty"});
             session_log.lines.clear();
             value_object none;
             // Something has to be there first, to show that a map without the key clears the
             // chooser's state.
             w.select_project_state().last_filter = "x";
             w.read_session(value::construct_object_move(std::move(none)));
             EXPECT_EQ(w.select_project_state().last_filter, "");
             EXPECT_TRUE(session_log.lines.empty());
         }},
        {"wrong kinds everywhere restore nothing and crash nothing",
         "{\"layout\": [], \"buffers\": {}, \"groups\": 3, \"selected_group\": \"1\", "
         "\"file_history\": [1, \"/x\"], \"settings\": 5}",
         [&](edit_window& w) {
             EXPECT_TRUE(w.sheet_list().all_sheets().empty());
             // Bad items are dropped one by one here: the 1 goes and "/x" stays.
             EXPECT_EQ(w.file_history(), std::vector<std::string>{"/x"});
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Cleared before the restore, since reading the map is what logs and a check may compare
        // the exact lines.
        session_log.lines.clear();
        SP<edit_window> w = restored(r.map);
        r.check(*w);
    }
}

// Covers an oversized text with a file behind it, an oversized untitled text, and one exactly at
// the limit. The first is kept as a path, the second is dropped with its sheet, and the third
// keeps its text.
TEST_F(EditWindowSession, BuffersTooLargeToKeep) {
    // The limit lowered to 8 characters: a buffer at it is kept, one character more is not.
    set_session_contents_limit_for_testing(8);
    std::string file = write("big.txt", "small\n");
    SP<edit_window> w = make_window();
    SP<sheet> backed = w->open_file(substring(file), 0, 0);
    SP<sheet> untitled = w->new_file(0, 0, substring());
    SP<sheet> at_limit = w->new_file(0, 0, substring());
    settled(*w);
    // With the six characters of "small\n" this makes nine, one over the limit. The untitled text
    // below has nine as well, and the last one has exactly eight.
    text(backed)->buffer()->insert(0, U"xxx", true);
    text(untitled)->buffer()->insert(0, U"123456789", true);
    text(at_limit)->buffer()->insert(0, U"12345678", true);

    value_object map;
    w->write_session(map, 2);
    const value& buffers = map["buffers"];
    ASSERT_EQ(buffers.as_array().size(), 2u);
    const value_object& path_only = buffers.as_array()[0].as_object();
    EXPECT_EQ(path_only.count(std::string("contents")), 0u);
    EXPECT_EQ(path_only.at(std::string("file")).as_string(), file);
    EXPECT_EQ(buffers.as_array()[1].as_object().at(std::string("contents")).as_string(),
              "12345678");
    // Three sheets were open, but the oversized untitled one has neither a file nor kept text to
    // come back from, so it gets no entry.
    EXPECT_EQ(map["groups"].as_array()[0].find_key("sheets")->as_array().size(), 2u);
    EXPECT_TRUE(sheet_text_too_large_to_keep(*backed));
    EXPECT_TRUE(sheet_text_too_large_to_keep(*untitled));
    EXPECT_FALSE(sheet_text_too_large_to_keep(*at_limit));

    // A quit that keeps unsaved text asks about both, as without hot exit; a cancel stops it.
    px_script_dialogs({{px_response_no, {}}, {px_response_closed, {}}});
    // The first answer declines to save and the second closes the dialog, which counts as a
    // cancel. Two calls also show that the sheet at the limit was not asked about.
    EXPECT_FALSE(w->confirm_unkept_sheets());
    EXPECT_EQ(px_scripted_dialog_calls().size(), 2u);
    px_script_dialogs({{px_response_no, {}}, {px_response_no, {}}});
    // Declining both saves lets the quit go on, even though neither text is kept.
    EXPECT_TRUE(w->confirm_unkept_sheets());
    px_end_dialog_script();
    // The lowered limit is not tied to this window, so the normal value is put back for whatever
    // runs next.
    set_session_contents_limit_for_testing(session_contents_limit);
}

} // namespace
