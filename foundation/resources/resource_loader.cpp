/*
 * Maps resource paths onto an ordered list of mounted volumes and tells listeners when that list
 * or its contents change. A lookup strips a mount's prefix from the path, checks that the rest
 * stays inside, and asks the volume, moving on to an earlier mount when it fails. Asynchronous
 * reads do the same through a read_operation that is handed from one read_proxy to the next. mount
 * reuses, builds and drops volumes; loads that finish later report through a shared pending_mount
 * and check m_alive before touching the loader. The start-up cache sits beside zip indexing and
 * reads, and its entries count only while size, time and tag agree.
 */
#include "resource_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>

#include "arena.h"
#include "byte_buffer.h"
#include "catalogue.h"
#include "char_buffer.h"
#include "io_thread_pool.h"
#include "md5.h"
#include "path.h"
#include "startup_cache.h"

namespace {

// Each step can be undone (xor with a right shift, multiplication by an odd number), so different
// inputs give different results. Zero maps to zero, which is why callers that need a non-zero tag
// replace 0 themselves.
uint64_t mix64(uint64_t x) {
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// Size, time and stamp of a package file; false when it cannot be looked up. Archives are packed
// with fixed times, and a packer may even give the archive itself a fixed time, so the stamp
// mixes in what no packer sets: the inode and the status-change time.
bool package_identity(const std::string& disk_path, int64_t& size, int64_t& time, uint64_t& stamp) {
    file_info info;
    // The outputs are left untouched on this path, so callers set them to -1, -1 and 0 beforehand.
    if (!stat_file(disk_path, info))
        return false;
    struct stat st;
    size = info.size;
    time = info.modification_time;
    // Stays 0 when the second lookup fails; the function still succeeds, with size and time alone
    // to tell packages apart.
    stamp = 0;
    if (::stat(disk_path.c_str(), &st) == 0) {
        // Mixing between the fields makes their order count: seconds and nanoseconds with swapped
        // values give another stamp.
        stamp = mix64(static_cast<uint64_t>(st.st_ino));
        stamp = mix64(stamp ^ static_cast<uint64_t>(st.st_ctim.tv_sec));
        stamp = mix64(stamp ^ static_cast<uint64_t>(st.st_ctim.tv_nsec));
    }
    return true;
}

// FILETIME units now.
int64_t filetime_now() {
    using namespace std::chrono;
    const int64_t unix_100ns =
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count() / 100;
    // FILETIME counts 100 ns units from 1601; the constant is the distance from there to the Unix
    // epoch.
    return unix_100ns + 116444736000000000LL;
}

// A tag that no cache holds: given when a source's bytes could not be read to be hashed.
uint64_t unmatched_content_tag() {
    static std::atomic<uint64_t> counter{0};
    // Two calls in the same 100 ns tick still differ, because the counter goes into the top 16
    // bits before mixing. The final "| 1" keeps the tag from being 0, which stands for "no tag
    // needed".
    return mix64(static_cast<uint64_t>(filetime_now()) ^
                 (counter.fetch_add(1, std::memory_order_relaxed) << 48)) |
           1;
}

// The sub-path of `path` below `prefix`, when the path lies under it and stays inside.
bool sub_path_of(substring path, const std::string& prefix, substring& sub) {
    // With prefix "Packages/A/", the path "Packages/A/x.txt" gives "x.txt", while "Packages/A/"
    // itself leaves an empty rest and is refused. The result is a view into the bytes of path, and
    // it is also set when the confinement check fails, so it means something only on true.
    if (!path.starts_with(prefix))
        return false;
    sub = substring(path.begin + prefix.size(), path.end);
    return resource_sub_path_confined(sub);
}

// The index of a zip package: from the start-up cache when it holds one for the archive's
// unchanged size, time and stamp, else from the archive (and then recorded). Any thread.
SP<zip_catalogue> load_zip(const std::string& disk_path, name_order order) {
    int64_t size = -1, time = -1;
    uint64_t stamp = 0;
    // The identity is taken before the archive is read. If the archive is replaced during
    // indexing, the entry is recorded under the older identity and a later comparison rejects it.
    const bool known = package_identity(disk_path, size, time, stamp);
    SP<file_data> cached;
    if (startup_cache_active() && known) {
        cached = startup_cache_lookup(disk_path);
        if (cached && !(time == cached->modification_time && size == cached->size &&
                        stamp == cached->content_tag))
            cached = nullptr;
    }
    // Without a matching entry the blob is null with size 0. built_from_blob then tells which
    // source was used; a catalogue that did not come from the blob is recorded afresh below.
    SP<zip_catalogue> catalogue(new zip_catalogue(disk_path, order,
                                                  cached ? cached->content.data() : nullptr,
                                                  cached ? cached->content.size() : 0));
    catalogue->set_archive_identity(
        mix64(mix64(stamp ^ static_cast<uint64_t>(size)) ^ static_cast<uint64_t>(time)));
    if (catalogue->built_from_blob()) {
        cached->count_hit();
    } else if (known && startup_cache_recording() && !startup_cache_excluded(disk_path)) {
        byte_buffer blob;
        if (catalogue->write_index(blob))
            startup_cache_record(disk_path, blob.data(), blob.size(), time, size, stamp);
    }
    return catalogue;
}

// Ignored package names hide top-level folders of the loose packages folder only: a folder of
// the same name elsewhere, such as a package's own caches under "Cache/", stays readable, as it
// stays writable.
const std::vector<std::string>& ignored_below(const std::string& prefix,
                                              const std::vector<std::string>& ignored) {
    // Static because the function returns a reference, which must stay valid after the call.
    static const std::vector<std::string> none;
    return prefix == "Packages/" ? ignored : none;
}

} // namespace

bool modification_time_settled(int64_t modification_time) {
    // Two seconds cover the coarsest file-system clock in use (two-second FAT times).
    constexpr int64_t settle = 2 * 10000000LL;
    // The bound is inclusive: a file exactly two seconds old has settled. A zero or negative time
    // never counts as settled, nor does one in the future.
    return modification_time > 0 && modification_time <= filetime_now() - settle;
}

// Members of one archive with equal CRC-32 and size share a tag; the same member in an archive
// with another identity gets a different one. 0 becomes 1 because callers read 0 as "no stored
// tag".
uint64_t zip_member_content_tag(const zip_member& member, uint64_t archive_identity) {
    uint64_t tag = mix64(archive_identity ^ member.crc32);
    tag = mix64(tag ^ member.size);
    return tag == 0 ? 1 : tag;
}

bool resource_sub_path_confined(substring sub_path) {
    if (sub_path.empty() || sub_path[0] == '/')
        return false;
    const char* p = sub_path.begin;
    // Checks one component per turn. "a/..b" passes, since only a component that is exactly ".."
    // is refused; "a//b" fails on the empty component in the middle.
    for (;;) {
        const char* e = p;
        while (e < sub_path.end && *e != '/') {
            if (*e == '\0')
                return false;
            ++e;
        }
        substring part(p, e);
        if (part.empty() || part == substring(".") || part == substring(".."))
            return false;
        if (e == sub_path.end)
            return true;
        // After a trailing slash p equals the end, so the next turn sees an empty component and
        // refuses "a/".
        p = e + 1;
    }
}

// One mount call's count of volumes still loading; the callback runs when it reaches 0.
struct resource_loader::pending_mount {
    // Starts at 1 for the mount call itself, which gives it up in its last statement. The callback
    // therefore cannot run while entries are still being processed. The count is a plain integer,
    // so all changes to it must happen on one thread.
    int32_t count = 1;
    resources_scanned_callback callback;
    std::shared_ptr<resource_loader*> alive;

    static void count_down(const std::shared_ptr<pending_mount>& p) {
        if (--p->count != 0)
            return;
        resource_loader* tree = *p->alive;
        // The callback is moved out before it runs, so it runs at most once and its captures are
        // released even if something still holds this object. It is dropped without a call when
        // the loader is gone.
        resources_scanned_callback callback = std::move(p->callback);
        p->callback = nullptr;
        if (tree && callback)
            callback(*tree);
    }
};

// Builds a zip package's index on an I/O worker and installs it on the UI thread.
class resource_loader::zip_load_request final : public basic_io_request {
public:
    zip_load_request(std::string disk_path, name_order order, SP<zip_resource_volume> volume,
                     std::function<void(zip_resource_volume&)> completion)
        : m_disk_path(std::move(disk_path)), m_order(order), m_volume(std::move(volume)),
          m_completion(std::move(completion)) {}
    // Runs on the worker and touches only this request's own members; the volume is left alone
    // until complete.
    void run() override { m_built = load_zip(m_disk_path, m_order); }
    void complete() override {
        // The index goes in before the completion runs, because the completion lists the volume to
        // announce its files. The install happens even if the volume was unmounted meanwhile; the
        // completion checks for that.
        m_volume->install(std::move(m_built));
        m_completion(*m_volume);
    }

private:
    std::string m_disk_path;
    name_order m_order;
    SP<zip_catalogue> m_built;
    SP<zip_resource_volume> m_volume;
    std::function<void(zip_resource_volume&)> m_completion;
};

// A folder catalogue's first scan has finished.
class catalogue_first_load final : public catalogue_loaded_callback {
public:
    explicit catalogue_first_load(std::function<void()> done) : m_done(std::move(done)) {}
    void on_loaded(catalogue&) override {
        if (m_done)
            m_done();
        // Dropping the function releases the pending mount it captured and makes a second call do
        // nothing.
        m_done = nullptr;
    }

private:
    std::function<void()> m_done;
};

// An asynchronous read going through the volumes from the last, on its own copy of the mount
// points so that a remount meanwhile does not change which volumes it tries.
struct resource_loader::read_operation {
    // One past the index to try next, as advance decrements first. With three mounts it starts at
    // 3 and tries 2, 1 and 0; at -1 the read has failed.
    int32_t next = 0;
    std::unique_ptr<read_file_callback> callback;
    uint64_t max_size = 0;
    int64_t modification_time = 0; // 0: the start-up cache is not fed
    uint64_t content_tag = 0;
    std::string path;
    // The counted references keep these volumes alive even if a remount drops them from the
    // loader.
    std::vector<std::pair<std::string, SP<resource_volume>>> mounts;
};

// Handed to one volume's read: passes bytes on, or moves the operation to the next volume.
class resource_loader::read_proxy final : public read_file_callback {
public:
    explicit read_proxy(std::unique_ptr<read_operation> op) : m_op(std::move(op)) {}
    // Null bytes are swallowed here: one volume failing is not the end of the read, and an earlier
    // one may still deliver. The volume passes its own sub-path, so the full resource path is put
    // in its place.
    void on_read_async(substring, const char* bytes, size_t size) override {
        if (bytes)
            m_op->callback->on_read_async(m_op->path, bytes, size);
    }
    void on_read(substring, const char* bytes, size_t size) override {
        // A null pointer is the only sign of failure, so an empty file has to arrive as a non-null
        // pointer with size 0.
        if (!bytes) {
            // m_op is null after the move, so nothing below may run. The next volume gets a new
            // proxy around the same operation.
            advance(std::move(m_op));
            return;
        }
        m_op->callback->on_read(m_op->path, bytes, size);
        if (m_op->modification_time != 0 && startup_cache_recording())
            startup_cache_record(m_op->path, bytes, size, m_op->modification_time,
                                 static_cast<int64_t>(size), m_op->content_tag);
        // Comes last because the record call above still uses the path held in the operation. This
        // also destroys the caller's callback.
        m_op.reset();
    }

private:
    std::unique_ptr<read_operation> m_op;
};

void resource_loader::advance(std::unique_ptr<read_operation> op) {
    while (--op->next >= 0) {
        auto& [prefix, volume] = op->mounts[static_cast<size_t>(op->next)];
        substring sub;
        if (!sub_path_of(op->path, prefix, sub))
            continue;
        resource_volume* v = volume.get();
        // Copied first because the operation is moved away within the same argument list, whose
        // evaluation order is not fixed. Moving the pointer leaves the operation itself in place,
        // so sub, a view into its path, stays valid.
        uint64_t max_size = op->max_size;
        v->read_async(sub, std::make_unique<read_proxy>(std::move(op)), max_size);
        return;
    }
    // Reached once no volume is left to try, or at once when no prefix covers the path.
    deliver_read_now(*op->callback, op->path, false, char_buffer());
}

resource_loader::resource_loader(name_order_source order_source, const char* package_extension,
                                 async_file_system* file_system)
    : m_order_source(std::move(order_source)), m_package_extension(package_extension),
      m_file_system(file_system), m_alive(std::make_shared<resource_loader*>(this)) {}

resource_loader::~resource_loader() {
    *m_alive = nullptr;
    // The list is emptied before the listeners are deleted, so a destructor that unregisters
    // itself finds nothing and cannot disturb the loop.
    std::vector<listener_entry> listeners = std::move(m_listeners);
    m_listeners.clear();
    for (const listener_entry& l : listeners) {
        if (l.owned)
            delete l.listener;
    }
    // Reads and index loads in flight may hold references to these volumes beyond the loader's
    // life, so they are detached rather than just released.
    for (mount_point& mp : m_mounts)
        mp.volume->detach();
}

// The result points into m_mounts and is good only until the next mount.
const resource_loader::mount_point* resource_loader::mounted(const resource_volume* volume) const {
    for (const mount_point& mp : m_mounts)
        if (mp.volume.get() == volume)
            return &mp;
    return nullptr;
}

// Decided by name alone; the disk is not consulted, so a path with the extension counts as a
// package even when nothing is there.
bool resource_loader::is_package(substring disk_path) const {
    return disk_path.ends_with(m_package_extension);
}

template <class F> void resource_loader::for_each_listener(F&& f) {
    // A listener removed during the batch is not called afterwards.
    std::vector<listener_entry> snapshot = m_listeners;
    // The check compares pointers only, so an entry whose listener was deleted by an earlier
    // callback is never dereferenced. A listener added by a callback waits for the next
    // notification.
    for (const listener_entry& l : snapshot) {
        bool still = std::any_of(m_listeners.begin(), m_listeners.end(),
                                 [&](const listener_entry& e) { return e.listener == l.listener; });
        if (still)
            f(*l.listener);
    }
}

void resource_loader::notify_begin() {
    for_each_listener([](resource_change_listener& l) { l.begin_changes(); });
}
void resource_loader::notify_end() {
    for_each_listener([](resource_change_listener& l) { l.end_changes(); });
}
void resource_loader::notify_modified(substring path) {
    for_each_listener([path](resource_change_listener& l) { l.on_resource_modified(path); });
}
void resource_loader::notify_added(substring path) {
    for_each_listener([path](resource_change_listener& l) { l.on_resource_added(path); });
}
void resource_loader::notify_removed(substring path) {
    for_each_listener([path](resource_change_listener& l) { l.on_resource_removed(path); });
}

void resource_loader::add_change_listener(const void* owner,
                                          std::unique_ptr<resource_change_listener> l) {
    m_listeners.push_back({owner, l.release(), true});
}

void resource_loader::add_unowned_change_listener(const void* owner, resource_change_listener* l) {
    m_listeners.push_back({owner, l, false});
}

// Ignores the owned flag: a listener handed over with add_change_listener is no longer deleted by
// the loader after this call.
void resource_loader::remove_change_listener(const void* owner) {
    std::erase_if(m_listeners, [owner](const listener_entry& e) { return e.owner == owner; });
}

void resource_loader::remove_and_delete_change_listener(const void* owner) {
    // Deletion waits until the entries are erased, because a listener's destructor may call back
    // into the list. Unowned listeners of the same owner are only unregistered.
    std::vector<resource_change_listener*> doomed;
    std::erase_if(m_listeners, [&](const listener_entry& e) {
        if (e.owner != owner)
            return false;
        if (e.owned)
            doomed.push_back(e.listener);
        return true;
    });
    for (resource_change_listener* l : doomed)
        delete l;
}

void resource_loader::announce(const mount_point& mp, bool added) {
    std::vector<file_info> listing;
    arena paths;
    // A fresh index means that files other volumes offer too are announced as well.
    resource_path_index index;
    mp.volume->find(substring(), mp.prefix, index, listing, paths);
    // A volume without files causes no empty begin and end pair.
    if (listing.empty())
        return;
    notify_begin();
    for (const file_info& f : listing) {
        if (added)
            notify_added(f.path);
        else
            notify_removed(f.path);
    }
    notify_end();
}

void resource_loader::announce_differences(const std::vector<file_info>& before,
                                           const mount_point& mp) {
    std::vector<file_info> after;
    arena paths;
    resource_path_index index;
    mp.volume->find(substring(), mp.prefix, index, after, paths);
    report_listing_differences(before, after, *this);
}

// Entries claimed from the old list move into the new one; what is left in old at the end is
// unmounted. Listeners hear of synchronously built volumes first, then of removals, and only then
// is this call's own count released.
void resource_loader::mount(const mount_list& list, resources_scanned_callback callback) {
    std::vector<mount_point> old = std::move(m_mounts);
    m_mounts.clear();
    m_mounts.reserve(list.size());
    auto pending = std::make_shared<pending_mount>();
    pending->callback = std::move(callback);
    pending->alive = m_alive;
    // A zip package's listing before it was indexed again in place (announced as differences
    // once the new index is in), with the arena its paths live in.
    struct listing {
        std::vector<file_info> files;
        arena paths;
    };
    // Volumes built synchronously, announced once the new list is in place.
    std::vector<std::pair<size_t, std::shared_ptr<listing>>> built;
    for (const auto& entry : list) {
        const std::string& prefix = entry.first;
        const std::string& disk_path = entry.second;
        auto it = std::find_if(old.begin(), old.end(),
                               [&](const mount_point& mp) { return mp.disk_path == disk_path; });
        bool zip = is_package(disk_path);
        // These values stay when the archive cannot be looked up, so a package absent at both
        // mounts compares equal and keeps its volume.
        int64_t size = -1, time = -1;
        uint64_t stamp = 0;
        if (zip)
            package_identity(disk_path, size, time, stamp);
        std::shared_ptr<listing> before;
        if (it != old.end()) {
            // Folders always keep their volume. For a zip package all three values must agree: a
            // rewrite that restores size and time still shows in the stamp.
            bool unchanged =
                !zip || (it->size == size && it->modification_time == time && it->stamp == stamp);
            if (unchanged) {
                m_mounts.push_back(std::move(*it));
                old.erase(it);
                continue;
            }
            // Rewritten in place: its old index would read new bytes at old offsets.
            before = std::make_shared<listing>();
            resource_path_index index;
            // Has to come before the detach and the erase, since afterwards nothing is left to
            // compare the new index with.
            it->volume->find(substring(), it->prefix, index, before->files, before->paths);
            it->volume->detach();
            old.erase(it);
        }
        mount_point mp;
        mp.prefix = prefix;
        mp.disk_path = disk_path;
        name_order order = m_order_source(disk_path);
        // The prefix without its final slash: "Packages/A/" gives "Packages/A", and an empty
        // prefix stays empty.
        substring name(prefix.data(), prefix.data() + prefix.size() - (prefix.empty() ? 0 : 1));
        if (zip) {
            mp.size = size;
            mp.modification_time = time;
            mp.stamp = stamp;
            if (!m_file_system) {
                auto volume = SP<zip_resource_volume>(new zip_resource_volume());
                volume->install(load_zip(disk_path, order));
                mp.volume = volume;
                // m_mounts.size() is the index this entry is about to get, as it is appended at
                // the end of the loop body. A null before means a first mount, announced in full.
                built.emplace_back(m_mounts.size(), std::move(before));
            } else {
                auto volume =
                    SP<zip_resource_volume>(new zip_resource_volume(m_file_system->io_pool()));
                mp.volume = volume;
                // Counted before the request is submitted, so its completion always has a count to
                // release.
                ++pending->count;
                std::shared_ptr<resource_loader*> alive = m_alive;
                // Captures the alive pointer instead of this, because the loader may be gone by
                // then. The earlier listing is held by a shared pointer since std::function needs
                // copyable captures, and its arena must live as long as its paths.
                auto done = [alive, pending, before](zip_resource_volume& v) {
                    resource_loader* tree = *alive;
                    if (tree) {
                        if (const mount_point* at = tree->mounted(&v)) {
                            if (before)
                                tree->announce_differences(before->files, *at);
                            else
                                tree->announce(*at, true);
                        }
                    }
                    // Runs even when the loader is gone or the volume was unmounted, so the count
                    // always comes down. Following the announcement, it lets the mount callback
                    // run after the listeners have heard.
                    pending_mount::count_down(pending);
                };
                m_file_system->io_pool()->submit(
                    SP<io_request>(new zip_load_request(disk_path, order, volume, done)), 0);
            }
        } else if (!m_file_system) {
            mp.volume = SP<resource_volume>(new folder_resource_volume(
                disk_path, name, order, m_filter, ignored_below(prefix, m_ignored), this));
            built.emplace_back(m_mounts.size(), nullptr);
        } else {
            ++pending->count;
            auto loaded = std::make_unique<catalogue_first_load>(
                [pending] { pending_mount::count_down(pending); });
            std::string root = disk_path;
            // "/data/pkg//" becomes "/data/pkg"; the size check keeps "/" from becoming empty.
            while (root.size() > 1 && root.back() == '/')
                root.pop_back();
            SP<catalogue> cat(new catalogue(m_file_system, root, include_exclude_filter{}, m_filter,
                                            {}, true, std::move(loaded), 0, order));
            auto volume = SP<catalogue_resource_volume>(new catalogue_resource_volume(
                cat, m_file_system, this, name, ignored_below(prefix, m_ignored)));
            // The first scan's files reach the listeners as additions, batch by batch.
            cat->add_listener(volume.get());
            mp.volume = volume;
        }
        m_mounts.push_back(std::move(mp));
    }
    // The stored indexes refer to the list as just built, so a listener must not mount again from
    // these announcements.
    for (auto& [index, before] : built) {
        if (before)
            announce_differences(before->files, m_mounts[index]);
        else
            announce(m_mounts[index], true);
    }
    // Each volume is listed for its removals while still attached, then detached.
    for (mount_point& mp : old) {
        announce(mp, false);
        mp.volume->detach();
    }
    old.clear();
    // Gives up the initial count. With two zip packages loading on the pool it goes from 3 to 2
    // here and the second completion brings it to 0; with nothing pending the callback runs right
    // here.
    pending_mount::count_down(pending);
}

void resource_loader::set_file_patterns(const include_exclude_filter& filter) {
    // Kept for folder volumes that a later mount builds, besides being passed to the present ones.
    m_filter = filter;
    for (mount_point& mp : m_mounts)
        mp.volume->set_folder_filter(filter);
}

void resource_loader::set_ignored_packages(const std::vector<std::string>& names) {
    m_ignored = names;
    for (mount_point& mp : m_mounts)
        mp.volume->set_ignored_folders(ignored_below(mp.prefix, names));
}

void resource_loader::rescan() {
    for (mount_point& mp : m_mounts)
        mp.volume->rescan();
}

resource_volume* resource_loader::serving_volume(substring path, substring& sub, file_info& info) {
    // Counts down safely with an unsigned index: three mounts give 2, 1, 0, and none skips the
    // loop. Volumes that fail may still have changed sub, so it is valid only with a non-null
    // result.
    for (size_t i = m_mounts.size(); i-- > 0;)
        if (sub_path_of(path, m_mounts[i].prefix, sub) && m_mounts[i].volume->stat(sub, info))
            return m_mounts[i].volume.get();
    return nullptr;
}

bool resource_loader::startup_identity(substring path, file_info& info, uint64_t& tag) {
    substring sub;
    resource_volume* volume = serving_volume(path, sub, info);
    if (!volume)
        return false;
    // A stored tag is enough by itself, however recent the time; with tag 0 the time must have
    // settled.
    tag = volume->stored_content_tag(sub);
    // Hashing the bytes would cost the read the cache is there to save.
    return tag != 0 || modification_time_settled(info.modification_time);
}

uint64_t resource_loader::content_tag(substring path, const file_info& info) {
    substring sub;
    file_info now;
    resource_volume* volume = serving_volume(path, sub, now);
    if (!volume)
        return unmatched_content_tag();
    if (uint64_t stored = volume->stored_content_tag(sub))
        return stored;
    // Judges the caller's record, not the one just taken, because the caller pairs the tag with
    // that record's size and time.
    if (modification_time_settled(info.modification_time))
        return 0;
    constexpr uint64_t hashed_limit = 0x4000000; // 64 MiB
    char_buffer bytes;
    // A recently changed file above the limit fails here and gets an unmatched tag, so data
    // derived from it is not reused.
    if (!volume->read(sub, bytes, hashed_limit))
        return unmatched_content_tag();
    uint64_t tag = md5_le64(bytes.data(), bytes.size());
    // 0 already means that size and time suffice, so a hash of 0 is turned into 1.
    return tag == 0 ? 1 : tag;
}

bool resource_loader::read_file(substring path, char_buffer& out, uint64_t max_size) {
    file_info info;
    uint64_t tag = 0;
    if (startup_cache_active()) {
        SP<file_data> entry = startup_cache_lookup(path);
        // The size limit applies to cached bytes too. If any condition fails, the read falls
        // through to the volumes.
        if (entry && entry->content.size() <= max_size && startup_identity(path, info, tag) &&
            info.size == static_cast<int64_t>(entry->content.size()) &&
            info.modification_time == entry->modification_time && tag == entry->content_tag) {
            entry->count_hit();
            out.assign(entry->content);
            return true;
        }
    }
    for (size_t i = m_mounts.size(); i-- > 0;) {
        substring sub;
        if (!sub_path_of(path, m_mounts[i].prefix, sub))
            continue;
        if (!m_mounts[i].volume->read(sub, out, max_size))
            continue;
        if (startup_cache_recording() && startup_identity(path, info, tag))
            startup_cache_record(path, out.data(), out.size(), info.modification_time, info.size,
                                 tag);
        return true;
    }
    // Leaves out empty on failure, whatever the volumes tried have done to it.
    out.clear();
    return false;
}

void resource_loader::read_file_async(substring path, std::unique_ptr<read_file_callback> callback,
                                      uint64_t max_size) {
    if (!m_file_system) {
        char_buffer bytes;
        bool ok = read_file(path, bytes, max_size);
        deliver_read_now(*callback, path, ok, bytes);
        return;
    }
    file_info info;
    // 0 also means the cache takes no part in this read: it is neither looked up below nor fed
    // when the bytes arrive.
    int64_t time = 0;
    uint64_t tag = 0;
    if (startup_cache_recording() && !startup_cache_excluded(path) &&
        startup_identity(path, info, tag))
        time = info.modification_time;
    if (time != 0 && startup_cache_active()) {
        SP<file_data> entry = startup_cache_lookup(path);
        if (entry && entry->content.size() <= max_size &&
            static_cast<int64_t>(entry->content.size()) == info.size &&
            entry->modification_time == time && entry->content_tag == tag) {
            entry->count_hit();
            // Even cached bytes go through the pool, so the callback is not called from within
            // this function.
            m_file_system->io_pool()->submit(
                SP<io_request>(new cached_read_file_request(path, entry, std::move(callback))), 0);
            return;
        }
    }
    auto op = std::make_unique<read_operation>();
    op->next = static_cast<int32_t>(m_mounts.size());
    op->callback = std::move(callback);
    op->max_size = max_size;
    op->modification_time = time;
    op->content_tag = tag;
    // A copy, because the read outlives this call and the caller's view may not.
    op->path = path.to_string();
    op->mounts.reserve(m_mounts.size());
    for (const mount_point& mp : m_mounts)
        op->mounts.emplace_back(mp.prefix, mp.volume);
    advance(std::move(op));
}

bool resource_loader::stat_file(substring path, file_info& out) {
    for (size_t i = m_mounts.size(); i-- > 0;) {
        substring sub;
        if (sub_path_of(path, m_mounts[i].prefix, sub) && m_mounts[i].volume->stat(sub, out))
            return true;
    }
    return false;
}

bool resource_loader::write_file(substring path, substring bytes, uint32_t flags) {
    for (size_t i = m_mounts.size(); i-- > 0;) {
        substring sub;
        // A path outside the prefix and a volume that refuses the write are treated alike: the
        // next earlier mount is tried.
        if (!sub_path_of(path, m_mounts[i].prefix, sub) ||
            !m_mounts[i].volume->write(sub, bytes, flags))
            continue;
        if (startup_cache_recording() && !startup_cache_excluded(path)) {
            // The qualified ::stat_file below is the free function taking a disk path; the member
            // of that name takes a resource path and would hide it.
            char_buffer disk;
            file_info info;
            // Only a loose file takes writes; one just written is recorded once its time has
            // settled, which is never at once (see modification_time_settled).
            if (resolve_path(path, disk) && ::stat_file(disk.str(), info) &&
                modification_time_settled(info.modification_time))
                startup_cache_record(path, bytes.begin, bytes.size(), info.modification_time,
                                     info.size);
        }
        return true;
    }
    return false;
}

bool resource_loader::create_directory(substring path, bool with_parents) {
    for (size_t i = m_mounts.size(); i-- > 0;) {
        substring sub;
        if (sub_path_of(path, m_mounts[i].prefix, sub) &&
            m_mounts[i].volume->create_directory(sub, with_parents))
            return true;
    }
    return false;
}

bool resource_loader::resolve_path(substring path, char_buffer& out) {
    // The first pass wants a volume that has the resource and can name its disk path, so an
    // existing file in an earlier mount wins over a mere possible place in a later one.
    for (size_t i = m_mounts.size(); i-- > 0;) {
        substring sub;
        file_info info;
        if (sub_path_of(path, m_mounts[i].prefix, sub) && m_mounts[i].volume->stat(sub, info) &&
            m_mounts[i].volume->real_path(sub, out))
            return true;
    }
    // The second pass drops the existence check and gives the place where the resource would be.
    for (size_t i = m_mounts.size(); i-- > 0;) {
        substring sub;
        if (sub_path_of(path, m_mounts[i].prefix, sub) && m_mounts[i].volume->real_path(sub, out))
            return true;
    }
    out.clear();
    return false;
}

void resource_loader::find_files(substring pattern, std::vector<file_info>& out, arena& paths) {
    // One index is shared by all volumes, which is how a path offered twice ends up as a single
    // record.
    resource_path_index index;
    for (mount_point& mp : m_mounts)
        mp.volume->find(pattern, mp.prefix, index, out, paths);
}

bool describe_failed_read(resource_loader& loader, substring path, uint64_t max_size,
                          std::string& why) {
    file_info info;
    if (!loader.stat_file(path, info))
        return false;
    // The sign is checked before the cast: a size of -1 would turn into 18446744073709551615 and
    // pass for a file that is too large.
    if (info.size >= 0 && static_cast<uint64_t>(info.size) > max_size)
        why = "the file is larger than " + std::to_string(max_size) + " bytes";
    else
        why = "the file could not be read";
    return true;
}
