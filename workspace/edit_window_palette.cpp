// The overlays every pane has: the quick panel and the command palette, which shares one
// remembered state among the panes of its window.

#include "command_palette_overlay.h"
#include "edit_window.h"
#include "overlay_state.h"
#include "pane_container_control.h"
#include "quick_panel_overlay.h"
#include "window.h"

overlay_state& edit_window::palette_state() {
    if (!m_palette_state)
        m_palette_state = std::make_unique<overlay_state>();
    return *m_palette_state;
}

overlay_state& edit_window::select_project_state() {
    if (!m_select_project_state)
        m_select_project_state = std::make_unique<overlay_state>();
    return *m_select_project_state;
}

void edit_window::create_palette_overlays(pane_container_control& pane) {
    pane.register_overlay(make_sp<quick_panel_overlay>());
    pane.register_overlay(make_sp<command_palette_overlay>(
        m_environment, m_services.palette_commands(), this, &palette_state()));
}

bool command_palette_has_command(edit_window& w, substring command_string) {
    window* native = w.get_window();
    control& root = native && native->root() ? *native->root() : static_cast<control&>(w);
    return command_palette_has_command(root, w.services().palette_commands(), &w, command_string);
}
