#pragma once
// file_watcher: tells listeners when individual files come into existence, disappear, or change
// their size or modification time on disk.
//
// Each file's directory (after resolving a link to the file) is watched with a directory_watcher;
// a change report of that directory re-stats its watched files 500 ms later (so a save that writes
// twice within that time gives one check). A directory that does not exist yet, or is deleted and
// made again, is followed from its nearest existing parent. A file is also checked when first
// watched and when a caller asks (check_now). There is no polling. Each file has at most one stat
// in flight; a change reported meanwhile is checked again 500 ms later.
//
// Listener calls: on_check when a check starts (and when a listener is added to a file whose state
// is known); then on_exists when the file exists and its state differs from the last reported one,
// or on_missing when it does not exist and did before, or on the first result. A listener may
// remove itself or others inside a call without disturbing the others.
//
// Everything runs on the UI thread (the file system's main queue). Listeners are not owned.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "callback_list.h"
#include "directory_watcher.h"
#include "file_system.h"
#include "substring.h"

class async_file_system;
class work_queue;

class file_watch_listener {
public:
    virtual ~file_watch_listener() = default;
    virtual void on_check(substring path);
    virtual void on_exists(substring path, const file_info& info);
    virtual void on_missing(substring path);
};

class file_watcher {
public:
    explicit file_watcher(async_file_system* file_system);
    // Nothing is reported afterwards; results still in flight are dropped.
    ~file_watcher();
    file_watcher(const file_watcher&) = delete;
    file_watcher& operator=(const file_watcher&) = delete;

    void add(substring path, file_watch_listener* listener);
    // The file stops being watched with its last listener; its directory with its last file.
    void remove(substring path, file_watch_listener* listener);
    // Checks the file now unless a check is in flight or its directory is not known yet.
    void check_now(substring path);

    // Directories watched now (for tests).
    size_t watched_directory_count() const { return m_directories.size(); }

private:
    struct entry {
        std::string path;
        std::string directory;
        iteration_safe_vector<file_watch_listener*> listeners;
        file_info last;
        bool exists = false;
        bool check_pending = false;
        bool known = false;
    };
    struct directory {
        std::set<entry*> entries;
        SP<directory_watcher> watcher;
    };
    class resolve_callback;
    class stat_callback;

    static void on_directory_changed(const char* path, int kind, void* self);
    void directory_changed(const std::string& path);
    void process_changed_directories();
    void run_pending_checks();
    void start_check(entry& e);
    void path_resolved(const std::string& path, std::string resolved);
    void stat_result(const std::string& path, bool success, const file_info& info);
    void post(void (file_watcher::*step)(), int delay_ms);

    async_file_system* m_file_system;
    work_queue* m_queue;
    std::map<std::string, directory> m_directories;
    std::map<std::string, std::unique_ptr<entry>> m_entries;
    std::vector<std::string> m_changed_directories; // sorted, unique
    std::set<std::string> m_to_check;               // paths of entries due for a stat
    std::set<std::string> m_unresolved;
    // Outstanding callbacks and queued steps hold this; the destructor nulls it.
    std::shared_ptr<file_watcher*> m_alive;
};

inline void file_watcher_add(file_watcher& watcher, substring path, file_watch_listener* listener) {
    watcher.add(path, listener);
}
inline void file_watcher_remove(file_watcher& watcher, substring path,
                                file_watch_listener* listener) {
    watcher.remove(path, listener);
}
