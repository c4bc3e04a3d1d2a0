/*
 * Turns inotify events into change reports for the callback given to directory_watcher::create.
 * One process-wide inotify_hub owns the descriptor and maps each kernel watch to its subscribers;
 * dispatch reads the events and hands them to the directory_watch entries concerned. Ordinary
 * reports name the changed directory, gather for 100 ms and leave through flush, while kind 1
 * reports name a root and go straight to the callback after lost events, a flood or a missing
 * watch. Subtrees are listed on the I/O pool and joined back by serial number. Hub and watchers
 * take no lock, so all but the requests' run steps belongs on one thread.
 */
#include "directory_watcher.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <unordered_map>

#include "async_file_system.h"
#include "clock.h"
#include "io_thread_pool.h"
#include "log.h"
#include "ui_fd_watch.h"
#include "work_queue.h"

// One watched root: the directory itself and, with a subtree, every directory below it.
struct directory_watch {
    // Posted tasks and pool requests carry this number instead of a pointer and look the watch up
    // with find_watch. A released watch is then not found, whereas its address could already
    // belong to another one.
    uint64_t serial = 0;
    // The owner, which keeps this object in its m_watches. The pointer counts no reference, so the
    // hub takes an SP before it calls into the watcher.
    directory_watcher* watcher = nullptr;
    std::string display_path;  // what reports name (for a link target: the link's own path)
    std::string real_path;     // the directory actually watched
    bool subtree = false;
    // For example "" -> 1, "src" -> 2, "src/a" -> 3. Each entry has a matching subscriber in the
    // hub under the same wd and path, so code that drops one must drop the other.
    std::map<std::string, int> directories;  // path below the root ("" for the root) -> wd
    // Named events since the last pause longer than quiet_ms; the flood rule compares it with
    // g_flood_events.
    int event_count = 0;
    // Clock time in milliseconds of the latest event handled; 0 means none has arrived yet.
    int64_t last_completion = 0;
    // True while an on_rescan_timer task is queued, so that a flood queues one task and not one
    // for each further event.
    bool rescan_pending = false;
    bool limit_logged = false;

    std::string display_of(const std::string& relative) const {
        return relative.empty() ? display_path : display_path + "/" + relative;
    }
    std::string real_of(const std::string& relative) const {
        return relative.empty() ? real_path : real_path + "/" + relative;
    }
};

namespace {

std::atomic<bool> g_watching_enabled{true};
constexpr int64_t flush_delay_ms = 100;
constexpr int64_t quiet_ms = 500;
int g_flood_events = directory_flood_default_changes;
int g_rescan_check_ms = directory_flood_default_check_ms;

// Every add uses this same mask. Adding a directory that is already watched replaces the mask of
// its kernel watch, so a narrower mask for one subscriber would take events away from the others.
constexpr uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_EXCL_UNLINK;

// The character after the folder must be a slash, or a sibling with a longer name would match: for
// "src/a", both "src/a" and "src/a/b" pass, but "src/ab" does not. An empty folder stands for the
// root and matches every path.
bool is_below_or_self(const std::string& path, const std::string& folder) {
    if (folder.empty())
        return true;
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

// The process's one inotify instance and the subscribers of each kernel watch.
class inotify_hub {
public:
    static inotify_hub& get() {
        static inotify_hub* hub = new inotify_hub;  // lives as long as the process
        return *hub;
    }

    int descriptor() const { return m_fd; }

    // Watches `path` for `watch` under `relative`; the kernel watch is shared with every other
    // subscriber of the same directory. Returns the wd, or -1 with *error set.
    int add(const std::string& path, bool follow, directory_watch* watch,
            const std::string& relative, int* error) {
        // The first add opens the descriptor. If that fails, m_fd stays -1 and the next add tries
        // again.
        if (!open_descriptor()) {
            *error = errno;
            return -1;
        }
        int wd;
        // An injected failure sets errno as the system call would, so it takes the same error path
        // below.
        if (m_injected_failures > 0) {
            --m_injected_failures;
            errno = m_injected_error;
            wd = -1;
        } else {
            // The kernel answers with the same wd when this directory is already watched, which is
            // why a wd has a list of subscribers. A root may be a link and is followed;
            // directories below it are added with follow false, so a link there is not entered.
            wd = inotify_add_watch(m_fd, path.c_str(), watch_mask | (follow ? 0 : IN_DONT_FOLLOW));
        }
        if (wd < 0) {
            *error = errno;
            return -1;
        }
        m_subscribers[wd].push_back({watch, relative});
        return wd;
    }

    // Drops one subscription; the kernel watch goes with its last subscriber.
    void remove(int wd, directory_watch* watch, const std::string& relative) {
        auto it = m_subscribers.find(wd);
        if (it == m_subscribers.end())
            return;
        auto& subs = it->second;
        // Path and watch must both match, because one watch can subscribe to the same directory
        // under two relative paths.
        subs.erase(std::remove_if(subs.begin(), subs.end(),
                                  [&](const subscriber& s) {
                                      return s.watch == watch && s.relative == relative;
                                  }),
                   subs.end());
        if (subs.empty()) {
            m_subscribers.erase(it);
            // The kernel answers this call with an IN_IGNORED event. The subscriber entry is
            // already erased by then, so handle finds nothing for that wd and drops the event.
            inotify_rm_watch(m_fd, wd);
        }
    }

    // A watch must be registered after its subscription succeeds and unregistered before it is
    // freed, since m_live decides whether a pointer may still be used.
    void register_watch(directory_watch* w) { m_live.insert(w); }
    void unregister_watch(directory_watch* w) { m_live.erase(w); }
    void register_watcher(directory_watcher* w) { m_watchers.insert(w); }
    void unregister_watcher(directory_watcher* w) { m_watchers.erase(w); }

    void inject_failures(int count, int error) {
        m_injected_failures = count;
        m_injected_error = error;
    }

    void dispatch();
    // What the kernel does when its queue is full: the events queued are lost, an overflow
    // notice follows.
    void simulate_overflow();

private:
    struct subscriber {
        directory_watch* watch;
        std::string relative;
    };

    bool open_descriptor() {
        if (m_fd >= 0)
            return true;
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return false;
        // When the toolkit supplies an add function, it calls dispatch once the descriptor is
        // readable. Without one, the program has to call dispatch_directory_changes itself.
        const ui_fd_watch_functions& ui = get_ui_fd_watch_functions();
        if (ui.add)
            m_source = ui.add(m_fd, [](void*) { inotify_hub::get().dispatch(); }, nullptr);
        return true;
    }

    void handle(const inotify_event& event);
    void handle_for(directory_watch* watch, const std::string& relative,
                    const inotify_event& event);

    int m_fd = -1;
    void* m_source = nullptr;
    std::unordered_map<int, std::vector<subscriber>> m_subscribers;
    // Handling one event can free a watch that a copied subscriber list still names. Looking the
    // pointer up here tells whether it is alive without touching what it points to.
    std::set<directory_watch*> m_live;
    std::set<directory_watcher*> m_watchers;
    int m_injected_failures = 0;
    int m_injected_error = 0;
};

void inotify_hub::dispatch() {
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buffer[64 * 1024];
    // The descriptor is non-blocking, so the loop drains the queue and leaves when read has
    // nothing more to give. An interrupted read is repeated.
    for (;;) {
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Passed by reference into the buffer because the name lies behind the fixed part of
            // the structure; a copy of the event would lose it.
            handle(*event);
            // Events vary in size: len counts the name with its padding and is 0 for events
            // without a name.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void inotify_hub::simulate_overflow() {
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buffer[64 * 1024];
    // Throws the queued events away unread, so that the notice below is all the watchers learn of
    // them.
    while (read(m_fd, buffer, sizeof buffer) > 0) {
    }
    inotify_event overflow{};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    handle(overflow);
}

void inotify_hub::handle(const inotify_event& event) {
    // This test comes first because an overflow notice has wd -1 and so belongs to no subscriber.
    if (event.mask & IN_Q_OVERFLOW) {
        // Events were lost: every root of every watcher needs a full rescan.
        std::vector<directory_watcher*> watchers(m_watchers.begin(), m_watchers.end());
        for (directory_watcher* watcher : watchers) {
            // report with kind 1 runs the callback at once, and that callback may detach this
            // watcher or another one. Hence the copied list, the second look at m_watchers and the
            // SP held for the loop.
            if (!m_watchers.count(watcher))
                continue;
            SP<directory_watcher> hold(watcher);
            // The roots are copied as strings because a callback may release the very watches they
            // came from. After a detach the remaining reports do nothing, as m_callback is null.
            std::vector<std::string> roots;
            for (directory_watch* w : m_live)
                if (w->watcher == watcher)
                    roots.push_back(w->display_path);
            for (const std::string& root : roots)
                watcher->report(root, 1);
        }
        return;
    }
    auto it = m_subscribers.find(event.wd);
    if (it == m_subscribers.end())
        return;
    // A copy, since the handling below adds and removes subscribers and would invalidate
    // references into the map.
    std::vector<subscriber> subs = it->second;
    if (event.mask & IN_IGNORED) {
        // The kernel dropped the watch (its directory is gone): forget it everywhere.
        m_subscribers.erase(it);
        for (const subscriber& s : subs) {
            if (!m_live.count(s.watch))
                continue;
            // The path may have been deleted, created again and watched under a new wd before this
            // event was read. Comparing the wd keeps that newer entry.
            auto d = s.watch->directories.find(s.relative);
            if (d != s.watch->directories.end() && d->second == event.wd)
                s.watch->directories.erase(d);
            // Without its root a watch has nothing left to stand on, so all of it is released,
            // sub-directories included.
            if (s.relative.empty()) {
                SP<directory_watcher> hold(s.watch->watcher);
                s.watch->watcher->release_watch(s.watch);
            }
        }
        return;
    }
    for (const subscriber& s : subs) {
        if (!m_live.count(s.watch))
            continue;
        SP<directory_watcher> hold(s.watch->watcher);
        handle_for(s.watch, s.relative, event);
    }
}

void inotify_hub::handle_for(directory_watch* watch, const std::string& relative,
                             const inotify_event& event) {
    directory_watcher* watcher = watch->watcher;
    int64_t now = clock_now_ms();
    if (watch->last_completion == 0)
        watch->last_completion = now;
    // With a last event at 1000 ms, one at 1500 continues the count and one at 1501 starts again
    // from 0.
    if (watch->last_completion < now - quiet_ms)
        watch->event_count = 0;
    watch->last_completion = now;

    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A sub-directory's own end is handled through its parent's event; the root's releases
        // the watch silently.
        if (relative.empty())
            watcher->release_watch(watch);
        return;
    }
    if (event.len == 0 || event.name[0] == 0)
        return;
    ++watch->event_count;
    std::string name(event.name);
    bool is_dir = (event.mask & IN_ISDIR) != 0;
    // A directory's own modification is not a change of interest; its content reports itself.
    bool report = !(is_dir && (event.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)));
    // The report names the directory that holds the entry: a change to "a.txt" in "src" under "/p"
    // reports "/p/src". Kind 0 is queued without calling the callback, so the watch is still valid
    // below.
    if (report && !watcher->detached())
        watcher->report(watch->display_of(relative), 0);
    if (is_dir && watch->subtree) {
        std::string child = relative.empty() ? name : relative + "/" + name;
        // A kernel watch stays with a directory that is moved, so its events would go on arriving
        // under the old path. The whole branch is therefore unsubscribed, in two steps because
        // erasing while walking the map would break the iteration.
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            std::vector<std::pair<std::string, int>> doomed;
            for (auto& [rel, wd] : watch->directories)
                if (is_below_or_self(rel, child))
                    doomed.emplace_back(rel, wd);
            for (auto& [rel, wd] : doomed) {
                watch->directories.erase(rel);
                remove(wd, watch, rel);
            }
        }
        // The new directory is watched at once on this thread; its own sub-directories follow
        // through a listing. A directory moved in can bring a whole tree with it.
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            watcher->add_listed_directories(watch->serial, {child}, true);
    }
    // With a limit of N, the event numbered N + 1 since the last pause starts the timer. The
    // single reports still go out; the rescan comes in addition.
    if (watch->event_count > g_flood_events && !watch->rescan_pending) {
        watch->rescan_pending = true;
        SP<directory_watcher> hold(watcher);
        uint64_t serial = watch->serial;
        watcher->queue()->post_function([hold, serial] { hold->on_rescan_timer(serial); },
                                        static_cast<int32_t>(g_rescan_check_ms));
    }
}

// Numbers start at 1 and are not reused, also between different watchers.
uint64_t next_serial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

// Lists every directory below `root` (links not entered), as paths relative to it.
void list_directories_below(const std::string& root, const std::string& relative,
                            std::vector<std::string>& out) {
    // Appends to out with parents before their children and without `relative` itself: for "src"
    // holding a/b it gives "src/a", then "src/a/b". A directory that cannot be opened adds
    // nothing.
    std::string path = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(path.c_str());
    if (!dir)
        return;
    std::vector<std::string> children;
    while (dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0)))
            continue;
        bool is_dir = entry->d_type == DT_DIR;
        // Some file systems do not fill in d_type, so the entry is looked up without following
        // links.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir = fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir)
            children.push_back(relative.empty() ? std::string(name) : relative + "/" + name);
    }
    // Closed before the recursion, so one directory is open at a time however deep the tree is.
    closedir(dir);
    for (const std::string& child : children) {
        out.push_back(child);
        list_directories_below(root, child, out);
    }
}

// Lists the directories below one directory of a watched tree on an io_worker, then watches
// them on the UI thread.
class listing_request final : public basic_io_request {
public:
    // Holds copies of the root path and the serial because the watch may be released while run is
    // still listing on the worker. The SP keeps the watcher alive until complete has handed over
    // the result.
    listing_request(SP<directory_watcher> watcher, uint64_t serial, std::string real_root,
                    std::string relative, bool report_each)
        : m_watcher(std::move(watcher)), m_serial(serial), m_real_root(std::move(real_root)),
          m_relative(std::move(relative)), m_report_each(report_each) {}
    void run() override { list_directories_below(m_real_root, m_relative, m_found); }
    void complete() override {
        m_watcher->add_listed_directories(m_serial, m_found, m_report_each);
    }

private:
    SP<directory_watcher> m_watcher;
    uint64_t m_serial;
    std::string m_real_root;
    std::string m_relative;
    bool m_report_each;
    std::vector<std::string> m_found;
};

// Looks at an entry on an io_worker: when it is a link to a directory, its target is watched.
class link_request final : public basic_io_request {
public:
    link_request(SP<directory_watcher> watcher, std::string path, int flags)
        : m_watcher(std::move(watcher)), m_path(std::move(path)), m_flags(flags) {}
    void run() override {
        // With flags -1 the kind of entry is not known yet and lstat must confirm a link. Other
        // values were already tested in watch_if_link.
        if (m_flags == -1) {
            struct stat st;
            if (lstat(m_path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
                return;
        }
        char resolved[PATH_MAX];
        struct stat target;
        // m_target stays empty when the link is broken or leads to something other than a
        // directory, and complete then does nothing.
        if (realpath(m_path.c_str(), resolved) && stat(resolved, &target) == 0 &&
            S_ISDIR(target.st_mode))
            m_target = resolved;
    }
    void complete() override {
        if (!m_target.empty())
            m_watcher->add_link_target(m_path, m_target);
    }

private:
    SP<directory_watcher> m_watcher;
    std::string m_path;
    int m_flags;
    std::string m_target;
};

}  // namespace

void set_directory_watching_enabled(bool on) { g_watching_enabled.store(on); }
bool directory_watching_enabled() { return g_watching_enabled.load(); }

int directory_watch_descriptor() { return inotify_hub::get().descriptor(); }
void dispatch_directory_changes() { inotify_hub::get().dispatch(); }
void inject_directory_watch_failures(int count, int error) {
    inotify_hub::get().inject_failures(count, error);
}
void simulate_directory_event_overflow() { inotify_hub::get().simulate_overflow(); }
void set_directory_flood_rule(int named_changes, int check_ms) {
    g_flood_events = named_changes;
    g_rescan_check_ms = check_ms;
}

SP<directory_watcher> directory_watcher::create(substring path, bool watch_subtree,
                                                async_file_system* file_system,
                                                directory_change_callback callback,
                                                void* user_data) {
    if (!file_system)
        return nullptr;
    SP<directory_watcher> watcher(new directory_watcher);
    watcher->m_file_system = file_system;
    watcher->m_queue = file_system->io_pool()->main_queue();
    watcher->m_callback = callback;
    watcher->m_user_data = user_data;
    // Registered before the root is added; when that fails, detach takes the registration back.
    inotify_hub::get().register_watcher(watcher.get());
    std::string p = path.to_string();
    if (!watcher->add_root(p, p, watch_subtree)) {
        watcher->detach();
        return nullptr;
    }
    return watcher;
}

directory_watcher::~directory_watcher() { detach(); }

directory_watch* directory_watcher::add_root(const std::string& display_path,
                                             const std::string& real_path, bool subtree) {
    auto watch = std::make_unique<directory_watch>();
    watch->serial = next_serial();
    watch->watcher = this;
    watch->display_path = display_path;
    watch->real_path = real_path;
    watch->subtree = subtree;
    int error = 0;
    // A failed add leaves no subscriber behind, so the unique_ptr can free the watch on return.
    // Apart from ENOSPC, which is logged, the caller learns of a failure by the null result.
    int wd = inotify_hub::get().add(real_path, true, watch.get(), "", &error);
    if (wd < 0) {
        if (error == ENOSPC)
            log_line() << "directory watching: the inotify watch limit (fs.inotify.max_user_watches)"
                          " is reached; not watching "
                       << real_path;
        return nullptr;
    }
    watch->directories[""] = wd;
    directory_watch* w = watch.get();
    inotify_hub::get().register_watch(w);
    m_watches.push_back(std::move(watch));
    // The root is watched before its listing starts, so a directory created in between shows up as
    // an event, in the listing, or in both. Directories found by this first listing are not
    // reported.
    if (subtree)
        start_listing(w, "", false);
    return w;
}

void directory_watcher::start_listing(directory_watch* watch, const std::string& relative,
                                      bool report_each) {
    m_file_system->io_pool()->submit(
        make_sp<listing_request>(SP<directory_watcher>(this), watch->serial, watch->real_path,
                                 relative, report_each),
        0);
}

void directory_watcher::add_listed_directories(uint64_t serial,
                                               const std::vector<std::string>& relative_paths,
                                               bool report_each) {
    directory_watch* watch = find_watch(serial);
    if (!watch || detached())
        return;
    bool lost = false;
    for (const std::string& relative : relative_paths) {
        // A directory may arrive both by event and by listing. Skipping known paths avoids a
        // second subscription and also ends the chain of listings, because a path starts a new one
        // when it is first added.
        if (watch->directories.count(relative))
            continue;
        int error = 0;
        int wd = inotify_hub::get().add(watch->real_of(relative), false, watch, relative, &error);
        if (wd < 0) {
            if (error == ENOSPC) {
                if (!watch->limit_logged)
                    log_line() << "directory watching: the inotify watch limit "
                                  "(fs.inotify.max_user_watches) is reached; not watching "
                               << watch->real_of(relative);
                watch->limit_logged = true;
                // ENOENT and ENOTDIR pass silently: the entry was deleted or replaced since it was
                // listed. A full watch table leaves part of the tree unwatched, so the root gets
                // one kind 1 report per call.
                lost = true;
            } else if (error != ENOENT && error != ENOTDIR) {
                log_line() << "directory watching: cannot watch " << watch->real_of(relative)
                           << ": " << std::strerror(error);
            }
            continue;
        }
        watch->directories[relative] = wd;
        if (report_each) {
            report(watch->display_of(relative), 0);
            // What appeared below it before its watch existed is found by listing it now.
            start_listing(watch, relative, true);
        }
    }
    if (lost)
        report_lost(watch);
}

void directory_watcher::report_lost(directory_watch* watch) {
    SP<directory_watcher> hold(this);
    std::string root = watch->display_path;
    // Posted and not called directly: the callback could detach and free the watch, which
    // handle_for still reads after add_listed_directories returns.
    m_queue->post_function([hold, root] { hold->report(root, 1); }, 0);
}

void directory_watcher::add_link_target(const std::string& display_path,
                                        const std::string& real_path) {
    if (detached())
        return;
    // Both paths have to match, so a link that now leads elsewhere gets a root of its own.
    for (const auto& w : m_watches)
        if (w->display_path == display_path && w->real_path == real_path)
            return;
    add_root(display_path, real_path, true);
}

void directory_watcher::watch_if_link(substring path, int flags) {
    if (!m_file_system || detached())
        return;
    if (flags != -1 && !(flags & 2))
        return;
    m_file_system->io_pool()->submit(
        make_sp<link_request>(SP<directory_watcher>(this), path.to_string(), flags), 0);
}

void directory_watcher::report(const std::string& path, int kind) {
    if (!m_callback)
        return;
    // Kind 1 overtakes any paths still waiting in m_pending and runs the callback inside this
    // call, so callers must be ready for a detach when it returns.
    if (kind != 0) {
        m_callback(path.c_str(), kind, m_user_data);
        return;
    }
    // The first path of a batch starts the timer and later ones join it: the same directory
    // reported at 0, 40 and 90 ms gives one callback at about 100 ms.
    if (m_pending.empty()) {
        SP<directory_watcher> hold(this);
        m_queue->post_function([hold] { hold->flush(); }, static_cast<int32_t>(flush_delay_ms));
    }
    m_pending.insert(path);
}

void directory_watcher::flush() {
    std::set<std::string> batch;
    // Emptied before the callbacks run, so that a report made meanwhile starts a new batch with
    // its own timer.
    batch.swap(m_pending);
    for (const std::string& path : batch) {
        // Tested for each path because the previous callback may have detached the watcher.
        if (!m_callback)
            break;
        m_callback(path.c_str(), 0, m_user_data);
    }
}

void directory_watcher::on_rescan_timer(uint64_t serial) {
    directory_watch* watch = find_watch(serial);
    if (!watch)
        return;
    watch->rescan_pending = false;
    if (!m_callback)
        return;
    // With the last event at 1000 ms, a check at 1400 waits for another round and a check at 1500
    // reports the root.
    if (watch->last_completion > clock_now_ms() - quiet_ms) {
        // Changes are still arriving: look again later.
        watch->rescan_pending = true;
        SP<directory_watcher> hold(this);
        m_queue->post_function([hold, serial] { hold->on_rescan_timer(serial); },
                               static_cast<int32_t>(g_rescan_check_ms));
        return;
    }
    m_callback(watch->display_path.c_str(), 1, m_user_data);
}

directory_watch* directory_watcher::find_watch(uint64_t serial) const {
    for (const auto& w : m_watches)
        if (w->serial == serial)
            return w.get();
    return nullptr;
}

void directory_watcher::release_watch(directory_watch* watch) {
    auto it = std::find_if(m_watches.begin(), m_watches.end(),
                           [&](const auto& w) { return w.get() == watch; });
    if (it == m_watches.end())
        return;
    inotify_hub& hub = inotify_hub::get();
    // The hub's subscriptions must go before the object is freed, or the next event would be sent
    // to a dead watch.
    for (auto& [relative, wd] : watch->directories)
        hub.remove(wd, watch, relative);
    hub.unregister_watch(watch);
    m_watches.erase(it);
}

void directory_watcher::detach() {
    // Cleared first, so that flush and timer tasks already queued find no callback and end
    // quietly. Calling detach a second time, as the destructor may, finds nothing left to release.
    m_callback = nullptr;
    m_pending.clear();
    while (!m_watches.empty())
        release_watch(m_watches.back().get());
    inotify_hub::get().unregister_watcher(this);
    m_file_system = nullptr;
}

size_t directory_watcher::watched_directory_count() const {
    size_t n = 0;
    // Counts entries per root: a directory reached through two roots counts twice although both
    // share one kernel watch.
    for (const auto& w : m_watches)
        n += w->directories.size();
    return n;
}
