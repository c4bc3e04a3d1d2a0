#include "goto_anything_addon.h"

#include "app_window.h"
#include "catalogue.h"
#include "char_buffer.h"
#include "edit_window.h"
#include "folder_list.h"
#include "goto_anything_file_list.h"
#include "goto_anything_overlay.h"
#include "pane_container_control.h"
#include "sheet.h"
#include "sheet_list.h"

goto_anything_addon::goto_anything_addon(app_window& window, text_control_environment& environment)
    : m_window(window), m_environment(environment) {}

goto_anything_addon::~goto_anything_addon() {
    for (const SP<goto_anything_overlay>& o : m_overlays)
        o->set_file_handler(nullptr);
}

std::vector<SP<overlay_control>> goto_anything_addon::create_overlays(pane_container_control&) {
    SP<goto_anything_overlay> overlay = make_sp<goto_anything_overlay>(m_environment, &m_state);
    overlay->set_file_handler(this);
    m_overlays.push_back(overlay);
    return {overlay};
}

void goto_anything_addon::save_session(value_object& session) {
    value_object_set_overlay_state(session, substring("select_file"), m_state);
}

void goto_anything_addon::load_session(const value_object& session) {
    if (!value_object_get_overlay_state(session, substring("select_file"), m_state))
        value_object_get_overlay_state(session, substring("select_in_project"), m_state);
}

void goto_anything_addon::on_sheet_activated(sheet* s) {
    // Copied: an overlay's reaction may hide it, and hiding never changes the list, but a
    // reaction may run a nested activation.
    const std::vector<SP<goto_anything_overlay>> overlays = m_overlays;
    for (const SP<goto_anything_overlay>& o : overlays)
        o->on_sheet_activated(s);
}

void goto_anything_addon::on_sheet_chosen_again(sheet* s) {
    const std::vector<SP<goto_anything_overlay>> overlays = m_overlays;
    for (const SP<goto_anything_overlay>& o : overlays)
        o->on_sheet_chosen_again(s);
}

namespace {

void collect_folder_files(const folder_list& folders, std::vector<goto_anything_folder_file>& out) {
    std::vector<folder_list::file_entry> listed;
    folders.collect_files(listed, &folder_list::all_files);
    out.reserve(listed.size());
    char_buffer full, relative;
    for (const folder_list::file_entry& f : listed) {
        out.push_back({f.label.to_string(), f.file->relative_path(relative).to_string(),
                       f.file->full_path(full).to_string()});
    }
}

} // namespace

void goto_anything_addon::collect_files(std::vector<goto_anything_entry>& entries) {
    std::vector<filter_item> items;
    arena bytes;
    const goto_anything_list list(sheets_in_stack_order(), folder_files(), items, bytes);
    entries.reserve(entries.size() + list.size());
    for (size_t i = 0; i < list.size(); ++i)
        entries.push_back(list[i]);
}

std::vector<SP<sheet>> goto_anything_addon::sheets_in_stack_order() {
    sheet_list& sheets = m_window.sheet_list();
    return sheets.group_sheets_in_stack_order(sheets.active_group());
}

SP<goto_anything_file_list> goto_anything_addon::folder_files() {
    auto* window = dynamic_cast<edit_window*>(&m_window);
    if (!window) {
        m_folder_files = nullptr;
        return nullptr;
    }
    const folder_list& folders = window->folders();
    if (!m_folder_files || m_folder_files_of != &folders ||
        m_folder_files_count != folders.change_count()) {
        std::vector<goto_anything_folder_file> files;
        collect_folder_files(folders, files);
        m_folder_files =
            make_sp<goto_anything_file_list>(std::move(files), folders.folders().size());
        m_folder_files_of = &folders;
        m_folder_files_count = folders.change_count();
    }
    return m_folder_files;
}

void goto_anything_addon::begin_preview() {
    m_window.sheet_list().freeze_stack();
}

void goto_anything_addon::open_file(substring full_path, bool preview) {
    int32_t flags = 8 | (preview ? 4 : 0);
    // Keeping the file just previewed makes that preview the tab; asking for a view of this
    // group would open the file a second time beside it.
    sheet_list& sheets = m_window.sheet_list();
    if (const sheet_group* g = sheets.group(sheets.active_group()))
        if (!preview && g->preview && g->preview->file_name() == full_path.to_string())
            flags = 0;
    m_window.open_file(full_path, -1, flags);
}

void goto_anything_addon::focus_sheet(const SP<sheet>& s) {
    sheet_list& sheets = m_window.sheet_list();
    if (sheets.locate(s.get()).group >= sheets.group_count())
        sheets.set_preview(s, sheets.active_group());
    else
        sheets.focus_sheet(s);
}

void goto_anything_addon::end_preview() {
    m_window.sheet_list().thaw_stack();
}

void goto_anything_addon::set_find_text(const ustring& text) {
    if (text == m_find_text)
        return;
    m_find_text = text;
    if (find_text_sink)
        find_text_sink(text);
}
