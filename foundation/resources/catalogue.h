#pragma once
// catalogue: an in-memory tree of one folder on disk (its sub-folders and files with size,
// modification time and flags), kept current by rescans.
//
// The tree is filled by single-folder scans on the asynchronous file system: each listing is
// filtered and sorted on "io_compute" and merged into the tree on the UI thread, where every
// difference is reported to the listeners in a batch (begin_changes, one call per change,
// end_changes). Merging goes on over several UI turns, a few milliseconds in each: a large
// folder's merge is then several batches, and the folder counts as scanned after the last. Scans
// are grouped into rescan operations that run one at a time; folders found during an operation are
// scanned within it, so the first operation's on_loaded means the whole tree has been read. A
// directory watcher over the root asks for rescans when the disk changes; it walks no tree of its
// own at the start: the scans hand it each folder they find before they list that folder.
//
// Names: siblings are sorted ASCII-case-folded with ties broken by bytes; identity and path
// lookups are byte-exact, so "A" and "a" are two entries and a rename only in letter case is a
// removal and an addition.
//
// Folders reached twice (through symbolic links) are recognised by their identity (inode and
// device; a fingerprint of the contents where the file system gives none) and listed once: the
// one met first owns the identity, the other stays empty as an alias; a real folder met after a
// link to it takes over from the link.
//
// Thread-safety: everything on the UI thread (the file system's main queue).

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "arena.h"
#include "char_buffer.h"
#include "directory_watcher.h"
#include "file_pattern.h"
#include "ref_counted.h"
#include "substring.h"

class async_file_system;
class catalogue;
class catalogue_rescan_operation;
class file_change_listener;
struct file_info;

class catalogue_loaded_callback {
public:
    virtual ~catalogue_loaded_callback() = default;
    // The operation that carried this callback has finished.
    virtual void on_loaded(catalogue& cat) = 0;
    virtual void on_folder_scanned(const struct catalogue_dir& dir);
};

// Set on every listed file that matches one of the catalogue's flag patterns.
constexpr int32_t catalogue_flag_pattern = 0x80;

struct catalogue_dir;

struct catalogue_file {
    substring name; // in the parent folder's storage
    catalogue_dir* parent = nullptr;
    int32_t flags = 0;
    int64_t size = 0;
    int64_t modification_time = 0;

    substring full_path(char_buffer& out) const;
    // The path below the catalogue's root ("sub/name", or just the name in the root folder).
    substring relative_path(char_buffer& out) const;
    // base + "/" + the relative path.
    substring path_under(substring base, char_buffer& out) const;
};

struct catalogue_dir {
    catalogue_dir* parent = nullptr;
    int32_t flags = 0;
    uint64_t identity[2] = {0, 0};
    substring path; // full path, in storage
    std::unique_ptr<arena> storage = std::make_unique<arena>(1024, 4096);
    std::vector<std::unique_ptr<catalogue_dir>> sub_folders; // sorted by name order
    // Sorted by name order. Once removed files take more than half of the storage, a merge of
    // this folder moves the live ones into a fresh storage: a file pointer is good until the end
    // of the next change batch of its folder.
    std::vector<catalogue_file*> files;
    int32_t folder_count = 0; // folders below this one
    int32_t file_count = 0;   // files in the whole subtree
    catalogue_dir* alias_of = nullptr;
    std::vector<catalogue_dir*> aliases;
    bool scanned = false;
    std::function<void(catalogue_dir&)> on_scanned;
    bool fingerprint = false;
    size_t dead_bytes = 0; // storage held by files removed since the storage was last renewed

    substring name() const;
    // Files without the flag-pattern mark, this folder's first, then each sub-folder's in order.
    void collect_files(std::vector<catalogue_file*>& out) const;
    // Files whose name matches the pattern (glob, ASCII case ignored; empty matches all).
    void find_files(substring pattern, std::vector<catalogue_file*>& out) const;
    void report_removed(file_change_listener& listener) const;
};

// Receives the catalogue's changes in batches. Every operation does nothing by default, except
// on_folder_removed, which reports every file below the folder as removed.
class file_change_listener {
public:
    virtual ~file_change_listener() = default;
    virtual void begin_changes() {}
    virtual void end_changes() {}
    virtual void on_file_modified(const catalogue_file&) {}
    virtual void on_file_added(const catalogue_file&) {}
    virtual void on_file_removed(const catalogue_file&) {}
    virtual void on_folder_changed(const catalogue_dir&) {}
    virtual void on_folder_added(const catalogue_dir&) {}
    virtual void on_folder_removed(const catalogue_dir& dir) { dir.report_removed(*this); }
};

using catalogue_name_order = int (*)(substring a, substring b);
int catalogue_default_name_order(substring a, substring b);

class catalogue final : public ref_counted {
public:
    using dir = catalogue_dir;
    using file = catalogue_file;

    // Starts the first scan at once. With directory watching enabled, the root's subtree is
    // watched and changes rescan the folders they touch.
    catalogue(async_file_system* file_system, substring root_path,
              include_exclude_filter file_filter, include_exclude_filter folder_filter,
              std::vector<file_pattern> flag_patterns, bool follow_links,
              std::unique_ptr<catalogue_loaded_callback> callback, int io_priority,
              catalogue_name_order name_order = &catalogue_default_name_order);
    ~catalogue() override;

    // Schedules a scan of the folder (and, when recursive, of every folder known below it).
    void rescan(substring folder_path, bool recursive,
                std::unique_ptr<catalogue_loaded_callback> callback);
    static void on_directory_changed(const char* path, int kind, void* self);
    void set_filters(const include_exclude_filter& file_filter,
                     const include_exclude_filter& folder_filter,
                     const std::vector<file_pattern>& flag_patterns);

    void add_listener(file_change_listener* listener);
    void remove_listener(file_change_listener* listener);

    dir* find_dir(substring folder_path) const;
    file* find_file(substring file_path) const;
    void disk_path(substring sub_path, char_buffer& out) const;
    // Folder and anything inside it compare equal; siblings by their names.
    int compare_paths(substring a, substring b) const;

    dir& root() { return *m_root; }
    const dir& root() const { return *m_root; }
    bool busy() const { return m_busy; }
    // Listings are merged into the tree over the UI turns after they arrive, each turn for about
    // 4 ms; this also caps a turn's steps (an entry of a listing, or a folder). 0: time only.
    void set_merge_steps_per_turn(int32_t steps) { m_merge_steps_per_turn = steps; }
    directory_watcher* watcher() const { return m_watcher.get(); }

private:
    friend class catalogue_rescan_operation;
    struct listener_entry {
        file_change_listener* listener;
        uint64_t serial;
    };

    std::vector<listener_entry> listeners_snapshot() const { return m_listeners; }
    bool still_registered(const listener_entry& e) const;
    void start_next();

    async_file_system* m_file_system;
    std::unique_ptr<dir> m_root;
    std::map<std::pair<uint64_t, uint64_t>, dir*> m_identities;
    std::map<std::string_view, dir*> m_paths;
    SP<directory_watcher> m_watcher;
    int m_io_priority;
    std::vector<listener_entry> m_listeners;
    uint64_t m_next_listener_serial = 1;
    include_exclude_filter m_file_filter;
    include_exclude_filter m_folder_filter;
    std::vector<file_pattern> m_flag_patterns;
    catalogue_name_order m_name_order;
    std::vector<std::unique_ptr<catalogue_rescan_operation>> m_queue;
    std::unique_ptr<catalogue_rescan_operation> m_running;
    bool m_busy = false;
    bool m_follow_links;
    int32_t m_merge_steps_per_turn = 0;
};
