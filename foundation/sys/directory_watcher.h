#pragma once
// directory_watcher: reports changes below one or more directories to one callback, coalesced.
//
// Reports: kind 0 names a directory whose direct entries were added, removed, moved or modified;
// kind 1 names a watched root whose whole tree needs a rescan (events were lost, a flood came,
// the kernel's watch table is full, or the root itself went or came back). The directories with
// changes are collected in a set and reported together 100 ms after the first change of a batch;
// after more than 100 named changes with no pause of 500 ms, one kind-1 report follows once the
// flood has been quiet for 500 ms (checked every 2500 ms).
//
// On Linux every watched directory gets an inotify watch on the process's one inotify descriptor,
// which the UI loop watches (ui_fd_watch.h). Two watchers of one directory share its kernel watch.
// With a subtree, the directories below the root are listed on an io_worker and watched (a long
// listing a few milliseconds per UI turn); symbolic
// links are not entered (their owners pass them to watch_if_link, which watches the target under
// the link's path). A directory that appears in a watched tree is watched and listed at once, and
// it and every directory below it are reported as kind 0, so files made before its watch existed
// are found. A directory moved or deleted drops the watches of its subtree; moved within the tree
// it is watched again under its new path. A link that is removed or moved away takes the watch of
// its target with it.
//
// A root that is deleted or moved away is reported as kind 1; its nearest existing ancestor is
// then watched until a directory appears under the root's path again, which is watched in its
// place and reported as kind 1. When the kernel's event queue overflows, every watched tree is
// listed again: directories made meanwhile are watched, watches of directories that went are
// dropped, and each root is reported as kind 1 once its tree is watched.
//
// A file modified again and again within one batch counts as one change toward the flood rule,
// so a log being written is not a flood.
//
// Everything runs on the thread of the file system's main queue (the UI thread); the reference
// count is atomic because listing requests pass through the I/O threads.

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "ref_counted.h"
#include "substring.h"

class async_file_system;
class work_queue;
struct directory_watch;

// The process-wide directory-watching switch: on in the editor; the indexing worker clears it.
// Catalogues read it when they are built.
void set_directory_watching_enabled(bool on);
bool directory_watching_enabled();

// path: NUL-terminated internal path; kind 0 or 1 as above.
using directory_change_callback = void (*)(const char* path, int kind, void* user_data);

// Who finds the directories below a root when its subtree is first watched: the watcher (it lists
// the whole tree on an io_worker), or its owner, which lists the tree itself anyway (a catalogue)
// and hands each directory over with watch_listed_directory before it lists that directory.
// Later listings (a directory that appears, a tree listed again after lost events or after the
// root came back) are always the watcher's own.
enum class subtree_listing { by_watcher, by_owner };

class directory_watcher final : public ref_counted {
public:
    // Watches `path` (its subtree too when asked). Null when the directory cannot be watched,
    // unless it is only missing and `wait_if_missing` is set: then it is waited for as a root that
    // went (reported as kind 1 and watched once it appears).
    static SP<directory_watcher> create(substring path, bool watch_subtree,
                                        async_file_system* file_system,
                                        directory_change_callback callback, void* user_data,
                                        bool wait_if_missing = false,
                                        subtree_listing listing = subtree_listing::by_watcher);
    ~directory_watcher() override;

    // For an entry below a watched directory: when it is a symbolic link to a directory, its
    // target gets a subtree watch reported under the entry's path. `flags` are the entry's
    // file_info flags, or -1 when unknown (then the entry is looked at on an io_worker).
    void watch_if_link(substring path, int flags);

    // A directory below a root whose subtree its owner lists (`path` as reports name it): watched
    // at once, unless it is watched already. The owner hands over no directory at or below a link:
    // the link's target gets a root of its own (watch_if_link), which lists itself. Directories
    // that find the watch table full ask for one full rescan of the root between them, as the
    // watcher's own listing does. UI thread only.
    void watch_listed_directory(substring path);

    // The owner lets go: nothing is reported or followed from now on and every watch is dropped.
    // The owner then drops its reference.
    void detach();

    // Directories watched now, over all roots (for tests and diagnostics).
    size_t watched_directory_count() const;

    // Internal steps, public for the hub and the queued items.
    void flush();
    void report(const std::string& path, int kind);
    directory_watch* find_watch(uint64_t serial) const;
    void release_watch(directory_watch* watch);
    void add_listed_directories(uint64_t serial, const std::vector<std::string>& relative_paths,
                                bool report_each);
    void resync(directory_watch* watch);
    void resync_listed(uint64_t serial, const std::vector<std::string>& found);
    void lose_root(directory_watch* watch);
    void wait_for_root(directory_watch* watch);
    void on_waiting_event(directory_watch* watch, uint32_t mask, const std::string& name);
    void drop_links_at(const std::string& display_path, const directory_watch* except);
    void add_link_target(const std::string& display_path, const std::string& real_path);
    void start_listing(directory_watch* watch, const std::string& relative_path, bool report_each);
    void on_rescan_timer(uint64_t serial);
    void report_lost(directory_watch* watch);
    work_queue* queue() const { return m_queue; }
    bool detached() const { return m_callback == nullptr; }

private:
    directory_watcher() = default;
    // Starts a watch of one root; null when its directory cannot be watched.
    directory_watch* add_root(const std::string& display_path, const std::string& real_path,
                              bool subtree, bool link, bool wait_if_missing,
                              subtree_listing listing = subtree_listing::by_watcher);
    // Watches a directory below a root; -1 when it cannot be (a full table is logged once).
    int watch_below(directory_watch* watch, const std::string& relative, bool* lost);
    void advance_waiting(directory_watch* watch);
    // The name of the next directory from the one waited in toward the root.
    static std::string next_toward_root(const directory_watch& watch);

    std::vector<std::unique_ptr<directory_watch>> m_watches;
    async_file_system* m_file_system = nullptr;
    work_queue* m_queue = nullptr;
    directory_change_callback m_callback = nullptr;
    void* m_user_data = nullptr;
    std::set<std::string> m_pending;
};

// Headless driving (no UI loop installed the descriptor): the inotify descriptor to poll, or -1
// before the first watch, and the step that reads and handles every pending event now.
int directory_watch_descriptor();
void dispatch_directory_changes();

// Test seam: the next `count` kernel watch additions fail with `error` (ENOSPC: a full table).
void inject_directory_watch_failures(int count, int error);
// Test seam: discards every event queued now and handles the overflow notice that follows, as the
// kernel does when its queue is full.
void simulate_directory_event_overflow();
// Test seam: more than `named_changes` changes with no pause of 500 ms ask for a full rescan,
// checked every `check_ms` until the changes have stopped.
constexpr int directory_flood_default_changes = 100;
constexpr int directory_flood_default_check_ms = 2500;
void set_directory_flood_rule(int named_changes, int check_ms);
