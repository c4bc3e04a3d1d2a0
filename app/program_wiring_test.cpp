/*
 * Checks the wiring from outside, by using what the hooks provide. One test runs the tool and test
 * wirings in turn and looks up a key, the view services and a scope selector. The other saves a
 * macro through scripted dialog answers, once accepted and once cancelled. Hooks, the dialog
 * script and the recorded macro are process-wide, so each test puts back what it set.
 */
#include "program_wiring.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_buffer_source.h"
#include "key_code_hooks.h"
#include "last_used_directory.h"
#include "macros.h"
#include "menus.h"
#include "pointer_bindings.h"
#include "px_dialogs.h"
#include "scope_query.h"
#include "text_buffer_view.h"
#include "token_renderer.h"
#include "view_services.h"

namespace {

// Empties every hook again, so that the other tests of this binary start as they always did.
void clear_hooks() {
    // One line for each hook that the display-free wiring fills; a hook added there needs its
    // reset here too.
    set_key_code_name_functions(nullptr, nullptr);
    set_app_menu_hook(nullptr);
    set_command_args_set_xy_function(nullptr);
    set_last_used_directory_hook(nullptr);
    set_scope_selector_parser(nullptr);
    set_token_renderer_factory(nullptr);
    set_view_texture_table(nullptr);
    set_view_editing_services(nullptr);
}

TEST(ProgramWiring, TestsAndToolsGetEveryHookThatNeedsNoDisplay) {
    using wire_function = void (*)();
    const wire_function kinds[] = {wire_tests, wire_headless_tool};
    for (wire_function wire : kinds) {
        // Without this the second wiring could pass on hooks left by the first.
        clear_hooks();
        wire();
        EXPECT_NE(lookup_key_code("f12"), 0);
        EXPECT_NE(view_texture_table(), nullptr);
        EXPECT_NE(view_editing_services(), nullptr);
        std::unique_ptr<ScopeSelector> selector = parse_text_scope_selector("source");
        ASSERT_NE(selector, nullptr);
        EXPECT_TRUE(selector->parsed());
        // The selector "source" must also match the longer scope "source.c", so a parser that
        // merely returns an object is not enough.
        EXPECT_GT(selector->score("source.c"), 0u);
    }
    clear_hooks();
}

// A command host without a view: saving a macro needs only its status line.
class wiring_status_host final : public text_command_host {
public:
    SP<TextBufferView> current_view() override { return nullptr; }
    bool is_multi_line() override { return true; }
    command* find_command(substring) override { return nullptr; }
    void set_status(const std::string& text) override { statuses.push_back(text); }
    std::vector<std::string> statuses;
};

TEST(ProgramWiring, SaveMacroAsksTheSaveDialogForAMacroFile) {
    namespace fs = std::filesystem;
    // The process id keeps test processes running at the same time out of each other's folder.
    const fs::path folder =
        fs::temp_directory_path() / ("lumarin_wiring_" + std::to_string(getpid()));
    fs::create_directories(folder);
    const std::string path = (folder / "Typed.lumarin-macro").string();
    std::vector<value> steps;
    steps.push_back(value::construct_from_string("insert"));
    last_recorded_macro() = value::construct_array_move(std::move(steps));
    // Answers are used in order: the first save gets the path, the second a closed dialog. The
    // script must be in place before the first macro_save.
    px_script_dialogs({{px_response_yes, {path}}, {px_response_closed, {}}});
    install_macro_save_dialog();

    wiring_status_host host;
    EXPECT_TRUE(macro_save(host));
    std::ifstream saved(path);
    std::stringstream bytes;
    bytes << saved.rdbuf();
    EXPECT_EQ(bytes.str(), "[\n\t\"insert\"\n]\n");
    EXPECT_EQ(host.statuses, std::vector<std::string>{"Saved " + path});
    // Cancelled: nothing is written or said.
    EXPECT_FALSE(macro_save(host));
    // Still the one status from the first save.
    EXPECT_EQ(host.statuses.size(), 1u);

    const std::vector<px_dialog_call>& calls = px_scripted_dialog_calls();
    // Stops here on a wrong count, since calls[0] is read next.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].kind, "save");
    // The installed hook passes only the Macro filter; the dialog layer puts "All Files" before
    // it, so Macro is preselected as filter 2.
    EXPECT_EQ(calls[0].arguments,
              (std::vector<std::string>{
                  "filters=All Files (*.*)|*.*|Macro (*.lumarin-macro)|*.lumarin-macro",
                  "folder=", "name=", "filter=2", "extension=lumarin-macro"}));
    // Both scripted answers were used up.
    EXPECT_EQ(px_unanswered_dialogs(), 0);
    px_end_dialog_script();
    set_macro_save_path_function(nullptr);
    last_recorded_macro() = value();
    fs::remove_all(folder);
}

} // namespace
