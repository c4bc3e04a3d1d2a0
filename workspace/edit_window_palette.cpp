// The overlays every pane has: the quick panel and the command palette, which shares one
// remembered state among the panes of its window.

#include "command_palette_overlay.h"
#include "edit_window.h"
#include "overlay_state.h"
#include "pane_container_control.h"
#include "quick_panel_overlay.h"

void edit_window::create_palette_overlays(pane_container_control& pane) {
    if (!m_palette_state)
        m_palette_state = std::make_unique<overlay_state>();
    pane.register_overlay(make_sp<quick_panel_overlay>());
    pane.register_overlay(make_sp<command_palette_overlay>(
        m_environment, m_services.palette_commands(), this, m_palette_state.get()));
}
