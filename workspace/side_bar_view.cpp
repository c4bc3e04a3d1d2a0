#include "side_bar_view.h"

#include <algorithm>

#include "clock.h"
#include "edit_window.h"
#include "flattened_tree_data_source.h"
#include "folder_rows.h"
#include "grid_layout_control.h"
#include "open_files_data_source.h"
#include "scroll_area_control.h"
#include "side_bar_controller.h"
#include "text_control_environment.h"
#include "tree_control.h"
#include "work_queue.h"

side_bar_view::side_bar_view(edit_window& window)
    : m_window(window), m_root(make_sp<side_bar_root>()),
      m_open_files(make_sp<open_files_data_source>(SP<sheet_list>(&window.sheet_list()))),
      m_folders(make_sp<folder_list_data_source>()),
      m_flat(make_sp<flattened_tree_data_source>(m_root.get())) {
    m_root->set_subscriber(m_flat.get());
    m_folders->set_subscriber(m_flat.get());
    m_root->insert_child(m_folders.get(), -1);
    m_tree = make_sp<tree_control>(m_flat, "sidebar_tree");
    m_area = make_sp<scroll_area_control>(m_tree.get(), m_tree.get());
    m_area->set_class("sidebar_container");

    control* focus_target = window.layout_control();
    m_controller = std::make_unique<side_bar_controller>(SP<sheet_list>(&window.sheet_list()),
                                                         m_open_files.get());
    window.sheet_list().add_handler(m_controller.get());
    edit_window* w = &window;
    m_folder_handler = std::make_unique<folder_handler>(
        [w](const std::string& path, int32_t flags) { w->open_file(substring(path), -1, flags); },
        &window.environment().resources(), m_tree.get(), m_folders.get(), focus_target,
        window.services().global_settings());
    m_handler = std::make_unique<expand_on_click_handler>(m_root.get(), m_tree.get(), focus_target);
    m_handler->register_handler(m_folders.get(), m_folder_handler.get());
    m_tree->set_handler(m_handler.get());
}

side_bar_view::~side_bar_view() {
    m_tree->set_handler(nullptr);
    m_window.sheet_list().remove_handler(m_controller.get());
    set_open_files_shown(false);
    m_root->remove_all_children();
    m_folders->set_subscriber(nullptr);
    m_root->set_subscriber(nullptr);
}

control* side_bar_view::area() const {
    return m_area.get();
}

void side_bar_view::set_open_files_shown(bool shown) {
    if (shown == m_open_files_shown)
        return;
    m_open_files_shown = shown;
    if (shown) {
        m_open_files->sync();
        m_open_files->set_subscriber(m_flat.get());
        m_root->insert_child(m_open_files.get(), 0);
        m_handler->register_handler(m_open_files.get(), m_controller.get());
        m_controller->set_tree_control(m_tree.get());
    } else {
        m_controller->set_tree_control(nullptr);
        m_handler->unregister(m_open_files.get());
        m_root->remove_child(0, true);
        m_open_files->set_subscriber(nullptr);
    }
}

void edit_window::place_side_bar(rect& content) {
    control* area = m_side_bar_view ? m_side_bar_view->area() : nullptr;
    if (!area)
        return;
    double now = static_cast<double>(clock_now_ms()) / 1000.0;
    double x = side_bar_x(now);
    double w = side_bar_width();
    bool seen = x + w > 0;
    area->set_visible(seen);
    if (seen) {
        area->set_frame(rect{content.x0 + x, content.y0, content.x0 + x + w, content.y1});
        content.x0 = std::min(content.x1, content.x0 + x + w);
    }
    // While the bar slides, the layout follows it frame by frame.
    if (m_side_bar.running(now)) {
        SP<reference> ref = get_reference();
        ui_work_queue.post_function(
            [ref] {
                if (edit_window* w = ref->window)
                    w->set_needs_layout();
            },
            16);
    }
}
