#pragma once
// resource_volume: one mounted package of the resource tree. The tree finds the volume by the
// prefix of a resource path and hands it the rest, the sub-path, which the tree has already
// checked to stay inside the package (no empty, "." or ".." component, no leading '/', no NUL).
//
// Three kinds:
// - catalogue_resource_volume serves a folder on disk through a catalogue, which follows the disk
//   by directory watching: reads and writes go to the disk, stat and listings answer from the
//   catalogue, and every batch of changes the catalogue reports reaches the tree's change
//   listeners as one batch of resource changes. Asynchronous reads run on the file system's I/O
//   pool. Used by trees that have an asynchronous file system.
// - folder_resource_volume serves a folder for a tree without a file system (tools, the
//   synchronous tests of other subsystems): it scans its folder itself when mounted, answers stat
//   and listings from that scan, reports differences only on an explicit rescan, and serves
//   asynchronous reads on the calling thread.
// - zip_resource_volume serves a zip package through its zip_catalogue; it is read-only. With an
//   I/O pool its asynchronous reads run there (zip_read_file_request).
//
// Also here: the two ready-made change listeners that filter by a file pattern, and the request
// that delivers a read from the start-up cache.
//
// Threading: reads and stats may run on any thread; scans, rescans, filters and notifications on
// the UI thread.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "async_file_system.h"
#include "catalogue.h"
#include "file_pattern.h"
#include "file_system.h"
#include "io_thread_pool.h"
#include "ref_counted.h"
#include "startup_cache.h"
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
    // The callback (taken over) gets on_read_async, then on_read (null bytes on failure). By
    // default both run on the calling thread around a synchronous read.
    virtual void read_async(substring sub_path, std::unique_ptr<read_file_callback> callback,
                            uint64_t max_size);
    virtual bool stat(substring sub_path, file_info& out) = 0;
    // What a resource's bytes are known by besides its size and time, known without reading it;
    // 0 when the volume knows nothing better (loose files).
    virtual uint64_t stored_content_tag(substring sub_path) {
        (void)sub_path;
        return 0;
    }
    virtual bool write(substring sub_path, substring bytes, uint32_t flags) = 0;
    virtual bool create_directory(substring sub_path, bool with_parents) = 0;
    virtual bool real_path(substring sub_path, char_buffer& out) = 0;
    virtual void rescan() = 0;
    // Merges a record {resource path = prefix + path in the volume, copied into `paths`; size;
    // modification time; flags; for a zip member, its CRC-32 as the file index} for every
    // resource whose file name matches `pattern`
    // (glob_match_nocase; empty matches all) into `out` through `index`: a path already indexed
    // is overwritten in place, a new one appended and indexed.
    virtual void find(substring pattern, substring prefix, resource_path_index& index,
                      std::vector<file_info>& out, arena& paths) = 0;
    // The tree stops hearing of this volume's changes (it was unmounted or the tree is going).
    virtual void detach() {}
};

// A folder served through a catalogue. Registered as the catalogue's listener by the tree; each
// catalogue batch that changes a resource becomes one batch for the tree's listeners (batches
// that change nothing visible are not passed on).
class catalogue_resource_volume final : public resource_volume, public file_change_listener {
public:
    // `name` is the mount prefix without its final '/'; `owner` receives the change batches.
    catalogue_resource_volume(SP<catalogue> cat, async_file_system* file_system,
                              resource_loader* owner, substring name,
                              const std::vector<std::string>& ignored);
    ~catalogue_resource_volume() override;

    const SP<catalogue>& catalogue_of() const { return m_catalogue; }

    void set_folder_filter(const include_exclude_filter& filter) override;
    void set_ignored_folders(const std::vector<std::string>& names) override;
    bool read(substring sub_path, char_buffer& out, uint64_t max_size) override;
    void read_async(substring sub_path, std::unique_ptr<read_file_callback> callback,
                    uint64_t max_size) override;
    bool stat(substring sub_path, file_info& out) override;
    bool write(substring sub_path, substring bytes, uint32_t flags) override;
    bool create_directory(substring sub_path, bool with_parents) override;
    bool real_path(substring sub_path, char_buffer& out) override;
    void rescan() override;
    void find(substring pattern, substring prefix, resource_path_index& index,
              std::vector<file_info>& out, arena& paths) override;
    void detach() override;

    void begin_changes() override;
    void end_changes() override;
    void on_file_modified(const catalogue_file& f) override;
    void on_file_added(const catalogue_file& f) override;
    void on_file_removed(const catalogue_file& f) override;
    void on_folder_changed(const catalogue_dir&) override {}
    void on_folder_added(const catalogue_dir&) override {}

private:
    // True when the file lies in an ignored top-level folder.
    bool ignored(substring relative) const;
    void forward(const catalogue_file& f, int kind);
    std::string disk_path(substring sub_path) const;

    SP<catalogue> m_catalogue;
    async_file_system* m_file_system;
    resource_loader* m_owner;
    std::string m_name;
    std::vector<std::string> m_ignored;
    bool m_in_batch = false;
    bool m_batch_open = false;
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
    void detach() override { m_owner = nullptr; }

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
    // Starts empty until install() gives it the package's index. With a pool, asynchronous reads
    // run there.
    explicit zip_resource_volume(io_thread_pool* pool = nullptr) : m_pool(pool) {}

    void install(SP<zip_catalogue> catalogue) { m_catalogue = std::move(catalogue); }
    const SP<zip_catalogue>& catalogue() const { return m_catalogue; }

    void set_folder_filter(const include_exclude_filter&) override {}
    void set_ignored_folders(const std::vector<std::string>&) override {}
    bool read(substring sub_path, char_buffer& out, uint64_t max_size) override;
    void read_async(substring sub_path, std::unique_ptr<read_file_callback> callback,
                    uint64_t max_size) override;
    bool stat(substring sub_path, file_info& out) override;
    // The member's CRC-32 and size with the archive's identity (zip_member_content_tag).
    uint64_t stored_content_tag(substring sub_path) override;
    bool write(substring, substring, uint32_t) override { return false; }
    bool create_directory(substring, bool) override { return false; }
    bool real_path(substring, char_buffer&) override { return false; }
    void rescan() override {}
    void find(substring pattern, substring prefix, resource_path_index& index,
              std::vector<file_info>& out, arena& paths) override;

private:
    SP<zip_catalogue> m_catalogue;
    io_thread_pool* m_pool;
};

// Reads a zip member on an I/O worker and delivers it in the callback's two steps; the callback
// gets the member path.
class zip_read_file_request final : public io_request {
public:
    zip_read_file_request(SP<zip_catalogue> cat, substring member, uint64_t max_size,
                          std::unique_ptr<read_file_callback> callback);
    void execute(io_worker_context& context, SP<io_request>& self) override;

private:
    friend class resource_read_result;
    SP<zip_catalogue> m_catalogue;
    std::string m_path;
    uint64_t m_max_size;
    std::unique_ptr<read_file_callback> m_callback;
};

// Delivers a start-up cache entry through the callback's two steps, by way of the I/O pool, so
// that a cached read behaves like any other asynchronous read. No file is touched.
class cached_read_file_request final : public io_request {
public:
    cached_read_file_request(substring path, SP<file_data> entry,
                             std::unique_ptr<read_file_callback> callback);
    ~cached_read_file_request() override;
    void execute(io_worker_context& context, SP<io_request>& self) override;

private:
    friend class resource_read_result;
    std::string m_path;
    SP<file_data> m_entry;
    std::unique_ptr<read_file_callback> m_callback;
};

// Calls its function once after every batch that touched a resource whose path matches the
// pattern.
class coalesced_change_listener : public resource_change_listener {
public:
    coalesced_change_listener(substring pattern, std::function<void()> function);
    // Any of several patterns.
    coalesced_change_listener(std::vector<file_pattern> patterns, std::function<void()> function);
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

// Tells `callback` the outcome of a read made on the calling thread: both steps, here and now,
// with the bytes (null and 0 when `ok` is false).
void deliver_read_now(read_file_callback& callback, substring path, bool ok,
                      const char_buffer& bytes);

// Merges one listing record into `out` through `index` (see resource_volume::find).
void merge_listing_record(const file_info& record, resource_path_index& index,
                          std::vector<file_info>& out);

// Tells `owner`'s listeners, in one batch, how the listing `after` differs from `before`
// (additions and modifications in `after`'s order, then removals in `before`'s; a record whose
// size, time or file index changed is modified). Nothing when they are equal.
void report_listing_differences(const std::vector<file_info>& before,
                                const std::vector<file_info>& after, resource_loader& owner);
