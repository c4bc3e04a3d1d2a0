// The window's file operations: opening a path (reusing a sheet that shows it), and closing
// sheets, groups of sheets and the window with the questions about unsaved text, and saving all.

#include "edit_window.h"

#include <sys/stat.h>

#include <algorithm>

#include "buffer_source.h"
#include "file_buffer_source.h"
#include "image_sheet.h"
#include "last_used_directory.h"
#include "log.h"
#include "notification_manager.h"
#include "open_file_path.h"
#include "path.h"
#include "sheet_text_control.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_sheet.h"
#include "window.h"

namespace {

// Without a notification manager the text goes to the log, so an error raised before or without
// one still leaves a trace.
void show_error(const std::string& text) {
    if (NotificationManager* manager = notification_manager())
        manager->show_error(text);
    else
        log_line() << "error: " << text;
}

// Gives null while the control is in no window. The closing and saving methods below pass the
// result on as the parent for their questions.
px_window* native_of(control& c) {
    window* w = c.get_window();
    return w ? w->native_window() : nullptr;
}

// Whether the sheet shows the path: by buffer id for "<untitled N>", else byte for byte.
bool shows(sheet& s, substring path, std::optional<uint32_t> id) {
    // An untitled buffer has no path to compare, so the number from its name is matched with the
    // buffer's id: 7 finds the text sheet whose buffer has id 7. Image sheets and sheets without a
    // buffer never match.
    if (id) {
        auto* text = dynamic_cast<text_sheet*>(&s);
        return text && text->buffer() && text->buffer()->id() == static_cast<int32_t>(*id);
    }
    // Two spellings of one file count as different here, so callers pass a path that has already
    // been normalized or resolved.
    return substring(s.file_name()) == path;
}

// Something that is neither a file nor a folder: reading it could block or never end.
bool is_special_file(const std::string& path) {
    // stat follows links, so a link to a regular file passes. A path that cannot be examined also
    // gives false, which lets a file that does not exist yet go on to be opened.
    struct stat st;
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

} // namespace

// The sheet comes back set up but empty and in no group; the caller loads it and places it.
SP<text_sheet> edit_window::create_text_sheet() {
    SP<text_sheet> s = make_sp<text_sheet>(m_environment, m_loader);
    s->set_window(this, m_project_settings, m_distraction_free, this,
                  m_services.text_file_watcher());
    s->set_minimap_visible(m_minimap_shown);
    return s;
}

// A pure lookup: previews count too, the first match wins, focus stays where it is, and null means
// that no sheet shows the path.
SP<sheet> edit_window::find_open_file(substring path) {
    std::string normal = normalize_open_path(path, substring(last_used_directory()));
    std::optional<uint32_t> id = untitled_buffer_id(substring(normal));
    for (const SP<sheet>& s : m_sheets->all_sheets_with_previews()) {
        if (shows(*s, substring(normal), id))
            return s;
    }
    return nullptr;
}

SP<sheet> edit_window::open_file(substring path, int32_t group, int32_t flags) {
    // A group that does not exist falls back to the active one, so the rest of the method can rely
    // on the number.
    if (group < 0 || group >= m_sheets->group_count())
        group = m_sheets->active_group();
    open_position where =
        resolve_open_path(path, (flags & 1) != 0, substring(last_used_directory()));
    std::optional<uint32_t> id = untitled_buffer_id(substring(where.path));
    // Bit 4 asks for a preview and bit 0x10 for a semi-transient tab. If both are set, a newly
    // made sheet becomes a preview, since that case is tested first below.
    bool transient = (flags & 4) != 0;
    bool semi_transient = (flags & 0x10) != 0;

    // The requested group first, then the others in order; tabs before the preview.
    SP<sheet> found;
    int32_t found_group = -1;
    bool found_as_preview = false;
    for (int32_t k = 0; k < m_sheets->group_count() && !found; ++k) {
        // Puts the requested group first without visiting it twice. With group 2 of four, k = 0,
        // 1, 2, 3 gives groups 2, 0, 1, 3.
        int32_t g = k == 0 ? group : (k <= group ? k - 1 : k);
        const sheet_group* sg = m_sheets->group(g);
        if (!sg)
            continue;
        for (const SP<sheet>& s : sg->sheets) {
            if (shows(*s, substring(where.path), id)) {
                found = s;
                break;
            }
        }
        // Only text previews are reused. An image shown as a preview is not matched, so opening it
        // again makes a new sheet.
        if (!found && sg->preview && dynamic_cast<text_sheet*>(sg->preview.get()) &&
            shows(*sg->preview, substring(where.path), id)) {
            found = sg->preview;
            found_as_preview = true;
        }
        if (found)
            found_group = g;
    }

    SP<sheet> result;
    // Bit 8 insists on a tab in the requested group. A match in another group, or one that is only
    // a preview, is then not focused but serves as the source for a clone.
    if (found && (!(flags & 8) || (found_group == group && !found_as_preview))) {
        m_sheets->focus_sheet(found);
        bool was_semi = (found->flags() & sheet_semi_transient) != 0;
        // A lasting open promotes what it finds: a preview always, a semi-transient tab only if
        // this open is not semi-transient as well. A transient open leaves the sheet as it was.
        if (!transient && (found_as_preview || (was_semi && !semi_transient)))
            m_sheets->make_permanent(found);
        result = found;
    } else {
        SP<sheet> made;
        if (found) {
            made = found->clone();
        } else {
            // Tested before any sheet is made, so a refusal changes no group and no focus. Callers
            // must expect the null. Untitled names are no paths and skip the test.
            if (!id && is_special_file(where.path)) {
                show_error("Unable to open " + to_native_path(substring(where.path)) +
                           ":\nit is not a regular file");
                return nullptr;
            }
            // Without an image file system an image path falls through and is loaded as text.
            if (!id && is_image_path(substring(where.path)) && m_services.image_file_system()) {
                made = make_sp<image_sheet>(*m_services.image_file_system(),
                                            m_services.image_file_watcher(), where.path);
            } else {
                SP<text_sheet> text = create_text_sheet();
                text->load_file(substring(where.path));
                made = text;
            }
        }
        if (transient) {
            attach(*made);
            m_sheets->set_preview(made, group);
        } else {
            if (semi_transient)
                made->set_flags(made->flags() | sheet_semi_transient);
            // The empty file a group was given while it had nothing (a new window's, a closed
            // group's) gives way to the first file opened there, as long as nobody typed in it.
            // (A semi-transient open replaces it anyway, as it does every semi-transient tab.)
            std::vector<SP<sheet>> empty;
            // The empty files are gathered before the new sheet is added, so it cannot be among
            // them, and removed only afterwards, so the group never runs empty and is not given
            // yet another empty file. The separate list also keeps the removals from disturbing
            // the loop over the group's sheets.
            if (const sheet_group* g = m_sheets->group(group); g && !semi_transient)
                for (const SP<sheet>& s : g->sheets)
                    if (is_transient_empty_file(*s))
                        empty.push_back(s);
            add_sheet(made, group, true, -1);
            for (const SP<sheet>& s : empty)
                m_sheets->remove_sheet(s, sheet_remove_notify | sheet_remove_no_animation);
        }
        result = made;
    }
    // A negative row means the path named no position. The jump applies to reused sheets as well
    // as new ones, and image sheets ignore it.
    if (where.row >= 0) {
        if (auto* text = dynamic_cast<text_sheet*>(result.get()))
            text->goto_row_col(where.row, where.column, false);
    }
    return result;
}

void edit_window::open_file_or_folder(substring path, int32_t flags) {
    std::string p = path.to_string();
    struct stat st;
    bool exists = stat(p.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        if (folder_file_system()) {
            add_folder(substring(p));
            return;
        }
        // Without a file system to scan them folders cannot be shown.
        if (!m_said_folders_wait) {
            // The message appears once per window; further folders are then ignored silently.
            m_said_folders_wait = true;
            show_error("Folders cannot be opened in this window yet: " +
                       to_native_path(substring(p)));
        }
        return;
    }
    // With this bit only folders are acted on. A path that does not exist counts as a file here.
    if (flags & 0x10000)
        return;
    // The bits 0x10000 and 0x20000 belong to this method's callers and are stripped, so open_file
    // never sees them.
    open_file(path, m_sheets->active_group(), flags & ~0x30000);
}

// ---- closing ----

namespace {

// Focuses a sheet that will ask, then asks it.
bool ask(sheet_list& list, const SP<sheet>& s, px_window* parent) {
    if (s->needs_save_prompt())
        list.focus_sheet(s);
    return s->confirm_close(parent);
}

constexpr int32_t remove_closing = sheet_remove_notify | 1;

} // namespace

void edit_window::close() {
    // The clean empty file an emptied group is given stands for no tab: closing it would only
    // bring another.
    bool any_tab = false;
    // A tab counts as real if it is not semi-transient, has a file name or holds unsaved text. One
    // clean unnamed semi-transient tab is therefore not enough to keep the window open.
    for (int32_t g = 0; g < m_sheets->group_count(); ++g)
        for (const SP<sheet>& tab : m_sheets->group(g)->sheets)
            any_tab = any_tab || !(tab->flags() & sheet_semi_transient) ||
                      !tab->file_name().empty() || tab->needs_save_prompt();
    if (!any_tab) {
        std::vector<SP<sheet>> previews = m_sheets->transient_sheets();
        // The same test for previews: none, or a single clean unnamed one, lets the window close.
        // A named preview leads to close_file instead.
        if (previews.empty() || (previews.size() == 1 && previews[0]->file_name().empty() &&
                                 !previews[0]->needs_save_prompt())) {
            close_window();
            return;
        }
    }
    close_file();
}

void edit_window::close_window() {
    m_close_requested = true;
    if (window* w = get_window())
        w->close();
}

// Asks and removes sheet by sheet, so a refusal returns false with the sheets handled before it
// already gone. close_all_sheets, in contrast, asks everything first.
bool edit_window::close_all() {
    px_window* parent = native_of(*this);
    for (int32_t g = 0; g < m_sheets->group_count(); ++g) {
        // A copy, because each removal changes the group's own list. An empty file given to the
        // emptied group is not in the copy, so the loop still ends.
        std::vector<SP<sheet>> tabs = m_sheets->group(g)->sheets;
        for (auto it = tabs.rbegin(); it != tabs.rend(); ++it) {
            if (!ask(*m_sheets, *it, parent))
                return false;
            m_sheets->remove_sheet(*it, remove_closing);
        }
    }
    return true;
}

void edit_window::close_by_indices(const std::vector<sheet_location>& places) {
    // Places are turned into sheets before anything closes, since each removal shifts the later
    // indices: after closing tab 1, the old tab 2 would be found at 1. Places without a sheet are
    // dropped.
    std::vector<SP<sheet>> chosen;
    for (const sheet_location& at : places) {
        if (SP<sheet> s = m_sheets->sheet_at(at.group, at.index))
            chosen.push_back(std::move(s));
    }
    px_window* parent = native_of(*this);
    for (const SP<sheet>& s : chosen) {
        // A refusal keeps just this sheet, and the remaining ones are still asked.
        if (ask(*m_sheets, s, parent))
            m_sheets->remove_sheet(s, sheet_remove_notify);
    }
}

void edit_window::close_to_right(int32_t group, int32_t index) {
    const sheet_group* g = m_sheets->group(group);
    if (!g)
        return;
    std::vector<SP<sheet>> tabs = g->sheets;
    px_window* parent = native_of(*this);
    // Runs from the last tab down to the one after index: with five tabs and index 2 it closes 4,
    // then 3. A refusal stops the run, and the tabs already closed stay closed.
    for (int32_t i = static_cast<int32_t>(tabs.size()) - 1; i > index; --i) {
        if (!ask(*m_sheets, tabs[static_cast<size_t>(i)], parent))
            return;
        m_sheets->remove_sheet(tabs[static_cast<size_t>(i)], remove_closing);
    }
}

void edit_window::close_others(int32_t group, int32_t index) {
    const sheet_group* g = m_sheets->group(group);
    if (!g)
        return;
    std::vector<SP<sheet>> tabs = g->sheets;
    px_window* parent = native_of(*this);
    // Indices refer to the copied list, so they hold while tabs disappear. An index outside the
    // list spares no tab.
    for (int32_t i = static_cast<int32_t>(tabs.size()) - 1; i >= 0; --i) {
        if (i == index)
            continue;
        if (!ask(*m_sheets, tabs[static_cast<size_t>(i)], parent))
            return;
        m_sheets->remove_sheet(tabs[static_cast<size_t>(i)], remove_closing);
    }
}

bool edit_window::save_all() {
    px_window* parent = native_of(*this);
    for (const SP<sheet>& s : m_sheets->all_sheets()) {
        // The first save that fails or is refused ends the run with false; sheets saved before it
        // stay saved.
        if (s->is_dirty() && !s->save(parent))
            return false;
    }
    return true;
}

void edit_window::save_all_with_files() {
    px_window* parent = native_of(*this);
    for (const SP<sheet>& s : m_sheets->all_sheets()) {
        auto* text = dynamic_cast<text_sheet*>(s.get());
        TextBuffer* buffer = text ? text->buffer() : nullptr;
        auto* file = buffer ? dynamic_cast<FileBufferSource*>(buffer->source()) : nullptr;
        // Passes over sheets without a file path, clean ones and those whose file is missing from
        // disk, so a deleted file is not written again here.
        if (!file || file->path().empty() || file->stat_state() == file_stat_missing ||
            !s->is_dirty())
            continue;
        // The result is ignored on purpose of the loop: one failed save does not keep the others
        // from being saved.
        s->save(parent);
    }
}

bool edit_window::close_all_sheets(bool /*hot_exit*/, int32_t /*mode*/) {
    // Without workspace files nothing holds unsaved text past the window, so hot exit cannot
    // keep it: every sheet is asked about as without hot exit.
    std::vector<SP<sheet>> tabs = m_sheets->all_sheets();
    std::vector<SP<sheet>> asking;
    // The active sheet is asked about first, so the questions begin with what the user is looking
    // at. It must be among the tabs, as the selected sheet may be one that is not in that list.
    SP<sheet> active = m_sheets->selected_sheet_in_group(m_sheets->active_group(), false);
    if (active && std::find(tabs.begin(), tabs.end(), active) != tabs.end() &&
        active->needs_save_prompt())
        asking.push_back(active);
    for (const SP<sheet>& s : tabs) {
        if (s != active && s->needs_save_prompt())
            asking.push_back(s);
    }
    px_window* parent = native_of(*this);
    for (const SP<sheet>& s : asking) {
        m_sheets->focus_sheet(s);
        if (!s->confirm_close(parent))
            return false;
    }
    // Reached only once every question was agreed to, so a refusal above leaves all sheets open.
    for (const SP<sheet>& s : tabs)
        m_sheets->remove_sheet(s, remove_closing);
    return true;
}

void edit_window::on_sheet_closed(sheet& s) {
    // Drops the window's result view when its control belongs to the closing sheet, so that later
    // output does not go to a closed one.
    if (auto* text = dynamic_cast<text_sheet*>(&s))
        if (m_result_view && m_result_view.get() == text->text_control().get())
            m_result_view = nullptr;
    sheet_location at = m_sheets->locate(&s);
    bool preview = at.index == -1;
    // Only lasting tabs with a file name enter the history; an index of -1 marks a preview.
    if (!preview && !(s.flags() & sheet_semi_transient) && !s.file_name().empty()) {
        std::string path = s.file_name();
        // The old entry is erased before the path goes to the front, which keeps the list newest
        // first and free of duplicates: closing b with a, b, c gives b, a, c.
        m_file_history.erase(std::remove(m_file_history.begin(), m_file_history.end(), path),
                             m_file_history.end());
        m_file_history.insert(m_file_history.begin(), std::move(path));
    }
    // The callbacks run last, so they find the history and the result view already updated.
    s.run_close_callbacks();
}
