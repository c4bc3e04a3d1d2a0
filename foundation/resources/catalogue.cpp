#include "catalogue.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <new>
#include <set>

#include "async_file_system.h"
#include "file_system.h"
#include "io_thread_pool.h"
#include "log.h"
#include "murmur_hash.h"
#include "path.h"

void catalogue_loaded_callback::on_folder_scanned(const catalogue_dir&) {}

int catalogue_default_name_order(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

namespace {

using identity_key = std::pair<uint64_t, uint64_t>;

substring copy_into(arena& a, substring s) {
    return arena_copy_substring(s, a);
}

substring joined_path(arena& a, substring folder, substring name) {
    char_buffer b;
    b.append(folder);
    b.push_back('/');
    b.append(name);
    return copy_into(a, b.str());
}

// The fingerprint of a listing: four running MurmurHash2 values over the names, sizes and times.
identity_key folder_fingerprint(const std::vector<file_info>& files,
                                const std::vector<file_info>& folders) {
    if (files.empty() && folders.empty())
        return {0, 0};
    const uint32_t seeds[4] = {7, 31, 0x10efabd7u, 0xf0e17a0cu};
    uint32_t h[4];
    for (int k = 0; k < 4; ++k) {
        uint32_t v = seeds[k];
        auto step = [&](const file_info& e) {
            v = murmur_hash2(e.path.begin, static_cast<int32_t>(e.path.size()), v);
            int64_t words[3] = {e.size, e.modification_time, e.creation_time};
            unsigned char bytes[24];
            for (int w = 0; w < 3; ++w)
                for (int i = 0; i < 8; ++i)
                    bytes[w * 8 + i] =
                        static_cast<unsigned char>(static_cast<uint64_t>(words[w]) >> (8 * i));
            v = murmur_hash2(bytes, 24, v);
        };
        for (const file_info& e : files)
            step(e);
        for (const file_info& e : folders)
            step(e);
        h[k] = v;
    }
    return {(uint64_t(h[0]) << 32) | h[1], (uint64_t(h[2]) << 32) | h[3]};
}

// Walks a tree's sorted children (whose count may change as it goes) beside a sorted listing,
// from positions i and j: remove(i) for a child with no counterpart (the next child takes its
// index), add(i, j) for a listing entry with none (inserted at i), same(i, j) for a pair. Before
// each step it asks spend(); when that refuses, the walk stops with i and j where it left off
// (false) and may be resumed from there; true once both sides are done.
template <class SizeA, class Compare, class Remove, class Add, class Same, class Spend>
bool walk_sorted(size_t& i, size_t& j, SizeA size_a, size_t size_b, Compare compare, Remove remove,
                 Add add, Same same, Spend spend) {
    while (i < size_a() || j < size_b) {
        if (!spend())
            return false;
        int c = i == size_a() ? 1 : j == size_b ? -1 : compare(i, j);
        if (c < 0) {
            remove(i);
            continue;
        }
        if (c > 0)
            add(i, j);
        else
            same(i, j);
        ++i;
        ++j;
    }
    return true;
}

// Whether the folder is a link to a folder or lies below one.
bool inside_link(const catalogue_dir* d) {
    for (; d; d = d->parent)
        if (d->flags & file_info::flag_link)
            return true;
    return false;
}

bool is_ancestor(const catalogue_dir* maybe_ancestor, const catalogue_dir* d) {
    for (const catalogue_dir* p = d->parent; p; p = p->parent)
        if (p == maybe_ancestor)
            return true;
    return false;
}

// What a file takes of its folder's storage.
size_t storage_bytes(const catalogue_file& f) {
    return sizeof(catalogue_file) + f.name.size();
}

void add_counts(catalogue_dir* d, int32_t folders, int32_t files) {
    for (; d; d = d->parent) {
        d->folder_count += folders;
        d->file_count += files;
    }
}

// What one UI turn may spend on merging: a number of steps (each entry of a listing, and each
// folder) and about 4 ms, the clock read every 16 steps.
class merge_budget {
public:
    explicit merge_budget(int32_t max_steps)
        : m_left(max_steps > 0 ? max_steps : INT32_MAX), m_start(clock::now()) {}
    bool spend() {
        if (m_spent)
            return false;
        if (m_left-- <= 0 || (++m_since_check >= 16 && over_time()))
            m_spent = true;
        return !m_spent;
    }
    bool spent() const { return m_spent; }

private:
    using clock = std::chrono::steady_clock;
    bool over_time() {
        m_since_check = 0;
        return clock::now() - m_start >= std::chrono::microseconds(4000);
    }
    int32_t m_left;
    int32_t m_since_check = 0;
    bool m_spent = false;
    clock::time_point m_start;
};

} // namespace

// One batch of folder scans.
class catalogue_rescan_operation {
public:
    catalogue_rescan_operation(catalogue* cat, std::unique_ptr<catalogue_loaded_callback> callback,
                               int priority)
        : m_catalogue(cat), m_callback(std::move(callback)), m_priority(priority) {}

    bool has_callback() const { return m_callback != nullptr; }

    void add_path(substring path) {
        if (!m_path_set.insert(path.to_string()).second)
            return;
        m_paths.push_back(path.to_string());
    }

    void start() {
        ++m_pending;
        m_file_filter = m_catalogue->m_file_filter;
        m_folder_filter = m_catalogue->m_folder_filter;
        m_flag_patterns = m_catalogue->m_flag_patterns;
        m_name_order = m_catalogue->m_name_order;
        if (io_thread_pool* pool = m_catalogue->m_file_system->io_pool()) {
            m_merge_queue = pool->main_queue();
            m_pool_alive = pool->alive();
        }
        for (const std::string& path : m_paths)
            scan(path);
        finish_folder(nullptr);
    }

    // Scans the folder within the operation: at once while fewer than max_scans_in_flight
    // listings are out (submitted and not yet merged), else when one of them is merged.
    void scan(const std::string& path);
    // A listing that was out is merged: the next waiting folder goes out.
    void scan_merged();
    // A listing that was out will never come (its file system is going away).
    void abandon_scan();
    // A listing arrived: it is merged in the coming UI turns, in order of arrival, each turn
    // merging what its budget allows, so that a large tree never holds the UI thread for long.
    void queue_merge(substring path, std::vector<file_info>&& folders,
                     std::vector<file_info>&& files, std::vector<catalogue_file*>&& records,
                     std::unique_ptr<arena> names, identity_key self);
    void finish_folder(catalogue_dir* d);
    // A scan that will never be delivered (its file system is going away): the operation ends
    // without reporting and nothing further is started.
    void abandon_folder();

    // What the io_compute step reads: copies taken at the start, never changed afterwards.
    include_exclude_filter m_file_filter;
    include_exclude_filter m_folder_filter;
    std::vector<file_pattern> m_flag_patterns;
    catalogue_name_order m_name_order = &catalogue_default_name_order;

private:
    using listener_entry = catalogue::listener_entry;
    // A listing waiting for its merge, and how far the merge has come: a folder's merge may be
    // spread over several turns, each a change batch of its own.
    struct pending_merge {
        std::string path;
        std::vector<file_info> folders;
        std::vector<file_info> files;
        std::unique_ptr<arena> names; // the entries' names
        // A record made ready for each file (parent not set), in `names`: a folder's first merge
        // takes them, and `names` as the folder's storage, so that the UI thread neither
        // allocates them nor touches their fresh pages first.
        std::vector<catalogue_file*> records;
        bool adopted = false;
        identity_key self{0, 0};
        catalogue_dir* dir = nullptr; // found when the merge starts
        int phase = 0;                // 0 not started, 1 sub-folders, 2 files
        size_t i = 0, j = 0;          // the walk's positions in the tree and the listing
    };
    class merge_step;
    // Merges what the budget allows of the front listing; true when that one is done.
    bool merge(pending_merge& m, merge_budget& budget);
    // One turn's merging; posts the next turn's while listings remain.
    void run_merges();
    void post_merges();
    // The turn's merging was dropped unrun (the queue went away): what waits is abandoned.
    void abandon_merges();
    template <class F> void notify(const std::vector<listener_entry>& listeners, F call) {
        for (const listener_entry& e : listeners)
            if (m_catalogue->still_registered(e))
                call(*e.listener);
    }
    void remove_sub_folder(catalogue_dir* d, size_t index,
                           const std::vector<listener_entry>& listeners, bool promote);
    void forget_folder(catalogue_dir* s, bool promote);
    // Moves the folder's path and live files into a fresh storage once the dead ones hold more.
    void reclaim_storage(catalogue_dir* d);
    void supersede(catalogue_dir* d, catalogue_dir* e,
                   const std::vector<listener_entry>& listeners);
    void log_seen_before(catalogue_dir* d, catalogue_dir* e, bool superseding);

    catalogue* m_catalogue;
    std::unique_ptr<catalogue_loaded_callback> m_callback;
    std::vector<std::string> m_paths;
    std::set<std::string> m_path_set;
    int m_priority;
    int m_pending = 0;
    // A tree's folders are found far faster than the UI thread merges them: listings out at once
    // are capped, so that the listings waiting for their merge (and the memory they hold) stay few
    // however large the tree. The rest wait here, in the order they were found.
    static constexpr int max_scans_in_flight = 64;
    int m_in_flight = 0;
    std::deque<std::string> m_waiting_scans;
    bool m_abandoned = false;
    std::deque<pending_merge> m_merges;
    bool m_merge_posted = false;
    // Where the merges of later turns run, taken while the file system was there; a merge turn
    // that comes after the file system went away abandons what waits instead of scanning on.
    work_queue* m_merge_queue = nullptr;
    std::shared_ptr<io_thread_pool* const> m_pool_alive;
};

class catalogue_rescan_operation::merge_step final : public work_item {
public:
    explicit merge_step(catalogue_rescan_operation* op) : m_op(op) {}
    ~merge_step() override {
        if (m_op)
            m_op->abandon_merges();
    }
    void run() override {
        // The operation may end inside; nothing of it is touched afterwards.
        catalogue_rescan_operation* op = m_op;
        m_op = nullptr;
        op->run_merges();
    }

private:
    catalogue_rescan_operation* m_op;
};

namespace {

class scan_callback final : public scan_single_dir_callback {
public:
    scan_callback(catalogue_rescan_operation* op, bool follow_links)
        : m_op(op), m_follow_links(follow_links) {}
    ~scan_callback() override {
        // A scan dropped unrun (the file system went away) still ends its part of the operation.
        if (!m_delivered)
            m_op->abandon_scan();
    }
    void on_scan_async(substring directory, const std::vector<file_info>& entries) override {
        size_t folders = 0;
        for (const file_info& e : entries)
            folders += e.is_directory();
        m_folders.reserve(folders);
        m_files.reserve(entries.size() - folders);
        for (const file_info& e : entries) {
            if (e.is_directory()) {
                if (e.is_link() && !m_follow_links)
                    continue;
                if (m_op->m_folder_filter.accepts(e.path, directory)) {
                    m_folders.push_back(e);
                    m_folders.back().path = copy_into(*m_names, e.path);
                }
            } else if (m_op->m_file_filter.accepts(e.path, directory)) {
                m_files.push_back(e);
                m_files.back().path = copy_into(*m_names, e.path);
                if (any_file_pattern_matches_path(m_op->m_flag_patterns, e.path, directory))
                    m_files.back().flags |= catalogue_flag_pattern;
            }
        }
        // The tree's own order: the merge walks both sides in it.
        catalogue_name_order order = m_op->m_name_order;
        auto by_name = [order](const file_info& a, const file_info& b) {
            return order(a.path, b.path) < 0;
        };
        std::sort(m_folders.begin(), m_folders.end(), by_name);
        std::sort(m_files.begin(), m_files.end(), by_name);
        m_records.reserve(m_files.size());
        for (const file_info& e : m_files) {
            void* room = m_names->alloc_aligned(alignof(catalogue_file), sizeof(catalogue_file));
            auto* f = new (room) catalogue_file;
            f->name = e.path;
            f->flags = static_cast<int32_t>(e.flags);
            f->size = e.size;
            f->modification_time = e.modification_time;
            m_records.push_back(f);
        }
        // The folder's own identity (the root has no parent listing to give it one).
        if (!ignore_inodes()) {
            std::string p = directory.to_string();
            struct stat st;
            if (stat(p.c_str(), &st) == 0)
                m_self = {st.st_ino, st.st_dev};
        }
    }
    void on_scan(substring directory, const std::vector<file_info>&) override {
        m_delivered = true;
        m_op->queue_merge(directory, std::move(m_folders), std::move(m_files), std::move(m_records),
                          std::move(m_names), m_self);
    }

private:
    catalogue_rescan_operation* m_op;
    bool m_follow_links;
    bool m_delivered = false;
    std::vector<file_info> m_folders;
    std::vector<file_info> m_files;
    std::vector<catalogue_file*> m_records;
    // The kept entries' names: the listing's own go with it, and the merge may come turns later.
    std::unique_ptr<arena> m_names = std::make_unique<arena>(1024, 16384);
    identity_key m_self{0, 0};
};

} // namespace

void catalogue_rescan_operation::scan(const std::string& path) {
    ++m_pending;
    if (m_in_flight >= max_scans_in_flight) {
        m_waiting_scans.push_back(path);
        return;
    }
    ++m_in_flight;
    m_catalogue->m_file_system->scan_single_dir(
        path, std::make_unique<scan_callback>(this, m_catalogue->m_follow_links), m_priority);
}

void catalogue_rescan_operation::scan_merged() {
    --m_in_flight;
    if (m_waiting_scans.empty() || m_abandoned)
        return;
    std::string path = std::move(m_waiting_scans.front());
    m_waiting_scans.pop_front();
    ++m_in_flight;
    m_catalogue->m_file_system->scan_single_dir(
        path, std::make_unique<scan_callback>(this, m_catalogue->m_follow_links), m_priority);
}

void catalogue_rescan_operation::abandon_scan() {
    --m_in_flight;
    abandon_folder();
}

void catalogue_rescan_operation::log_seen_before(catalogue_dir* d, catalogue_dir* e,
                                                 bool superseding) {
    log_line line;
    if (superseding)
        line << "scan: symlink to " << d->path.view() << " has been seen before, superseding";
    else
        line << "scan: " << d->path.view() << " has been seen before, skipping";
    line << (d->fingerprint ? " (using content fingerprint)" : " (using inode)")
         << " previous path: " << e->path.view() << (d->fingerprint ? " fingerprint: " : " inode: ")
         << d->identity[0];
}

void catalogue_rescan_operation::queue_merge(substring path, std::vector<file_info>&& folders,
                                             std::vector<file_info>&& files,
                                             std::vector<catalogue_file*>&& records,
                                             std::unique_ptr<arena> names, identity_key self) {
    pending_merge m;
    m.path = path.to_string();
    m.folders = std::move(folders);
    m.files = std::move(files);
    m.records = std::move(records);
    m.names = std::move(names);
    m.self = self;
    m_merges.push_back(std::move(m));
    post_merges();
}

void catalogue_rescan_operation::post_merges() {
    if (m_merge_posted)
        return;
    m_merge_posted = true;
    work_queue* queue = m_merge_queue;
    if (!queue) {
        // Nowhere to go on later: everything is merged now.
        m_merge_posted = false;
        run_merges();
        return;
    }
    queue->push(std::make_unique<merge_step>(this), 0);
}

void catalogue_rescan_operation::run_merges() {
    if (m_pool_alive && !*m_pool_alive) {
        abandon_merges();
        return;
    }
    m_merge_posted = false;
    merge_budget budget(m_catalogue->m_merge_steps_per_turn);
    while (!m_merges.empty()) {
        // Starting a folder costs a step; going on with one does not, so every turn moves on.
        pending_merge& m = m_merges.front();
        if ((m.phase == 0 && !budget.spend()) || !merge(m, budget)) {
            post_merges();
            return;
        }
        catalogue_dir* d = m_merges.front().dir;
        m_merges.pop_front();
        scan_merged();
        // The last folder's end ends the operation, which deletes this.
        bool last = m_pending == 1;
        finish_folder(d);
        if (last)
            return;
    }
}

void catalogue_rescan_operation::abandon_merges() {
    m_merge_posted = false;
    size_t waiting = m_merges.size();
    m_merges.clear();
    // Each ends a part of the operation; the last may end the operation and delete this.
    for (size_t k = 0; k < waiting; ++k)
        abandon_scan();
}

bool catalogue_rescan_operation::merge(pending_merge& m, merge_budget& budget) {
    catalogue& cat = *m_catalogue;
    std::vector<file_info>& folders = m.folders;
    std::vector<file_info>& files = m.files;
    const identity_key self = m.self;
    catalogue_dir* d = m.dir;
    if (m.phase == 0) {
        d = m.dir = cat.find_dir(m.path);
        if (!d)
            return true;
    }
    // Listeners removed during the merge are skipped (still_registered), added ones wait.
    std::vector<listener_entry> listeners = cat.listeners_snapshot();
    notify(listeners, [](file_change_listener& l) { l.begin_changes(); });

    if (m.phase > 0) {
        // Going on from an earlier turn.
    } else if (!d->scanned) {
        if (d->identity[0] == 0) {
            identity_key id = self;
            if (id.first == 0) {
                id = folder_fingerprint(files, folders);
                d->fingerprint = true;
            }
            d->identity[0] = id.first;
            d->identity[1] = id.second;
        }
        if (d->parent && d->parent->alias_of) {
            notify(listeners, [](file_change_listener& l) { l.end_changes(); });
            return true;
        }
        identity_key id{d->identity[0], d->identity[1]};
        if (id != identity_key{0, 0}) {
            auto owner = cat.m_identities.find(id);
            if (owner != cat.m_identities.end() && owner->second != d) {
                catalogue_dir* e = owner->second;
                bool e_is_link = (e->flags & file_info::flag_link) != 0;
                bool d_is_link = (d->flags & file_info::flag_link) != 0;
                if (!e_is_link || d_is_link || is_ancestor(e, d)) {
                    d->alias_of = e;
                    e->aliases.push_back(d);
                    log_seen_before(d, e, false);
                } else {
                    log_seen_before(d, e, true);
                    supersede(d, e, listeners);
                }
                notify(listeners, [&](file_change_listener& l) { l.on_folder_changed(*d); });
                notify(listeners, [](file_change_listener& l) { l.end_changes(); });
                return true;
            }
            cat.m_identities[id] = d;
        }
        if (cat.m_watcher && d->parent)
            cat.m_watcher->watch_if_link(d->path, d->flags);
    } else if (!d->parent && !d->fingerprint &&
               self != identity_key{d->identity[0], d->identity[1]}) {
        // The root has no parent listing to show it replaced. Gone, or made again as another
        // folder, it takes the identity its own stat gives, and the old one stops naming it: a
        // folder made later under it may be given the same inode and must not pass for an alias.
        identity_key old{d->identity[0], d->identity[1]};
        auto it = cat.m_identities.find(old);
        if (it != cat.m_identities.end() && it->second == d)
            cat.m_identities.erase(it);
        d->identity[0] = self.first;
        d->identity[1] = self.second;
        if (self != identity_key{0, 0})
            cat.m_identities.emplace(self, d);
    } else if (d->fingerprint) {
        identity_key old{d->identity[0], d->identity[1]};
        auto it = cat.m_identities.find(old);
        if (it != cat.m_identities.end() && it->second == d)
            cat.m_identities.erase(it);
        identity_key id = folder_fingerprint(files, folders);
        d->identity[0] = id.first;
        d->identity[1] = id.second;
        if (id != identity_key{0, 0})
            cat.m_identities[id] = d;
    }
    if (d->alias_of) {
        // An alias stays empty.
        notify(listeners, [](file_change_listener& l) { l.end_changes(); });
        return true;
    }
    if (m.phase == 0)
        m.phase = 1;
    auto spend = [&] { return budget.spend(); };
    auto pause = [&] {
        notify(listeners, [](file_change_listener& l) { l.end_changes(); });
        return false;
    };

    auto add_folder = [&](size_t i, const file_info& entry) {
        auto s = std::make_unique<catalogue_dir>();
        s->parent = d;
        s->flags = static_cast<int32_t>(entry.flags);
        s->identity[0] = entry.file_index;
        s->identity[1] = entry.volume_serial;
        s->path = joined_path(*s->storage, d->path, entry.path);
        catalogue_dir* added = s.get();
        d->sub_folders.insert(d->sub_folders.begin() + static_cast<std::ptrdiff_t>(i),
                              std::move(s));
        add_counts(d, 1, 0);
        cat.m_paths[added->path.view()] = added;
        // The watcher walks no tree of its own: each folder is watched before it is listed, so
        // whatever changes in it after its listing is reported. Below a link the link's own
        // watch lists the target.
        if (cat.m_watcher && !inside_link(added))
            cat.m_watcher->watch_listed_directory(added->path);
        scan(added->path.to_string());
        notify(listeners, [&](file_change_listener& l) { l.on_folder_added(*added); });
    };
    // A name that now stands for another folder (replaced by a link, or a link by a real folder,
    // or a link pointed elsewhere) is a removal and an addition: the new one must go through a
    // first scan to be recognised as an alias or to own its identity.
    auto replaced = [](const catalogue_dir& s, const file_info& entry) {
        if ((s.flags ^ static_cast<int32_t>(entry.flags)) & file_info::flag_link)
            return true;
        return !s.fingerprint && entry.file_index != 0 &&
               (s.identity[0] != entry.file_index || s.identity[1] != entry.volume_serial);
    };
    // Both sides of each walk are sorted by the name order, which is total (ties by bytes).
    if (m.phase == 1) {
        if (!walk_sorted(
                m.i, m.j, [&] { return d->sub_folders.size(); }, folders.size(),
                [&](size_t i, size_t j) {
                    return cat.m_name_order(d->sub_folders[i]->name(), folders[j].path);
                },
                [&](size_t i) { remove_sub_folder(d, i, listeners, true); },
                [&](size_t i, size_t j) { add_folder(i, folders[j]); },
                [&](size_t i, size_t j) {
                    if (!replaced(*d->sub_folders[i], folders[j]))
                        return;
                    remove_sub_folder(d, i, listeners, true);
                    add_folder(i, folders[j]);
                },
                spend))
            return pause();
        m.phase = 2;
        m.i = m.j = 0;
        // A folder with no files yet (its first listing) takes the ready records and their
        // storage whole: every file is an addition.
        if (d->files.empty() && d->dead_bytes == 0 && !files.empty() &&
            m.records.size() == files.size()) {
            auto entry = cat.m_paths.find(d->path.view());
            bool listed = entry != cat.m_paths.end() && entry->second == d;
            if (listed)
                cat.m_paths.erase(entry);
            d->path = copy_into(*m.names, d->path);
            if (listed)
                cat.m_paths[d->path.view()] = d;
            d->storage = std::move(m.names);
            d->files.reserve(files.size());
            m.adopted = true;
        }
    }
    if (!walk_sorted(
            m.i, m.j, [&] { return d->files.size(); }, files.size(),
            [&](size_t i, size_t j) { return cat.m_name_order(d->files[i]->name, files[j].path); },
            [&](size_t i) {
                catalogue_file* gone = d->files[i];
                notify(listeners, [&](file_change_listener& l) { l.on_file_removed(*gone); });
                d->files.erase(d->files.begin() + static_cast<std::ptrdiff_t>(i));
                d->dead_bytes += storage_bytes(*gone);
                add_counts(d, 0, -1);
            },
            [&](size_t i, size_t j) {
                const file_info& entry = files[j];
                catalogue_file* f;
                if (m.adopted) {
                    f = m.records[j];
                } else {
                    void* room =
                        d->storage->alloc_aligned(alignof(catalogue_file), sizeof(catalogue_file));
                    f = new (room) catalogue_file;
                    f->name = copy_into(*d->storage, entry.path);
                    f->flags = static_cast<int32_t>(entry.flags);
                    f->size = entry.size;
                    f->modification_time = entry.modification_time;
                }
                f->parent = d;
                d->files.insert(d->files.begin() + static_cast<std::ptrdiff_t>(i), f);
                add_counts(d, 0, 1);
                notify(listeners, [&](file_change_listener& l) { l.on_file_added(*f); });
            },
            [&](size_t i, size_t j) {
                catalogue_file* f = d->files[i];
                const file_info& entry = files[j];
                if (f->flags == static_cast<int32_t>(entry.flags) && f->size == entry.size &&
                    f->modification_time == entry.modification_time)
                    return;
                f->flags = static_cast<int32_t>(entry.flags);
                f->size = entry.size;
                f->modification_time = entry.modification_time;
                notify(listeners, [&](file_change_listener& l) { l.on_file_modified(*f); });
            },
            spend))
        return pause();
    notify(listeners, [](file_change_listener& l) { l.end_changes(); });
    reclaim_storage(d);
    return true;
}

void catalogue_rescan_operation::reclaim_storage(catalogue_dir* d) {
    size_t live = d->path.size();
    for (const catalogue_file* f : d->files)
        live += storage_bytes(*f);
    if (d->dead_bytes <= live)
        return;
    catalogue& cat = *m_catalogue;
    auto fresh = std::make_unique<arena>(1024, 4096);
    auto entry = cat.m_paths.find(d->path.view());
    bool listed = entry != cat.m_paths.end() && entry->second == d;
    if (listed)
        cat.m_paths.erase(entry);
    d->path = copy_into(*fresh, d->path);
    if (listed)
        cat.m_paths[d->path.view()] = d;
    for (catalogue_file*& f : d->files) {
        void* room = fresh->alloc_aligned(alignof(catalogue_file), sizeof(catalogue_file));
        auto* moved = new (room) catalogue_file(*f);
        moved->name = copy_into(*fresh, f->name);
        f = moved;
    }
    d->storage = std::move(fresh);
    d->dead_bytes = 0;
}

void catalogue_rescan_operation::remove_sub_folder(catalogue_dir* d, size_t index,
                                                   const std::vector<listener_entry>& listeners,
                                                   bool promote) {
    catalogue_dir* s = d->sub_folders[index].get();
    notify(listeners, [&](file_change_listener& l) { l.on_folder_removed(*s); });
    add_counts(d, -(s->folder_count + 1), -s->file_count);
    forget_folder(s, promote);
    d->sub_folders.erase(d->sub_folders.begin() + static_cast<std::ptrdiff_t>(index));
}

void catalogue_rescan_operation::forget_folder(catalogue_dir* s, bool promote) {
    catalogue& cat = *m_catalogue;
    identity_key id{s->identity[0], s->identity[1]};
    auto it = cat.m_identities.find(id);
    if (it != cat.m_identities.end() && it->second == s) {
        if (!s->aliases.empty() && promote) {
            catalogue_dir* a = s->aliases.front();
            a->alias_of = nullptr;
            it->second = a;
            for (size_t k = 1; k < s->aliases.size(); ++k) {
                s->aliases[k]->alias_of = a;
                a->aliases.push_back(s->aliases[k]);
            }
            s->aliases.clear();
            cat.rescan(a->path, true, nullptr);
            std::vector<listener_entry> listeners = cat.listeners_snapshot();
            notify(listeners, [&](file_change_listener& l) { l.on_folder_changed(*a); });
        } else {
            for (catalogue_dir* a : s->aliases)
                a->alias_of = nullptr;
            s->aliases.clear();
            cat.m_identities.erase(it);
        }
    } else if (s->alias_of) {
        auto& list = s->alias_of->aliases;
        list.erase(std::remove(list.begin(), list.end(), s), list.end());
    }
    for (catalogue_dir* a : s->aliases)
        if (a->alias_of == s)
            a->alias_of = nullptr;
    cat.m_paths.erase(s->path.view());
    for (auto& sub : s->sub_folders)
        forget_folder(sub.get(), promote);
}

void catalogue_rescan_operation::supersede(catalogue_dir* d, catalogue_dir* e,
                                           const std::vector<listener_entry>& listeners) {
    while (!e->sub_folders.empty())
        remove_sub_folder(e, e->sub_folders.size() - 1, listeners, false);
    while (!e->files.empty()) {
        catalogue_file* gone = e->files.back();
        notify(listeners, [&](file_change_listener& l) { l.on_file_removed(*gone); });
        e->files.pop_back();
        e->dead_bytes += storage_bytes(*gone);
        add_counts(e, 0, -1);
    }
    reclaim_storage(e);
    for (catalogue_dir* a : e->aliases) {
        if (a == d)
            continue;
        a->alias_of = d;
        d->aliases.push_back(a);
    }
    e->aliases.clear();
    d->alias_of = nullptr;
    e->alias_of = d;
    d->aliases.push_back(e);
    m_catalogue->m_identities[{d->identity[0], d->identity[1]}] = d;
    notify(listeners, [&](file_change_listener& l) { l.on_folder_changed(*e); });
    m_catalogue->rescan(d->path, true, nullptr);
}

void catalogue_rescan_operation::finish_folder(catalogue_dir* d) {
    if (d && !d->scanned) {
        d->scanned = true;
        if (m_callback)
            m_callback->on_folder_scanned(*d);
        if (d->on_scanned) {
            auto fn = std::move(d->on_scanned);
            d->on_scanned = nullptr;
            fn(*d);
        }
    }
    if (--m_pending > 0)
        return;
    catalogue& cat = *m_catalogue;
    // Keeps the catalogue (and so this operation's owner) alive through the hand-over.
    SP<catalogue> hold(&cat);
    if (m_abandoned)
        cat.m_queue.clear();
    else if (m_callback)
        m_callback->on_loaded(cat);
    m_callback.reset();
    std::unique_ptr<catalogue_rescan_operation> self = std::move(cat.m_running);
    cat.start_next();
    // `self` (this operation) is deleted here; nothing of it is used afterwards.
    (void)self;
    cat.release(); // the reference taken when the catalogue became busy
}

void catalogue_rescan_operation::abandon_folder() {
    m_abandoned = true;
    // Folders still waiting for their scan will never have one.
    m_pending -= static_cast<int>(m_waiting_scans.size());
    m_waiting_scans.clear();
    finish_folder(nullptr);
}

substring catalogue_dir::name() const {
    return path_basename(path);
}

void catalogue_dir::collect_files(std::vector<catalogue_file*>& out) const {
    for (catalogue_file* f : files)
        if (!(f->flags & catalogue_flag_pattern))
            out.push_back(f);
    for (const auto& s : sub_folders)
        s->collect_files(out);
}

void catalogue_dir::find_files(substring pattern, std::vector<catalogue_file*>& out) const {
    for (catalogue_file* f : files)
        if (glob_match_nocase(pattern, f->name))
            out.push_back(f);
    for (const auto& s : sub_folders)
        s->find_files(pattern, out);
}

void catalogue_dir::report_removed(file_change_listener& listener) const {
    for (catalogue_file* f : files)
        listener.on_file_removed(*f);
    for (const auto& s : sub_folders)
        s->report_removed(listener);
}

substring catalogue_file::full_path(char_buffer& out) const {
    out.clear();
    out.append(parent->path);
    out.push_back('/');
    out.append(name);
    return out.str();
}

namespace {

const catalogue_dir* root_of(const catalogue_dir* d) {
    while (d->parent)
        d = d->parent;
    return d;
}

} // namespace

substring catalogue_file::relative_path(char_buffer& out) const {
    out.clear();
    const catalogue_dir* root = root_of(parent);
    if (parent != root) {
        out.append(substring(parent->path.begin + root->path.size() + 1, parent->path.end));
        out.push_back('/');
    }
    out.append(name);
    return out.str();
}

substring catalogue_file::path_under(substring base, char_buffer& out) const {
    char_buffer relative;
    relative_path(relative);
    out.clear();
    out.append(base);
    out.push_back('/');
    out.append(relative.str());
    return out.str();
}

catalogue::catalogue(async_file_system* file_system, substring root_path,
                     include_exclude_filter file_filter, include_exclude_filter folder_filter,
                     std::vector<file_pattern> flag_patterns, bool follow_links,
                     std::unique_ptr<catalogue_loaded_callback> callback, int io_priority,
                     catalogue_name_order name_order)
    : m_file_system(file_system), m_root(std::make_unique<dir>()), m_io_priority(io_priority),
      m_file_filter(std::move(file_filter)), m_folder_filter(std::move(folder_filter)),
      m_flag_patterns(std::move(flag_patterns)), m_name_order(name_order),
      m_follow_links(follow_links) {
    m_root->flags = file_info::flag_directory;
    m_root->path = copy_into(*m_root->storage, root_path);
    m_paths[m_root->path.view()] = m_root.get();
    if (directory_watching_enabled())
        m_watcher = directory_watcher::create(root_path, true, file_system,
                                              &catalogue::on_directory_changed, this, false,
                                              subtree_listing::by_owner);
    // The first operation starts now; the reference it holds while busy keeps the catalogue alive
    // until its scans are merged, even when the owner lets go first.
    rescan(root_path, false, std::move(callback));
}

catalogue::~catalogue() {
    if (m_watcher) {
        m_watcher->detach();
        m_watcher = nullptr;
    }
}

void catalogue::on_directory_changed(const char* path, int kind, void* self) {
    static_cast<catalogue*>(self)->rescan(substring(std::string_view(path)), kind != 0, nullptr);
}

void catalogue::rescan(substring folder_path, bool recursive,
                       std::unique_ptr<catalogue_loaded_callback> callback) {
    catalogue_rescan_operation* op;
    std::unique_ptr<catalogue_rescan_operation> fresh;
    if (!callback && !m_queue.empty() && !m_queue.back()->has_callback()) {
        op = m_queue.back().get();
    } else {
        fresh =
            std::make_unique<catalogue_rescan_operation>(this, std::move(callback), m_io_priority);
        op = fresh.get();
    }
    op->add_path(folder_path);
    if (recursive) {
        if (dir* d = find_dir(folder_path)) {
            std::function<void(dir*)> add_below = [&](dir* x) {
                for (auto& s : x->sub_folders) {
                    op->add_path(s->path);
                    add_below(s.get());
                }
            };
            add_below(d);
        }
    }
    if (!fresh)
        return;
    if (m_busy) {
        m_queue.push_back(std::move(fresh));
        return;
    }
    m_busy = true;
    add_ref();
    m_running = std::move(fresh);
    m_running->start();
}

void catalogue::start_next() {
    if (m_queue.empty()) {
        m_busy = false;
        return;
    }
    m_running = std::move(m_queue.front());
    m_queue.erase(m_queue.begin());
    add_ref();
    m_running->start();
}

void catalogue::set_filters(const include_exclude_filter& file_filter,
                            const include_exclude_filter& folder_filter,
                            const std::vector<file_pattern>& flag_patterns) {
    if (file_filter == m_file_filter && folder_filter == m_folder_filter &&
        flag_patterns == m_flag_patterns)
        return;
    m_file_filter = file_filter;
    m_folder_filter = folder_filter;
    m_flag_patterns = flag_patterns;
    rescan(m_root->path, true, nullptr);
}

void catalogue::add_listener(file_change_listener* listener) {
    m_listeners.push_back({listener, m_next_listener_serial++});
}

void catalogue::remove_listener(file_change_listener* listener) {
    auto it = std::find_if(m_listeners.begin(), m_listeners.end(),
                           [&](const listener_entry& e) { return e.listener == listener; });
    if (it != m_listeners.end())
        m_listeners.erase(it);
}

bool catalogue::still_registered(const listener_entry& e) const {
    for (const listener_entry& current : m_listeners)
        if (current.serial == e.serial)
            return true;
    return false;
}

catalogue::dir* catalogue::find_dir(substring folder_path) const {
    auto it = m_paths.find(folder_path.view());
    return it == m_paths.end() ? nullptr : it->second;
}

catalogue::file* catalogue::find_file(substring file_path) const {
    dir* d = find_dir(path_dirname(file_path));
    if (!d)
        return nullptr;
    substring name = path_basename(file_path);
    for (file* f : d->files)
        if (f->name == name)
            return f;
    return nullptr;
}

void catalogue::disk_path(substring sub_path, char_buffer& out) const {
    out.clear();
    out.append(m_root->path);
    out.push_back('/');
    out.append(sub_path);
}

int catalogue::compare_paths(substring a, substring b) const {
    auto slashes = [](substring s) { return std::count(s.begin, s.end, '/'); };
    auto cut = [](substring s, std::ptrdiff_t n) {
        // Just before the (n+1)-th '/'.
        std::ptrdiff_t seen = 0;
        for (const char* p = s.begin; p != s.end; ++p)
            if (*p == '/' && seen++ == n)
                return substring(s.begin, p);
        return s;
    };
    std::ptrdiff_t n = std::min(slashes(a), slashes(b));
    return m_name_order(cut(a, n), cut(b, n));
}
