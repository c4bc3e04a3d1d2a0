#include "addon_factory.h"

#include "command.h"
#include "dialog_panel_control.h"
#include "find_addon_maker.h"
#include "goto_anything_addon.h"
#include "pane_container_control.h"
#include "text_buffer_view.h"

app_addon::~app_addon() = default;

std::vector<std::unique_ptr<command>> app_addon::register_commands() {
    return {};
}

std::vector<SP<dialog_panel_control>> app_addon::create_panels() {
    return {};
}

std::vector<SP<overlay_control>> app_addon::create_overlays(pane_container_control&) {
    return {};
}

void app_addon::on_project_data_changed(const value&) {}

void app_addon::on_exit(int32_t) {}

void app_addon::on_sheet_activated(sheet*) {}
void app_addon::on_sheet_chosen_again(sheet*) {}

void app_addon::take_find_text(const ustring&) {}

std::vector<std::unique_ptr<app_addon>>
lumarin_text_addon_factory::create_addons(app_window& window) {
    std::vector<std::unique_ptr<app_addon>> addons;
    // One line per add-on, in this order: find, build, index, goto anything. Every per-add-on
    // call of the window walks them so, and the session keys follow it.
    app_addon* find_part = nullptr;
    if (std::unique_ptr<app_addon> find = make_find_addon(window, *this)) {
        find_part = find.get();
        addons.push_back(std::move(find));
    }
    auto go = std::make_unique<goto_anything_addon>(window, m_environment);
    // Both live as long as the window: a word search's text becomes the find text.
    if (find_part)
        go->find_text_sink = [find_part](const ustring& text) { find_part->take_find_text(text); };
    addons.push_back(std::move(go));
    return addons;
}
