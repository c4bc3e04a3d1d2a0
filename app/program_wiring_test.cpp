#include "program_wiring.h"

#include <gtest/gtest.h>

#include "file_buffer_source.h"
#include "key_code_hooks.h"
#include "last_used_directory.h"
#include "menus.h"
#include "pointer_bindings.h"
#include "scope_query.h"
#include "token_renderer.h"
#include "view_services.h"

namespace {

// Empties every hook again, so that the other tests of this binary start as they always did.
void clear_hooks() {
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
        clear_hooks();
        wire();
        EXPECT_NE(lookup_key_code("f12"), 0);
        EXPECT_NE(view_texture_table(), nullptr);
        EXPECT_NE(view_editing_services(), nullptr);
        std::unique_ptr<ScopeSelector> selector = parse_text_scope_selector("source");
        ASSERT_NE(selector, nullptr);
        EXPECT_TRUE(selector->parsed());
        EXPECT_GT(selector->score("source.c"), 0u);
    }
    clear_hooks();
}

} // namespace
