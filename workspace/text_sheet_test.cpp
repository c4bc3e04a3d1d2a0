#include "text_sheet.h"

#include <gtest/gtest.h>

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
#include "token_storage.h"
#include "ustring.h"
#include "view_services.h"
#include "view_style_services.h"

namespace {

class TextSheet : public ::testing::Test {
protected:
    void SetUp() override {
        px_init_ui_services(loop.context());
        tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
        set_view_style_services(&styles);
        start_file_reading(4);
    }
    void TearDown() override {
        set_view_style_services(nullptr);
        EXPECT_TRUE(reset_file_reader_pool_for_testing());
        loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
        px_shutdown_ui_services();
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = (folder.path() / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    SP<text_sheet> open(const std::string& path) {
        SP<text_sheet> s = make_sp<text_sheet>(environment, loader);
        s->load_file(substring(path));
        return s;
    }
    bool loaded(text_sheet& s) {
        return loop.pump_until([&] { return !s.is_loading(); });
    }
    std::string syntax_of(text_sheet& s) {
        substring path;
        s.view()->view_settings->get_string("syntax", path);
        return path.to_string();
    }

    test_main_loop loop;
    digest_test::temp_folder folder;
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    resource_test::recording_target notifications;
    settings_loader loader{&tree, &notifications};
    text_control_environment environment{tree, &loader};
    SchemeViewStyleServices styles{environment.syntax_loader(), environment.styler_manager()};
};

constexpr const char* python_syntax = "Packages/Python/Python.tmLanguage";

} // namespace

TEST_F(TextSheet, TheFirstLineChoosesTheSyntaxOnlyWhenTheNameGavePlainText) {
    struct first_line_case {
        const char* file;
        const char* syntax;
        const char* first_scope; // a scope the first token must carry
    };
    const first_line_case cases[] = {
        {"script", python_syntax, "source.python"},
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
        std::vector<token_scope_run> runs = b.tokens_in_region(SelectionRegion(0, 1));
        ASSERT_FALSE(runs.empty());
        ASSERT_NE(runs[0].scope, nullptr);
        EXPECT_NE(runs[0].scope->text().view().find(c.first_scope), std::string::npos)
            << runs[0].scope->text().view();
    }
}

TEST_F(TextSheet, EdgeCases) {
    std::string path = write("kept.txt", "one\ntwo\nthree\n");
    {
        SCOPED_TRACE("clones share one settings layer");
        SP<text_sheet> s = open(path);
        ASSERT_TRUE(loaded(*s));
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
        SelectionRegion all(0, 3);
        s->buffer()->erase(all);
        EXPECT_TRUE(s->is_dirty());
        px_script_dialogs({});
        EXPECT_TRUE(s->confirm_close(nullptr));
        EXPECT_EQ(px_scripted_dialog_calls().size(), 0u);
        px_end_dialog_script();
    }
    {
        SCOPED_TRACE("a goto issued during the load lands when it ends");
        std::string big(200000, 'a');
        for (size_t i = 80; i < big.size(); i += 81)
            big[i] = '\n';
        SP<text_sheet> s = open(write("big.txt", big));
        ASSERT_TRUE(s->is_loading());
        s->goto_row_col(100, 5, false);
        ASSERT_TRUE(loaded(*s));
        loop.pump_until([&] { return ui_work_queue.size() == 0; }, 5000);
        const RegionSet& selection = s->view()->selection->selection;
        ASSERT_EQ(selection.size(), 1u);
        EXPECT_EQ(selection[0].a, 100 * 81 + 5);
        EXPECT_EQ(selection[0].b, 100 * 81 + 5);
    }
}
