// Goto anything in a real window: the add-on from the application's factory, the window's folders
// scanned from a temporary folder, files opened and previewed by the window itself.
#include "goto_anything_overlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "addon_factory.h"
#include "async_file_system.h"
#include "catalogue.h"
#include "char_buffer.h"
#include "clock.h"
#include "digest_test_support.h"
#include "edit_window.h"
#include "folder_list.h"
#include "goto_anything_addon.h"
#include "goto_anything_file_list.h"
#include "px_event.h"
#include "settings.h"
#include "sheet.h"
#include "sheet_list.h"
#include "side_bar_view.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "text_scope_selectors.h"
#include "text_sheet.h"
#include "tree_control.h"
#include "view_editing.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"
#include "workspace_test_support.h"

namespace {

class goto_test_services final : public window_services {
public:
    explicit goto_test_services(addon_factory& f) : m_factory(f) {}
    addon_factory* window_addon_factory() override { return &m_factory; }
    async_file_system* folder_file_system() override { return &m_files; }
    SP<settings> global_settings() override { return m_settings; }
    default_window_factory* tab_strip_factory() override { return windows; }
    // Set for a window that is shown in a native window.
    default_window_factory* windows = nullptr;

private:
    addon_factory& m_factory;
    default_file_system m_files{&ui_work_queue, 2};
    SP<settings> m_settings = make_sp<settings>();
};

std::string goto_test_lines(int count, const std::string& word) {
    std::string text;
    for (int i = 1; i <= count; ++i)
        text += word + " line " + std::to_string(i) + "\n";
    return text;
}

class GotoAnything : public workspace_test::packaged_test {
protected:
    void SetUp() override {
        start_ui();
        install_text_scope_selectors();
        start_file_reading(4);
        root = tmp.path() / "project";
        write("src/token_storage.cpp", goto_test_lines(60, "tokens"));
        write("src/main.c", "int main(void) { return 0; }\n");
        write("docs/notes.txt", "notes\n");
        window = make_sp<edit_window>(environment, loader, services);
    }
    void TearDown() override {
        if (window) {
            window->remove_all_folders();
            settle();
            window->release_layers();
            window = nullptr;
        }
        platform.destroy_all();
        end_file_reading();
        end_ui();
    }

    void write(const std::string& relative, const std::string& text) {
        std::filesystem::create_directories((root / relative).parent_path());
        std::ofstream(root / relative, std::ios::binary) << text;
    }
    std::string path(const std::string& relative) const { return (root / relative).string(); }

    void add_folder(const std::filesystem::path& p) {
        ASSERT_TRUE(window->add_folder(substring(p.string())));
        settle_folders();
    }
    void settle_folders() {
        folder_list& folders = window->folders();
        ASSERT_TRUE(loop.pump_until([&] {
            if (folders.pending_loads() != 0)
                return false;
            for (const folder_list::folder& f : folders.folders())
                if (f.cat->busy())
                    return false;
            return true;
        }));
    }
    // Runs the window's update pass, every sheet's load, the work that is due and the update
    // pass again.
    void settle() {
        // The update pass first: it is what processes a query and starts previews loading.
        if (window)
            window->run_pending_updates();
        loop.pump_until([&] {
            if (window && window->sheet_list().active_sheet() &&
                window->sheet_list().active_sheet()->is_loading())
                return false;
            if (window)
                for (const SP<sheet>& s : window->sheet_list().all_sheets_with_previews())
                    if (s->is_loading())
                        return false;
            return true;
        });
        for (int i = 0; i < 1000 && loop.iterate_once(); ++i) {
        }
        if (window)
            if (auto* o = dynamic_cast<goto_anything_overlay*>(
                    window->pane(0)->find_overlay(substring("goto"))))
                loop.pump_until([o] { return !o->waiting_for_load(); });
        if (window)
            window->run_pending_updates();
    }
    SP<sheet> open(const std::string& relative) {
        SP<sheet> s = window->open_file(substring(path(relative)), 0, 0);
        settle();
        return s;
    }

    goto_anything_overlay& overlay() {
        auto* o =
            dynamic_cast<goto_anything_overlay*>(window->pane(0)->find_overlay(substring("goto")));
        EXPECT_NE(o, nullptr);
        return *o;
    }
    void show(bool files, const std::string& text = "") {
        value_object args;
        args["overlay"] = value::construct_from_string("goto");
        if (files)
            args["show_files"] = value::construct_from_bool(true);
        if (!text.empty())
            args["text"] = value::construct_from_string(text);
        window->pane(0)->show_overlay(&overlay(), value::construct_object_move(std::move(args)));
        settle();
    }
    bool shown() { return window->pane(0)->shown_overlay() == &overlay(); }
    void type(const std::string& text) {
        overlay().set_query(text);
        settle();
    }
    void key(px_key k) {
        px_event e;
        e.type = px_event_key;
        e.key = k;
        e.down = true;
        overlay().preview_event(e);
        settle();
    }
    SP<sheet> active() { return window->sheet_list().active_sheet(); }
    std::string active_file() {
        SP<sheet> s = active();
        return s ? s->file_name() : std::string();
    }
    static std::vector<SelectionRegion> selection_of(const SP<sheet>& s) {
        text_sheet* ts = dynamic_cast<text_sheet*>(s.get());
        return ts && ts->view() ? ts->view()->selection->selection.regions()
                                : std::vector<SelectionRegion>{};
    }
    static int32_t caret_row(const SP<sheet>& s) {
        text_sheet* ts = dynamic_cast<text_sheet*>(s.get());
        const std::vector<SelectionRegion> r = selection_of(s);
        if (!ts || r.empty())
            return -1;
        int32_t row = 0, col = 0;
        ts->buffer()->storage().rowcol(r.back().b, row, col);
        return row;
    }
    size_t tab_count() { return window->sheet_list().group(0)->sheets.size(); }
    bool is_preview(const SP<sheet>& s) { return window->sheet_list().locate(s.get()).index == -1; }

    // The window anew, shown in a headless native window of the given size, as the program
    // shows it: its views have viewports that previews and Escape may scroll.
    void show_window(double width, double height) {
        services.windows = &windows;
        window = make_sp<edit_window>(environment, loader, services);
        window_of_window = windows.create_window(width, height, "goto", 0, window);
        ASSERT_NE(window_of_window, nullptr);
        window_of_window->show();
        layout();
    }
    void layout() {
        for (int i = 0; i < 3; ++i) {
            settle();
            window->run_pending_layout();
        }
    }

    digest_test::temp_folder tmp;
    std::filesystem::path root;
    headless_window_platform platform;
    default_window_factory windows{platform};
    class window* window_of_window = nullptr;
    lumarin_text_addon_factory factory{tree, environment, loader};
    goto_test_services services{factory};
    SP<edit_window> window;
};

} // namespace

// The file list: the group's sheets (the previous one first, the current one last), then the
// folders' files; an open project file once, at its sheet's place, under its project path.
TEST_F(GotoAnything, CollectsSheetsThenFolderFilesOnce) {
    std::ofstream(tmp.path() / "outside.txt") << "outside\n";
    add_folder(root);
    const SP<sheet> c = window->open_file(substring((tmp.path() / "outside.txt").string()), 0, 0);
    const SP<sheet> b = open("docs/notes.txt");
    const SP<sheet> a = open("src/main.c");
    settle();
    auto* addon = window->find_addon<goto_anything_addon>();
    ASSERT_NE(addon, nullptr);
    std::vector<goto_anything_entry> entries;
    addon->collect_files(entries);
    struct goto_expected {
        std::string display;
        sheet* open;
    };
    const std::vector<goto_expected> expected = {
        {"docs/notes.txt", b.get()},
        {(tmp.path() / "outside.txt").string(), c.get()},
        {"src/main.c", a.get()},
        {"src/token_storage.cpp", nullptr},
    };
    ASSERT_EQ(entries.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(entries[i].display, expected[i].display);
        EXPECT_EQ(entries[i].open.get(), expected[i].open);
    }
    EXPECT_EQ(entries[3].full, path("src/token_storage.cpp"));

    // With two folders each file carries its folder's label.
    std::filesystem::create_directories(tmp.path() / "lib");
    std::ofstream(tmp.path() / "lib" / "util.c") << "util\n";
    add_folder(tmp.path() / "lib");
    entries.clear();
    addon->collect_files(entries);
    std::vector<std::string> displays;
    for (const goto_anything_entry& e : entries)
        displays.push_back(e.display);
    EXPECT_NE(std::find(displays.begin(), displays.end(), "project/src/main.c"), displays.end());
    EXPECT_NE(std::find(displays.begin(), displays.end(), "lib/util.c"), displays.end());
    EXPECT_EQ(displays.size(), 5u);

    // An untitled sheet is listed under its name and focused, never opened.
    const SP<sheet> untitled = window->new_file(0, 0, substring());
    open("src/main.c");
    const size_t tabs = tab_count();
    show(true);
    ASSERT_TRUE(overlay().has_file_list());
    EXPECT_EQ(overlay().entries()[0].open, untitled);
    EXPECT_EQ(overlay().entries()[0].full, "");
    key(px_key_enter);
    EXPECT_EQ(window->find_addon<goto_anything_addon>()->state().history.size(), 1u);
    EXPECT_EQ(active(), untitled);
    EXPECT_EQ(tab_count(), tabs);
    EXPECT_FALSE(shown());

    // The folders' files are collected once and kept while the folders do not change: the next
    // showing (with another sheet active) lists the same kept files, and what it shows equals a
    // fresh collection.
    const SP<goto_anything_file_list> kept = addon->folder_files();
    ASSERT_NE(kept, nullptr);
    open("docs/notes.txt");
    show(true);
    EXPECT_EQ(overlay().entries().files(), kept);
    entries.clear();
    addon->collect_files(entries);
    auto expect_fresh = [&] {
        ASSERT_EQ(overlay().entries().size(), entries.size());
        for (size_t i = 0; i < entries.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(overlay().entries()[i].display, entries[i].display);
            EXPECT_EQ(overlay().entries()[i].full, entries[i].full);
            EXPECT_EQ(overlay().entries()[i].open, entries[i].open);
        }
    };
    expect_fresh();
    key(px_key_escape);
    // A file added on disk reaches the catalogue: the next showing collects again.
    write("src/added.c", "added\n");
    const uint64_t count = window->folders().change_count();
    window->folders().refresh_all();
    ASSERT_TRUE(loop.pump_until([&] {
        return window->folders().find_path(substring(path("src/added.c"))).second != nullptr;
    }));
    settle_folders();
    EXPECT_NE(window->folders().change_count(), count);
    show(true);
    EXPECT_NE(overlay().entries().files(), kept);
    entries.clear();
    addon->collect_files(entries);
    expect_fresh();
    displays.clear();
    for (size_t i = 0; i < overlay().entries().size(); ++i)
        displays.push_back(overlay().entries()[i].display);
    EXPECT_NE(std::find(displays.begin(), displays.end(), "project/src/added.c"), displays.end());
    key(px_key_escape);
    // So does removing a folder.
    const SP<goto_anything_file_list> before_removal = addon->folder_files();
    EXPECT_EQ(addon->folder_files(), before_removal);
    ASSERT_TRUE(window->folders().remove_folder(substring((tmp.path() / "lib").string())));
    EXPECT_NE(addon->folder_files(), before_removal);
    EXPECT_EQ(addon->folder_files()->size(), 4u) << "src/main.c, src/token_storage.cpp, "
                                                    "src/added.c and docs/notes.txt";
}

// The folders' files are collected ahead in slices once the folders have loaded, so that ctrl+p
// finds them kept; a collection cut short by a change of the folders starts again, and a showing
// that comes before the last slice finishes it.
TEST_F(GotoAnything, CollectsTheFolderFilesAheadOfTheShowing) {
    auto* addon = window->find_addon<goto_anything_addon>();
    ASSERT_NE(addon, nullptr);
    folder_list& folders = window->folders();
    auto wait_collected = [&] {
        return loop.pump_until([&] { return !addon->collecting_ahead(); }) &&
               addon->folder_files_current();
    };
    // The kept list holds exactly the folders' files in their order now.
    auto expect_current_files = [&] {
        ASSERT_TRUE(addon->folder_files_current());
        std::vector<folder_list::file_entry> listed;
        folders.collect_files(listed, &folder_list::all_files);
        const SP<goto_anything_file_list> kept = addon->folder_files();
        ASSERT_EQ(kept->size(), listed.size());
        char_buffer full;
        for (size_t i = 0; i < listed.size(); ++i)
            EXPECT_EQ(kept->entries()[i].full, listed[i].file->full_path(full).to_string()) << i;
    };
    add_folder(root);
    EXPECT_TRUE(wait_collected()) << "the scan's end starts a collection";
    expect_current_files();
    const SP<goto_anything_file_list> first = addon->folder_files();
    show(true);
    EXPECT_EQ(overlay().entries().files(), first) << "the showing used the list made ahead";
    key(px_key_escape);

    // A file added on disk: the catalogue's batch moves the count and the slices follow.
    write("src/added.c", "added\n");
    folders.refresh_all();
    ASSERT_TRUE(loop.pump_until(
        [&] { return folders.find_path(substring(path("src/added.c"))).second != nullptr; }));
    settle_folders();
    EXPECT_TRUE(wait_collected());
    expect_current_files();
    EXPECT_NE(addon->folder_files(), first);
    EXPECT_EQ(addon->folder_files()->size(), 4u);

    // Cut short: a slice whose time is up stops after listing; the folders then move, and the
    // collection starts again from them (the lists differ in order).
    std::filesystem::create_directories(tmp.path() / "lib");
    std::ofstream(tmp.path() / "lib" / "util.c") << "util\n";
    add_folder(tmp.path() / "lib");
    ASSERT_TRUE(loop.pump_until([&] { return !addon->collecting_ahead(); }));
    std::vector<folder_list::folder>& order = folders.folders_for_reorder();
    std::rotate(order.begin(), order.begin() + 1, order.end());
    folders.folders_reordered();
    EXPECT_FALSE(addon->folder_files_current());
    EXPECT_FALSE(addon->collect_ahead(clock_now_ms() - 1)) << "no time left: not finished";
    EXPECT_FALSE(addon->folder_files_current());
    std::rotate(order.begin(), order.begin() + 1, order.end());
    folders.folders_reordered();
    EXPECT_TRUE(wait_collected());
    expect_current_files();
    EXPECT_EQ(addon->folder_files()->entries()[0].display.substr(0, 8), "project/");

    // A showing before the last slice finishes the collection that is under way.
    folders.folders_reordered();
    EXPECT_FALSE(addon->collect_ahead(clock_now_ms() - 1));
    show(true);
    expect_current_files();
    EXPECT_EQ(overlay().entries().files(), addon->folder_files());
    key(px_key_escape);
    EXPECT_TRUE(wait_collected());

    // The list is built off the UI thread: a slice with time to spare hands the named files to a
    // worker and returns; the worker's own slice publishes them.
    const SP<goto_anything_file_list> before_build = addon->folder_files();
    folders.folders_reordered();
    EXPECT_FALSE(addon->collect_ahead(clock_now_ms() + 60000)) << "built on the worker";
    EXPECT_TRUE(addon->collecting_ahead());
    EXPECT_FALSE(addon->folder_files_current());
    EXPECT_TRUE(wait_collected());
    expect_current_files();
    EXPECT_NE(addon->folder_files(), before_build);
    // Folders moved while the worker builds: the built list is of the old order, so the
    // collection starts again from the new one.
    folders.folders_reordered();
    EXPECT_FALSE(addon->collect_ahead(clock_now_ms() + 60000));
    std::rotate(order.begin(), order.begin() + 1, order.end());
    folders.folders_reordered();
    EXPECT_TRUE(wait_collected());
    expect_current_files();
    EXPECT_EQ(addon->folder_files()->entries()[0].display.substr(0, 4), "lib/");
    // A showing while the worker builds waits for it and lists the folders as they are now.
    std::rotate(order.begin(), order.begin() + 1, order.end());
    folders.folders_reordered();
    EXPECT_FALSE(addon->collect_ahead(clock_now_ms() + 60000));
    std::rotate(order.begin(), order.begin() + 1, order.end());
    folders.folders_reordered();
    show(true);
    expect_current_files();
    EXPECT_EQ(overlay().entries().files(), addon->folder_files());
    EXPECT_EQ(addon->folder_files()->entries()[0].display.substr(0, 4), "lib/");
    key(px_key_escape);
    EXPECT_TRUE(wait_collected());
}

// The check of the feature as a person uses it: "tkn" previews token_storage.cpp, ":40" moves
// its caret, Escape puts back the C file with its selection; "tkn:40" and Enter keep the file.
// ctrl+p runs "show_overlay" along the focus chain, as every key binding does: from the side bar
// the chain holds no pane, and the window passes the command to the active group's pane.
TEST_F(GotoAnything, CtrlPFromTheSideBarShowsTheOverlay) {
    add_folder(root);
    const SP<sheet> c = open("src/main.c");
    tree_control* tree = window->side_bar()->tree();
    ASSERT_NE(tree, nullptr);
    control::set_focus(tree);
    // Headless, so the chain the keys would take rather than has_focus (which needs a window).
    auto in_chain = [&](control* c) {
        std::vector<SP<control>> chain;
        window->collect_focus_chain(chain);
        return std::any_of(chain.begin(), chain.end(),
                           [c](const SP<control>& k) { return k.get() == c; });
    };
    ASSERT_TRUE(in_chain(tree));
    ASSERT_FALSE(in_chain(window->pane(0)));

    value_object args;
    args["overlay"] = value::construct_from_string("goto");
    args["show_files"] = value::construct_from_bool(true);
    const value v = value::construct_object_move(std::move(args));
    run_command_message message{substring("show_overlay"), &v};
    EXPECT_TRUE(control::dispatch_to_focus_chain(message_run_command, &message, window.get()));
    settle();
    EXPECT_TRUE(shown());
    EXPECT_TRUE(overlay().has_file_list());
    EXPECT_FALSE(in_chain(tree));
    // Names that no table knows still reach nothing.
    run_command_message unknown{substring("no_such_command"), &v};
    EXPECT_FALSE(control::dispatch_to_focus_chain(message_run_command, &unknown, window.get()));
}

TEST_F(GotoAnything, PreviewsGoToALineAndEscapePutsBackWhatWasThere) {
    write("docs/longer.txt", goto_test_lines(80, "longer"));
    add_folder(root);
    const SP<sheet> c = open("src/main.c");
    text_sheet* cs = dynamic_cast<text_sheet*>(c.get());
    ASSERT_NE(cs, nullptr);
    cs->view()->selection->selection = RegionSet(SelectionRegion(4, 8));
    const size_t tabs = tab_count();
    const std::vector<SP<sheet>> stack = window->sheet_list().stack();

    show(true);
    ASSERT_TRUE(shown());
    ASSERT_TRUE(overlay().has_file_list());
    EXPECT_EQ(overlay().entries()[0].open, c);
    type("tkn");
    ASSERT_GT(overlay().files()->size(), 0);
    EXPECT_EQ(overlay().entries()[static_cast<size_t>(overlay().files()->item_of_row(0))].display,
              "src/token_storage.cpp");
    EXPECT_EQ(active_file(), path("src/token_storage.cpp"));
    EXPECT_TRUE(is_preview(active()));
    type("tkn:40");
    EXPECT_EQ(caret_row(active()), 39);
    key(px_key_escape);
    EXPECT_FALSE(shown());
    EXPECT_EQ(active(), c);
    EXPECT_EQ(selection_of(c), (std::vector<SelectionRegion>{SelectionRegion(4, 8)}));
    EXPECT_EQ(tab_count(), tabs);
    EXPECT_EQ(window->sheet_list().stack(), stack);

    show(true);
    type("tkn:40");
    EXPECT_EQ(overlay().trigger(), ':');
    EXPECT_EQ(overlay().target(), active());
    key(px_key_enter);
    EXPECT_FALSE(shown());
    EXPECT_EQ(active_file(), path("src/token_storage.cpp"));
    EXPECT_FALSE(is_preview(active()));
    EXPECT_EQ(caret_row(active()), 39);
    EXPECT_EQ(tab_count(), tabs + 1);
    // Only a plain file choice goes into the history, not one that went on to a location.
    EXPECT_EQ(window->find_addon<goto_anything_addon>()->state().history.size(), 0u);

    // Enter while the preview still loads: the caret goes to the line once the text is in.
    show(true);
    overlay().set_query("longer.txt:50");
    window->run_pending_updates();
    ASSERT_TRUE(overlay().waiting_for_load()) << "the preview is still loading";
    key(px_key_enter);
    EXPECT_FALSE(shown());
    EXPECT_EQ(active_file(), path("docs/longer.txt"));
    EXPECT_FALSE(is_preview(active()));
    EXPECT_EQ(caret_row(active()), 49);
    // And what is typed next goes to it: the pane's focus leads through its sheet.
    bool through = false;
    for (control* c = window->pane(0); c; c = c->focused_child())
        through = through || c == active()->get_control();
    EXPECT_TRUE(through);
}

// Escape puts back what was there in a shown window too: the start sheet's view scrolled where it
// was, with its selection, whatever the previews showed and wherever ":40" put their carets.
TEST_F(GotoAnything, EscapeLeavesTheStartSheetsViewWhereItWas) {
    write("src/long.c", goto_test_lines(300, "long"));
    show_window(800, 400);
    add_folder(root);
    const SP<sheet> c = open("src/long.c");
    text_sheet* cs = dynamic_cast<text_sheet*>(c.get());
    ASSERT_NE(cs, nullptr);
    TextBufferView& view = *cs->view();
    layout();
    ASSERT_GT(view.viewport_size.y, 0) << "the view is shown";
    // The last two lines selected upwards, the view scrolled to the end as the keys leave it.
    const int64_t end = cs->buffer()->size();
    const int64_t from = cs->buffer()->text_point(298, 0);
    view.selection->selection = RegionSet(SelectionRegion(end, from));
    view_show_point(view, end, true, false);
    layout();
    const vec2 scrolled = view.viewport_position;
    ASSERT_GT(scrolled.y, 0) << "the view is scrolled down";
    const std::vector<SelectionRegion> selection = selection_of(c);

    struct escape_case {
        const char* what;
        std::vector<std::string> typed;
    };
    const escape_case cases[] = {
        {"a file previewed and moved to line 40", {"tkn", "tkn:40"}},
        {"line 40 of the start sheet", {":", ":4", ":40"}},
        {"several previews", {"t", "tk", "tkn", "main", "notes", "tkn:4", "tkn:40"}},
    };
    for (const escape_case& k : cases) {
        SCOPED_TRACE(k.what);
        show(true);
        for (const std::string& q : k.typed) {
            type(q);
            layout();
        }
        key(px_key_escape);
        layout();
        // A view scrolled back glides there.
        EXPECT_TRUE(loop.pump_until([&] { return !c->get_control()->has_animations(); }));
        EXPECT_FALSE(shown());
        EXPECT_EQ(active(), c);
        EXPECT_EQ(selection_of(c), selection);
        EXPECT_EQ(view.shown_position.x, scrolled.x);
        EXPECT_EQ(view.shown_position.y, scrolled.y);
    }
}

// Location queries without a file part work on the sheet that was active; rows past the end land
// on the last row; an emptied file part shows the start sheet again.
TEST_F(GotoAnything, LocationQueriesWorkOnTheStartSheet) {
    add_folder(root);
    const SP<sheet> t = open("src/token_storage.cpp");
    struct goto_line_case {
        const char* text;
        int32_t row;
    };
    const goto_line_case cases[] = {
        {":12", 11},
        {":0", 0},
        {":1", 0},
        {":", 0},
        {":5:3", 4},
        {":abc", 0},
        {":-3", 0},
        {":99999999999999999999", 60},
        {":2:99999999999999999999", 1},
    };
    for (const goto_line_case& lc : cases) {
        SCOPED_TRACE(lc.text);
        show(false, lc.text);
        EXPECT_EQ(overlay().trigger(), ':');
        EXPECT_EQ(active(), t);
        EXPECT_EQ(caret_row(t), lc.row);
        key(px_key_enter);
        EXPECT_FALSE(shown());
    }
    show(true);
    type("main");
    EXPECT_EQ(active_file(), path("src/main.c"));
    type("");
    EXPECT_EQ(active(), t);
    key(px_key_escape);
    EXPECT_EQ(active(), t);
}

// A window session with only "select_in_project" restores the history from it.
TEST_F(GotoAnything, SessionFallsBackToSelectInProject) {
    auto* addon = window->find_addon<goto_anything_addon>();
    ASSERT_NE(addon, nullptr);
    addon->state().history.record(substring("tkn"), substring("src/token_storage.cpp"));
    value_object saved;
    addon->save_session(saved);
    ASSERT_TRUE(saved.find(substring("select_file")) != saved.end());

    value_object old;
    old["select_in_project"] = saved[std::string("select_file")];
    old["select_file"] = value::construct_from_string("broken");
    addon->state().reset();
    addon->load_session(old);
    EXPECT_FALSE(addon->state().history.size() == 0);
    value_object none;
    none["select_file"] = value::construct_int(3);
    addon->load_session(none);
    EXPECT_TRUE(addon->state().history.size() == 0);
}

// "@" lists the sheet's symbols ("@" alone: the one at the caret; typed: the best match, the view
// following); "file@" lists the previewed file's; "#" searches the selected row's word.
TEST_F(GotoAnything, SymbolsAndWordsOfTheTarget) {
    write("lib/shapes.sym",
          "def area\n  x\ndef parse_line\n  y\ndef perimeter\n  z\nfoo Foo FOO foo_x\n");
    write("lib/other.sym", "def alpha\ndef beta\n");
    add_folder(root);
    const SP<sheet> s = open("lib/shapes.sym");
    text_sheet* ts = dynamic_cast<text_sheet*>(s.get());
    ASSERT_NE(ts, nullptr);
    substring syntax;
    ts->view()->view_settings->get_string("syntax", syntax);
    EXPECT_EQ(syntax.to_string(), "Packages/Symbols/Symbols.tmLanguage");
    // The text may come before its syntax is compiled; the symbols need the syntax.
    ASSERT_TRUE(loop.pump_until([&] { return ts->buffer()->syntax_to_follow() == nullptr; }));
    ts->view()->selection->selection = RegionSet(SelectionRegion(20, 20)); // inside parse_line
    const std::u32string text = ts->buffer()->text();
    auto region_of = [&](const char32_t* word) {
        const int64_t at = static_cast<int64_t>(text.find(word));
        return std::vector<SelectionRegion>{
            SelectionRegion(at, at + static_cast<int64_t>(std::u32string(word).size()))};
    };

    show(false, "@");
    auto* symbols = dynamic_cast<goto_symbol_plugin*>(overlay().plugin());
    ASSERT_NE(symbols, nullptr);
    ASSERT_EQ(symbols->symbols().size(), 3u);
    EXPECT_EQ(symbols->current_index(), 1);
    EXPECT_EQ(selection_of(s), region_of(U"parse_line"));
    type("@perim");
    EXPECT_EQ(selection_of(s), region_of(U"perimeter"));
    EXPECT_EQ(overlay().result_control(), symbols->control());

    // Changing the trigger replaces the symbol list by the word list.
    type("@perim#FOO");
    type("#FOO");
    auto* words = dynamic_cast<goto_word_plugin*>(overlay().plugin());
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(overlay().result_control(), words->control());
    // The row's word, case sensitive and whole: not "Foo", "FOO" or "foo_x".
    const std::string row =
        words->source()
            .items()[static_cast<size_t>(words->source().item_of_row(words->selected_row()))]
            .text.to_string();
    EXPECT_EQ(row, "foo");
    EXPECT_EQ(selection_of(s),
              region_of(U"foo Foo").front().a == 0
                  ? region_of(U"foo")
                  : std::vector<SelectionRegion>{SelectionRegion(
                        region_of(U"foo Foo").front().a, region_of(U"foo Foo").front().a + 3)});
    type("#");
    EXPECT_EQ(words->selected_row(), -1);
    EXPECT_EQ(window->find_addon<goto_anything_addon>()->last_find_text(), U"");
    key(px_key_escape);

    // "file@": the symbols of the previewed file.
    show(true);
    type("other@");
    EXPECT_EQ(active_file(), path("lib/other.sym"));
    auto* other = dynamic_cast<goto_symbol_plugin*>(overlay().plugin());
    ASSERT_NE(other, nullptr);
    ASSERT_EQ(other->symbols().size(), 2u);
    EXPECT_EQ(other->symbols()[0].name, "alpha");
    // "file@word" changed to "file#word": the word list of that file replaces its symbol list.
    type("other@beta");
    ASSERT_NE(dynamic_cast<goto_symbol_plugin*>(overlay().plugin()), nullptr);
    type("other#beta");
    EXPECT_EQ(active_file(), path("lib/other.sym"));
    auto* other_words = dynamic_cast<goto_word_plugin*>(overlay().plugin());
    ASSERT_NE(other_words, nullptr);
    EXPECT_EQ(overlay().result_control(), other_words->control());
    key(px_key_escape);
    EXPECT_EQ(active(), s);
}

// In a shown window the view follows the symbol "@name" chooses, and Escape scrolls it back.
TEST_F(GotoAnything, TheViewFollowsTheChosenSymbol) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "def name_" + std::to_string(i) + "\n  body\n";
    write("lib/many.sym", text);
    show_window(800, 400);
    add_folder(root);
    const SP<sheet> s = open("lib/many.sym");
    text_sheet* ts = dynamic_cast<text_sheet*>(s.get());
    ASSERT_NE(ts, nullptr);
    TextBufferView& view = *ts->view();
    // The text may come before its syntax is compiled; the symbols need the syntax.
    ASSERT_TRUE(loop.pump_until([&] { return ts->buffer()->syntax_to_follow() == nullptr; }));
    layout();
    ASSERT_GT(view.viewport_size.y, 0) << "the view is shown";
    ASSERT_EQ(view.viewport_position.y, 0);
    const int64_t at = static_cast<int64_t>(text.find("name_150\n"));
    auto at_rest = [&] {
        layout();
        EXPECT_TRUE(loop.pump_until([&] { return !s->get_control()->has_animations(); }));
    };

    show(false, "@");
    type("@name_150");
    at_rest();
    EXPECT_EQ(selection_of(s), (std::vector<SelectionRegion>{SelectionRegion(at, at + 8)}));
    const double y = view.layout_point_of(at).y;
    EXPECT_GE(y, view.shown_position.y);
    EXPECT_LE(y + view.line_height(), view.shown_position.y + view.viewport_size.y);
    key(px_key_escape);
    at_rest();
    EXPECT_EQ(view.shown_position.y, 0);
    EXPECT_EQ(selection_of(s), (std::vector<SelectionRegion>{SelectionRegion(0, 0)}));
}

// Folder contents of any kind: a name that is not UTF-8 is found and opened by its bytes, names
// holding the trigger characters are found by their other letters, and a file deleted after the
// listing is previewed as a missing file opens while the list stays as it was.
TEST_F(GotoAnything, OddNamesAndFilesDeletedAfterTheListing) {
    const std::string odd = "odd/\xff\xfe name.txt";
    write(odd, "latin\n");
    write("odd/a:b.txt", "colon\n");
    write("odd/c@d.txt", "at\n");
    write("odd/e#f.txt", "hash\n");
    add_folder(root);
    const SP<sheet> c = open("src/main.c");
    const size_t tabs = tab_count();
    struct odd_case {
        const char* query;
        std::string file;
        const char32_t* text;
    };
    const odd_case cases[] = {
        {"odd name", odd, U"latin\n"},
        {"oddab", "odd/a:b.txt", U"colon\n"},
        {"oddcd", "odd/c@d.txt", U"at\n"},
        {"oddef", "odd/e#f.txt", U"hash\n"},
    };
    show(true);
    for (const odd_case& k : cases) {
        SCOPED_TRACE(k.query);
        type(k.query);
        EXPECT_EQ(active_file(), path(k.file));
        text_sheet* ts = dynamic_cast<text_sheet*>(active().get());
        ASSERT_NE(ts, nullptr);
        EXPECT_EQ(ts->buffer()->text(), k.text);
        EXPECT_EQ(overlay().trigger(), 0);
    }
    key(px_key_escape);
    EXPECT_EQ(active(), c);

    show(true);
    const size_t listed = overlay().entries().size();
    std::filesystem::remove(root / "docs" / "notes.txt");
    type("notes");
    EXPECT_TRUE(shown());
    EXPECT_EQ(active_file(), path("docs/notes.txt"));
    text_sheet* gone = dynamic_cast<text_sheet*>(active().get());
    ASSERT_NE(gone, nullptr);
    EXPECT_EQ(gone->buffer()->text(), U"");
    EXPECT_EQ(overlay().entries().size(), listed);
    type("main");
    EXPECT_EQ(active(), c);
    key(px_key_escape);
    EXPECT_EQ(active(), c);
    EXPECT_EQ(tab_count(), tabs);
}

// Arrowing previews each file and Escape leaves the sheets, the tabs and the focus stack (the
// ctrl+tab order) as they were; the overlay's own previews keep it open, while another tab
// chosen by the user closes it; a burst of typing is ranked once, in the next update pass.
TEST_F(GotoAnything, ArrowingClicksAndBursts) {
    for (int i = 0; i < 10; ++i)
        write("many/file" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
    add_folder(root);
    const SP<sheet> notes = open("docs/notes.txt");
    open("src/token_storage.cpp");
    const SP<sheet> c = open("src/main.c");
    const std::vector<SP<sheet>> stack = window->sheet_list().stack();
    const size_t tabs = tab_count();

    show(true);
    std::vector<std::string> previewed;
    for (int i = 0; i < 12; ++i) {
        key(px_key_down);
        ASSERT_TRUE(shown()) << "an own preview keeps the overlay";
        previewed.push_back(active_file());
    }
    ASSERT_EQ(overlay().entries().size(), 13u) << "three open sheets and ten other files";
    EXPECT_EQ(std::set<std::string>(previewed.begin(), previewed.end()).size(), 12u)
        << "each arrow shows the next row's file: rows 1 to 12";
    key(px_key_escape);
    EXPECT_FALSE(shown());
    EXPECT_EQ(active(), c);
    EXPECT_EQ(tab_count(), tabs);
    EXPECT_EQ(window->sheet_list().stack(), stack);

    struct click_case {
        const char* what;
        int arrows;
    };
    for (const click_case& k : {click_case{"at once", 0}, click_case{"after previews", 4}}) {
        SCOPED_TRACE(k.what);
        show(true);
        for (int i = 0; i < k.arrows; ++i)
            key(px_key_down);
        ASSERT_TRUE(shown());
        window->sheet_list().focus_sheet(notes);
        settle();
        EXPECT_FALSE(shown()) << "another tab chosen closes the overlay";
        EXPECT_EQ(active(), notes);
        EXPECT_EQ(tab_count(), tabs);
        window->sheet_list().focus_sheet(c);
        settle();
    }

    // A click on the tab the overlay shows chooses that sheet too: at once (the sheet of
    // before) and after arrowing onto an open sheet.
    for (const click_case& k : {click_case{"own tab at once", 0}, click_case{"own tab later", 1}}) {
        SCOPED_TRACE(k.what);
        show(true);
        for (int i = 0; i < k.arrows; ++i)
            key(px_key_down);
        const SP<sheet> shown_sheet = active();
        ASSERT_EQ(k.arrows == 0, shown_sheet == c);
        const std::vector<SP<sheet>>& open_tabs = window->sheet_list().group(0)->sheets;
        ASSERT_NE(std::find(open_tabs.begin(), open_tabs.end(), shown_sheet), open_tabs.end())
            << "the row shows an open tab";
        window->sheet_list().focus_sheet(shown_sheet);
        settle();
        EXPECT_FALSE(shown()) << "the overlay's own tab chosen closes it";
        EXPECT_EQ(active(), shown_sheet);
        EXPECT_EQ(tab_count(), tabs);
        window->sheet_list().focus_sheet(c);
        settle();
    }

    show(true);
    const std::string before = overlay().files()->query_text();
    for (const char* typed : {"f", "fi", "fil", "file", "file7"})
        overlay().set_query(typed);
    EXPECT_EQ(overlay().files()->query_text(), before) << "nothing ranked while typing";
    window->run_pending_updates();
    EXPECT_EQ(overlay().files()->query_text(), "file7");
    EXPECT_EQ(overlay().entries()[static_cast<size_t>(overlay().files()->item_of_row(0))].display,
              "many/file7.txt");
    key(px_key_escape);
    EXPECT_EQ(active(), c);
}

// Random queries, arrows, Enter, Escape and tab clicks over 30 files and 3 open sheets, against a
// plain model: after each Escape the sheet and selection of before are back, after each Enter the
// chosen file is active, and the focus stack is always the model's (a chosen or clicked sheet
// moves to the recent end; previews and Escape move nothing).
TEST_F(GotoAnything, AgreesWithAModelOverRandomSteps) {
    for (int i = 0; i < 30; ++i)
        write("m/f" + std::to_string(i) + ".txt", "f " + std::to_string(i) + "\n");
    add_folder(root);
    const SP<sheet> a = open("docs/notes.txt");
    const SP<sheet> b = open("src/token_storage.cpp");
    const SP<sheet> c = open("src/main.c");
    std::vector<SP<sheet>> model = window->sheet_list().stack();
    ASSERT_EQ(model.size(), 3u);
    const bool recent_first = model.front() == c;
    auto touch = [&](const SP<sheet>& s) {
        model.erase(std::remove(model.begin(), model.end(), s), model.end());
        if (recent_first)
            model.insert(model.begin(), s);
        else
            model.push_back(s);
    };
    const std::vector<std::string> queries = {"",     "f1", "f2",  "m/f", "notes",
                                              "main", "f",  "tkn", "f29", "txt"};
    std::mt19937 rng(20261217);
    for (int step = 0; step < 40; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const SP<sheet> start = active();
        ASSERT_NE(start, nullptr);
        if (text_sheet* ts = dynamic_cast<text_sheet*>(start.get()))
            ts->view()->selection->selection =
                RegionSet(SelectionRegion(int64_t(rng() % 2), int64_t(rng() % 2)));
        const std::vector<SelectionRegion> selection = selection_of(start);
        show(true);
        ASSERT_TRUE(shown());
        std::string done;
        for (int n = int(rng() % 4); n > 0; --n) {
            switch (rng() % 3) {
            case 0: {
                const std::string& q = queries[rng() % queries.size()];
                done += "type '" + q + "'; ";
                type(q);
                break;
            }
            case 1:
                done += "down; ";
                key(px_key_down);
                break;
            default:
                done += "up; ";
                key(px_key_up);
                break;
            }
            ASSERT_TRUE(shown());
        }
        settle();
        switch (rng() % 3) {
        case 0:
            key(px_key_escape);
            EXPECT_FALSE(shown());
            EXPECT_EQ(active(), start);
            EXPECT_EQ(selection_of(start), selection);
            break;
        case 1: {
            int32_t row = overlay().selected_file_row();
            if (row < 0 && overlay().query().empty())
                row = 0;
            ASSERT_GE(row, 0) << "every query of the pool matches";
            const goto_anything_entry chosen =
                overlay().entries()[size_t(overlay().files()->item_of_row(row))];
            key(px_key_enter);
            EXPECT_FALSE(shown());
            if (chosen.open) {
                EXPECT_EQ(active(), chosen.open);
            } else {
                EXPECT_EQ(active_file(), chosen.full);
            }
            EXPECT_FALSE(is_preview(active()));
            touch(active());
            break;
        }
        default: {
            // Any tab, the one the overlay shows included: the user chose it.
            const std::vector<SP<sheet>> tabs = window->sheet_list().group(0)->sheets;
            const SP<sheet> other = tabs[rng() % tabs.size()];
            done += "click " + other->file_name() + " (active " + active_file() + ", start " +
                    start->file_name() + ")";
            window->sheet_list().focus_sheet(other);
            settle();
            SCOPED_TRACE(done);
            EXPECT_FALSE(shown()) << "another tab chosen closes the overlay";
            EXPECT_EQ(active(), other);
            touch(other);
            break;
        }
        }
        EXPECT_EQ(window->sheet_list().stack(), model);
    }
    (void)a;
    (void)b;
}
