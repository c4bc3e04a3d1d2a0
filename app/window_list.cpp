/*
 * Manages the editor's windows: creates them, directs files, folders, projects and workspaces into
 * them, and ends the program when the last one goes. Command lines, open requests, dialogs and the
 * global commands all arrive at the same few methods, which pick a listed window or call
 * new_window. A new window is filled first and shown afterwards through show_window. m_windows and
 * m_window_ids must change together, in new_window and window_destroyed. Dialogs such as the about
 * window belong to secondary_window_list and do not count as editor windows.
 */
#include "window_list.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <string>

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "about_window.h"
#include "char_buffer.h"
#include "clock.h"
#include "command_line.h"
#include "file_system.h"
#include "filter_source.h"
#include "geometry.h"
#include "key_bindings.h"
#include "last_used_directory.h"
#include "log.h"
#include "notification_manager.h"
#include "path.h"
#include "px_app_menu.h"
#include "px_dialogs.h"
#include "px_gtk_menu.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "px_shell.h"
#include "render_context.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet_text_control.h"
#include "switch_project_dialog.h"
#include "text_buffer.h"
#include "text_sheet.h"
#include "theme.h"
#include "title_bar_control.h"
#include "value.h"
#include "window_impl.h"

namespace {

// The edit window of a window of the list. Its first paint is logged, the start-up's end as a
// person sees it.
class list_edit_window final : public edit_window {
public:
    using edit_window::edit_window;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override {
        // The flag is shared by the whole class, so only the first window to paint logs. It does
        // so before calling the base drawing, so the times mark the beginning of that paint.
        if (!s_first_frame_logged) {
            s_first_frame_logged = true;
            log_line() << "first frame: " << seconds_since_process_start();
            // The same moment on the monotonic clock, for a watcher that started the program to
            // set beside its own readings (the process's start is known only to 10 ms ticks).
            timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            char seconds[48];
            // Nanoseconds are cut to microseconds and padded to six digits: 12 s and 5000 ns print
            // as 12.000005. Without the padding it would read 12.5.
            std::snprintf(seconds, sizeof seconds, "%lld.%06ld", static_cast<long long>(now.tv_sec),
                          now.tv_nsec / 1000);
            log_line() << "first frame monotonic: " << seconds;
        }
        edit_window::draw(context, dirty, offset);
    }

private:
    static bool s_first_frame_logged;
};
bool list_edit_window::s_first_frame_logged = false;

// The new-window template without the find, replace and where histories (each removed only
// where its holder is an object).
value template_without_histories(const value& template_map) {
    // The argument must be an object, which new_window checks before calling. The erasing is done
    // on a copy, because the argument still belongs to the settings it was read from.
    value copy = template_map;
    value_object& o = copy.as_object();
    auto drop = [&](const char* holder, std::initializer_list<const char*> keys) {
        auto it = o.find(substring(holder));
        if (it == o.end() || !it->second.is_object())
            return;
        for (const char* key : keys)
            it->second.as_object().erase(std::string(key));
    };
    drop("find_state", {"find_history", "replace_history"});
    drop("find_in_files", {"where_history"});
    return copy;
}

// Typing goes to the text control of the active sheet.
void focus_active_sheet(edit_window& w) {
    // The shared pointer keeps the sheet alive while the raw text pointer is in use. With no
    // active sheet, or one that is not a text sheet, the cast gives null and the focus stays where
    // it is.
    SP<sheet> s = w.sheet_list().active_sheet();
    if (auto* text = dynamic_cast<text_sheet*>(s.get()))
        if (text->text_control())
            control::set_focus(text->text_control().get());
}

// Reads "index" from a command's arguments. -1 stands for no usable index, so callers test for i
// >= 0 before using it. A real is cut toward zero, so 2.0 and 2.9 both give 2.
int32_t index_argument(const value& args) {
    if (!args.is_object())
        return -1;
    const value* v = args.find_key("index");
    if (!v)
        return -1;
    if (v->is_integer())
        return int32_t(v->as_int64());
    if (v->kind() == value_kind::real)
        return int32_t(v->as_double());
    return -1;
}

// A missing key and a value of another kind both give an empty string. Pass present where an empty
// string that was really given must be told apart from no string at all.
std::string string_argument(const value& args, const char* key, bool* present = nullptr) {
    const value* v = args.is_object() ? args.find_key(key) : nullptr;
    if (present)
        *present = v && v->is_string();
    return v && v->is_string() ? v->as_string() : std::string();
}

// A command from functions; the caption, enabled, visible and checked answers default to the
// command's own.
class function_command final : public command {
public:
    using action = std::function<void(const value&)>;
    using predicate = std::function<bool(const value&)>;
    using captioner = std::function<std::string(const value&)>;

    // The name is kept as a pointer and not copied, so it must outlive the command; the
    // registrations below pass string literals. The with_ methods return the command itself so
    // that they can be chained onto its registration.
    function_command(const char* name, action run) : m_name(name), m_run(std::move(run)) {}
    function_command& with_caption(captioner c) {
        m_caption = std::move(c);
        return *this;
    }
    function_command& with_enabled(predicate p) {
        m_enabled = std::move(p);
        return *this;
    }
    function_command& with_visible(predicate p) {
        m_visible = std::move(p);
        return *this;
    }
    function_command& with_checked(predicate p) {
        m_checked = std::move(p);
        return *this;
    }

    const char* name() const override { return m_name; }
    const char* caption(const value& args, char_buffer& out) override {
        if (!m_caption)
            return command::caption(args, out);
        // The text is appended to the caller's buffer and the result points into it, so the
        // pointer is good only as long as that buffer is left unchanged.
        std::string text = m_caption(args);
        out.append(substring(text));
        return out.c_str();
    }
    void run(const value& args) override { m_run(args); }
    bool is_enabled(const value& args) override {
        return m_enabled ? m_enabled(args) : command::is_enabled(args);
    }
    bool is_visible(const value& args) override {
        // The function given can only hide the command, since the base answer must be true as
        // well. For enabled and checked the function replaces the base answer.
        return (m_visible ? m_visible(args) : true) && command::is_visible(args);
    }
    bool is_checked(const value& args) override {
        return m_checked ? m_checked(args) : command::is_checked(args);
    }

private:
    const char* m_name;
    action m_run;
    captioner m_caption;
    predicate m_enabled;
    predicate m_visible;
    predicate m_checked;
};

// Creates the workspace file with "{}" (owner-only, as workspaces hold unsaved text) unless one
// exists; false when there is none and none could be made.
bool make_empty_workspace(const std::string& path) {
    // O_EXCL makes the call fail when the file exists, so an existing workspace is never
    // truncated; that failure, EEXIST, counts as success.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return errno == EEXIST;
    // A file that could not be written in full is removed. Left behind, it would meet the next
    // call as EEXIST and pass for a usable workspace.
    bool written = write(fd, "{}", 2) == 2 && fsync(fd) == 0;
    close(fd);
    if (!written)
        unlink(path.c_str());
    return written;
}

// Errors of what the user asked to open go where the project files' errors go.
void report_open_error(const std::string& text) {
    if (NotificationManager* n = notification_manager())
        n->show_error(text);
    else
        log_line() << "error: " << text;
}

// Most recent first, each once, at most recent_limit entries.
constexpr size_t recent_limit = 128;
// Removing the path before inserting it keeps entries unique: c pushed onto a, b, c gives c, a, b.
// A new path on a full list makes 129 entries and the resize drops the oldest. The path must not
// refer to an element of the list, as the removal shifts the elements before the insertion reads
// it.
void push_recent(std::vector<std::string>& list, const std::string& path) {
    list.erase(std::remove(list.begin(), list.end(), path), list.end());
    list.insert(list.begin(), path);
    if (list.size() > recent_limit)
        list.resize(recent_limit);
}

// Directories can pass the access test too, so the regular-file test is what refuses them. stat
// follows symbolic links, so a link to a readable file is accepted.
bool readable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), R_OK) == 0;
}

// Workspace paths are read only when absolute: a relative one is taken from the current
// directory.
std::string absolute_path(const std::string& path) {
    if (path.empty() || path[0] == '/')
        return path;
    // When the current directory cannot be found the path comes back unchanged, so the result may
    // still be relative.
    std::string here = get_current_directory();
    return here.empty() ? path : path_join(substring(here), substring(path));
}

// The path shown for a recent workspace: the project beside it when there is one.
std::string recent_project_or_workspace(const std::string& workspace) {
    // For "/w/a.lumarin-workspace" this looks for "/w/a.lumarin-project" and shows that if it is a
    // file, otherwise the workspace itself. Only absolute paths are converted to native form.
    std::string project =
        path_replace_extension(substring(workspace), substring("lumarin-project"));
    const std::string& shown = path_is_file(substring(project)) ? project : workspace;
    return !shown.empty() && shown[0] == '/' ? to_native_path(substring(shown)) : shown;
}

} // namespace

bool url_may_be_opened(substring url) {
    std::string lower;
    for (char c : url.view().substr(0, 8))
        lower += char(std::tolower(static_cast<unsigned char>(c)));
    return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0 ||
           lower.rfind("mailto:", 0) == 0;
}

// Accepts a bare file name only. Separators of both kinds, a null character, "." and ".." are
// refused, so the name cannot lead into another directory.
bool user_settings_file_name_allowed(substring file) {
    if (file.empty() || file == substring(".") || file == substring(".."))
        return false;
    for (char c : file.view())
        if (c == '/' || c == '\\' || c == '\0')
            return false;
    return true;
}

// ---- secondary_window_list ----

SP<control> secondary_window_list::wrap(SP<control> content) {
    // The returned title bar is what becomes the window's root, with the content inside it. Bar
    // and content get the same tone so that they match. The theme is set on the bar alone; the
    // caller sets it on the content, as show_about_window does.
    SP<title_bar_control> bar = make_sp<title_bar_control>(content.get());
    if (theme* t = m_owner.current_theme()) {
        color bg = t->scheme_color(1);
        color tone = bg;
        content->set_file_tone(tone);
        bar->set_file_tone(tone);
        bar->set_theme(t);
    }
    return bar;
}

int32_t secondary_window_list::show(window& w, bool with_mouse_bindings, bool modal) {
    // The handler and the list entry are set before the window shows, so its destruction is
    // noticed even if that happens during the modal loop. Without a native window there is nothing
    // to show or wait for, and the result is 0, as for a window that is not modal. The modal loop
    // comes last because w may be gone when it returns.
    w.set_handler(this);
    m_windows.push_back(w.root());
    w.set_key_bindings(m_owner.key_bindings());
    if (with_mouse_bindings)
        w.set_mouse_bindings(m_owner.mouse_bindings());
    if (!w.native_window())
        return 0;
    if (!modal) {
        w.show();
        return 0;
    }
    return px_run_modal(w.native_window());
}

void secondary_window_list::window_destroyed(window& w) {
    auto it = std::find(m_windows.begin(), m_windows.end(), w.root());
    if (it != m_windows.end())
        m_windows.erase(it);
}

// ---- window_list ----

window_list::window_list(const services& s)
    : m_services(s), m_session_settings(make_sp<::settings>()), m_last_auto_save(clock_now_ms()) {
    // The commands capture this list's address, so the list must not be moved or copied once they
    // are registered. They read the members when they run, not now.
    register_global_commands();
}

window_list::~window_list() {
    // Windows that go with the list are not the user closing the last one.
    m_destroying = true;
    *m_alive = nullptr;
    cancel_auto_save();
    // The wait happens in the destructor's body, while the members still exist.
    wait_for_auto_save();
}

// 0 means that the window is not in the list. new_window also treats 0 as no id, and picks the
// next number for it.
int32_t window_list::window_id(window& w) const {
    auto it = m_window_ids.find(&w);
    return it == m_window_ids.end() ? 0 : it->second;
}

// Null when the window's root is not an edit window, which is why most callers test the result.
edit_window* window_list::edit_window_of(window& w) {
    return dynamic_cast<edit_window*>(w.root());
}

// Builds a window and lists it, but leaves showing it to the caller, who can fill it first. Flag 1
// leaves out the blank sheet and flag 2 keeps the find, replace and where histories. An id of 0
// takes the next number; another id is used as given and does not advance the counter. Null means
// that a service is missing or the factory failed, and nothing has been listed.
window* window_list::new_window(int32_t flags, int32_t id) {
    if (!m_services.factory || !m_services.environment || !m_services.settings)
        return nullptr;
    // The window active last is the template of new windows. The new window's own layer sits on
    // the session's: unless flag bit 1 asks for them or "inherit_find_history" is true, a copy of
    // the template without the find, replace and where histories hides the template there.
    if (window* last = last_active_window())
        if (edit_window* e = edit_window_of(*last))
            e->save_new_window_settings(*m_session_settings);
    SP<::settings> layer = make_sp<::settings>();
    layer->add_parent(m_session_settings);
    const value* inherit = m_services.global_settings
                               ? m_services.global_settings->get("inherit_find_history")
                               : nullptr;
    const bool keep_histories =
        (flags & 2) || (inherit && inherit->is_bool() && inherit->as_bool());
    // The stripped copy goes into this window's own layer, so the session's template keeps its
    // histories for later windows that ask for them.
    if (const value* t = layer->get("new_window_settings"); t && t->is_object() && !keep_histories)
        layer->set("new_window_settings", template_without_histories(*t));
    SP<list_edit_window> content =
        make_sp<list_edit_window>(*m_services.environment, *m_services.settings, *this);
    // Looked up again because the layer may now hold a stripped copy in front of the session's
    // template.
    if (const value* t = layer->get("new_window_settings"); t && t->is_object())
        content->read_session(*t);
    // The size new windows take, kept in the session's settings; a missing one, another kind or
    // one below 16 pixels is the default.
    auto size_of = [&](const char* key, double fallback) {
        const double scaled = dpi_scale_round(fallback);
        const value* v = m_session_settings ? m_session_settings->get(key) : nullptr;
        int64_t n = 0;
        // A stored size is used as it stands, cut to a whole number, while the default goes
        // through dpi_scale_round. A stored 800.9 gives 800; NaN, -5 or 3000000000 gives the
        // default. The tests for a finite value below 1e9 come before the cast, which would be
        // undefined for a number too large for int64_t.
        if (v && v->is_integer())
            n = v->as_int64();
        else if (v && v->is_real() && std::isfinite(v->as_double()) &&
                 std::fabs(v->as_double()) < 1e9)
            n = static_cast<int64_t>(v->as_double());
        else
            return scaled;
        return double(n) < dpi_scale_round(16) || n > INT32_MAX ? scaled : double(n);
    };
    window* w = m_services.factory->create_window(size_of("new_window_width", 640),
                                                  size_of("new_window_height", 480), "Lumarin Text",
                                                  0, content);
    if (!w) {
        log_line() << "Unable to create window";
        return nullptr;
    }
    w->set_handler(this);
    w->set_key_bindings(m_services.key_bindings);
    w->set_mouse_bindings(m_services.mouse_bindings);
    if (m_theme)
        content->set_theme(m_theme.get());
    // Listed only once creation has succeeded, so m_windows holds no null entries.
    m_windows.push_back(w);
    if (id == 0)
        id = ++m_last_window_id;
    m_window_ids[w] = id;
    if (!(flags & 1))
        content->new_file(-1, 4, substring());
    // Comes after new_file, so that the blank sheet is there to take the focus.
    focus_active_sheet(*content);
    content->update_title();
    return w;
}

// Answers whether the window may close. Closing one of several windows concerns only its own
// sheets. Closing the last one is a quit, and with hot exit the whole decision passes to
// on_quit_requested. A window without an edit window as its root may close at once.
bool window_list::close_requested(window& w) {
    edit_window* e = edit_window_of(w);
    if (!e)
        return true;
    bool last = m_windows.size() == 1;
    bool hot_exit = hot_exit_enabled();
    if (last) {
        // The last window closing is a quit: with hot exit its unsaved text goes into the session.
        if (hot_exit)
            return on_quit_requested();
        // The session is saved while the sheets are still open, since there would be nothing left
        // to record after close_all_sheets. m_quitting is taken back below if the sheets refuse to
        // close.
        save_session_for_quit();
        m_quitting = true;
    }
    if (!e->close_all_sheets(hot_exit, hot_exit ? 2 : session_mode())) {
        m_quitting = false;
        return false;
    }
    return true;
}

// The order of m_windows matters: last_active_window falls back to its last entry, and
// on_open_files searches from the end. Only the position changes, so the window keeps its id.
// Nothing happens for a window that is not listed or is already last.
void window_list::move_to_end(edit_window& e) {
    auto it = std::find_if(m_windows.begin(), m_windows.end(),
                           [&e](window* w) { return w->root() == &e; });
    if (it == m_windows.end() || it + 1 == m_windows.end())
        return;
    window* w = *it;
    m_windows.erase(it);
    m_windows.push_back(w);
}

default_window_factory* window_list::tab_strip_factory() {
    // The tab strips' drag images and menus are windows of the same kind as the editor's.
    return dynamic_cast<default_window_factory*>(m_services.factory);
}

// Call this once the window has its contents, as the focus and the title are taken from the sheets
// it holds at this moment.
void window_list::show_window(window& w) {
    if (edit_window* e = edit_window_of(w)) {
        focus_active_sheet(*e);
        e->update_title();
    }
    // The bar goes in first: the window shows once, with the client area it keeps.
    px_window_set_menu(w.native_window(), px_app_menu());
    w.show();
}

void window_list::window_destroyed(window& w) {
    auto it = std::find(m_windows.begin(), m_windows.end(), &w);
    if (it == m_windows.end())
        return;
    // The entry goes before quit is called, because quit walks m_windows and must not reach a
    // window that is being destroyed.
    m_windows.erase(it);
    // The ids are keyed by address. An entry left behind could be taken for a later window created
    // at the same address.
    m_window_ids.erase(&w);
    if (m_windows.empty() && !m_destroying)
        quit();
}

// Walks the open windows from the end and takes the first that is in this list, which passes over
// dialogs and other secondary windows. If none matches, the last listed window is used, so the
// result is null only when the list is empty.
window* window_list::last_active_window() {
    std::vector<window_impl*> open = window_impl::open_windows();
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        if (std::find(m_windows.begin(), m_windows.end(), *it) != m_windows.end())
            return *it;
    return m_windows.empty() ? nullptr : m_windows.back();
}

// Only stores the theme for windows created later and for the about window. Windows already open
// are not changed here.
void window_list::set_theme(SP<theme> t) {
    m_theme = std::move(t);
}

bool window_list::activate_window_with_workspace(edit_window& self, substring path) {
    // The asking window is left out of the search, so its own workspace does not count as open
    // elsewhere.
    window* w = window_with_workspace(path, &self);
    if (w)
        w->show();
    return w != nullptr;
}

bool window_list::workspace_open_elsewhere(edit_window& self, substring path) {
    return window_with_workspace(path, &self) != nullptr;
}

bool window_list::run_switch_project_dialog(edit_window& self, overlay_state& state,
                                            const SP<filter_source>& source, int32_t& chosen) {
    window* owner = nullptr;
    for (window* w : m_windows)
        if (edit_window_of(*w) == &self)
            owner = w;
    // Without a native window there is no loop to wait in: the window offers a quick panel.
    if (!owner || !owner->native_window() || !factory() || !environment())
        return false;
    // The leading :: calls the free function; without it the name would mean this method. True
    // tells the caller that the dialog ran and chosen was set, while the early false leaves chosen
    // untouched.
    chosen = ::run_switch_project_dialog(owner, *this, &state, source);
    return true;
}

window* window_list::find_by_name(substring workspace) {
    return window_with_workspace(workspace, nullptr);
}

// Paths are compared as text, so two spellings of one file do not match. open_workspace makes its
// path absolute before asking for this reason.
window* window_list::window_with_workspace(substring path, const edit_window* except) {
    for (window* w : m_windows)
        if (edit_window* e = edit_window_of(*w);
            e && e != except && substring(e->workspace_file()) == path)
            return w;
    return nullptr;
}

// Picks the window that an open request goes to. With reuse_only_empty the last active window is
// taken only if it is empty; otherwise it is taken whatever it holds. Failing that, a new window
// is made and created tells the caller that it still has to be shown. A non-null result has an
// edit window as its root, which is why callers use edit_window_of on it without a test.
window* window_list::open_target(bool reuse_only_empty, bool& created) {
    created = false;
    window* w = last_active_window();
    edit_window* e = w ? edit_window_of(*w) : nullptr;
    if (e && (!reuse_only_empty || e->is_empty()))
        return w;
    w = new_window(0);
    created = w && edit_window_of(*w);
    return created ? w : nullptr;
}

// A new window needs its menu and its first showing, while one already on screen is only brought
// forward.
void window_list::present(window& w, bool created) {
    if (created)
        show_window(w);
    else if (w.native_window())
        px_window_activate(w.native_window());
}

void window_list::open_folder(const std::string& folder) {
    if (!path_is_directory(substring(folder))) {
        report_open_error("Unable to open folder " + to_native_path(substring(folder)));
        return;
    }
    // Recorded after the directory test, so a path that cannot be opened does not enter the recent
    // list.
    push_recent(m_recent_folders, folder);
    bool created = false;
    window* w = open_target(true, created);
    if (!w)
        return;
    edit_window_of(*w)->add_folder(substring(folder));
    present(*w, created);
}

void window_list::open_project(const std::string& path, bool reuse_only_empty) {
    // Tested before a window is chosen, so that an unreadable project does not leave a new empty
    // window behind.
    if (!readable_file(path)) {
        report_open_error("Unable to read project " + to_native_path(substring(path)));
        return;
    }
    bool created = false;
    window* w = open_target(reuse_only_empty, created);
    if (!w)
        return;
    edit_window_of(*w)->set_project_file(substring(path));
    present(*w, created);
}

void window_list::open_workspace(const std::string& given, bool reuse_only_empty) {
    std::string path = absolute_path(given);
    // An open workspace is looked for before the file is tested, so its window comes forward even
    // if the file has since been removed.
    if (window* open = find_by_name(substring(path))) {
        present(*open, false);
        return;
    }
    if (!readable_file(path)) {
        report_open_error("Unable to read workspace " + to_native_path(substring(path)));
        return;
    }
    bool created = false;
    window* w = open_target(reuse_only_empty, created);
    if (!w)
        return;
    // The switch asks about unsaved sheets itself, once the file has read: a workspace that does
    // not parse closes nothing.
    if (!edit_window_of(*w)->switch_workspace(substring(path)))
        log_line() << "Unable to open workspace: " << path;
    // Presented even when the switch failed: a window just created is already listed and would
    // otherwise stay there unseen.
    present(*w, created);
}

// A workspace is opened directly. For any other path, such as "/w/a.lumarin-project", the
// workspace "/w/a.lumarin-workspace" beside it is opened, and created first if it does not exist.
void window_list::open_project_or_workspace(const std::string& given, bool reuse_only_empty) {
    std::string path = absolute_path(given);
    if (path_extension(substring(path)) == substring("lumarin-workspace")) {
        open_workspace(path, reuse_only_empty);
        return;
    }
    // Tested before the workspace is made, so a mistyped project name leaves no stray workspace
    // file on the disk.
    if (!readable_file(path)) {
        report_open_error("Unable to read project " + to_native_path(substring(path)));
        return;
    }
    std::string workspace = path_replace_extension(substring(path), substring("lumarin-workspace"));
    if (!make_empty_workspace(workspace)) {
        report_open_error("Unable to write workspace " + to_native_path(substring(workspace)));
        return;
    }
    open_workspace(workspace, reuse_only_empty);
}

// kinds is a set of bits, 1 for projects and 2 for workspaces. With 3 the dialog offers both, and
// the extension of the chosen file decides afterwards. A cancelled dialog changes nothing.
void window_list::prompt_open(int32_t kinds, bool reuse_only_empty) {
    std::vector<px_file_filter> filters;
    if (kinds & 1)
        filters.push_back({"Lumarin Text Project", {"lumarin-project"}});
    if (kinds & 2)
        filters.push_back({"Lumarin Text workspace", {"lumarin-workspace"}});
    px_file_dialog_result chosen =
        px_open_file_dialog(nullptr, filters, get_current_directory(), false);
    if (!chosen.chosen || chosen.paths.size() != 1)
        return;
    const std::string path = chosen.paths.front();
    if (kinds == 1)
        open_project(path, reuse_only_empty);
    else if (kinds == 2)
        open_workspace(path, reuse_only_empty);
    else
        open_project_or_workspace(path, reuse_only_empty);
}

void window_list::prompt_open_project(bool reuse_only_empty) {
    prompt_open(1, reuse_only_empty);
}

void window_list::prompt_open_workspace(bool reuse_only_empty) {
    prompt_open(2, reuse_only_empty);
}

void window_list::prompt_open_project_or_workspace(bool reuse_only_empty) {
    prompt_open(3, reuse_only_empty);
}

// Asks no questions. Unsaved text has to be dealt with before the call, as the "exit" command does
// through on_quit_requested and "hot_exit" by saving the session.
void window_list::quit() {
    // Every add-on of every window hears of the quit before the loop ends.
    for (window* w : m_windows)
        if (edit_window* e = edit_window_of(*w))
            e->notify_exit(0);
    px_quit_loops(0);
}

// The command remains owned by m_commands. Null means that no global command has that name.
command* window_list::find_global_command(substring name) {
    for (auto& c : m_commands)
        if (name == substring(c->name()))
            return c.get();
    return nullptr;
}

// fallback is the window that ordinary files go to. For a workspace, a project and c.txt, the
// workspace gets a window, then the project gets one, and c.txt goes to the project's window, the
// last one assigned, unless some window already has c.txt open.
void window_list::on_open_files(const std::vector<std::string>& paths) {
    window* fallback = nullptr;
    const value* own = m_services.global_settings
                           ? m_services.global_settings->get("open_files_in_new_window")
                           : nullptr;
    // Only an explicit false reuses the last active window. A missing setting or one of another
    // kind means a new window.
    if (own && own->is_bool() && !own->as_bool())
        fallback = last_active_window();
    std::vector<std::string> projects, workspaces, rest;
    for (const std::string& p : paths) {
        substring extension = path_extension(substring(p));
        if (extension == substring("lumarin-project"))
            projects.push_back(p);
        else if (extension == substring("lumarin-workspace"))
            workspaces.push_back(p);
        else
            rest.push_back(p);
    }
    for (const std::string& p : workspaces)
        if (window* w = new_window(1)) {
            if (!edit_window_of(*w)->switch_workspace(substring(p)))
                log_line() << "Unable to open workspace: " << p;
            show_window(*w);
            fallback = w;
        }
    for (const std::string& p : projects)
        if (window* w = new_window(0)) {
            edit_window_of(*w)->set_project_file(substring(p));
            show_window(*w);
            fallback = w;
        }
    // The search below relies on this return: all_of is true for an empty list, so the first edit
    // window would match and rest.front() would have no element to read.
    if (rest.empty())
        return;
    // A window that has every file open already shows the first one; nothing more opens.
    for (auto it = m_windows.rbegin(); it != m_windows.rend(); ++it) {
        edit_window* e = edit_window_of(**it);
        if (!e || !std::all_of(rest.begin(), rest.end(), [&](const std::string& p) {
                return e->find_open_file(substring(p)) != nullptr;
            }))
            continue;
        e->open_file(substring(rest.front()), e->sheet_list().active_group(), 0);
        if ((*it)->native_window())
            px_window_activate((*it)->native_window());
        return;
    }
    if (!fallback) {
        fallback = new_window(0);
        if (!fallback)
            return;
        show_window(*fallback);
    }
    // fallback may be the last active window, whose root is not tested before this point.
    edit_window* e = edit_window_of(*fallback);
    if (!e)
        return;
    for (const std::string& p : rest) {
        struct stat st;
        // Only a path confirmed to be a directory is opened as a folder. One that cannot be
        // examined goes to open_file like any other file.
        if (stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            e->open_file_or_folder(substring(p), 0);
        else
            e->open_file(substring(p), e->sheet_list().active_group(), 0);
    }
    // Done once after the loop, so the focus and the title follow the sheet that ends up active.
    focus_active_sheet(*e);
    e->update_title();
}

// With a window open this adds a blank sheet to it. Otherwise it opens a new window, where flag 0
// already provides one.
void window_list::on_reopen() {
    if (window* w = last_active_window()) {
        if (edit_window* e = edit_window_of(*w)) {
            e->new_file(-1, 4, substring());
            focus_active_sheet(*e);
        }
        return;
    }
    if (window* w = new_window(0))
        show_window(*w);
}

// Works in a fixed order: choose the window, switch its workspace or project, open the files, show
// or activate the window, run the commands. Showing comes after the contents so that a new window
// appears filled, and the commands come last so that they act on the result.
void window_list::apply_command_line(const command_line& record, answer_function answer) {
    window* target = last_active_window();
    edit_window* e = target ? edit_window_of(*target) : nullptr;
    // A new window is wanted when asked for, for a folder unless adding, and for a project or
    // workspace unless adding; a window that shows nothing of its own is used all the same.
    bool want_new = record.new_window;
    if (!record.new_window && !record.add)
        for (const std::string& f : record.files) {
            struct stat st;
            want_new = want_new || (stat(f.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        }
    if (!record.add && (!record.projects.empty() || !record.workspaces.empty()))
        want_new = true;
    if (e && e->is_empty())
        want_new = false;
    // A record that names nothing and asks for no new window creates none, even when no window is
    // open; its commands still run.
    bool names_something =
        !record.files.empty() || !record.projects.empty() || !record.workspaces.empty();
    bool created = false;
    if (want_new || (!e && names_something)) {
        target = new_window(0);
        e = target ? edit_window_of(*target) : nullptr;
        created = e != nullptr;
        if (!e) {
            log_line() << "Unable to create window";
            return;
        }
    }
    if (e && !record.workspaces.empty()) {
        // Only the last workspace named is opened, and naming one means that the projects in the
        // same record are not looked at.
        const std::string& p = record.workspaces.back();
        if (!e->switch_workspace(substring(p)))
            log_line() << "Unable to open workspace: " << p;
    } else if (e && !record.projects.empty()) {
        // The last project named, with its workspace beside it ("{}" when there is none yet).
        const std::string& p = record.projects.back();
        std::string workspace =
            path_replace_extension(substring(p), substring("lumarin-workspace"));
        bool have_workspace = make_empty_workspace(workspace);
        // Set before the switch, so the window has its project even if the workspace cannot be
        // made or opened.
        e->set_project_file(substring(p));
        if (have_workspace && e->switch_workspace(substring(workspace))) {
            // An empty workspace names no project yet: the one named stays the window's.
            if (e->project_file().empty())
                e->set_project_file(substring(p));
        } else {
            log_line() << "Unable to open workspace: " << workspace;
        }
    }
    for (const std::string& f : record.files) {
        if (!e) {
            log_line() << "Unable to open: " << f;
            continue;
        }
        struct stat st;
        SP<sheet> opened;
        // A name that is not there may carry ":line:column" to place the caret.
        if (stat(f.c_str(), &st) != 0)
            opened = e->open_file(substring(f), e->sheet_list().active_group(), 1);
        else if (S_ISDIR(st.st_mode))
            e->open_file_or_folder(substring(f), 0);
        else
            opened = e->open_file(substring(f), e->sheet_list().active_group(), 0);
        // Only a sheet can carry the answer; a folder leaves opened null. The function is passed
        // without a move because the files that follow need it too.
        if (opened && answer && record.wait)
            opened->add_close_callback(answer);
    }
    if (e && !record.files.empty()) {
        focus_active_sheet(*e);
        e->update_title();
    }
    if (created)
        show_window(*target);
    else if (target && target->native_window() && !record.background && names_something)
        px_window_activate(target->native_window());
    for (const std::string& text : record.commands) {
        substring name;
        value args;
        // A command that cannot be parsed is logged and skipped, and the rest still run.
        if (!parse_command_string(substring(text), name, args)) {
            log_line() << "Unable to parse command: " << text;
            continue;
        }
        // Looked up for each command, because the one before may have opened or closed a window.
        // The window's own commands are tried first, and the global ones only when run_command
        // returns false. A global command that is disabled is passed over without a message.
        window* w = last_active_window();
        if (w && w->root() && w->root()->run_command(name, args))
            continue;
        if (command* c = find_global_command(name)) {
            if (c->is_enabled(args))
                c->run(args);
        } else {
            log_line() << "Unknown command: " << text;
        }
    }
}

void window_list::on_command_line_received(const void* bytes, size_t size, answer_function answer) {
    command_line record;
    // A record that cannot be decoded is dropped whole, so no part of it is applied.
    if (!command_line_deserialize(bytes, size, record)) {
        log_line() << "ERROR: invalid command line";
        return;
    }
    apply_command_line(record, std::move(answer));
}

// Fills m_commands. The functions look at the recent lists and windows each time they are called,
// so menus follow the current state without registering anything again.
void window_list::register_global_commands() {
    // The returned reference stays good while m_commands grows, since the vector moves the unique
    // pointers and not the commands they own.
    auto add = [this](const char* name, function_command::action run) -> function_command& {
        auto c = std::make_unique<function_command>(name, std::move(run));
        function_command& ref = *c;
        m_commands.push_back(std::move(c));
        return ref;
    };
    // The count is fixed when in_range is called. The users below therefore call it inside their
    // own function at each query; called once at registration, it would keep testing against the
    // list size of that moment.
    auto in_range = [](size_t count) {
        return [count](const value& args) {
            int32_t i = index_argument(args);
            return i >= 0 && size_t(i) < count;
        };
    };
    auto new_shown_window = [this](const value&) {
        if (window* w = new_window(0))
            show_window(*w);
    };

    add("prompt_open_folder", [this](const value& args) {
        bool given = false;
        // An "initial_directory" that is given but empty is still used; the last used directory
        // applies only when the argument is missing or not a string.
        std::string start = string_argument(args, "initial_directory", &given);
        px_file_dialog_result chosen =
            px_select_folder_dialog(given ? start : last_used_directory());
        if (chosen.chosen)
            for (const std::string& folder : chosen.paths)
                open_folder(folder);
    }).with_caption([](const value&) { return std::string("Open Folder"); });
    add("open_recent_folder",
        [this](const value& args) {
            int32_t i = index_argument(args);
            // Passed as a copy, because open_folder pushes the path onto this same list, and the
            // reordering would change a reference into it. The index is tested here as well as in
            // with_visible, as running a command does not depend on its being visible.
            if (i >= 0 && size_t(i) < m_recent_folders.size())
                open_folder(std::string(m_recent_folders[size_t(i)]));
        })
        .with_caption([this](const value& args) {
            int32_t i = index_argument(args);
            return i >= 0 && size_t(i) < m_recent_folders.size() ? m_recent_folders[size_t(i)]
                                                                 : std::string();
        })
        .with_visible([this, in_range](const value& args) {
            return in_range(m_recent_folders.size())(args);
        });
    // As global commands both names open a window. From a command line they get here only when the
    // active window has not handled the name itself.
    add("new_file", new_shown_window);
    add("new_window", new_shown_window);
    add("show_about_window", [this](const value&) {
        SP<about_window> content = make_sp<about_window>();
        SP<control> root = m_secondary.wrap(content);
        if (m_theme)
            content->set_theme(m_theme.get());
        // The title bar reports no size of its own: the dialog is as tall as its content.
        double height = content->get_size_constraints().preferred.y;
        window* owner = last_active_window();
        window* w = m_services.factory->create_owned_window(
            owner, dpi_scale_round(about_window::width), dpi_scale_round(height), "Lumarin Text",
            px_window_dialog | px_window_fixed_size | px_window_modal, root);
        if (!w)
            return;
        // The focus goes to the content and not to the window's root, which is the title bar
        // around it.
        control::set_focus(content.get());
        // Runs as a modal dialog without mouse bindings, so this call returns only when its loop
        // ends. The local pointers keep the content alive until then.
        m_secondary.show(*w, false, true);
    });
    add("exit", [this](const value&) {
        if (on_quit_requested())
            quit();
    });
    // Asks nothing, since unsaved text goes into the session. If the session cannot be written the
    // editor stays open, because quitting would lose that text.
    add("hot_exit", [this](const value&) {
        if (save_hot_exit_session()) {
            m_quitting = true;
            quit();
        } else {
            log_line() << "hot_exit: the session could not be written; the editor stays open";
        }
    });
    // Needs "setting" and "file" as strings and a "value" of any kind, for example
    // "smooth_scroll", a file name and false. If one is missing the command does nothing.
    add("set_user_setting", [this](const value& args) {
        bool has_setting = false, has_file = false;
        std::string setting = string_argument(args, "setting", &has_setting);
        std::string file = string_argument(args, "file", &has_file);
        const value* v = args.is_object() ? args.find_key("value") : nullptr;
        if (!has_setting || !has_file || !v || !m_services.settings)
            return;
        // The name comes from the command's arguments, so a value such as "../x" is refused before
        // anything is loaded or written.
        if (!user_settings_file_name_allowed(substring(file))) {
            log_line() << "set_user_setting: refused file name \"" << file << "\"";
            return;
        }
        SP<::settings> layer = m_services.settings->load_settings(substring(file));
        if (!layer)
            return;
        // The new value is in place and saving has been called for before listeners are notified,
        // so they read the new value.
        layer->set(substring(setting), *v);
        m_services.settings->save_user_settings(substring(file));
        layer->notify_changed();
    }).with_checked([this](const value& args) {
        bool has_setting = false, has_file = false;
        std::string setting = string_argument(args, "setting", &has_setting);
        std::string file = string_argument(args, "file", &has_file);
        const value* v = args.is_object() ? args.find_key("value") : nullptr;
        if (!has_setting || !has_file || !v || !m_services.settings ||
            !user_settings_file_name_allowed(substring(file)))
            return false;
        // The mark shows the value now in effect, not whether this command was used: the item is
        // checked when the loaded setting equals "value". A setting that has no value leaves it
        // unchecked.
        SP<::settings> chain = m_services.settings->load_settings_sync(substring(file));
        const value* current = chain ? chain->get(substring(setting)) : nullptr;
        return current && *current == *v;
    });
    add("open_url", [](const value& args) {
        std::string url = string_argument(args, "url");
        if (url.empty())
            return;
        // Addresses other than web and mail ones stop here with a log line and do not reach
        // px_shell_open.
        if (!url_may_be_opened(substring(url))) {
            log_line() << "open_url: refused \"" << url << "\"";
            return;
        }
        px_shell_open(url);
    });
    // In the prompt_open_ commands true keeps a window that has contents and opens another one.
    // The prompt_switch_ commands pass false and take over the last active window.
    add("prompt_open_project", [this](const value&) { prompt_open_project(true); });
    add("prompt_switch_project", [this](const value&) { prompt_open_project(false); });
    add("clear_recent_projects", [this](const value&) { clear_recent_folders(); });
    // A recent workspace open in a window brings that window to the front.
    auto open_recent_workspace = [this](const value& args) {
        int32_t i = index_argument(args);
        if (i < 0 || size_t(i) >= m_recent_workspaces.size())
            return;
        // Copied, so the path does not depend on the recent list while the workspace is being
        // opened.
        std::string path = m_recent_workspaces[size_t(i)];
        if (window* w = find_by_name(substring(path)); w && w->native_window())
            px_window_activate(w->native_window());
        else
            open_workspace(path, true);
    };
    auto recent_workspace_visible = [this, in_range](const value& args) {
        return in_range(m_recent_workspaces.size())(args);
    };
    add("open_recent_workspace", open_recent_workspace)
        .with_caption([this](const value& args) {
            int32_t i = index_argument(args);
            if (i < 0 || size_t(i) >= m_recent_workspaces.size())
                return std::string();
            const std::string& path = m_recent_workspaces[size_t(i)];
            return !path.empty() && path[0] == '/' ? to_native_path(substring(path)) : path;
        })
        .with_visible(recent_workspace_visible);
    add("prompt_open_workspace", [this](const value&) { prompt_open_workspace(true); });
    add("prompt_switch_workspace", [this](const value&) { prompt_open_workspace(false); });
    add("clear_recent_workspaces", [this](const value&) { clear_recent_workspaces(); });
    add("prompt_open_project_or_workspace",
        [this](const value&) { prompt_open_project_or_workspace(true); });
    add("prompt_switch_project_or_workspace",
        [this](const value&) { prompt_open_project_or_workspace(false); });
    // Runs the same function on the same list as open_recent_workspace, so an index means the same
    // entry in both. Only the caption differs, showing the project when it lies beside the
    // workspace.
    add("open_recent_project_or_workspace", open_recent_workspace)
        .with_caption([this](const value& args) {
            int32_t i = index_argument(args);
            return i >= 0 && size_t(i) < m_recent_workspaces.size()
                       ? recent_project_or_workspace(m_recent_workspaces[size_t(i)])
                       : std::string();
        })
        .with_visible(recent_workspace_visible);
    add("clear_recent_projects_and_workspaces",
        [this](const value&) { clear_recent_folders_and_workspaces(); });
    // The last active window's project in a new window that keeps the find histories.
    auto last_project = [this]() {
        window* w = last_active_window();
        edit_window* e = w ? edit_window_of(*w) : nullptr;
        return e ? e->project_file() : std::string();
    };
    add("new_window_for_project", [this, last_project](const value&) {
        // Read before the new window exists, since creating one can change which window counts as
        // the last active.
        std::string project = last_project();
        if (project.empty())
            return;
        if (window* w = new_window(2)) {
            if (edit_window* e = edit_window_of(*w))
                e->set_project_file(substring(project));
            // Shown after the project is set, so the title is made with the project in place.
            show_window(*w);
        }
    }).with_enabled([last_project](const value&) { return !last_project().empty(); });
    // Clears folders and workspaces together, like the command above, but is enabled only while
    // has_recent_items says so.
    add("clear_recent_files", [this](const value&) {
        clear_recent_folders_and_workspaces();
    }).with_enabled([this](const value&) { return has_recent_items(); });
}
