// The "save" and "prompt_save_as" commands of a text sheet, with scripted file dialogs and real
// files.

#include "save_command.h"

#include <gtest/gtest.h>

#include <fstream>

#include "build_view_settings_stack.h"
#include "digest_test_support.h"
#include "file_reader_pool.h"
#include "glib_work_queue_runner.h"
#include "main_loop_test_util.h"
#include "notification_manager.h"
#include "px_dialogs.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet.h"
#include "sheet_text_control.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_sheet.h"
#include "text_sheet_container_control.h"
#include "value.h"
#include "view_services.h"
#include "view_style_services.h"
#include "work_queue.h"
#include "workspace_test_support.h"

namespace {

constexpr const char* python_syntax = "Packages/Python/Python.tmLanguage";

// Counts what a sheet tells its list.
class counting_handler : public sheet::handler {
public:
    void on_first_edit(sheet&) override {}
    void on_sheet_changed(sheet&) override {}
    // Each event adds a word and a space, so comparing one string checks both the order and the
    // number of events.
    void on_name_changed(sheet&) override { events += "name "; }
    void on_modified(sheet&) override {}
    void on_saved(sheet&) override { events += "saved "; }
    void on_file_missing(sheet&) override {}
    std::string events;
};

// Binary mode keeps byte order marks and line ends exactly as they were written.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Fixture that starts the UI, the file readers and the global services around each test, and
// offers helpers that build an untitled sheet and run a command through the sheet's own container,
// the way the command is looked up by name.
class SaveCommand : public workspace_test::packaged_test {
protected:
    void SetUp() override {
        start_ui();
        set_view_style_services(&styles);
        set_notification_manager(&notes);
        start_file_reading(4);
    }
    void TearDown() override {
        px_end_dialog_script();
        // The global pointers refer to members of this fixture, so they are reset before those
        // members are destroyed.
        set_notification_manager(nullptr);
        set_view_style_services(nullptr);
        end_file_reading();
        end_ui();
    }
    std::string path(const std::string& name) const { return (folder.path() / name).string(); }
    // An untitled sheet of the syntax, holding `text`.
    SP<text_sheet> untitled(const char* syntax, const std::u32string& text) {
        SP<text_sheet> s = make_sp<text_sheet>(environment, loader);
        SP<settings> layer = make_sp<settings>();
        // The layer is filled from the given syntax before the text control is created with it, so
        // the sheet starts out with that syntax's settings.
        build_view_settings_stack(*layer, substring(syntax), loader, nullptr, nullptr);
        s->create_text_control(environment.create_buffer(), layer);
        s->buffer()->insert(0, usubstring(text), true);
        // Set after the text is inserted, so that events holds nothing from building the sheet.
        s->set_handler(&handler);
        return s;
    }
    void run(text_sheet& s, const char* name, value args = value()) {
        command* c = s.container()->find_command(substring(name));
        // A failed ASSERT leaves only this helper; the check is there so that a null command is
        // not run.
        ASSERT_NE(c, nullptr) << name;
        c->run(args);
    }
    std::string syntax_of(text_sheet& s) {
        substring p;
        s.view()->view_settings->get_string("syntax", p);
        return p.to_string();
    }

    digest_test::temp_folder folder;
    SchemeViewStyleServices styles{environment.syntax_loader(), environment.styler_manager()};
    NotificationManager notes{true};
    // One handler serves every sheet a test makes, so events mixes their reports in the order they
    // arrive.
    counting_handler handler;
};

} // namespace

// An untitled sheet saves through Save As: its syntax's extension is proposed, the chosen file is
// written without a "Saved" message, and later saves are plain saves that say "Saved".
TEST_F(SaveCommand, UntitledSheetSavesThroughSaveAs) {
    SP<text_sheet> s = untitled(python_syntax, U"print(1)\n");
    std::string chosen = path("script"); // the dialog adds the proposed extension
    // One scripted answer: accept, with a path that has no extension. The file is then looked for
    // with ".py" added.
    px_script_dialogs({{px_response_yes, {chosen}}});
    run(*s, "save");
    // ASSERT rather than EXPECT, because the next lines index the first call.
    ASSERT_EQ(px_scripted_dialog_calls().size(), 1u);
    const std::vector<std::string>& asked = px_scripted_dialog_calls()[0].arguments;
    EXPECT_EQ(px_scripted_dialog_calls()[0].kind, "save");
    EXPECT_EQ(asked.back(), "extension=py");
    EXPECT_EQ(asked[2], "name=");
    EXPECT_EQ(read_file(chosen + ".py"), "print(1)\n");
    EXPECT_EQ(s->file_name(), chosen + ".py");
    // The new name is reported before the save.
    EXPECT_EQ(handler.events, "name saved ");
    EXPECT_EQ(notes.status(), "");
    EXPECT_FALSE(s->is_dirty());
    EXPECT_EQ(syntax_of(*s), python_syntax);

    // Puts "#" at the start of the text, which the check on the first bytes below relies on.
    s->buffer()->insert(0, U"# ", true);
    value_object args;
    args["encoding"] = value::construct_from_cstring("UTF-16 LE with BOM");
    run(*s, "save", value::construct_object_move(std::move(args)));
    // The expected bytes are FF FE, the little-endian mark, then "#" as 23 00. The length 4 is
    // given because the literal holds a zero byte, where construction from a plain C string would
    // stop.
    EXPECT_EQ(read_file(chosen + ".py").substr(0, 4), std::string("\xFF\xFE#\0", 4));
    EXPECT_EQ(notes.status(), "Saved " + chosen + ".py (UTF-16 LE with BOM)");
    // The second save adds only "saved ", since the file name stays the same.
    EXPECT_EQ(handler.events, "name saved saved ");
    // Still one dialog call in total: with a file name in place, the second save asked nothing.
    EXPECT_EQ(px_scripted_dialog_calls().size(), 1u);
}

// A Plain text sheet proposes no extension unless "default_extension" says one; Save As to a
// name of another syntax applies it; a cancelled dialog does nothing and reports nothing.
TEST_F(SaveCommand, SaveAsProposalsAndSyntax) {
    SP<text_sheet> plain = untitled(plain_text_syntax_path, U"x = 1\n");
    SP<text_sheet> marked = untitled(plain_text_syntax_path, U"notes\n");
    // Only this sheet gets the two settings, so the plain one shows what is proposed without them.
    marked->view()->view_settings->set("default_extension", value::construct_from_cstring("md"));
    marked->view()->view_settings->set("default_dir",
                                       value::construct_from_string(folder.path().string()));
    // The answers are used up in order: the closed dialog goes to the marked sheet, which runs
    // first, and the accepted path goes to the plain one.
    px_script_dialogs({{px_response_closed, {}}, {px_response_yes, {path("now.py")}}});
    run(*marked, "prompt_save_as");
    run(*plain, "prompt_save_as");
    const std::vector<px_dialog_call>& calls = px_scripted_dialog_calls();
    ASSERT_EQ(calls.size(), 2u);
    // The folder proposed comes from "default_dir"; the plain sheet, which lacks it, proposes an
    // empty folder below.
    EXPECT_EQ(calls[0].arguments[1], "folder=" + folder.path().string());
    EXPECT_EQ(calls[0].arguments.back(), "extension=md");
    EXPECT_EQ(calls[1].arguments[1], "folder=");
    EXPECT_EQ(calls[1].arguments.back(), "extension=");
    // After the cancelled dialog the sheet is still untitled and its "default_dir" setting is
    // still there.
    EXPECT_TRUE(marked->file_name().empty());
    EXPECT_TRUE(marked->view()->view_settings->has("default_dir"));

    EXPECT_EQ(read_file(path("now.py")), "x = 1\n");
    // The sheet began as plain text, so the Python syntax can only come from saving under a name
    // ending in ".py".
    EXPECT_EQ(syntax_of(*plain), python_syntax);
    // Both sheets share the handler, so a single pair of events shows that the cancelled one
    // reported nothing.
    EXPECT_EQ(handler.events, "name saved ");
}
