// The window list's session: the session file, the auto-save, hot exit and the order of quitting.

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <unistd.h>
#include <utility>

#include "char_buffer.h"
#include "clock.h"
#include "edit_window.h"
#include "file_system.h"
#include "file_write_stream.h"
#include "json.h"
#include "log.h"
#include "notification_manager.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "selection_region.h"
#include "settings.h"
#include "text_buffer.h"
#include "ustring.h"
#include "value.h"
#include "window.h"
#include "window_list.h"
#include "work_queue.h"

namespace {

constexpr int32_t session_version = 3176;

void show_error(const std::string& text) {
    if (NotificationManager* manager = notification_manager())
        manager->show_error(text);
    else
        log_line() << "error: " << text;
}

const value* member(const value& v, const char* key) {
    if (!v.is_object())
        return nullptr;
    auto it = v.as_object().find(substring(key));
    return it == v.as_object().end() ? nullptr : &it->second;
}

// A recent list holds at most this many paths, each shorter than recent_entry_limit bytes.
constexpr size_t recent_limit = 128;
constexpr size_t recent_entry_limit = 65536;

// A recent list from the session: its paths, most recent first; elements that are no path are
// skipped with one line, and of a longer list the last recent_limit remain.
std::vector<std::string> recent_elements(const value* v, const char* key) {
    std::vector<std::string> out;
    if (!v || !v->is_array()) {
        log_line() << "session: \"" << key << "\" is not a list; it starts empty";
        return out;
    }
    size_t skipped = 0;
    for (const value& e : v->as_array()) {
        if (e.is_string())
            out.push_back(e.as_string());
        else
            ++skipped;
    }
    if (skipped)
        log_line() << "session: " << skipped << " entries of \"" << key
                   << "\" are not paths; skipped";
    if (out.size() > recent_limit)
        out.erase(out.begin(), out.end() - static_cast<std::ptrdiff_t>(recent_limit));
    return out;
}

// A recent list for the session, leaving out entries too long to keep.
value recent_value(const std::vector<std::string>& list) {
    std::vector<std::string> kept;
    for (const std::string& path : list)
        if (path.size() < recent_entry_limit && kept.size() < recent_limit)
            kept.push_back(path);
    return value::from_string_list(kept);
}

// The session folder is private: made 0700, and narrowed to it when it is ours and wider.
void make_private_folder(const std::string& dir) {
    if (dir.empty())
        return;
    create_directories(substring(dir));
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) != 0)
        chmod(dir.c_str(), st.st_mode & 0700);
}

// A session holds unsaved text: the file is 0600 before the first byte goes in (an atomic write
// keeps the mode of the file it replaces).
void make_private_file(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        close(fd);
        return;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) != 0)
        chmod(path.c_str(), st.st_mode & 0700);
}

std::string format_session(const value& session) {
    char_buffer out;
    json_pretty_writer::write(session, out);
    return std::string(out.data(), out.size());
}

} // namespace

bool window_list::hot_exit_enabled() const {
    const value* v =
        m_services.global_settings ? m_services.global_settings->get("hot_exit") : nullptr;
    return !(v && v->is_bool() && !v->as_bool());
}

int32_t window_list::session_mode() const {
    if (hot_exit_enabled())
        return 2;
    const value* v = m_services.global_settings
                         ? m_services.global_settings->get("remember_open_files")
                         : nullptr;
    return v && v->is_bool() && v->as_bool() ? 1 : 0;
}

std::string window_list::state_path(const char* name) const {
    return m_services.state_dir + "/" + name;
}

value window_list::build_session(int32_t mode,
                                 std::vector<std::pair<size_t, deferred_contents>>* deferred) {
    std::vector<value> windows;
    auto add = [&](window& w) {
        edit_window* e = edit_window_of(w);
        if (!e)
            return;
        value_object o;
        if (w.native_window())
            o["position"] =
                value::construct_from_string(px_window_save_placement(w.native_window()));
        o["window_id"] = value::construct_int(window_id(w));
        if (mode >= 1)
            o["workspace_name"] = value::construct_from_cstring("");
        std::vector<deferred_contents> later;
        e->write_session(o, mode, substring(), deferred ? &later : nullptr);
        for (deferred_contents& d : later)
            deferred->push_back({windows.size(), std::move(d)});
        windows.push_back(value::construct_object_move(std::move(o)));
    };
    if (mode >= 1) {
        for (window* w : m_windows)
            add(*w);
    } else if (window* w = last_active_window()) {
        add(*w);
    }
    value_object top;
    top["windows"] = value::construct_array_move(std::move(windows));
    top["last_window_id"] = value::construct_int(m_last_window_id);
    value_object workspaces;
    workspaces["recent_workspaces"] = recent_value(m_recent_workspaces);
    top["workspaces"] = value::construct_object_move(std::move(workspaces));
    top["settings"] = value::construct_object_move(m_session_settings->to_map());
    top["folder_history"] = recent_value(m_recent_folders);
    top["log_indexing"] = value::construct_from_bool(m_log_indexing);
    top["last_version"] = value::construct_int(session_version);
    return value::construct_object_move(std::move(top));
}

std::string window_list::session_texts::take_spare() {
    std::lock_guard<std::mutex> hold(lock);
    if (spare.empty())
        return std::string();
    std::string out = std::move(spare.back());
    spare.pop_back();
    out.clear();
    return out;
}

void window_list::session_texts::add(size_t i, std::string piece) {
    std::lock_guard<std::mutex> hold(lock);
    pieces[i].push_back(std::move(piece));
    changed.notify_all();
}

void window_list::session_texts::finish(size_t i) {
    std::lock_guard<std::mutex> hold(lock);
    complete[i] = true;
    changed.notify_all();
}

void window_list::session_texts::cancel() {
    std::lock_guard<std::mutex> hold(lock);
    cancelled = true;
    changed.notify_all();
}

bool window_list::write_session_bytes(const std::string& path, value session,
                                      const std::vector<std::pair<size_t, int32_t>>& places,
                                      session_texts& texts) {
    // Each text's place holds a mark no other string of the session can hold (it carries a
    // random number); the file is the formatted session with each mark's place filled by its
    // text's bytes, written in one pass as they come, never joined first.
    std::string nonce;
    {
        std::random_device random;
        for (int i = 0; i < 4; ++i) {
            char part[9];
            std::snprintf(part, sizeof part, "%08x", unsigned(random()));
            nonce += part;
        }
    }
    value& windows = session.as_object()["windows"];
    std::vector<std::string> marks;
    for (size_t i = 0; i < places.size(); ++i) {
        std::string mark = "\x01" + nonce + "." + std::to_string(i);
        value& buffers = windows.as_array()[places[i].first].as_object()["buffers"];
        buffers.as_array()[size_t(places[i].second)].as_object()["contents"] =
            value::construct_from_string(mark);
        char_buffer quoted;
        append_json_string(quoted, substring(mark));
        marks.emplace_back(quoted.data(), quoted.size());
    }
    std::string formatted = format_session(session);
    session.move_assign(value());
    // The marks in file order: (offset, text).
    std::vector<std::pair<size_t, size_t>> order;
    for (size_t i = 0; i < marks.size(); ++i) {
        size_t at = formatted.find(marks[i]);
        if (at == std::string::npos) {
            errno = EINVAL;
            return false;
        }
        order.push_back({at, i});
    }
    std::sort(order.begin(), order.end());

    std::unique_ptr<file_write_stream> out;
    std::string joined;
    if (!m_file_writer) {
        make_private_folder(m_services.state_dir);
        make_private_file(path);
        out = std::make_unique<file_write_stream>(substring(path), write_atomic | write_durable);
        out->expect(formatted.size() + texts.expected_bytes);
    }
    auto write = [&](const char* p, size_t n) {
        if (out)
            return out->write(p, n);
        joined.append(p, n);
        return true;
    };
    size_t from = 0;
    for (auto [at, index] : order) {
        // A plain variable: the wait's lambda below cannot capture a structured binding under
        // every compiler (clang before 16).
        const size_t i = index;
        // Up to and with the opening quote; the mark's closing quote follows the text.
        if (!write(formatted.data() + from, at + 1 - from))
            return false;
        from = at + marks[i].size() - 1;
        for (;;) {
            std::string piece;
            {
                std::unique_lock<std::mutex> hold(texts.lock);
                texts.changed.wait(hold, [&] {
                    return texts.cancelled || !texts.pieces[i].empty() || texts.complete[i];
                });
                if (texts.cancelled) {
                    // The stream goes without a commit: the file stays as it was.
                    errno = ECANCELED;
                    return false;
                }
                if (texts.pieces[i].empty())
                    break;
                piece = std::move(texts.pieces[i].front());
                texts.pieces[i].pop_front();
            }
            if (!write(piece.data(), piece.size()))
                return false;
            std::lock_guard<std::mutex> hold(texts.lock);
            texts.spare.push_back(std::move(piece));
        }
    }
    if (!write(formatted.data() + from, formatted.size() - from))
        return false;
    return out ? out->commit() : m_file_writer(path, joined);
}

bool window_list::write_session_file(const std::string& path, int32_t mode) {
    // The texts are copied at once, the writing thread writing them as they come.
    start_session_write(path, mode);
    continue_auto_save(true);
    wait_for_auto_save();
    return m_auto_save_succeeded && m_auto_save_succeeded->load();
}

void window_list::remove_auto_save() {
    // An auto-save still being written would come back after the delete and win at the next
    // start over the session just written.
    wait_for_auto_save();
    std::string path = state_path(auto_save_file_name);
    if (path_is_file(substring(path)))
        remove_file(substring(path));
}

bool window_list::save_hot_exit_session() {
    if (m_services.state_dir.empty())
        return true;
    cancel_auto_save();
    wait_for_auto_save();
    if (!write_session_file(state_path(session_file_name), 2))
        return false;
    remove_auto_save();
    return true;
}

bool window_list::save_session_for_quit() {
    if (m_services.state_dir.empty())
        return true;
    // The window active last is the template of the windows of the next start.
    if (window* last = last_active_window())
        if (edit_window* e = edit_window_of(*last))
            e->save_new_window_settings(*m_session_settings);
    cancel_auto_save();
    wait_for_auto_save();
    if (!write_session_file(state_path(session_file_name), session_mode()))
        return false;
    remove_auto_save();
    return true;
}

void window_list::schedule_auto_save(int32_t delay_ms) {
    ui_work_queue.post_function(
        [alive = m_alive] {
            if (*alive)
                (*alive)->auto_save_session();
        },
        delay_ms);
}

int32_t window_list::auto_save_delay() const {
    // "auto_save_session_delay_ms" is for tests that cannot wait half a minute.
    int32_t ms = auto_save_delay_ms;
    if (m_services.global_settings &&
        m_services.global_settings->get_int("auto_save_session_delay_ms", ms) && ms >= 100)
        return ms;
    return auto_save_delay_ms;
}

void window_list::mark_session_dirty() {
    if (m_quitting || m_services.state_dir.empty())
        return;
    if (!m_session_dirty)
        schedule_auto_save(auto_save_delay());
    m_session_dirty = true;
}

void window_list::save_session_soon() {
    if (m_quitting || m_services.state_dir.empty())
        return;
    m_last_auto_save = 0;
    m_session_dirty = true;
    schedule_auto_save(0);
}

void window_list::wait_for_auto_save() {
    // The writing thread waits for the texts still to be copied: they are copied now.
    if (m_auto_save_job)
        continue_auto_save(true);
    if (m_auto_save_thread.joinable())
        m_auto_save_thread.join();
}

namespace {
// What one step copies between checks of its time, and the time a step may take.
constexpr int64_t auto_save_slice = 1 << 16;
constexpr int64_t auto_save_step_ms = 8;
// A text edited during its copy this often is then copied in one piece.
constexpr int32_t auto_save_max_restarts = 3;
} // namespace

void window_list::cancel_auto_save() {
    if (m_auto_save_job)
        m_auto_save_job->feed->cancel();
    m_auto_save_job.reset();
}

void window_list::start_session_write(const std::string& path, int32_t mode) {
    wait_for_auto_save();
    auto job = std::make_unique<auto_save_job>();
    value session = build_session(mode, &job->texts);
    job->feed = std::make_shared<session_texts>();
    job->feed->pieces.resize(job->texts.size());
    job->feed->complete.resize(job->texts.size());
    std::vector<std::pair<size_t, int32_t>> places;
    for (auto& [window_index, text] : job->texts) {
        places.push_back({window_index, text.buffer_index});
        job->feed->expected_bytes +=
            text.restored ? text.restored.bytes.size() : size_t(text.buffer->size());
    }
    auto written = std::make_shared<std::atomic<bool>>(false);
    auto succeeded = std::make_shared<std::atomic<bool>>(false);
    m_auto_save_written = written;
    m_auto_save_succeeded = succeeded;
    m_auto_save_thread =
        std::thread([this, session = std::move(session), places = std::move(places),
                     feed = job->feed, written, succeeded, path]() mutable {
            bool ok = write_session_bytes(path, std::move(session), places, *feed);
            if (!ok && errno != ECANCELED)
                log_line() << "Unable to write session file: " << path << " ("
                           << std::strerror(errno) << ")";
            succeeded->store(ok);
            written->store(true);
        });
    m_auto_save_job = std::move(job);
}

void window_list::auto_save_session() {
    if (!m_session_dirty || m_quitting)
        return;
    int64_t now = clock_now_ms();
    int32_t delay = auto_save_delay();
    if (m_auto_save_job || (m_auto_save_written && !m_auto_save_written->load())) {
        // The last one is still being copied or written: this one follows it.
        schedule_auto_save(std::min(delay, 50));
        return;
    }
    if (m_last_auto_save + (delay - std::min(delay / 30, 1000)) < now) {
        // The windows' state now; their unsaved texts are copied in slices between frames, so
        // that a large text does not stop the editor for the whole copy, and written by the
        // writing thread as they come. After a few copies spoilt by edits, one at once.
        m_last_auto_save = now;
        m_session_dirty = false;
        start_session_write(state_path(auto_save_file_name), 2);
        continue_auto_save(m_auto_save_restarts > auto_save_max_restarts);
    }
    schedule_auto_save(delay);
}

void window_list::continue_auto_save(bool whole) {
    auto_save_job* job = m_auto_save_job.get();
    if (!job)
        return;
    if (m_quitting && !whole) {
        cancel_auto_save();
        return;
    }
    session_texts& feed = *job->feed;
    int64_t deadline = whole ? INT64_MAX : clock_now_ms() + auto_save_step_ms;
    while (job->current < job->texts.size()) {
        TextBuffer& b = *job->texts[job->current].second.buffer;
        // A restored text still loading is written from the bytes it is loaded from.
        const ready_text& restored = job->texts[job->current].second.restored;
        const int64_t size = restored ? int64_t(restored.bytes.size()) : b.size();
        if (job->position == 0) {
            job->change_count = b.change_count();
        } else if (b.change_count() != job->change_count) {
            // Edited since its copy began: this write is given up (the file stays as it was)
            // and another one starts, which copies all at once after a few such tries.
            cancel_auto_save();
            ++m_auto_save_restarts;
            m_session_dirty = true;
            m_last_auto_save = 0;
            schedule_auto_save(0);
            return;
        }
        // Straight from the text's storage to the bytes that go between the string's quotes.
        while (job->position < size && clock_now_ms() <= deadline) {
            int64_t end = std::min(size, job->position + auto_save_slice);
            std::string piece = feed.take_spare();
            if (restored)
                append_restored_bytes(restored, restored.bytes.begin + job->position,
                                      restored.bytes.begin + end, piece);
            else
                append_session_text(b, job->position, end, piece, true);
            feed.add(job->current, std::move(piece));
            job->position = end;
        }
        if (job->position < size) {
            ui_work_queue.post_function(
                [alive = m_alive] {
                    if (*alive)
                        (*alive)->continue_auto_save();
                },
                1);
            return;
        }
        feed.finish(job->current);
        job->position = 0;
        ++job->current;
    }
    // Every text is with the writing thread.
    m_auto_save_job.reset();
    m_auto_save_restarts = 0;
}

bool window_list::on_quit_requested() {
    if (hot_exit_enabled()) {
        // A buffer too large to keep is asked about as without hot exit.
        for (window* w : std::vector<window*>(m_windows))
            if (edit_window* e = edit_window_of(*w); e && !e->confirm_unkept_sheets())
                return false;
        if (!save_hot_exit_session()) {
            show_error("Unable to write session file: " + state_path(session_file_name) +
                       "\nThe editor stays open so that no unsaved text is lost.");
            return false;
        }
        // Nothing after this may write the auto-save again.
        m_quitting = true;
        return true;
    }
    save_session_for_quit();
    m_quitting = true;
    for (window* w : std::vector<window*>(m_windows)) {
        edit_window* e = edit_window_of(*w);
        if (!e)
            continue;
        if (w->native_window())
            px_window_activate(w->native_window());
        if (!e->close_all_sheets(false, session_mode())) {
            m_quitting = false;
            return false;
        }
    }
    return true;
}

bool window_list::read_session(const value& auto_save, const value& session,
                               const session_kept_texts* auto_save_kept,
                               const session_kept_texts* session_kept) {
    const value& source = auto_save.is_null() ? session : auto_save;
    const session_kept_texts* kept = auto_save.is_null() ? session_kept : auto_save_kept;
    const value* windows = nullptr;
    if (source.is_object()) {
        windows = member(source, "windows");
        if (const value* v = member(source, "last_window_id"); v && v->is_integer())
            m_last_window_id = static_cast<int32_t>(v->as_int64());
        if (const value* ws = member(source, "workspaces"))
            if (const value* recent = member(*ws, "recent_workspaces"))
                m_recent_workspaces = recent_elements(recent, "recent_workspaces");
        if (const value* folders = member(source, "folder_history"))
            m_recent_folders = recent_elements(folders, "folder_history");
        const value* s = member(source, "settings");
        m_session_settings->assign_map(s && s->is_object() ? s->as_object() : value_object());
        if (const value* v = member(source, "log_indexing"); v && v->is_bool())
            m_log_indexing = v->as_bool();
    } else if (source.is_array()) {
        windows = &source;
    }
    if (!m_windows.empty() || !windows || !windows->is_array())
        return !m_windows.empty();
    bool full_screen = false;
    if (m_services.global_settings)
        m_services.global_settings->get_bool("remember_full_screen", full_screen);
    for (const value& element : windows->as_array()) {
        if (!element.is_object())
            continue;
        int64_t id = 0;
        if (const value* v = member(element, "window_id"); v && v->is_integer())
            id = v->as_int64();
        // Workspace files do not exist yet: a window that had one is restored from its map.
        if (id < 0 || id > INT32_MAX)
            id = 0;
        window* w = new_window(1, static_cast<int32_t>(id));
        if (!w)
            continue;
        edit_window* e = edit_window_of(*w);
        e->read_session(element, substring(), kept);
        e->new_file_in_empty_groups();
        if (const value* p = member(element, "position"); p && p->is_string() && w->native_window())
            px_window_restore_placement(w->native_window(), p->str(), full_screen);
        show_window(*w);
    }
    return !m_windows.empty();
}
