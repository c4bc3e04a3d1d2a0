#pragma once
// resource_loader: the resource tree. It merges every package, folders of files and zip packages
// (".lumarin-package"), into one tree of resource paths: "Packages/" + package name + "/" + the
// path inside the package, or "Cache/" + a path inside the cache folder. Every loader of package
// files reads through it.
//
// Volumes are mounted in a list. Lookups (read, stat, write, resolve) go from the last mounted
// volume to the first, considering those whose prefix the path starts with (byte-exact), so a
// loose file overrides the same path inside a zip package and a volume that fails a read hands it
// to the next earlier one. Listings go from the first volume to the last, which fixes the package
// order in which settings layers, key bindings and menus are stacked; a path offered by several
// volumes is listed once, where the earliest volume produced it, with the latest's details.
//
// Confinement: a path whose part below a volume's prefix has an empty, "." or ".." component, a
// leading '/' or a NUL is refused by every operation, so no path read from a URL, a plugin or a
// session reaches outside the packages.
//
// Change listeners hear of changes in batches (begin, one call per resource, end): a newly
// loaded zip package's resources as additions, an unmounted volume's as removals, a zip package
// rewritten in place as the differences between its old and new index, and a folder volume's
// rescans as its differences. A listener is told nothing about resources that existed when it
// registered. The tree owns the listener objects.
//
// While the start-up cache is active, reads are answered from it when the resource's size, time
// and stored content tag are unchanged, and reads and writes are recorded while it records. Zip
// members carry fixed times (packages are packed reproducibly), so their entries are keyed on the
// member's CRC-32 and the archive's identity as well; a loose file is cached only once its time
// has settled (modification_time_settled), because until then a same-size edit may keep it.
//
// With an asynchronous file system (the editor's trees), mounting is asynchronous: zip indexes
// are built on the file system's I/O pool and folders are served through catalogues, which follow
// the disk by directory watching, so changes on disk reach the listeners in batches without any
// rescan; asynchronous reads run on the pool. Without one (tools, and the synchronous tests of
// other subsystems) everything happens on the calling thread: mount scans folders and indexes
// zips before it returns, folder changes are seen on an explicit rescan, and asynchronous reads
// are served inline.
//
// Threading: mount, filters, listeners, notifications and asynchronous reads on the UI thread (the
// file system's main queue); read, stat and resolve may run on any thread that does not overlap a
// mount.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "async_file_system.h"
#include "file_pattern.h"
#include "file_system.h"
#include "ref_counted.h"
#include "resource_volume.h"
#include "substring.h"

class arena;
class char_buffer;

// (prefix ending in '/', disk path), in mount order.
using mount_list = std::vector<std::pair<std::string, std::string>>;

class resource_loader {
public:
    // Gives the name order for the package at a disk path.
    using name_order_source = std::function<name_order(substring disk_path)>;
    // Told once the mount's new volumes have finished their first load.
    using resources_scanned_callback = std::function<void(resource_loader&)>;

    // `file_system` (not owned, may be null: see above) must outlive the tree.
    resource_loader(name_order_source order_source, const char* package_extension,
                    async_file_system* file_system = nullptr);
    ~resource_loader();
    resource_loader(const resource_loader&) = delete;
    resource_loader& operator=(const resource_loader&) = delete;

    // Replaces the mount points by `list`. An entry whose disk path was mounted before keeps its
    // volume (a zip package only while its size, time, inode and change time are unchanged; one
    // rewritten in place is indexed again and its differences announced in one batch). New
    // volumes are built and announced once loaded; volumes no longer listed are announced as
    // removed, one batch each. The callback runs once every new volume has finished its first
    // load: before mount returns when nothing new was built or the tree has no file system, else
    // later on the UI thread. A zip package unmounted before its index was built is never
    // announced.
    void mount(const mount_list& list, resources_scanned_callback callback = nullptr);

    // The folder filter of every folder volume; volumes whose filter changed rescan.
    void set_file_patterns(const include_exclude_filter& filter);
    // Package names whose loose folders are left out: top-level folders, named exactly so
    // (byte-exact), of the folder volumes mounted at "Packages/" (the loose packages). Folders of
    // other volumes ("Cache/") are not affected. Volumes rescan.
    void set_ignored_packages(const std::vector<std::string>& names);
    // Rescans every folder volume and announces what changed (asynchronously on a tree with a
    // file system).
    void rescan();
    async_file_system* file_system() const { return m_file_system; }
    // Points at the tree while it lives, then at null: for work that may finish after the tree.
    std::shared_ptr<resource_loader* const> alive() const { return m_alive; }

    // Synchronous read of a resource of at most `max_size` bytes into `out`.
    bool read_file(substring path, char_buffer& out, uint64_t max_size);
    // Asynchronous read: the callback (taken over) is told on_read_async on "io_compute", then
    // on_read on the UI thread, with the resource path and the bytes, and deleted. A volume that
    // fails hands the read to the next earlier one (the volumes mounted when the read started).
    // On failure both steps run on the UI thread with null bytes and size 0; before this returns
    // when no mount point covers the path (and always, for a tree without a file system).
    void read_file_async(substring path, std::unique_ptr<read_file_callback> callback,
                         uint64_t max_size);
    // The resource's size, time and flags (files only; no path or creation time).
    bool stat_file(substring path, file_info& out);
    // What the resource's bytes are known by besides the size and time of `info` (its stat_file
    // record), for caches of data derived from it: for a zip member a mix of its CRC-32, its size
    // and the archive's identity (no member is read); for a loose file whose time has settled, 0
    // (size and time say it all); for one changed too recently for its time to tell a later
    // same-size edit apart, a hash of its bytes. A resource that cannot be read gives a tag that
    // no cache holds.
    uint64_t content_tag(substring path, const file_info& info);
    // Writes through the first volume, from the last, that accepts (zip packages refuse).
    bool write_file(substring path, substring bytes, uint32_t flags);
    // Creates a folder in the first volume, from the last, that can.
    bool create_directory(substring path, bool with_parents);
    // The disk path of the resource, or where it would be: false when no volume has one.
    bool resolve_path(substring path, char_buffer& out);
    // Appends one record per distinct resource path whose file name matches `pattern` (empty:
    // every resource), paths copied into `paths`, in listing order.
    void find_files(substring pattern, std::vector<file_info>& out, arena& paths);

    void add_change_listener(const void* owner, std::unique_ptr<resource_change_listener> l);
    // Registers a listener the tree does not own (an object registering itself); it must remove
    // itself with remove_change_listener before it or the tree goes.
    void add_unowned_change_listener(const void* owner, resource_change_listener* l);
    // Unregisters without deleting (for a listener that registered itself).
    void remove_change_listener(const void* owner);
    void remove_and_delete_change_listener(const void* owner);

    // Batches to every listener, in registration order (also used by folder volumes).
    void notify_begin();
    void notify_end();
    void notify_modified(substring path);
    void notify_added(substring path);
    void notify_removed(substring path);

    size_t mount_count() const { return m_mounts.size(); }
    // The volume mounted at `index` (tests).
    resource_volume* volume_at(size_t index) const { return m_mounts[index].volume.get(); }

private:
    struct mount_point {
        std::string prefix;
        std::string disk_path;
        SP<resource_volume> volume;
        // A zip package's size, time, and a stamp of its inode and change time, when it was
        // indexed.
        int64_t size = -1;
        int64_t modification_time = -1;
        uint64_t stamp = 0;
    };
    struct listener_entry {
        const void* owner;
        resource_change_listener* listener;
        bool owned;
    };

    struct pending_mount;
    struct read_operation;
    class read_proxy;
    class zip_load_request;

    bool is_package(substring disk_path) const;
    // The volume that stats the path (filling `sub` and `info`), or null.
    resource_volume* serving_volume(substring path, substring& sub, file_info& info);
    // Stats the path and gives the content tag known without reading; false when the start-up
    // cache may not keep the resource (not found, or a loose file whose time has not settled).
    bool startup_identity(substring path, file_info& info, uint64_t& tag);
    void announce(const mount_point& mp, bool added);
    void announce_differences(const std::vector<file_info>& before, const mount_point& mp);
    // The mount point serving `volume`, or null when it is no longer mounted.
    const mount_point* mounted(const resource_volume* volume) const;
    static void advance(std::unique_ptr<read_operation> op);
    template <class F> void for_each_listener(F&& f);

    name_order_source m_order_source;
    std::string m_package_extension;
    async_file_system* m_file_system;
    // Cleared when the tree goes, so that loads finishing later leave it alone.
    std::shared_ptr<resource_loader*> m_alive;
    include_exclude_filter m_filter;
    std::vector<std::string> m_ignored;
    std::vector<mount_point> m_mounts;
    std::vector<listener_entry> m_listeners;
};

// True when a file with this modification time cannot change any more without its time changing:
// the time lies at least two seconds in the past (the coarsest file-system clock ticks in two
// seconds, so an edit in the same tick as the last one could keep both size and time).
bool modification_time_settled(int64_t modification_time);

// The content tag of a zip member of an archive with the given identity; never 0.
uint64_t zip_member_content_tag(const zip_member& member, uint64_t archive_identity);

// The most bytes a configuration file (settings, key and mouse maps, menus, themes, colour
// schemes, syntaxes, metadata) may hold when it is read. Real ones are at most a few MB; the cap
// keeps a hostile package (a zip member of a few KB that inflates to gigabytes) from being read
// whole by every loader at once.
constexpr uint64_t max_configuration_file_size = uint64_t(32) << 20;

// Why a read of the resource `path` under `max_size` failed, as the message of a load error:
// "the file is larger than <max_size> bytes" or "the file could not be read". False (and `why`
// untouched) when no volume has the resource: it is missing, or went away meanwhile.
bool describe_failed_read(resource_loader& loader, substring path, uint64_t max_size,
                          std::string& why);

// True when `sub_path` stays inside its volume: not empty, no leading '/', no empty, "." or ".."
// component, no NUL.
bool resource_sub_path_confined(substring sub_path);
