#pragma once
// resource_volume: one mounted package of the resource tree. The tree finds the volume by the
// prefix of a resource path and hands it the rest, the sub-path, which the tree has already
// checked to stay inside the package (no empty, "." or ".." component, no leading '/', no NUL).
//
// Two kinds:
// - folder_resource_volume serves a folder on disk. Reads and writes go to the disk; stat and
//   listings answer from the volume's last scan of the folder (a file created on disk is not seen
//   until the next rescan), and a rescan reports every difference to the tree's change listeners
//   in one batch.
// - zip_resource_volume serves a zip package through its zip_catalogue; it is read-only.
//
// Also here: the two ready-made change listeners that filter by a file pattern.
//
// Threading: reads and stats may run on any thread; scans, rescans, filters and notifications on
// the UI thread.

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "file_pattern.h"
#include "file_system.h"
#include "ref_counted.h"
#include "substring.h"
#include "zip_catalogue.h"

class arena;
class char_buffer;
class resource_loader;

// Resource path -> index in a listing vector (byte order).
struct substring_less {
    bool operator()(substring a, substring b) const { return a.compare(b) < 0; }
};
using resource_path_index = std::map<substring, size_t, substring_less>;

// The receiver of resource changes, in batches: begin_changes, one call per changed resource
// with its full resource path, end_changes. Every operation does nothing by default. UI thread.
class resource_change_listener {
public:
    virtual ~resource_change_listener() = default;
    virtual void begin_changes() {}
    virtual void end_changes() {}
    virtual void on_resource_modified(substring path) { (void)path; }
    virtual void on_resource_added(substring path) { (void)path; }
    virtual void on_resource_removed(substring path) { (void)path; }
};

class resource_volume : public ref_counted {
public:
    virtual void set_folder_filter(const include_exclude_filter& filter) = 0;
    // Top-level folders of this volume named exactly so are left out (ignored packages).
    virtual void set_ignored_folders(const std::vector<std::string>& names) = 0;
    virtual bool read(substring sub_path, char_buffer& out, uint64_t max_size) = 0;
    virtual bool stat(substring sub_path, file_info& out) = 0;
    virtual bool write(substring sub_path, substring bytes, uint32_t flags) = 0;
    virtual bool create_directory(substring sub_path, bool with_parents) = 0;
    virtual bool real_path(substring sub_path, char_buffer& out) = 0;
    virtual void rescan() = 0;
    // Merges a record {resource path = prefix + path in the volume, copied into `paths`; size;
    // modification time; flags} for every resource whose file name matches `pattern`
    // (glob_match_nocase; empty matches all) into `out` through `index`: a path already indexed
    // is overwritten in place, a new one appended and indexed.
    virtual void find(substring pattern, substring prefix, resource_path_index& index,
                      std::vector<file_info>& out, arena& paths) = 0;
};

class folder_resource_volume : public resource_volume {
public:
    // Scans `root` now. `name` is the mount prefix without its final '/' ("Packages", or "" for
    // the listing tree's "/"); `owner` receives the change batches of later rescans (may be null).
    folder_resource_volume(substring root, substring name, name_order order,
                           const include_exclude_filter& filter,
                           const std::vector<std::string>& ignored, resource_loader* owner);

    void set_folder_filter(const include_exclude_filter& filter) override;
    void set_ignored_folders(const std::vector<std::string>& names) override;
    bool read(substring sub_path, char_buffer& out, uint64_t max_size) override;
    bool stat(substring sub_path, file_info& out) override;
    bool write(substring sub_path, substring bytes, uint32_t flags) override;
    bool create_directory(substring sub_path, bool with_parents) override;
    bool real_path(substring sub_path, char_buffer& out) override;
    void rescan() override;
    void find(substring pattern, substring prefix, resource_path_index& index,
              std::vector<file_info>& out, arena& paths) override;

    // The tree stops forwarding this volume's changes (it was unmounted).
    void detach() { m_owner = nullptr; }

private:
    struct entry {
        std::string path; // relative to the root
        int64_t size;
        int64_t modification_time;
        uint32_t flags;
    };
    std::vector<entry> scan() const;
    void scan_folder(const std::string& disk, const std::string& relative, int depth,
                     std::vector<std::pair<uint64_t, uint64_t>>& ancestors,
                     std::vector<entry>& out) const;
    void install(std::vector<entry> entries);
    void rescan_and_report();
    std::string disk_path(substring sub_path) const;

    std::string m_root;
    std::string m_name;
    name_order m_order;
    include_exclude_filter m_filter;
    std::vector<std::string> m_ignored;
    resource_loader* m_owner;
    // In listing order: depth first, a folder's files in name order before its sub-folders.
    std::vector<entry> m_entries;
    std::map<std::string, size_t, std::less<>> m_by_path;
};

class zip_resource_volume : public resource_volume {
public:
    // Starts empty until install() gives it the package's index.
    zip_resource_volume() = default;

    void install(SP<zip_catalogue> catalogue) { m_catalogue = std::move(catalogue); }
    const SP<zip_catalogue>& catalogue() const { return m_catalogue; }

    void set_folder_filter(const include_exclude_filter&) override {}
    void set_ignored_folders(const std::vector<std::string>&) override {}
    bool read(substring sub_path, char_buffer& out, uint64_t max_size) override;
    bool stat(substring sub_path, file_info& out) override;
    bool write(substring, substring, uint32_t) override { return false; }
    bool create_directory(substring, bool) override { return false; }
    bool real_path(substring, char_buffer&) override { return false; }
    void rescan() override {}
    void find(substring pattern, substring prefix, resource_path_index& index,
              std::vector<file_info>& out, arena& paths) override;

private:
    SP<zip_catalogue> m_catalogue;
};

// Calls its function once after every batch that touched a resource whose path matches the
// pattern.
class coalesced_change_listener : public resource_change_listener {
public:
    coalesced_change_listener(substring pattern, std::function<void()> function);
    void end_changes() override;
    void on_resource_modified(substring path) override { note(path); }
    void on_resource_added(substring path) override { note(path); }
    void on_resource_removed(substring path) override { note(path); }

private:
    void note(substring path);
    std::vector<file_pattern> m_patterns;
    std::function<void()> m_function;
    bool m_changed = false;
};

// Calls its function with the resource path for every event on a matching path.
class immediate_change_listener : public resource_change_listener {
public:
    immediate_change_listener(substring pattern, std::function<void(substring)> function);
    void on_resource_modified(substring path) override { note(path); }
    void on_resource_added(substring path) override { note(path); }
    void on_resource_removed(substring path) override { note(path); }

private:
    void note(substring path);
    std::vector<file_pattern> m_patterns;
    std::function<void(substring)> m_function;
};

// Merges one listing record into `out` through `index` (see resource_volume::find).
void merge_listing_record(const file_info& record, resource_path_index& index,
                          std::vector<file_info>& out);
