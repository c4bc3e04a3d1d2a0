/*
 * Tells listeners when files at given paths appear, change or vanish. A path added for the first
 * time is resolved asynchronously, the folder of the resolved target gets a directory watcher, and
 * a first stat follows. Later folder notifications are gathered for a while, turned into a set of
 * paths to stat, and each result is compared with the stored one so that only differences are
 * reported. Stat and resolve callbacks and delayed steps share a pointer cell that the destructor
 * nulls, so late ones do nothing.
 */
#include "file_watcher.h"

#include <algorithm>

#include "async_file_system.h"
#include "io_thread_pool.h"
#include "path.h"
#include "work_queue.h"

namespace {

// Serves both as the window for gathering folder changes and as the retry interval for paths whose
// stat is still running.
constexpr int check_delay_ms = 500;

} // namespace

void file_watch_listener::on_check(substring) {}
void file_watch_listener::on_exists(substring, const file_info&) {}
void file_watch_listener::on_missing(substring) {}

class file_watcher::resolve_callback final : public resolve_path_callback {
public:
    explicit resolve_callback(std::shared_ptr<file_watcher*> alive) : m_alive(std::move(alive)) {}
    void on_resolved(substring path, bool, substring resolved) override {
        if (file_watcher* w = *m_alive)
            w->path_resolved(path.to_string(), resolved.to_string());
    }

private:
    std::shared_ptr<file_watcher*> m_alive;
};

class file_watcher::stat_callback final : public stat_file_callback {
public:
    explicit stat_callback(std::shared_ptr<file_watcher*> alive) : m_alive(std::move(alive)) {}
    void on_stat(substring path, bool success, const file_info* info) override {
        if (file_watcher* w = *m_alive)
            w->stat_result(path.to_string(), success, *info);
    }

private:
    std::shared_ptr<file_watcher*> m_alive;
};

file_watcher::file_watcher(async_file_system* file_system)
    : m_file_system(file_system), m_queue(file_system->io_pool()->main_queue()),
      m_alive(std::make_shared<file_watcher*>(this)) {}

file_watcher::~file_watcher() {
    *m_alive = nullptr;
    // The directory watchers were given a raw pointer to this object, which the shared cell does
    // not cover, so they are detached separately.
    for (auto& [path, dir] : m_directories)
        if (dir.watcher)
            dir.watcher->detach();
}

void file_watcher::post(void (file_watcher::*step)(), int delay_ms) {
    std::shared_ptr<file_watcher*> alive = m_alive;
    m_queue->post_function(
        [alive, step] {
            if (file_watcher* w = *alive)
                (w->*step)();
        },
        delay_ms);
}

void file_watcher::add(substring path_text, file_watch_listener* listener) {
    std::string path = path_text.to_string();
    auto it = m_entries.find(path);
    if (it == m_entries.end()) {
        auto e = std::make_unique<entry>();
        e->path = path;
        it = m_entries.emplace(path, std::move(e)).first;
        m_unresolved.insert(path);
        m_file_system->resolve_path(path, std::make_unique<resolve_callback>(m_alive), 0);
    }
    entry& e = *it->second;
    e.listeners.push_back(listener);
    // A listener joining a path with a known state is told it at once, from inside this call and
    // without a new stat; otherwise the first result will reach it.
    if (e.known) {
        listener->on_check(path);
        if (e.exists)
            listener->on_exists(path, e.last);
        else
            listener->on_missing(path);
    }
}

void file_watcher::remove(substring path_text, file_watch_listener* listener) {
    std::string path = path_text.to_string();
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    entry& e = *it->second;
    e.listeners.erase_value(listener);
    if (!e.listeners.empty())
        return;
    // The last listener is gone, so the entry is dropped. Its folder holds a raw pointer to it and
    // must let go before the entry is destroyed; a folder left without entries loses its watcher
    // too.
    m_to_check.erase(path);
    auto d = m_directories.find(e.directory);
    if (d != m_directories.end()) {
        d->second.entries.erase(&e);
        if (d->second.entries.empty()) {
            if (d->second.watcher)
                d->second.watcher->detach();
            m_directories.erase(d);
        }
    }
    m_unresolved.erase(path);
    m_entries.erase(it);
}

void file_watcher::check_now(substring path_text) {
    auto it = m_entries.find(path_text.to_string());
    if (it == m_entries.end())
        return;
    entry& e = *it->second;
    // An empty directory means the path is not resolved yet, and resolving ends in a check anyway.
    // A check already running is not doubled.
    if (e.directory.empty() || !m_directories.count(e.directory) || e.check_pending)
        return;
    start_check(e);
}

void file_watcher::start_check(entry& e) {
    // Set before listeners run, so a check_now made from on_check returns early instead of
    // recursing.
    e.check_pending = true;
    std::string path = e.path;
    e.listeners.for_each_safe([&](file_watch_listener* l) { l->on_check(path); });
    m_file_system->stat_file(path, std::make_unique<stat_callback>(m_alive), 0);
}

void file_watcher::path_resolved(const std::string& path, std::string resolved) {
    // Only the first answer counts. If a path is removed and added again while resolving, two
    // answers arrive: the first clears the mark and the second stops here.
    if (!m_unresolved.erase(path))
        return;
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    entry& e = *it->second;
    // A link's target as written may be relative to the link's own folder.
    if (resolved.empty() || resolved[0] != '/')
        resolved = path_dirname(substring(path)).to_string() + "/" + resolved;
    e.directory = path_dirname(substring(resolved)).to_string();
    if (e.directory.empty())
        e.directory = "/";
    directory& d = m_directories[e.directory];
    // A folder that does not exist yet is watched for from its nearest existing parent.
    if (!d.watcher)
        d.watcher = directory_watcher::create(e.directory, false, m_file_system,
                                              &file_watcher::on_directory_changed, this, true);
    d.entries.insert(&e);
    start_check(e);
}

void file_watcher::stat_result(const std::string& path, bool success, const file_info& info) {
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    entry& e = *it->second;
    e.check_pending = false;
    // The first result is always reported. After that, missing twice in a row, or the same size
    // and modification time, ends silently, so on_check may have no on_exists or on_missing after
    // it.
    if (e.known && e.exists == success &&
        (!success ||
         (e.last.size == info.size && e.last.modification_time == info.modification_time)))
        return;
    e.exists = success;
    e.last = success ? info : file_info();
    e.last.path = substring(); // the record outlives the text it came with
    e.known = true;
    e.listeners.for_each_safe([&](file_watch_listener* l) {
        if (success)
            l->on_exists(path, info);
        else
            l->on_missing(path);
    });
}

void file_watcher::on_directory_changed(const char* path, int, void* self) {
    static_cast<file_watcher*>(self)->directory_changed(path);
}

void file_watcher::directory_changed(const std::string& path) {
    if (!m_directories.count(path))
        return;
    // The list stays sorted, so a binary search finds repeats and a burst in one folder leaves one
    // item.
    auto at = std::lower_bound(m_changed_directories.begin(), m_changed_directories.end(), path);
    if (at != m_changed_directories.end() && *at == path)
        return;
    // A non-empty list means the processing step is already queued, so only the first change posts
    // it.
    bool was_empty = m_changed_directories.empty();
    m_changed_directories.insert(at, path);
    if (was_empty)
        post(&file_watcher::process_changed_directories, check_delay_ms);
}

void file_watcher::process_changed_directories() {
    // Must be read before the inserts below. Paths left over here mean run_pending_checks is
    // already queued and will pick up the new ones as well.
    bool idle = m_to_check.empty();
    for (const std::string& dir : m_changed_directories) {
        auto d = m_directories.find(dir);
        if (d == m_directories.end())
            continue;
        for (entry* e : d->second.entries)
            m_to_check.insert(e->path);
    }
    m_changed_directories.clear();
    if (idle)
        run_pending_checks();
}

void file_watcher::run_pending_checks() {
    std::set<std::string> due;
    // Listeners called by start_check may remove paths, which edits m_to_check, so the loop walks
    // a separate set and looks each path up again.
    due.swap(m_to_check);
    for (const std::string& path : due) {
        auto it = m_entries.find(path);
        if (it == m_entries.end())
            continue;
        // The running stat may predate the change, so the path is kept for another round. With a
        // change at 0 ms and a stat still running at 500 ms, the next try comes at about 1000 ms.
        if (it->second->check_pending)
            m_to_check.insert(path);
        else
            start_check(*it->second);
    }
    if (!m_to_check.empty())
        post(&file_watcher::run_pending_checks, check_delay_ms);
}
