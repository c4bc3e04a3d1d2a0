/*
 * Answers reads, writes, lookups and searches for resource paths from an ordered list of mounts,
 * each a zip or folder volume under a path prefix. Single-path calls cut off the prefix with
 * sub_path_of and try the mounts from last to first, so a later mount hides an earlier one. mount
 * replaces the list, keeps volumes whose packages are unchanged and tells the change listeners
 * what came, went or differs. The startup cache stands in front of file reads and zip indexing,
 * and its entries count when size and time still match.
 */
#include "resource_loader.h"

#include <sys/stat.h>

#include <algorithm>
#include <map>

#include "arena.h"
#include "byte_buffer.h"
#include "char_buffer.h"
#include "path.h"
#include "startup_cache.h"

namespace {

// Size, time and inode of a package file; false when it cannot be looked up.
bool package_identity(const std::string& disk_path, int64_t& size, int64_t& time,
                      uint64_t& inode) {
    // On failure the outputs are left alone, so mount keeps its starting values of -1, -1 and 0.
    // The inode reveals a package replaced by another file of equal size and time.
    file_info info;
    if (!stat_file(disk_path, info))
        return false;
    struct stat st;
    size = info.size;
    time = info.modification_time;
    inode = ::stat(disk_path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
    return true;
}

// The sub-path of `path` below `prefix`, when the path lies under it and stays inside.
bool sub_path_of(substring path, const std::string& prefix, substring& sub) {
    if (!path.starts_with(prefix))
        return false;
    // The result points into the bytes of path and is written even when the check then fails. A
    // path equal to the prefix leaves an empty sub-path, which is refused.
    sub = substring(path.begin + prefix.size(), path.end);
    return resource_sub_path_confined(sub);
}

} // namespace

bool resource_sub_path_confined(substring sub_path) {
    if (sub_path.empty() || sub_path[0] == '/')
        return false;
    const char* p = sub_path.begin;
    for (;;) {
        const char* e = p;
        while (e < sub_path.end && *e != '/') {
            // A C string function would stop at this byte and so see a shorter path than the one
            // checked here.
            if (*e == '\0')
                return false;
            ++e;
        }
        substring part(p, e);
        // Each part between slashes is tested: "a/../b" fails at its second part, "a//b" and "a/"
        // fail on an empty one, while "a..b" passes because it is not exactly two dots.
        if (part.empty() || part == substring(".") || part == substring(".."))
            return false;
        if (e == sub_path.end)
            return true;
        p = e + 1;
    }
}

resource_loader::resource_loader(name_order_source order_source, const char* package_extension)
    : m_order_source(std::move(order_source)), m_package_extension(package_extension) {}

resource_loader::~resource_loader() {
    // The list is emptied before the listeners are deleted, so a destructor that calls a remove
    // method finds no entry and nothing is deleted twice.
    std::vector<listener_entry> listeners = std::move(m_listeners);
    m_listeners.clear();
    for (const listener_entry& l : listeners) {
        if (l.owned)
            delete l.listener;
    }
    for (mount_point& mp : m_mounts) {
        // Folder volumes were given a pointer to this loader, and another SP may keep one alive
        // longer, so they are detached here.
        if (auto* folder = dynamic_cast<folder_resource_volume*>(mp.volume.get()))
            folder->detach();
    }
}

bool resource_loader::is_package(substring disk_path) const {
    return disk_path.ends_with(m_package_extension);
}

template <class F>
void resource_loader::for_each_listener(F&& f) {
    // A listener removed during the batch is not called afterwards.
    std::vector<listener_entry> snapshot = m_listeners;
    // Walking a copy lets a listener add or remove entries from inside its call. One added in the
    // middle of a batch is called from the next notification on, so it can receive end_changes
    // without a begin_changes.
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

void resource_loader::remove_change_listener(const void* owner) {
    // Drops all entries of this owner but deletes none of them, including those handed over as a
    // unique_ptr.
    std::erase_if(m_listeners, [owner](const listener_entry& e) { return e.owner == owner; });
}

void resource_loader::remove_and_delete_change_listener(const void* owner) {
    std::vector<resource_change_listener*> doomed;
    std::erase_if(m_listeners, [&](const listener_entry& e) {
        if (e.owner != owner)
            return false;
        if (e.owned)
            doomed.push_back(e.listener);
        return true;
    });
    // Deleted after the list is updated, because a listener's destructor may call back into it.
    // Unowned listeners are unlinked above and left to their owner.
    for (resource_change_listener* l : doomed)
        delete l;
}

SP<zip_catalogue> resource_loader::load_zip(const std::string& disk_path, name_order order) {
    SP<file_data> cached;
    // The cached blob is an index of the package, not its content. Its recorded size and time are
    // those of the package file, so a package changed since then makes the blob unusable.
    if (startup_cache_active()) {
        cached = startup_cache_lookup(disk_path);
        file_info info;
        if (cached && !(::stat_file(disk_path, info) &&
                        info.modification_time == cached->modification_time &&
                        info.size == cached->size))
            cached = nullptr;
    }
    SP<zip_catalogue> catalogue(
        new zip_catalogue(disk_path, order, cached ? cached->content.data() : nullptr,
                          cached ? cached->content.size() : 0));
    // The catalogue decides whether it accepted the blob. If it did not, the index it built is
    // recorded for the next start, together with the package's present size and time.
    if (catalogue->built_from_blob()) {
        cached->count_hit();
    } else if (startup_cache_recording() && !startup_cache_excluded(disk_path)) {
        byte_buffer blob;
        file_info info;
        if (catalogue->write_index(blob) && ::stat_file(disk_path, info))
            startup_cache_record(disk_path, blob.data(), blob.size(), info.modification_time,
                                 info.size);
    }
    return catalogue;
}

void resource_loader::announce(const mount_point& mp, bool added) {
    std::vector<file_info> listing;
    arena paths;
    // A fresh index restricts the listing to this volume, so a file is announced even if another
    // mount has the same path.
    resource_path_index index;
    mp.volume->find(substring(), mp.prefix, index, listing, paths);
    // An empty volume causes no begin and end pair.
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

void resource_loader::announce_differences(const std::vector<file_info>& before, arena&,
                                           const mount_point& mp) {
    std::vector<file_info> after;
    arena paths;
    resource_path_index index;
    mp.volume->find(substring(), mp.prefix, index, after, paths);
    // Points into before, which must stay unchanged while the map is in use. Matched entries are
    // erased below, so what remains are the removed files.
    std::map<substring, const file_info*, substring_less> old;
    for (const file_info& f : before)
        old.emplace(f.path, &f);
    bool begun = false;
    // Opens the batch at the first difference. From a (1 byte) and b to a (2 bytes) and c,
    // listeners get begin, a modified, c added, b removed, end; without differences they hear
    // nothing.
    auto begin = [&] {
        if (!begun)
            notify_begin();
        begun = true;
    };
    for (const file_info& f : after) {
        auto it = old.find(f.path);
        if (it == old.end()) {
            begin();
            notify_added(f.path);
            continue;
        }
        // Size and time are compared, not content.
        if (it->second->size != f.size || it->second->modification_time != f.modification_time) {
            begin();
            notify_modified(f.path);
        }
        old.erase(it);
    }
    for (const file_info& f : before) {
        if (old.count(f.path)) {
            begin();
            notify_removed(f.path);
        }
    }
    if (begun)
        notify_end();
}

void resource_loader::mount(const mount_list& list, resources_scanned_callback callback) {
    // The old mounts stay alive here until the end, because their volumes are still needed for
    // reuse and for listing what they held.
    std::vector<mount_point> old = std::move(m_mounts);
    m_mounts.clear();
    m_mounts.reserve(list.size());
    // Zip packages indexed again in place: their old listing, announced as differences.
    struct rebuilt {
        size_t index;
        std::vector<file_info> before;
        // The arena given to find travels with the listing it was filled for, so both last until
        // the differences are announced.
        std::unique_ptr<arena> paths;
    };
    std::vector<rebuilt> rebuilt_zips;
    // Positions in m_mounts, used after the loop. Listeners must therefore not mount again from
    // their callbacks.
    std::vector<size_t> new_zips;
    for (const auto& entry : list) {
        const std::string& prefix = entry.first;
        const std::string& disk_path = entry.second;
        auto it = std::find_if(old.begin(), old.end(), [&](const mount_point& mp) {
            return mp.disk_path == disk_path;
        });
        bool zip = is_package(disk_path);
        int64_t size = -1, time = -1;
        uint64_t inode = 0;
        // Taken before the package is indexed: if the file changes in between, the stored identity
        // is the older one and the next mount indexes it again.
        if (zip)
            package_identity(disk_path, size, time, inode);
        if (it != old.end()) {
            // A folder is kept whenever its disk path appears again; only packages are compared by
            // identity.
            bool unchanged = !zip || (it->size == size && it->modification_time == time &&
                                      it->inode == inode);
            if (unchanged) {
                m_mounts.push_back(std::move(*it));
                // A reused mount leaves the old list, so whatever remains there at the end was
                // unmounted, and a second list entry with the same disk path gets a volume of its
                // own.
                old.erase(it);
                continue;
            }
            // Rewritten in place: its old index would read new bytes at old offsets.
            rebuilt r{m_mounts.size(), {}, std::make_unique<arena>()};
            resource_path_index index;
            // The old listing has to be taken now, since the next line drops the volume. The
            // position stored in r is where the new mount is pushed below.
            it->volume->find(substring(), it->prefix, index, r.before, *r.paths);
            old.erase(it);
            rebuilt_zips.push_back(std::move(r));
        } else if (zip) {
            new_zips.push_back(m_mounts.size());
        }
        mount_point mp;
        mp.prefix = prefix;
        mp.disk_path = disk_path;
        if (zip) {
            auto volume = SP<zip_resource_volume>(new zip_resource_volume());
            volume->install(load_zip(disk_path, m_order_source(disk_path)));
            mp.volume = volume;
            mp.size = size;
            mp.modification_time = time;
            mp.inode = inode;
        } else {
            // The last character of the prefix is left out, so "Packages/A/" gives "Packages/A".
            // An empty prefix has none to drop.
            substring name(prefix.data(), prefix.data() + prefix.size() - (prefix.empty() ? 0 : 1));
            mp.volume = SP<resource_volume>(new folder_resource_volume(
                disk_path, name, m_order_source(disk_path), m_filter, m_ignored, this));
            new_zips.push_back(m_mounts.size()); // announced like a new zip: its scan's files
        }
        m_mounts.push_back(std::move(mp));
    }
    // Announcements wait until the whole list is in place, so a listener that reads a file already
    // sees the new mounts. Files of unmounted volumes come last and can no longer be found through
    // those volumes.
    for (size_t i : new_zips)
        announce(m_mounts[i], true);
    for (rebuilt& r : rebuilt_zips)
        announce_differences(r.before, *r.paths, m_mounts[r.index]);
    for (mount_point& mp : old) {
        announce(mp, false);
        if (auto* folder = dynamic_cast<folder_resource_volume*>(mp.volume.get()))
            folder->detach();
    }
    old.clear();
    if (callback)
        callback(*this);
}

void resource_loader::set_file_patterns(const include_exclude_filter& filter) {
    // Stored for folders mounted later and passed on to the volumes already mounted;
    // set_ignored_packages works the same way.
    m_filter = filter;
    for (mount_point& mp : m_mounts)
        mp.volume->set_folder_filter(filter);
}

void resource_loader::set_ignored_packages(const std::vector<std::string>& names) {
    m_ignored = names;
    for (mount_point& mp : m_mounts)
        mp.volume->set_ignored_folders(names);
}

void resource_loader::rescan() {
    for (mount_point& mp : m_mounts)
        mp.volume->rescan();
}

bool resource_loader::read_file(substring path, char_buffer& out, uint64_t max_size) {
    if (startup_cache_active()) {
        SP<file_data> entry = startup_cache_lookup(path);
        file_info info;
        // An entry counts if the mounted file has the same time and exactly the size of the cached
        // content. If not, or if it exceeds max_size, the volumes are asked.
        if (entry && entry->content.size() <= max_size && stat_file(path, info) &&
            info.size == static_cast<int64_t>(entry->content.size()) &&
            info.modification_time == entry->modification_time) {
            entry->count_hit();
            out.assign(entry->content);
            return true;
        }
    }
    for (size_t i = m_mounts.size(); i-- > 0;) {
        substring sub;
        if (!sub_path_of(path, m_mounts[i].prefix, sub))
            continue;
        // A mount that fails to read the path does not end the search; the next lower one is
        // tried.
        if (!m_mounts[i].volume->read(sub, out, max_size))
            continue;
        file_info info;
        if (startup_cache_recording() && stat_file(path, info))
            startup_cache_record(path, out.data(), out.size(), info.modification_time, info.size);
        return true;
    }
    // A failed volume read may have left bytes behind, so the buffer is emptied.
    out.clear();
    return false;
}

void resource_loader::read_file_async(substring path, std::unique_ptr<read_file_callback> callback,
                                      uint64_t max_size) {
    // Served on the calling thread until the I/O pool carries resource reads.
    char_buffer bytes;
    bool ok = read_file(path, bytes, max_size);
    const char* data = ok ? bytes.data() : nullptr;
    size_t size = ok ? bytes.size() : 0;
    // Both calls are made before this method returns, and null data tells of a failure. The bytes
    // are a local buffer and the callback is deleted on return, so a receiver must copy what it
    // wants to keep.
    callback->on_read_async(path, data, size);
    callback->on_read(path, data, size);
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
        // The write goes to the highest mount that accepts it, and a refusal passes it on to the
        // next.
        if (!sub_path_of(path, m_mounts[i].prefix, sub) ||
            !m_mounts[i].volume->write(sub, bytes, flags))
            continue;
        // Puts the bytes just written into the cache with the file's new size and time, so the
        // next start can use them.
        if (startup_cache_recording() && !startup_cache_excluded(path)) {
            char_buffer disk;
            file_info info;
            if (resolve_path(path, disk) && ::stat_file(disk.str(), info))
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
    // The first pass wants a mount where the file exists. With two mounts on one prefix and the
    // file in the lower one, a single pass could return the upper one's path, where there is no
    // file.
    for (size_t i = m_mounts.size(); i-- > 0;) {
        substring sub;
        file_info info;
        if (sub_path_of(path, m_mounts[i].prefix, sub) && m_mounts[i].volume->stat(sub, info) &&
            m_mounts[i].volume->real_path(sub, out))
            return true;
    }
    // The file exists nowhere with a disk path, so the highest mount that can name one decides,
    // which suits a file about to be created.
    for (size_t i = m_mounts.size(); i-- > 0;) {
        substring sub;
        if (sub_path_of(path, m_mounts[i].prefix, sub) && m_mounts[i].volume->real_path(sub, out))
            return true;
    }
    out.clear();
    return false;
}

void resource_loader::find_files(substring pattern, std::vector<file_info>& out, arena& paths) {
    // One index is shared by all volumes, unlike in announce, and they are visited from first to
    // last. Results are added to out, and paths must live as long as they are used.
    resource_path_index index;
    for (mount_point& mp : m_mounts)
        mp.volume->find(pattern, mp.prefix, index, out, paths);
}
