#include "goto_anything_addon.h"

#include "app_window.h"
#include "catalogue.h"
#include "char_buffer.h"
#include "clock.h"
#include "edit_window.h"
#include "folder_list.h"
#include "goto_anything_file_list.h"
#include "goto_anything_overlay.h"
#include "pane_container_control.h"
#include "sheet.h"
#include "sheet_list.h"
#include "work_queue.h"

namespace {

// The longest slice of a collection ahead, and the pause before the first one (a folder change
// seldom comes alone).
constexpr int64_t ahead_slice_ms = 4;
constexpr int32_t ahead_settle_ms = 50;

} // namespace

goto_anything_addon::goto_anything_addon(app_window& window, text_control_environment& environment)
    : m_window(window), m_environment(environment),
      m_self(std::make_shared<goto_anything_addon*>(this)) {
    attach_folders();
}

goto_anything_addon::~goto_anything_addon() {
    *m_self = nullptr;
    if (m_ahead_worker.joinable())
        m_ahead_worker.join();
    if (folder_list* folders = window_folders())
        folders->on_change_counted = nullptr;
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

folder_list* goto_anything_addon::window_folders() {
    auto* window = dynamic_cast<edit_window*>(&m_window);
    return window ? &window->folders() : nullptr;
}

void goto_anything_addon::attach_folders() {
    folder_list* folders = window_folders();
    if (!folders)
        return;
    std::shared_ptr<goto_anything_addon*> self = m_self;
    folders->on_change_counted = [self] {
        if (goto_anything_addon* addon = *self)
            addon->post_ahead(ahead_settle_ms);
    };
}

void goto_anything_addon::post_ahead(int32_t delay_ms) {
    if (m_ahead_posted)
        return;
    m_ahead_posted = true;
    std::shared_ptr<goto_anything_addon*> self = m_self;
    ui_work_queue.post_function(
        [self] {
            if (goto_anything_addon* addon = *self) {
                addon->m_ahead_posted = false;
                addon->collect_ahead(clock_now_ms() + ahead_slice_ms);
            }
        },
        delay_ms);
}

bool goto_anything_addon::folder_files_current() {
    const folder_list* folders = window_folders();
    return folders && m_folder_files && m_folder_files_of == folders &&
           m_folder_files_count == folders->change_count();
}

bool goto_anything_addon::collect_ahead(int64_t deadline_ms) {
    const folder_list* folders = window_folders();
    if (!folders)
        return false;
    if (folder_files_current())
        return true;
    // A building under way is finished first (its worker posts a slice when done); the folders
    // may have moved meanwhile, and then the collection starts again below.
    if (m_ahead_build) {
        if (!finish_building(false))
            return false;
        if (folder_files_current())
            return true;
    }
    // The scan's batches move the count many times a second; its end moves it once more.
    if (folders->pending_loads() > 0)
        return false;
    if (advance_collection(*folders, deadline_ms))
        return true;
    // 1 ms rather than at once: input waiting in the toolkit goes first. The worker building the
    // list posts its own slice.
    if (!m_ahead_build)
        post_ahead(1);
    return false;
}

bool goto_anything_addon::advance_collection(const folder_list& folders, int64_t deadline_ms) {
    if (m_ahead_build) {
        if (!finish_building(deadline_ms == 0))
            return false;
        if (folder_files_current())
            return true;
    }
    if (m_ahead == ahead_stage::none || m_ahead_of != &folders ||
        m_ahead_count != folders.change_count()) {
        // The files listed before are no longer known to live: start again.
        m_ahead_listed.clear();
        m_ahead_files.clear();
        m_ahead_next = 0;
        m_ahead_of = &folders;
        m_ahead_count = folders.change_count();
        m_ahead = ahead_stage::listing;
    }
    auto out_of_time = [&] { return deadline_ms != 0 && clock_now_ms() >= deadline_ms; };
    if (m_ahead == ahead_stage::listing) {
        folders.collect_files(m_ahead_listed, &folder_list::all_files);
        m_ahead_files.reserve(m_ahead_listed.size());
        m_ahead = ahead_stage::naming;
        if (out_of_time())
            return false;
    }
    if (m_ahead == ahead_stage::naming) {
        char_buffer full, relative;
        const size_t n = m_ahead_listed.size();
        while (m_ahead_next < n) {
            const folder_list::file_entry& f = m_ahead_listed[m_ahead_next++];
            m_ahead_files.push_back({f.label.to_string(),
                                     f.file->relative_path(relative).to_string(),
                                     f.file->full_path(full).to_string()});
            if (m_ahead_next % 512 == 0 && out_of_time())
                return false;
        }
        // Cleared, not freed: the next collection lists into the same pages.
        m_ahead_listed.clear();
        m_ahead = ahead_stage::building;
    }
    // Published by the worker's slice (never by this one, so a slice's outcome does not hang on
    // the worker's speed), or here at once when the list is wanted now.
    start_building(folders.folders().size(), deadline_ms == 0);
    return deadline_ms == 0 && finish_building(true);
}

void goto_anything_addon::start_building(size_t folder_count, bool here) {
    // The worker before has posted its slice and ended by now.
    if (m_ahead_worker.joinable())
        m_ahead_worker.join();
    auto build = std::make_shared<ahead_build>();
    build->files = std::move(m_ahead_files);
    m_ahead_files = {};
    build->folder_count = folder_count;
    m_ahead_build = build;
    if (here) {
        build->built = make_sp<goto_anything_file_list>(std::move(build->files), folder_count);
        build->done.store(true, std::memory_order_release);
        return;
    }
    // The list kept until now is out of date (a showing finishes this building rather than use
    // it): the worker drops it, as freeing 100,000 entries takes tens of milliseconds. A showing
    // still listing it keeps it until it closes.
    build->retired = std::move(m_folder_files);
    // The names are plain strings by now: the worker touches nothing the UI thread changes.
    std::shared_ptr<goto_anything_addon*> self = m_self;
    m_ahead_worker = std::thread([build, self] {
        build->built =
            make_sp<goto_anything_file_list>(std::move(build->files), build->folder_count);
        build->retired = nullptr;
        build->done.store(true, std::memory_order_release);
        ui_work_queue.post_function(
            [self] {
                if (goto_anything_addon* addon = *self)
                    addon->collect_ahead(clock_now_ms() + ahead_slice_ms);
            },
            0);
    });
}

bool goto_anything_addon::finish_building(bool wait) {
    if (!m_ahead_build->done.load(std::memory_order_acquire)) {
        if (!wait)
            return false;
        m_ahead_worker.join();
    }
    m_folder_files = std::move(m_ahead_build->built);
    m_ahead_build = nullptr;
    // Of the folders and the count the collection started from: when they moved meanwhile the
    // list is not current and the next collection starts again.
    m_folder_files_of = m_ahead_of;
    m_folder_files_count = m_ahead_count;
    m_ahead_next = 0;
    m_ahead = ahead_stage::none;
    return true;
}

SP<goto_anything_file_list> goto_anything_addon::folder_files() {
    const folder_list* folders = window_folders();
    if (!folders) {
        m_folder_files = nullptr;
        return nullptr;
    }
    if (!folder_files_current())
        advance_collection(*folders, 0);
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
