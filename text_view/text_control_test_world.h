#pragma once

// The packages, syntaxes, schemes and fonts the text control tests draw with, made once per test
// program and never torn down (controls made by a test may still hold them at exit).

#include <memory>
#include <string>

#include "caret_stops.h"
#include "layout_token_renderer.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "text_buffer_test_support.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "view_style_services.h"

namespace text_control_test {

struct world {
    world() {
        tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
        buffer_test::run_due_ui_work();
        install_text_scope_selectors();
        install_layout_token_renderer();
        install_view_editing_services();
        services = std::make_unique<SchemeViewStyleServices>(environment.syntax_loader(),
                                                             environment.styler_manager());
    }
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    text_control_environment environment{tree, nullptr};
    std::unique_ptr<SchemeViewStyleServices> services;
};

inline world& shared_world() {
    static world* w = new world;
    return *w;
}

} // namespace text_control_test
