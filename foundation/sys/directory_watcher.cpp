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
#include <chrono>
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
    uint64_t serial = 0;
    directory_watcher* watcher = nullptr;
    std::string display_path; // what reports name (for a link target: the link's own path)
    std::string real_path;    // the directory actually watched
    bool subtree = false;
    bool link = false;                      // a link's target, watched under the link's path
    std::map<std::string, int> directories; // path below the root ("" for the root) -> wd
    // While the root is missing: its nearest existing ancestor, watched for the root's return.
    std::string waiting_path;
    int waiting_wd = -1;
    int event_count = 0;
    int64_t last_completion = 0;
    bool rescan_pending = false;
    bool limit_logged = false;
    // A full rescan asked for after an owner's directory could not be watched, not yet reported.
    bool lost_report_posted = false;
    // Names modified in the current batch: a file written again and again counts once.
    std::set<std::string> modified_in_batch;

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

constexpr uint32_t watch_mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                IN_ATTRIB | IN_CLOSE_WRITE | IN_DELETE_SELF | IN_MOVE_SELF |
                                IN_ONLYDIR | IN_EXCL_UNLINK;

bool is_below_or_self(const std::string& path, const std::string& folder) {
    if (folder.empty())
        return true;
    return path.size() >= folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           (path.size() == folder.size() || path[folder.size()] == '/');
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// "" for "/" (nothing above it).
std::string parent_of(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/")
        return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Whether the link at `link_path` still leads to the directory `target`.
bool link_leads_to(const std::string& link_path, const std::string& target) {
    char resolved[PATH_MAX];
    struct stat st;
    return lstat(link_path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
           realpath(link_path.c_str(), resolved) && target == resolved;
}

// The process's one inotify instance and the subscribers of each kernel watch.
class inotify_hub {
public:
    static inotify_hub& get() {
        static inotify_hub* hub = new inotify_hub; // lives as long as the process
        return *hub;
    }

    int descriptor() const { return m_fd; }

    // Watches `path` for `watch` under `relative` (or, when `waiting`, for the return of the
    // watch's root); the kernel watch is shared with every other subscriber of the same directory.
    // Subscribing twice is subscribing once. Returns the wd, or -1 with *error set.
    int add(const std::string& path, bool follow, directory_watch* watch,
            const std::string& relative, bool waiting, int* error) {
        if (!open_descriptor()) {
            *error = errno;
            return -1;
        }
        int wd;
        if (m_injected_failures > 0) {
            --m_injected_failures;
            errno = m_injected_error;
            wd = -1;
        } else {
            wd = inotify_add_watch(m_fd, path.c_str(), watch_mask | (follow ? 0 : IN_DONT_FOLLOW));
        }
        if (wd < 0) {
            *error = errno;
            return -1;
        }
        subscriber s{watch, relative, waiting};
        auto& subs = m_subscribers[wd];
        if (std::find(subs.begin(), subs.end(), s) == subs.end())
            subs.push_back(std::move(s));
        return wd;
    }

    // Drops one subscription; the kernel watch goes with its last subscriber.
    void remove(int wd, directory_watch* watch, const std::string& relative, bool waiting) {
        auto it = m_subscribers.find(wd);
        if (it == m_subscribers.end())
            return;
        auto& subs = it->second;
        subs.erase(std::remove(subs.begin(), subs.end(), subscriber{watch, relative, waiting}),
                   subs.end());
        if (subs.empty()) {
            m_subscribers.erase(it);
            inotify_rm_watch(m_fd, wd);
        }
    }

    void register_watch(directory_watch* w) { m_live.insert(w); }
    void unregister_watch(directory_watch* w) { m_live.erase(w); }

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
        bool waiting;
        bool operator==(const subscriber&) const = default;
    };

    bool open_descriptor() {
        if (m_fd >= 0)
            return true;
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (m_fd < 0)
            return false;
        m_source = add_ui_fd_watch(
            m_fd, [](void*) { inotify_hub::get().dispatch(); }, nullptr);
        return true;
    }

    void handle(const inotify_event& event);
    void handle_overflow();
    void handle_for(directory_watch* watch, const std::string& relative,
                    const inotify_event& event);

    int m_fd = -1;
    ui_fd_watch* m_source = nullptr; // lives as long as the hub
    std::unordered_map<int, std::vector<subscriber>> m_subscribers;
    std::set<directory_watch*> m_live;
    int m_injected_failures = 0;
    int m_injected_error = 0;
};

void inotify_hub::dispatch() {
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        ssize_t n = read(m_fd, buffer, sizeof buffer);
        if (n <= 0) {
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            handle(*event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

void inotify_hub::simulate_overflow() {
    if (m_fd < 0)
        return;
    alignas(inotify_event) char buffer[64 * 1024];
    while (read(m_fd, buffer, sizeof buffer) > 0) {
    }
    inotify_event overflow{};
    overflow.wd = -1;
    overflow.mask = IN_Q_OVERFLOW;
    handle(overflow);
}

void inotify_hub::handle_overflow() {
    // Events were lost, among them perhaps the creation of directories (never watched since),
    // the end of others (whose descriptors are stale) and the end or return of a root: every
    // watch looks at its tree again, then asks for a full rescan.
    std::vector<std::pair<SP<directory_watcher>, uint64_t>> watches;
    for (directory_watch* w : m_live)
        watches.emplace_back(SP<directory_watcher>(w->watcher), w->serial);
    for (auto& [watcher, serial] : watches)
        if (directory_watch* w = watcher->find_watch(serial))
            watcher->resync(w);
}

void inotify_hub::handle(const inotify_event& event) {
    if (event.mask & IN_Q_OVERFLOW) {
        handle_overflow();
        return;
    }
    auto it = m_subscribers.find(event.wd);
    if (it == m_subscribers.end())
        return;
    std::vector<subscriber> subs = it->second;
    if (event.mask & IN_IGNORED) {
        // The kernel dropped the watch (its directory is gone): forget it everywhere.
        m_subscribers.erase(it);
        for (const subscriber& s : subs) {
            if (!m_live.count(s.watch))
                continue;
            SP<directory_watcher> hold(s.watch->watcher);
            if (s.waiting) {
                if (s.watch->waiting_wd == event.wd) {
                    s.watch->waiting_wd = -1;
                    s.watch->watcher->wait_for_root(s.watch);
                }
                continue;
            }
            auto d = s.watch->directories.find(s.relative);
            if (d != s.watch->directories.end() && d->second == event.wd) {
                s.watch->directories.erase(d);
                if (s.relative.empty())
                    s.watch->watcher->lose_root(s.watch);
            }
        }
        return;
    }
    std::string name = event.len ? std::string(event.name) : std::string();
    for (const subscriber& s : subs) {
        if (!m_live.count(s.watch))
            continue;
        SP<directory_watcher> hold(s.watch->watcher);
        if (s.waiting)
            s.watch->watcher->on_waiting_event(s.watch, event.mask, name);
        else
            handle_for(s.watch, s.relative, event);
    }
}

void inotify_hub::handle_for(directory_watch* watch, const std::string& relative,
                             const inotify_event& event) {
    directory_watcher* watcher = watch->watcher;
    int64_t now = clock_now_ms();
    if (watch->last_completion == 0)
        watch->last_completion = now;
    if (watch->last_completion < now - quiet_ms)
        watch->event_count = 0;
    watch->last_completion = now;

    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        // A sub-directory's own end is handled through its parent's event.
        if (relative.empty())
            watcher->lose_root(watch);
        return;
    }
    if (event.len == 0 || event.name[0] == 0)
        return;
    std::string name(event.name);
    std::string child = relative.empty() ? name : relative + "/" + name;
    bool named_change = (event.mask & (IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO)) != 0;
    // A file written again and again (a log) is one change per batch, not a flood.
    if (named_change || watch->modified_in_batch.insert(child).second)
        ++watch->event_count;
    bool is_dir = (event.mask & IN_ISDIR) != 0;
    // A directory's own modification is not a change of interest; its content reports itself.
    bool report = !(is_dir && (event.mask & (IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE)));
    if (report && !watcher->detached())
        watcher->report(watch->display_of(relative), 0);
    if (is_dir && watch->subtree) {
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            std::vector<std::pair<std::string, int>> doomed;
            for (auto& [rel, wd] : watch->directories)
                if (!rel.empty() && is_below_or_self(rel, child))
                    doomed.emplace_back(rel, wd);
            for (auto& [rel, wd] : doomed) {
                watch->directories.erase(rel);
                remove(wd, watch, rel, false);
            }
        }
        if (event.mask & (IN_CREATE | IN_MOVED_TO))
            watcher->add_listed_directories(watch->serial, {child}, true);
    }
    if (watch->event_count > g_flood_events && !watch->rescan_pending) {
        watch->rescan_pending = true;
        SP<directory_watcher> hold(watcher);
        uint64_t serial = watch->serial;
        watcher->queue()->post_function([hold, serial] { hold->on_rescan_timer(serial); },
                                        static_cast<int32_t>(g_rescan_check_ms));
    }
    // A link that goes takes the watch of its target with it (the entry itself is no directory
    // to inotify, so this looks at every removal).
    if (event.mask & (IN_DELETE | IN_MOVED_FROM))
        watcher->drop_links_at(watch->display_of(child), watch);
}

uint64_t next_serial() {
    static std::atomic<uint64_t> serial{0};
    return ++serial;
}

// Lists the directories below `root`/`relative` (links not entered), as paths relative to
// `root`: the whole subtree, or only the directories directly in it.
void list_directories_below(const std::string& root, const std::string& relative, bool deep,
                            std::vector<std::string>& out) {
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
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st;
            is_dir =
                fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (is_dir)
            children.push_back(relative.empty() ? std::string(name) : relative + "/" + name);
    }
    closedir(dir);
    for (const std::string& child : children) {
        out.push_back(child);
        if (deep)
            list_directories_below(root, child, true, out);
    }
}

enum class listing_kind {
    initial,  // the tree of a new watch: watch every directory, report nothing
    appeared, // a directory that just appeared: watch and report what it holds, then theirs
    resync,   // the whole tree after lost events: watch it anew, drop what is gone
};

// Lists directories of a watched tree on an io_worker, then watches them on the UI thread.
class listing_request final : public basic_io_request {
public:
    listing_request(SP<directory_watcher> watcher, uint64_t serial, std::string real_root,
                    std::string relative, listing_kind kind)
        : m_watcher(std::move(watcher)), m_serial(serial), m_real_root(std::move(real_root)),
          m_relative(std::move(relative)), m_kind(kind) {}
    void run() override {
        list_directories_below(m_real_root, m_relative, m_kind != listing_kind::appeared, m_found);
    }
    void complete() override {
        if (m_kind == listing_kind::resync)
            m_watcher->resync_listed(m_serial, m_found);
        else
            m_watcher->add_listed_directories(m_serial, m_found, m_kind == listing_kind::appeared);
    }

private:
    SP<directory_watcher> m_watcher;
    uint64_t m_serial;
    std::string m_real_root;
    std::string m_relative;
    listing_kind m_kind;
    std::vector<std::string> m_found;
};

// Looks at an entry on an io_worker: when it is a link to a directory, its target is watched.
class link_request final : public basic_io_request {
public:
    link_request(SP<directory_watcher> watcher, std::string path, int flags)
        : m_watcher(std::move(watcher)), m_path(std::move(path)), m_flags(flags) {}
    void run() override {
        if (m_flags == -1) {
            struct stat st;
            if (lstat(m_path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
                return;
        }
        char resolved[PATH_MAX];
        struct stat target;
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

} // namespace

void set_directory_watching_enabled(bool on) {
    g_watching_enabled.store(on);
}
bool directory_watching_enabled() {
    return g_watching_enabled.load();
}

int directory_watch_descriptor() {
    return inotify_hub::get().descriptor();
}
void dispatch_directory_changes() {
    inotify_hub::get().dispatch();
}
void inject_directory_watch_failures(int count, int error) {
    inotify_hub::get().inject_failures(count, error);
}
void simulate_directory_event_overflow() {
    inotify_hub::get().simulate_overflow();
}
void set_directory_flood_rule(int named_changes, int check_ms) {
    g_flood_events = named_changes;
    g_rescan_check_ms = check_ms;
}

SP<directory_watcher> directory_watcher::create(substring path, bool watch_subtree,
                                                async_file_system* file_system,
                                                directory_change_callback callback, void* user_data,
                                                bool wait_if_missing, subtree_listing listing) {
    if (!file_system)
        return nullptr;
    SP<directory_watcher> watcher(new directory_watcher);
    watcher->m_file_system = file_system;
    watcher->m_queue = file_system->io_pool()->main_queue();
    watcher->m_callback = callback;
    watcher->m_user_data = user_data;
    std::string p = path.to_string();
    if (!watcher->add_root(p, p, watch_subtree, false, wait_if_missing, listing)) {
        watcher->detach();
        return nullptr;
    }
    return watcher;
}

directory_watcher::~directory_watcher() {
    detach();
}

directory_watch* directory_watcher::add_root(const std::string& display_path,
                                             const std::string& real_path, bool subtree, bool link,
                                             bool wait_if_missing, subtree_listing listing) {
    auto watch = std::make_unique<directory_watch>();
    watch->serial = next_serial();
    watch->watcher = this;
    watch->display_path = display_path;
    watch->real_path = real_path;
    watch->subtree = subtree;
    watch->link = link;
    int error = 0;
    int wd = inotify_hub::get().add(real_path, true, watch.get(), "", false, &error);
    if (wd < 0) {
        if (error == ENOSPC)
            log_line()
                << "directory watching: the inotify watch limit (fs.inotify.max_user_watches)"
                   " is reached; not watching "
                << real_path;
        if (!wait_if_missing || (error != ENOENT && error != ENOTDIR))
            return nullptr;
    }
    directory_watch* w = watch.get();
    inotify_hub::get().register_watch(w);
    m_watches.push_back(std::move(watch));
    if (wd < 0) {
        uint64_t serial = w->serial;
        wait_for_root(w);
        return find_watch(serial);
    }
    w->directories[""] = wd;
    if (subtree && listing == subtree_listing::by_watcher)
        start_listing(w, "", false);
    return w;
}

void directory_watcher::watch_listed_directory(substring path) {
    if (detached())
        return;
    const std::string p = path.to_string();
    for (const auto& w : m_watches) {
        // A link's target lists itself; a root still waited for has nothing to hang a watch on.
        const bool below = w->display_path == "/"
                               ? p.size() > 1 && p[0] == '/'
                               : p != w->display_path && is_below_or_self(p, w->display_path);
        if (w->link || !w->subtree || w->directories.empty() || !below)
            continue;
        const size_t skip = w->display_path == "/" ? 1 : w->display_path.size() + 1;
        const std::string relative = p.substr(skip);
        if (w->directories.count(relative))
            return;
        bool lost = false;
        int wd = watch_below(w.get(), relative, &lost);
        if (wd >= 0)
            w->directories[relative] = wd;
        if (lost && !w->lost_report_posted) {
            // One full rescan for however many directories found the table full.
            w->lost_report_posted = true;
            SP<directory_watcher> hold(this);
            uint64_t serial = w->serial;
            m_queue->post_function(
                [hold, serial] {
                    directory_watch* watch = hold->find_watch(serial);
                    if (!watch)
                        return;
                    watch->lost_report_posted = false;
                    hold->report(watch->display_path, 1);
                },
                0);
        }
        return;
    }
}

void directory_watcher::start_listing(directory_watch* watch, const std::string& relative,
                                      bool report_each) {
    m_file_system->io_pool()->submit(
        make_sp<listing_request>(SP<directory_watcher>(this), watch->serial, watch->real_path,
                                 relative,
                                 report_each ? listing_kind::appeared : listing_kind::initial),
        0);
}

int directory_watcher::watch_below(directory_watch* watch, const std::string& relative,
                                   bool* lost) {
    int error = 0;
    int wd =
        inotify_hub::get().add(watch->real_of(relative), false, watch, relative, false, &error);
    if (wd >= 0)
        return wd;
    if (error == ENOSPC) {
        if (!watch->limit_logged)
            log_line() << "directory watching: the inotify watch limit "
                          "(fs.inotify.max_user_watches) is reached; not watching "
                       << watch->real_of(relative);
        watch->limit_logged = true;
        *lost = true;
    } else if (error != ENOENT && error != ENOTDIR) {
        log_line() << "directory watching: cannot watch " << watch->real_of(relative) << ": "
                   << std::strerror(error);
    }
    return -1;
}

void directory_watcher::add_listed_directories(uint64_t serial,
                                               const std::vector<std::string>& relative_paths,
                                               bool report_each) {
    directory_watch* watch = find_watch(serial);
    if (!watch || detached() || watch->directories.empty())
        return;
    bool lost = false;
    auto start = std::chrono::steady_clock::now();
    for (size_t k = 0; k < relative_paths.size(); ++k) {
        // A long listing (a large tree's first one) is watched over several UI turns, about 4 ms
        // of them each, so that the UI thread is never held for long.
        if (k % 16 == 0 && k > 0 && m_queue &&
            std::chrono::steady_clock::now() - start >= std::chrono::milliseconds(4)) {
            std::vector<std::string> rest(relative_paths.begin() + static_cast<std::ptrdiff_t>(k),
                                          relative_paths.end());
            SP<directory_watcher> hold(this);
            m_queue->post_function(
                [hold, serial, rest = std::move(rest), report_each] {
                    hold->add_listed_directories(serial, rest, report_each);
                },
                0);
            break;
        }
        const std::string& relative = relative_paths[k];
        if (watch->directories.count(relative))
            continue;
        int wd = watch_below(watch, relative, &lost);
        if (wd < 0)
            continue;
        watch->directories[relative] = wd;
        if (report_each) {
            report(watch->display_of(relative), 0);
            // What appeared in it before its watch existed is found by listing it now.
            start_listing(watch, relative, true);
        }
    }
    if (lost)
        report_lost(watch);
}

void directory_watcher::resync(directory_watch* watch) {
    if (detached())
        return;
    if (watch->link && !link_leads_to(watch->display_path, watch->real_path)) {
        // The link went while events were lost; its parent's rescan shows it gone.
        release_watch(watch);
        return;
    }
    if (watch->directories.empty()) {
        // Waiting for the root: it may be back, or the directory waited in gone.
        wait_for_root(watch);
        return;
    }
    inotify_hub& hub = inotify_hub::get();
    int error = 0;
    int wd = hub.add(watch->real_path, true, watch, "", false, &error);
    if (wd < 0) {
        lose_root(watch);
        return;
    }
    int old = watch->directories[""];
    if (old != wd) {
        // Deleted and made again: another directory under the same path.
        hub.remove(old, watch, "", false);
        watch->directories[""] = wd;
    }
    if (!watch->subtree) {
        report(watch->display_path, 1);
        return;
    }
    m_file_system->io_pool()->submit(make_sp<listing_request>(SP<directory_watcher>(this),
                                                              watch->serial, watch->real_path, "",
                                                              listing_kind::resync),
                                     0);
}

void directory_watcher::resync_listed(uint64_t serial, const std::vector<std::string>& found) {
    directory_watch* watch = find_watch(serial);
    if (!watch || detached() || watch->directories.empty())
        return;
    inotify_hub& hub = inotify_hub::get();
    std::map<std::string, int> fresh;
    fresh[""] = watch->directories[""];
    std::vector<std::string> appeared;
    bool lost = false;
    for (const std::string& relative : found) {
        int wd = watch_below(watch, relative, &lost);
        if (wd < 0)
            continue;
        fresh[relative] = wd;
        auto old = watch->directories.find(relative);
        if (old == watch->directories.end() || old->second != wd)
            appeared.push_back(relative);
    }
    for (const auto& [relative, wd] : watch->directories) {
        auto now = fresh.find(relative);
        if (now != fresh.end() && now->second == wd)
            continue;
        if (now == fresh.end()) {
            // Not listed: gone, or made after the listing (then it is still the same directory).
            int again = watch_below(watch, relative, &lost);
            if (again == wd) {
                fresh[relative] = wd;
                continue;
            }
            if (again >= 0) {
                fresh[relative] = again;
                appeared.push_back(relative);
            }
        }
        hub.remove(wd, watch, relative, false);
    }
    watch->directories.swap(fresh);
    // What appeared in the new directories before their watches existed is found by listing
    // them now.
    for (const std::string& relative : appeared)
        start_listing(watch, relative, true);
    report(watch->display_path, 1);
}

void directory_watcher::lose_root(directory_watch* watch) {
    inotify_hub& hub = inotify_hub::get();
    for (const auto& [relative, wd] : watch->directories)
        hub.remove(wd, watch, relative, false);
    watch->directories.clear();
    watch->modified_in_batch.clear();
    if (detached()) {
        release_watch(watch);
        return;
    }
    // Links inside the tree went with it; when it returns its owner's rescan meets them again.
    drop_links_at(watch->display_path, watch);
    uint64_t serial = watch->serial;
    SP<directory_watcher> hold(this);
    report(watch->display_path, 1);
    watch = find_watch(serial);
    if (watch && !detached())
        wait_for_root(watch);
}

void directory_watcher::wait_for_root(directory_watch* watch) {
    if (!watch->directories.empty())
        return; // it is back already
    inotify_hub& hub = inotify_hub::get();
    // The nearest ancestor that exists is watched for the next step toward the root.
    for (std::string path = parent_of(watch->real_path); !path.empty(); path = parent_of(path)) {
        int error = 0;
        int wd = hub.add(path, true, watch, "", true, &error);
        if (wd < 0) {
            if (error == ENOSPC)
                break;
            continue;
        }
        if (watch->waiting_wd >= 0 && watch->waiting_wd != wd)
            hub.remove(watch->waiting_wd, watch, "", true);
        watch->waiting_wd = wd;
        watch->waiting_path = path;
        advance_waiting(watch);
        return;
    }
    release_watch(watch);
}

void directory_watcher::on_waiting_event(directory_watch* watch, uint32_t mask,
                                         const std::string& name) {
    if (mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
        wait_for_root(watch);
        return;
    }
    if (!name.empty() && name == next_toward_root(*watch))
        advance_waiting(watch);
}

std::string directory_watcher::next_toward_root(const directory_watch& watch) {
    const std::string& waited = watch.waiting_path;
    size_t start = waited == "/" ? 1 : waited.size() + 1;
    if (watch.real_path.size() <= start || watch.real_path.compare(0, waited.size(), waited) != 0)
        return {};
    size_t end = watch.real_path.find('/', start);
    return watch.real_path.substr(start,
                                  end == std::string::npos ? std::string::npos : end - start);
}

void directory_watcher::advance_waiting(directory_watch* watch) {
    inotify_hub& hub = inotify_hub::get();
    for (;;) {
        if (is_directory(watch->real_path)) {
            int error = 0;
            int wd = hub.add(watch->real_path, true, watch, "", false, &error);
            if (wd < 0)
                return; // gone again at once: its parent tells when it comes back
            hub.remove(watch->waiting_wd, watch, "", true);
            watch->waiting_wd = -1;
            watch->waiting_path.clear();
            watch->directories[""] = wd;
            // Its tree is watched, then a full rescan is asked for.
            if (watch->subtree)
                m_file_system->io_pool()->submit(
                    make_sp<listing_request>(SP<directory_watcher>(this), watch->serial,
                                             watch->real_path, "", listing_kind::resync),
                    0);
            else
                report(watch->display_path, 1);
            return;
        }
        std::string next = next_toward_root(*watch);
        if (next.empty())
            return;
        std::string path =
            watch->waiting_path == "/" ? "/" + next : watch->waiting_path + "/" + next;
        if (path == watch->real_path || !is_directory(path))
            return;
        int error = 0;
        int wd = hub.add(path, true, watch, "", true, &error);
        if (wd < 0)
            return;
        hub.remove(watch->waiting_wd, watch, "", true);
        watch->waiting_wd = wd;
        watch->waiting_path = path;
    }
}

void directory_watcher::drop_links_at(const std::string& display_path,
                                      const directory_watch* except) {
    std::vector<directory_watch*> doomed;
    for (const auto& w : m_watches)
        if (w.get() != except && w->link && is_below_or_self(w->display_path, display_path))
            doomed.push_back(w.get());
    for (directory_watch* w : doomed)
        release_watch(w);
}

void directory_watcher::report_lost(directory_watch* watch) {
    SP<directory_watcher> hold(this);
    std::string root = watch->display_path;
    m_queue->post_function([hold, root] { hold->report(root, 1); }, 0);
}

void directory_watcher::add_link_target(const std::string& display_path,
                                        const std::string& real_path) {
    if (detached())
        return;
    for (const auto& w : m_watches)
        if (w->display_path == display_path && w->real_path == real_path)
            return;
    add_root(display_path, real_path, true, true, false);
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
    if (kind != 0) {
        m_callback(path.c_str(), kind, m_user_data);
        return;
    }
    if (m_pending.empty()) {
        SP<directory_watcher> hold(this);
        m_queue->post_function([hold] { hold->flush(); }, static_cast<int32_t>(flush_delay_ms));
    }
    m_pending.insert(path);
}

void directory_watcher::flush() {
    std::set<std::string> batch;
    batch.swap(m_pending);
    for (const auto& w : m_watches)
        w->modified_in_batch.clear();
    for (const std::string& path : batch) {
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
    for (auto& [relative, wd] : watch->directories)
        hub.remove(wd, watch, relative, false);
    if (watch->waiting_wd >= 0)
        hub.remove(watch->waiting_wd, watch, "", true);
    hub.unregister_watch(watch);
    m_watches.erase(it);
}

void directory_watcher::detach() {
    m_callback = nullptr;
    m_pending.clear();
    while (!m_watches.empty())
        release_watch(m_watches.back().get());
    m_file_system = nullptr;
}

size_t directory_watcher::watched_directory_count() const {
    size_t n = 0;
    for (const auto& w : m_watches)
        n += w->directories.size();
    return n;
}
