/*
 * Builds the side bar's sections and folder rows and keeps the row counts right as they change.
 * The root spaces its sections with blank rows, a header source shows its heading row while it has
 * children, and the folder list passes its subscriber on to each folder and lets folders be
 * reordered by dragging. A drag runs from create_drag_data() through remove_dragged_child() and
 * perhaps drop() to drag_completed() or drag_cancelled(), sharing the two remembered indexes. The
 * last part makes the icon and label of one folder or file row.
 */
#include "folder_rows.h"

#include "char_buffer.h"
#include "label_control.h"
#include "label_node.h"
#include "layout_containers.h"
#include "open_files_data_source.h"
#include "path.h"
#include "sidebar_icons.h"

// ---- side_bar_root -----------------------------------------------------------------------------

void side_bar_root::insert_child(tree_node_data_source* node, int32_t index) {
    spacer_tree_data_source::insert_child(node, index);
    // Blank rows that come in through this method, and anything inserted while respace() runs,
    // must not start another pass, or the two would call each other without end.
    if (!m_respacing && !is_spacer(node))
        respace();
}

void side_bar_root::remove_child(int32_t index, bool notify) {
    // Read before the removal, because afterwards the index names the next child or none.
    tree_node_data_source* node = child_at(index);
    spacer_tree_data_source::remove_child(index, notify);
    if (node && !m_respacing && !is_spacer(node))
        respace();
}

void side_bar_root::respace() {
    if (!spacers())
        return;
    // Switching off takes every blank row away, switching on puts one between every two
    // sections: the blank rows then stand exactly where they belong, whatever came or went.
    m_respacing = true;
    set_spacers(false);
    set_spacers(true);
    m_respacing = false;
}

// ---- header_tree_data_source -------------------------------------------------------------------

SP<control> header_tree_data_source::create_row_control(const row_location& location) {
    // A child_index of -1 stands for this node's own row, which exists only while the heading is
    // shown.
    if (location.node != this || location.child_index != -1 || !m_heading_shown)
        return nullptr;
    SP<label_control> heading = make_sp<label_control>(m_title);
    heading->set_class("sidebar_heading");
    heading->resize_to_preferred_if_changed();
    return heading;
}

void header_tree_data_source::insert_child(tree_node_data_source* node, int32_t index) {
    subscriber* s = get_subscriber();
    if (s)
        s->begin_changes();
    // Tested before the base call adds the child, as the list is never empty after it. Without a
    // parent there is no row to announce, so just the flag changes.
    if (m_children.empty()) {
        int32_t row = parent() ? get_row_span().row : 0;
        m_heading_shown = true;
        if (parent())
            tree_notify_rows_inserted(s, parent(), 1, row, false);
    }
    tree_data_source::insert_child(node, index);
    if (s)
        s->end_changes();
}

void header_tree_data_source::remove_child(int32_t index, bool notify) {
    // A bad index must stop here: on an empty list it would otherwise reach the code below and
    // take the heading's row out of the count a second time.
    if (index < 0 || index >= child_count())
        return;
    subscriber* s = notify ? get_subscriber() : nullptr;
    if (s)
        s->begin_changes();
    tree_data_source::remove_child(index, notify);
    // The heading goes with the last child. A quiet removal sends no notification but still has to
    // lower the parents' row count by one.
    if (m_children.empty()) {
        int32_t row = parent() ? get_row_span().row : 0;
        m_heading_shown = false;
        if (notify && parent())
            tree_notify_rows_removed(s, parent(), 1, row, false);
        else if (parent())
            propagate_row_count(parent(), -1);
    }
    if (s)
        s->end_changes();
}

void header_tree_data_source::remove_all_children() {
    // Remembered first, because an already empty list has no heading row left to remove.
    bool had = !m_children.empty();
    tree_data_source::remove_all_children();
    if (!had)
        return;
    int32_t row = parent() ? get_row_span().row : 0;
    m_heading_shown = false;
    if (parent())
        tree_notify_rows_removed(get_subscriber(), parent(), 1, row, false);
}

// ---- folder_list_data_source -------------------------------------------------------------------

namespace {

catalogue_data_source* as_folder(tree_node_data_source* node) {
    return dynamic_cast<catalogue_data_source*>(node);
}

catalogue_dir* dragged_dir(drag_data* data) {
    // The cast below is unchecked, so this format must be used by catalogue_drag_data alone.
    if (!data || data->format() != catalogue_dir_drag_format)
        return nullptr;
    return static_cast<catalogue_drag_data*>(data)->dir;
}

} // namespace

void folder_list_data_source::set_subscriber(subscriber* s) {
    header_tree_data_source::set_subscriber(s);
    // Folders already in the list must follow when the subscriber changes; insert_child() covers
    // those that come later.
    for (tree_node_data_source* child : m_children)
        if (catalogue_data_source* folder = as_folder(child))
            folder->set_tree_subscriber(s);
}

void folder_list_data_source::insert_child(tree_node_data_source* node, int32_t index) {
    header_tree_data_source::insert_child(node, index);
    if (catalogue_data_source* folder = as_folder(node))
        folder->set_tree_subscriber(get_subscriber());
}

void folder_list_data_source::remove_child(int32_t index, bool notify) {
    // Detached while the index still finds the folder.
    if (catalogue_data_source* folder = as_folder(child_at(index)))
        folder->set_tree_subscriber(nullptr);
    header_tree_data_source::remove_child(index, notify);
}

std::unique_ptr<drag_data> folder_list_data_source::create_drag_data(int32_t child_index) {
    catalogue_data_source* folder = as_folder(child_at(child_index));
    if (!folder)
        return nullptr;
    // An expanded folder is dragged as a single row. Its index is kept so that reopen_after_drag()
    // can expand it again however the drag ends.
    if (folder->can_expand() && folder->expanded()) {
        m_collapsed_for_drag = child_index;
        folder->collapse(get_subscriber(), false);
    }
    return std::make_unique<catalogue_drag_data>(folder->dir());
}

void folder_list_data_source::remove_dragged_child(int32_t child_index) {
    // Just notes the index. The folder stays in the list until drop() moves it, so a cancelled
    // drag has nothing to put back.
    m_dragged = child_index;
}

bool folder_list_data_source::accepts_drop(drag_data* data) {
    return dragged_dir(data) != nullptr;
}

void folder_list_data_source::drop(int32_t child_index, drag_data* data) {
    int32_t d = m_dragged;
    if (!dragged_dir(data) || d < 0 || d >= child_count() || child_index == d)
        return;
    // A drop below the last row is clamped to the last index. With folders A, B, C and A dragged
    // (d = 0), child_index 3 gives a = 2 and the order B, C, A. Dragging C there gives a = 2 = d,
    // and nothing happens.
    int32_t a = std::min(child_index, child_count() - 1);
    if (a < 0 || a == d)
        return;
    // The owner's record moves by the same two indexes, before the rows do. The target counts
    // positions after the removal, so the owner must also take out first and then insert.
    if (move_record)
        move_record(d, a);
    subscriber* s = get_subscriber();
    if (s)
        s->begin_changes();
    tree_node_data_source* node = child_at(d);
    catalogue_data_source* folder = as_folder(node);
    if (folder)
        folder->set_tree_subscriber(nullptr);
    // These base class calls bypass the heading and subscriber handling of the overrides, so the
    // subscriber is taken off and set again by hand. At least two folders exist here, so the list
    // does not become empty and the heading stays.
    tree_data_source::remove_child(d, true);
    tree_data_source::insert_child(node, a);
    if (folder)
        folder->set_tree_subscriber(s);
    // The index follows the folder to its new place, or the reopening would expand a neighbour.
    if (m_collapsed_for_drag >= 0)
        m_collapsed_for_drag = a;
    m_dragged = a;
    if (s)
        s->end_changes();
    if (on_folders_changed)
        on_folders_changed();
}

void folder_list_data_source::reopen_after_drag() {
    if (m_collapsed_for_drag >= 0)
        if (tree_node_data_source* node = child_at(m_collapsed_for_drag))
            node->expand(get_subscriber(), false);
    // Cleared after both endings, so a drop without a new remove_dragged_child() is refused by the
    // d < 0 test.
    m_collapsed_for_drag = -1;
    m_dragged = -1;
}

void folder_list_data_source::drag_completed(drag_data*) {
    reopen_after_drag();
}

void folder_list_data_source::drag_cancelled(drag_data*) {
    reopen_after_drag();
}

// ---- folder rows -------------------------------------------------------------------------------

std::string folder_row_text(const catalogue_dir* dir, const catalogue_file* file, bool own_row,
                            const std::string& folder_name) {
    // With the name "Main" on "/p/sub", the folder's own row reads "Main" and the row of
    // "/p/sub/src" reads "src". Without a name the own row falls back to "sub".
    if (file)
        return file->name.to_string();
    if (own_row && !folder_name.empty())
        return folder_name;
    return dir ? path_basename(dir->path).to_string() : std::string();
}

const char* folder_icon_class(const catalogue_dir& dir) {
    return dir.alias_of ? "icon_folder_dup" : "icon_folder";
}

folder_catalogue_data_source::folder_catalogue_data_source(SP<catalogue> cat, bool animate_changes,
                                                           folder_row_services services,
                                                           std::string name)
    : catalogue_data_source(std::move(cat), animate_changes), m_services(std::move(services)),
      m_name(std::move(name)) {}

SP<control> folder_catalogue_data_source::create_row_control(const row_location& location) {
    catalogue_dir* dir = nullptr;
    catalogue_file* file = nullptr;
    if (!entry_at_row(location, dir, file))
        return nullptr;
    // Sub-directories come through here too, so the given name is used only when the directory is
    // the folder's top one.
    bool own_row = !file && dir == this->dir();
    SP<offset_label_control> label =
        make_sp<offset_label_control>(folder_row_text(dir, file, own_row, m_name));
    label->set_class("sidebar_label");
    label->resize_to_preferred_if_changed();

    SP<side_bar_icon> icon;
    if (file) {
        if (m_services.resources) {
            // Without resources a plain icon takes the place of the file type icon; the class set
            // below is the same for both.
            icon = make_sp<file_type_icon>(*m_services.resources, m_services.finder,
                                           m_services.meta_info, m_services.global_settings,
                                           file->name.to_string(),
                                           (file->flags & catalogue_flag_pattern) != 0);
        } else {
            icon = make_sp<side_bar_icon>();
        }
        icon->set_class("icon_file_type");
    } else {
        icon = make_sp<side_bar_icon>();
        if (dir->scanned) {
            icon->set_class(folder_icon_class(*dir));
        } else {
            icon->set_class("icon_folder_loading");
            // The picture follows the first scan; a row scrolled away meanwhile is not revived.
            weak_ref<side_bar_icon> weak(icon.get());
            // The directory has a single callback slot, so the earlier callable is kept and run
            // first. Overwriting it would leave another icon waiting on this scan with its loading
            // picture.
            std::function<void(catalogue_dir&)> earlier = std::move(dir->on_scanned);
            dir->on_scanned = [weak, earlier](catalogue_dir& d) {
                if (earlier)
                    earlier(d);
                if (SP<side_bar_icon> still = weak.lock())
                    still->set_class(folder_icon_class(d));
            };
        }
    }
    SP<grid_container_control> row = make_sp<grid_container_control>(1, 2);
    row->add(icon.get(), 0, 0, grid_container_control::align_left);
    row->add(label.get(), 0, 1, grid_container_control::align_left);
    row->set_inside_spacing(0);
    row->set_frame(rect{0, 0, 0, 0});
    row->resize_to_preferred_if_changed();
    return row;
}
