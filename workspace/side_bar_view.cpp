/*
 * Builds the side bar as a single tree: a root holds the folder group and, when shown, the open
 * files group above it, and m_flat presents that tree to one tree control inside a scroll area.
 * Clicks go to a handler on the root, with a separate handler registered for each group. The
 * folder list drives the folder rows through callbacks installed by attach_folder_list, while
 * folders_changed drops rows whose folder has left the list. The destructor cuts these links
 * before the members go away. During layout, the window takes the bar's strip out of the content
 * rectangle.
 */
#include "side_bar_view.h"

#include <algorithm>

#include "clock.h"
#include "edit_window.h"
#include "flattened_tree_data_source.h"
#include "folder_list.h"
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
    // The lambda captures the window pointer rather than this, so opening a file does not go
    // through the view.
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
    // These callbacks capture this, so leaving them set would let the list call into a destroyed
    // view. The list is held by raw pointer and must still be alive here.
    if (m_folder_list) {
        m_folder_list->make_node = nullptr;
        m_folders->move_record = nullptr;
        m_folders->on_folders_changed = nullptr;
    }
    m_window.sheet_list().remove_handler(m_controller.get());
    // Must come before the root is emptied, because hiding the group removes the root's child at
    // index 0.
    set_open_files_shown(false);
    m_root->remove_all_children();
    m_folders->remove_all_children();
    m_folder_nodes.clear();
    m_folders->set_subscriber(nullptr);
    m_root->set_subscriber(nullptr);
}

void side_bar_view::attach_folder_list(folder_list& list) {
    m_folder_list = &list;
    folder_row_services services;
    services.resources = &m_window.environment().resources();
    services.finder = &m_window.environment().syntax_finder();
    services.meta_info = &m_window.environment().meta_info();
    services.global_settings = m_window.services().global_settings();
    // services is a local, so it is captured by value; the lambda runs long after this method has
    // returned.
    list.make_node = [this, services](folder_list::folder& f, bool quiet) -> SP<ref_counted> {
        // A folder without a catalogue (a list made without a file system) has no rows.
        if (!f.cat)
            return nullptr;
        auto node = make_sp<folder_catalogue_data_source>(f.cat, !quiet, services, f.name);
        // Keeps a counted reference in the view, as insert_child is handed only a raw pointer.
        m_folder_nodes.push_back(node);
        m_folders->insert_child(node.get(), -1);
        return node;
    };
    // The target index counts positions after the removal: with A, B, C, moving 0 to 2 first
    // leaves B, C and then gives B, C, A. Both indexes must be valid for the list.
    m_folders->move_record = [this](int32_t from, int32_t to) {
        std::vector<folder_list::folder>& v = m_folder_list->folders_for_reorder();
        folder_list::folder moved = v[static_cast<size_t>(from)];
        v.erase(v.begin() + from);
        v.insert(v.begin() + to, std::move(moved));
    };
    m_folders->on_folders_changed = [this] { m_folder_list->folders_reordered(); };
}

void side_bar_view::folders_changed() {
    if (!m_folder_list)
        return;
    // Matches by node identity, so two folders with the same name stay distinct.
    auto listed = [this](const tree_node_data_source* node) {
        for (const folder_list::folder& f : m_folder_list->folders())
            if (f.node.get() == static_cast<const ref_counted*>(node))
                return true;
        return false;
    };
    // Walks backwards because a removal shifts later children down: removing 1 of 0 to 2 moves
    // only a child already checked.
    for (int32_t i = m_folders->child_count() - 1; i >= 0; --i) {
        tree_node_data_source* child = m_folders->child_at(i);
        if (listed(child))
            continue;
        m_folders->remove_child(i, true);
        // The reference is released only after the removal, which keeps child alive until then.
        for (auto it = m_folder_nodes.begin(); it != m_folder_nodes.end(); ++it)
            if (it->get() == child) {
                m_folder_nodes.erase(it);
                break;
            }
    }
}

control* side_bar_view::area() const {
    return m_area.get();
}

void side_bar_view::set_open_files_shown(bool shown) {
    // Repeated calls must do nothing: a second hide would remove index 0 again, which by then is
    // the folder group.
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
        // Undoes the steps of showing in reverse, apart from the sync.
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
    // The offset x is negative while the bar is partly off the left edge. With content starting at
    // 0, width 200 and x at -50, the bar spans -50 to 150 and content then starts at 150. At x =
    // -200 nothing is seen and content keeps its full width.
    bool seen = x + w > 0;
    area->set_visible(seen);
    if (seen) {
        area->set_frame(rect{content.x0 + x, content.y0, content.x0 + x + w, content.y1});
        // Capped at the right edge so that a bar wider than the window leaves empty content, not a
        // negative width.
        content.x0 = std::min(content.x1, content.x0 + x + w);
    }
    // While the bar slides, the layout follows it frame by frame.
    if (m_side_bar.running(now)) {
        // The posted function holds the reference instead of this, and tests its window pointer
        // because the window may be gone when it runs.
        SP<reference> ref = get_reference();
        ui_work_queue.post_function(
            [ref] {
                if (edit_window* w = ref->window)
                    w->set_needs_layout();
            },
            16);
    }
}
