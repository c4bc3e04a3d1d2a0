/*
 * Serves a loader's files from three kinds of storage: a catalogue that sends change events, a
 * folder scanned into a list, and a zip archive. A volume turns a path below its mount point into
 * its own storage's terms, and its find() adds full paths to a listing that volumes can share
 * through one index. Asynchronous reads reach their callback in two steps, on_read_async and then
 * on_read, either within the call or through a queued request. Changes go to the owning loader
 * between notify_begin and notify_end, and the pattern listeners turn noted paths into function
 * calls.
 */
#include "resource_volume.h"

#include <algorithm>
#include <set>

#include "arena.h"
#include "char_buffer.h"
#include "path.h"
#include "resource_loader.h"

// The index maps a path to its position in `out`. A second record for a known path overwrites that
// slot, so the later volume wins while the entry keeps its first place: with A and B listed,
// another A replaces slot 0 and the size stays 2. Reordering or erasing entries of `out` between
// calls would make the index point at wrong slots.
void merge_listing_record(const file_info& record, resource_path_index& index,
                          std::vector<file_info>& out) {
    auto [it, inserted] = index.emplace(record.path, out.size());
    if (inserted)
        out.push_back(record);
    else
        out[it->second] = record;
}

// Additions and modifications are reported in the order of `after`, followed by removals in the
// order of `before`. The map holds pointers into `before`, which must stay unchanged meanwhile.
void report_listing_differences(const std::vector<file_info>& before,
                                const std::vector<file_info>& after, resource_loader& owner) {
    std::map<substring, const file_info*, substring_less> old;
    for (const file_info& f : before)
        old.emplace(f.path, &f);
    // The group is opened by the first difference, so equal listings cause no notification at all.
    bool begun = false;
    auto begin = [&] {
        if (!begun)
            owner.notify_begin();
        begun = true;
    };
    for (const file_info& f : after) {
        auto it = old.find(f.path);
        if (it == old.end()) {
            begin();
            owner.notify_added(f.path);
            continue;
        }
        // The file index takes part because zip listings store the member's CRC-32 there, which
        // reveals an edit that kept both size and time.
        if (it->second->size != f.size || it->second->modification_time != f.modification_time ||
            it->second->file_index != f.file_index) {
            begin();
            owner.notify_modified(f.path);
        }
        // Paths found in both listings leave the map, so whatever remains after this loop exists
        // only in `before` and counts as removed.
        old.erase(it);
    }
    for (const file_info& f : before) {
        if (old.count(f.path)) {
            begin();
            owner.notify_removed(f.path);
        }
    }
    if (begun)
        owner.notify_end();
}

// Runs both delivery steps on the calling thread. A failed read is told by a null pointer with
// size 0, whatever `bytes` holds.
void deliver_read_now(read_file_callback& callback, substring path, bool ok,
                      const char_buffer& bytes) {
    const char* data = ok ? bytes.data() : nullptr;
    size_t size = ok ? bytes.size() : 0;
    callback.on_read_async(path, data, size);
    callback.on_read(path, data, size);
}

// The fallback for volumes without a queue of their own: it reads synchronously, so the callback
// has run and been destroyed by the time this returns.
void resource_volume::read_async(substring sub_path, std::unique_ptr<read_file_callback> callback,
                                 uint64_t max_size) {
    char_buffer bytes;
    bool ok = read(sub_path, bytes, max_size);
    deliver_read_now(*callback, sub_path, ok, bytes);
}

// --- results of the volumes' own requests ------------------------------------------------------

// The outcome of a zip member read or a start-up cache read, delivered in the two steps.
class resource_read_result final : public result_helper {
public:
    resource_read_result(read_file_callback* callback, substring path,
                         std::unique_ptr<char[]> owned, const char* bytes, size_t size)
        : m_callback(callback), m_path(path), m_owned(std::move(owned)), m_bytes(bytes),
          m_size(size) {}
    void deliver_async() override { m_callback->on_read_async(m_path, m_bytes, m_size); }
    void deliver_main() override { m_callback->on_read(m_path, m_bytes, m_size); }

private:
    // Both kept alive by the request, which the base holds until after the main step.
    read_file_callback* m_callback;
    // A view of the request's own path string, so it depends on the request staying alive just as
    // the callback does.
    substring m_path;
    // Holds the bytes of a zip member. It is null for a cached read, where m_bytes points into the
    // entry that the request keeps.
    std::unique_ptr<char[]> m_owned;
    const char* m_bytes;
    size_t m_size;
};

// The member name is copied because the request runs later on a worker, when the caller's text may
// be gone. The request holds its own pointer to the catalogue for the same reason.
zip_read_file_request::zip_read_file_request(SP<zip_catalogue> cat, substring member,
                                             uint64_t max_size,
                                             std::unique_ptr<read_file_callback> callback)
    : m_catalogue(std::move(cat)), m_path(member.to_string()), m_max_size(max_size),
      m_callback(std::move(callback)) {}

void zip_read_file_request::execute(io_worker_context& context, SP<io_request>& self) {
    std::unique_ptr<char[]> bytes;
    int64_t length = 0;
    // No catalogue and a failed member read end alike, with null data and length 0. Dropping the
    // buffer matters, since a non-null pointer would tell the callback that the read succeeded.
    if (!m_catalogue || !m_catalogue->read_member(m_path, bytes, length, m_max_size)) {
        bytes.reset();
        length = 0;
    } else if (!bytes) {
        bytes.reset(new char[1]); // an empty member is read, not failed
    }
    // Moving the unique_ptr into the result hands over ownership but leaves the array where it is,
    // so this pointer stays valid.
    const char* data = bytes.get();
    // Passing `self` on keeps this request, and with it the callback and the path, alive until the
    // main step is done. Nothing may use `self` after this.
    result_helper::post(std::make_unique<resource_read_result>(m_callback.get(), m_path,
                                                               std::move(bytes), data,
                                                               static_cast<size_t>(length)),
                        context, std::move(self));
}

cached_read_file_request::cached_read_file_request(substring path, SP<file_data> entry,
                                                   std::unique_ptr<read_file_callback> callback)
    : m_path(path.to_string()), m_entry(std::move(entry)), m_callback(std::move(callback)) {}

cached_read_file_request::~cached_read_file_request() = default;

// The content is handed out without a copy, as m_entry keeps it alive along with the request. An
// empty entry still has a non-null data pointer, so it arrives as a successful read of size 0.
void cached_read_file_request::execute(io_worker_context& context, SP<io_request>& self) {
    const std::string& content = m_entry->content;
    result_helper::post(std::make_unique<resource_read_result>(m_callback.get(), m_path, nullptr,
                                                               content.data(), content.size()),
                        context, std::move(self));
}

// --- catalogue volume ---------------------------------------------------------------------------

catalogue_resource_volume::catalogue_resource_volume(SP<catalogue> cat,
                                                     async_file_system* file_system,
                                                     resource_loader* owner, substring name,
                                                     const std::vector<std::string>& ignored)
    : m_catalogue(std::move(cat)), m_file_system(file_system), m_owner(owner),
      m_name(name.to_string()), m_ignored(ignored) {}

// The catalogue may outlive the volume, so it must not keep a pointer to it. After detach() this
// is a second removal, which remove_listener has to accept.
catalogue_resource_volume::~catalogue_resource_volume() {
    m_catalogue->remove_listener(this);
}

// Cuts the volume off from its loader: with no owner, forward(), end_changes() and
// set_ignored_folders() send nothing more. The catalogue is kept, so reads and listings still
// work.
void catalogue_resource_volume::detach() {
    m_owner = nullptr;
    m_catalogue->remove_listener(this);
}

std::string catalogue_resource_volume::disk_path(substring sub_path) const {
    char_buffer d;
    m_catalogue->disk_path(sub_path, d);
    return d.to_string();
}

// Compares only the first folder of the path, byte for byte. With "Default" ignored,
// "Default/a.txt" is hidden, while "a.txt" at the top and "sub/Default/a.txt" are not.
bool catalogue_resource_volume::ignored(substring relative) const {
    const char* slash = std::find(relative.begin, relative.end, '/');
    if (slash == relative.end || m_ignored.empty())
        return false;
    std::string_view top(relative.begin, static_cast<size_t>(slash - relative.begin));
    return std::find(m_ignored.begin(), m_ignored.end(), top) != m_ignored.end();
}

// The filter belongs to the catalogue and nothing is reported from here, unlike
// set_ignored_folders(), which compares listings itself.
void catalogue_resource_volume::set_folder_filter(const include_exclude_filter& filter) {
    m_catalogue->set_filters(include_exclude_filter{}, filter, {});
}

// The catalogue doesn't know about ignored names, so the effect of a new list is found by listing
// the volume under the old names and again under the new ones. Files that become hidden are
// reported as removed, and files that reappear as added.
void catalogue_resource_volume::set_ignored_folders(const std::vector<std::string>& names) {
    if (names == m_ignored)
        return;
    std::vector<file_info> before, after;
    arena paths;
    // Two indexes are needed: with a shared one the second listing would write to positions that
    // belong to the first. Both listings keep their strings in `paths`.
    resource_path_index index_before, index_after;
    substring prefix; // unused by this volume's listing
    find(substring(), prefix, index_before, before, paths);
    // This must happen between the two listings, because find() consults m_ignored through
    // ignored().
    m_ignored = names;
    find(substring(), prefix, index_after, after, paths);
    if (m_owner)
        report_listing_differences(before, after, *m_owner);
}

// Reads from disk rather than through the catalogue, so it doesn't depend on the file being
// catalogued, as stat() does.
bool catalogue_resource_volume::read(substring sub_path, char_buffer& out, uint64_t max_size) {
    if (ignored(sub_path)) {
        out.clear();
        return false;
    }
    // Clamped before the cast: a limit of UINT64_MAX would otherwise turn into -1.
    return read_whole_file(disk_path(sub_path), out,
                           static_cast<int64_t>(std::min<uint64_t>(max_size, INT64_MAX)));
}

void catalogue_resource_volume::read_async(substring sub_path,
                                           std::unique_ptr<read_file_callback> callback,
                                           uint64_t max_size) {
    if (ignored(sub_path)) {
        // The refusal is delivered before this call returns, so a caller must be ready for its
        // callback to run at once.
        deliver_read_now(*callback, sub_path, false, char_buffer());
        return;
    }
    m_file_system->read_file(disk_path(sub_path), std::move(callback),
                             static_cast<int64_t>(std::min<uint64_t>(max_size, INT64_MAX)), 0);
}

// Answers from the catalogue without touching the disk. The path in `out` is left empty, since the
// caller already has it.
bool catalogue_resource_volume::stat(substring sub_path, file_info& out) {
    if (ignored(sub_path))
        return false;
    const catalogue_file* f = m_catalogue->find_file(disk_path(sub_path));
    if (!f)
        return false;
    out = file_info{};
    out.size = f->size;
    out.modification_time = f->modification_time;
    out.flags = static_cast<uint32_t>(f->flags);
    return true;
}

// Writes straight to disk, without consulting the ignored names and without updating the catalogue
// here. The new file shows up in stat() and find() once the catalogue has picked it up.
bool catalogue_resource_volume::write(substring sub_path, substring bytes, uint32_t flags) {
    return write_bytes_to_file(disk_path(sub_path), bytes.begin, bytes.size(), flags);
}

bool catalogue_resource_volume::create_directory(substring sub_path, bool with_parents) {
    std::string d = disk_path(sub_path);
    return with_parents ? create_directories(d) : make_directory(d);
}

bool catalogue_resource_volume::real_path(substring sub_path, char_buffer& out) {
    out.assign(disk_path(sub_path));
    return true;
}

void catalogue_resource_volume::rescan() {
    m_catalogue->rescan(m_catalogue->root().path, true, nullptr);
}

// Ignored names are checked on the path relative to the root, while the record carries the path
// under the volume's name, hence the two buffers.
void catalogue_resource_volume::find(substring pattern, substring, resource_path_index& index,
                                     std::vector<file_info>& out, arena& paths) {
    std::vector<catalogue_file*> files;
    m_catalogue->root().find_files(pattern, files);
    char_buffer relative, full;
    for (const catalogue_file* f : files) {
        if (ignored(f->relative_path(relative)))
            continue;
        file_info record;
        // `full` is reused for the next file, so the record needs its own copy in the arena.
        record.path = arena_copy_substring(f->path_under(m_name, full), paths);
        record.size = f->size;
        record.modification_time = f->modification_time;
        record.creation_time = 0;
        record.flags = static_cast<uint32_t>(f->flags);
        merge_listing_record(record, index, out);
    }
}

// Starts a batch without telling the owner yet. forward() opens the group at the first event that
// isn't ignored, so a batch touching only ignored folders stays silent.
void catalogue_resource_volume::begin_changes() {
    m_in_batch = true;
    m_batch_open = false;
}

// Closes the group only if forward() opened one, which keeps notify_begin and notify_end paired.
void catalogue_resource_volume::end_changes() {
    if (m_batch_open && m_owner)
        m_owner->notify_end();
    m_in_batch = false;
    m_batch_open = false;
}

// Sends one catalogue event to the owner under its full path; `kind` is 0 for modified, 1 for
// added and anything else for removed. In a batch of three events with one ignored, the owner sees
// one begin, two changes and one end.
void catalogue_resource_volume::forward(const catalogue_file& f, int kind) {
    if (!m_owner)
        return;
    char_buffer relative;
    if (ignored(f.relative_path(relative)))
        return;
    if (!m_batch_open) {
        m_owner->notify_begin();
        m_batch_open = true;
    }
    char_buffer full;
    // The path is handed on from a local buffer, so a receiver that wants to keep it must copy it.
    substring path = f.path_under(m_name, full);
    if (kind == 0)
        m_owner->notify_modified(path);
    else if (kind == 1)
        m_owner->notify_added(path);
    else
        m_owner->notify_removed(path);
    if (!m_in_batch) { // an event outside a batch stands alone
        m_owner->notify_end();
        m_batch_open = false;
    }
}

void catalogue_resource_volume::on_file_modified(const catalogue_file& f) {
    forward(f, 0);
}
void catalogue_resource_volume::on_file_added(const catalogue_file& f) {
    forward(f, 1);
}
void catalogue_resource_volume::on_file_removed(const catalogue_file& f) {
    forward(f, 2);
}

// --- folder volume ------------------------------------------------------------------------------

folder_resource_volume::folder_resource_volume(substring root, substring name, name_order order,
                                               const include_exclude_filter& filter,
                                               const std::vector<std::string>& ignored,
                                               resource_loader* owner)
    : m_root(root.to_string()), m_name(name.to_string()), m_order(order), m_filter(filter),
      m_ignored(ignored), m_owner(owner) {
    // disk_path() adds its own slash, so trailing ones are cut: "/data/pkg//" becomes "/data/pkg".
    // The size check keeps a root of "/" from becoming empty.
    while (m_root.size() > 1 && m_root.back() == '/')
        m_root.pop_back();
    // The scan reads the order, the filter and the ignored names, so it has to come after they are
    // set. This first listing is not reported to the owner.
    install(scan());
}

std::string folder_resource_volume::disk_path(substring sub_path) const {
    std::string d = m_root;
    d += '/';
    d.append(sub_path.begin, sub_path.size());
    return d;
}

// Appends the files of one folder and then descends into its subfolders, so a folder's own files
// precede those of its subfolders. `relative` is empty at the root and otherwise ends in a slash,
// as in "Default/sub/", so that a file name can simply be appended.
void folder_resource_volume::scan_folder(const std::string& disk, const std::string& relative,
                                         int depth,
                                         std::vector<std::pair<uint64_t, uint64_t>>& ancestors,
                                         std::vector<entry>& out) const {
    std::vector<file_info> members;
    arena names;
    scan_single_directory(disk, members, names);
    name_order order = m_order;
    // The sort makes the result independent of the order in which the disk lists names. Being
    // stable, it leaves names that compare equal in their listed order.
    std::stable_sort(
        members.begin(), members.end(),
        [order](const file_info& a, const file_info& b) { return order(a.path, b.path) < 0; });
    for (const file_info& m : members) {
        if (m.is_directory())
            continue;
        out.push_back({relative + m.path.to_string(), m.size, m.modification_time,
                       m.flags & (file_info::flag_link | file_info::flag_hidden)});
    }
    for (const file_info& m : members) {
        if (!m.is_directory())
            continue;
        std::string name = m.path.to_string();
        // Ignored names stand for top-level folders, so a deeper folder of the same name is still
        // scanned.
        if (depth == 0 && std::find(m_ignored.begin(), m_ignored.end(), name) != m_ignored.end())
            continue;
        if (!m_filter.accepts(m.path, disk))
            continue;
        // A folder is identified by file index and volume together. An index of 0 is not used for
        // the check, since folders sharing it would be mistaken for one another.
        std::pair<uint64_t, uint64_t> id{m.file_index, m.volume_serial};
        if (id.first != 0 && std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
            continue; // a link back to an enclosing folder
        // Holds just the folders on the current path, hence the pop after the recursion. A folder
        // reached through two separate links is therefore listed under both names.
        ancestors.push_back(id);
        scan_folder(disk + "/" + name, relative + name + "/", depth + 1, ancestors, out);
        ancestors.pop_back();
    }
}

// A root that is missing or not a directory gives an empty list, so after a rescan its former
// files are reported as removed.
std::vector<folder_resource_volume::entry> folder_resource_volume::scan() const {
    std::vector<entry> out;
    std::vector<std::pair<uint64_t, uint64_t>> ancestors;
    file_info root;
    if (stat_file(m_root, root) && root.is_directory())
        scan_folder(m_root, std::string(), 0, ancestors, out);
    return out;
}

// m_by_path stores positions in m_entries, so the two must be replaced together.
void folder_resource_volume::install(std::vector<entry> entries) {
    m_entries = std::move(entries);
    m_by_path.clear();
    for (size_t i = 0; i < m_entries.size(); ++i)
        m_by_path.emplace(m_entries[i].path, i);
}

// Swaps in a fresh scan first and reports the differences afterwards, so that a listener asking
// for stat() or find() already sees the new state. Without an owner the list is still renewed.
void folder_resource_volume::rescan_and_report() {
    std::vector<entry> before = std::move(m_entries);
    install(scan());
    if (!m_owner)
        return;
    // The keys are views of the strings in `before`, which must stay unchanged while the map is in
    // use.
    std::map<std::string_view, const entry*> old;
    for (const entry& e : before)
        old.emplace(e.path, &e);
    // Collected with copied paths before anyone is told, so a listener that causes another scan
    // can't disturb the loops over m_entries.
    std::vector<std::pair<int, std::string>> changes; // 0 modified, 1 added, 2 removed
    for (const entry& e : m_entries) {
        auto it = old.find(e.path);
        if (it == old.end()) {
            changes.emplace_back(1, e.path);
        } else {
            if (it->second->size != e.size || it->second->modification_time != e.modification_time)
                changes.emplace_back(0, e.path);
            old.erase(it);
        }
    }
    for (const entry& e : before) {
        if (old.count(e.path))
            changes.emplace_back(2, e.path);
    }
    if (changes.empty())
        return;
    resource_loader* owner = m_owner;
    owner->notify_begin();
    for (const auto& [kind, path] : changes) {
        // Entries are relative to the root and the owner expects full paths: "Packages" and
        // "User/a.json" give "Packages/User/a.json".
        std::string full = m_name + "/" + path;
        if (kind == 0)
            owner->notify_modified(full);
        else if (kind == 1)
            owner->notify_added(full);
        else
            owner->notify_removed(full);
    }
    owner->notify_end();
}

// An unchanged filter saves a walk of the whole tree. A new one must be stored before the rescan,
// which reads it from the member.
void folder_resource_volume::set_folder_filter(const include_exclude_filter& filter) {
    if (filter == m_filter)
        return;
    m_filter = filter;
    rescan_and_report();
}

void folder_resource_volume::set_ignored_folders(const std::vector<std::string>& names) {
    if (names == m_ignored)
        return;
    m_ignored = names;
    rescan_and_report();
}

void folder_resource_volume::rescan() {
    rescan_and_report();
}

// Ignored folders are refused here, but the folder filter isn't consulted; it limits what a scan
// lists, not what can be read by name.
bool folder_resource_volume::read(substring sub_path, char_buffer& out, uint64_t max_size) {
    // Without a slash the search stops at the end of the path, so `top` is the whole name and a
    // file directly in the root passes the check below.
    substring top(sub_path.begin, std::find(sub_path.begin, sub_path.end, '/'));
    if (top.end != sub_path.end &&
        std::find(m_ignored.begin(), m_ignored.end(), top.view()) != m_ignored.end()) {
        out.clear();
        return false; // a file of an ignored package
    }
    return read_whole_file(disk_path(sub_path), out,
                           static_cast<int64_t>(std::min<uint64_t>(max_size, INT64_MAX)));
}

// Answers from the last scan, so a file created or changed on disk since then is seen after the
// next rescan. Ignored and filtered folders are absent because the scan left them out.
bool folder_resource_volume::stat(substring sub_path, file_info& out) {
    auto it = m_by_path.find(sub_path.view());
    if (it == m_by_path.end())
        return false;
    const entry& e = m_entries[it->second];
    out = file_info{};
    out.size = e.size;
    out.modification_time = e.modification_time;
    out.flags = e.flags;
    return true;
}

// The list of entries isn't updated, so a new file needs a rescan before stat() and find() know
// it.
bool folder_resource_volume::write(substring sub_path, substring bytes, uint32_t flags) {
    return write_bytes_to_file(disk_path(sub_path), bytes.begin, bytes.size(), flags);
}

bool folder_resource_volume::create_directory(substring sub_path, bool with_parents) {
    std::string d = disk_path(sub_path);
    return with_parents ? create_directories(d) : make_directory(d);
}

// Joins the root and the path as text: it succeeds for files that don't exist, and links are not
// resolved.
bool folder_resource_volume::real_path(substring sub_path, char_buffer& out) {
    out.assign(disk_path(sub_path));
    return true;
}

void folder_resource_volume::find(substring pattern, substring prefix, resource_path_index& index,
                                  std::vector<file_info>& out, arena& paths) {
    (void)prefix; // the volume's name is the prefix without its final '/'
    std::string full;
    for (const entry& e : m_entries) {
        // The pattern is matched against the base name alone and without regard to case, so files
        // in nested folders are found too. An empty pattern matches everything.
        if (!pattern.empty() && !glob_match_nocase(pattern, path_basename(e.path)))
            continue;
        full = m_name;
        full += '/';
        full += e.path;
        file_info record;
        record.path = arena_copy_substring(full, paths);
        record.size = e.size;
        record.modification_time = e.modification_time;
        record.creation_time = 0;
        record.flags = e.flags;
        merge_listing_record(record, index, out);
    }
}

// --- zip volume ---------------------------------------------------------------------------------

bool zip_resource_volume::read(substring sub_path, char_buffer& out, uint64_t max_size) {
    // The volume can exist without a catalogue; reads and stats then fail and listings add
    // nothing.
    if (!m_catalogue) {
        out.clear();
        return false;
    }
    return m_catalogue->read_member(sub_path, out, max_size);
}

void zip_resource_volume::read_async(substring sub_path,
                                     std::unique_ptr<read_file_callback> callback,
                                     uint64_t max_size) {
    // Without a pool the base class reads synchronously, and the callback runs before this
    // returns. With one, the request takes its own pointer to the catalogue, so the read doesn't
    // depend on this volume still being there.
    if (!m_pool) {
        resource_volume::read_async(sub_path, std::move(callback), max_size);
        return;
    }
    m_pool->submit(SP<io_request>(new zip_read_file_request(m_catalogue, sub_path, max_size,
                                                            std::move(callback))),
                   0);
}

bool zip_resource_volume::stat(substring sub_path, file_info& out) {
    const zip_member* m = m_catalogue ? m_catalogue->find_member(sub_path) : nullptr;
    if (!m)
        return false;
    out = file_info{};
    // This is the member's name inside the archive, without the mount prefix that find() puts in
    // front.
    out.path = m->name;
    out.size = static_cast<int64_t>(m->size);
    out.modification_time = m->modification_time;
    return true;
}

// Derives the tag from the member's record and the archive's identity, without reading the
// content; 0 means there is no such member.
uint64_t zip_resource_volume::stored_content_tag(substring sub_path) {
    const zip_member* m = m_catalogue ? m_catalogue->find_member(sub_path) : nullptr;
    return m ? zip_member_content_tag(*m, m_catalogue->archive_identity()) : 0;
}

void zip_resource_volume::find(substring pattern, substring prefix, resource_path_index& index,
                               std::vector<file_info>& out, arena& paths) {
    if (!m_catalogue)
        return;
    std::vector<const zip_member*> members;
    m_catalogue->find_members(pattern, members);
    std::string full;
    for (const zip_member* m : members) {
        // Here the prefix is used as given, including its final slash, whereas the folder volume
        // builds the same text from its name.
        full.assign(prefix.begin, prefix.size());
        full.append(m->name.begin, m->name.size());
        file_info record;
        record.path = arena_copy_substring(full, paths);
        record.size = static_cast<int64_t>(m->size);
        record.modification_time = m->modification_time;
        record.creation_time = 0;
        // Members of a repacked archive keep their sizes and times; what tells an edited one
        // from the old is its CRC-32, which stands for the member's identity here.
        record.file_index = m->crc32;
        merge_listing_record(record, index, out);
    }
}

// --- pattern listeners --------------------------------------------------------------------------

coalesced_change_listener::coalesced_change_listener(substring pattern,
                                                     std::function<void()> function)
    : m_patterns{make_file_pattern(pattern)}, m_function(std::move(function)) {}

coalesced_change_listener::coalesced_change_listener(std::vector<file_pattern> patterns,
                                                     std::function<void()> function)
    : m_patterns(std::move(patterns)), m_function(std::move(function)) {}

// One match is enough for the whole batch, so later paths skip the pattern check.
void coalesced_change_listener::note(substring path) {
    if (!m_changed && any_file_pattern_matches(m_patterns, path))
        m_changed = true;
}

// However many matching paths were noted, the function runs once, and not at all if none matched.
// The flag is cleared before the call so that a nested end_changes() doesn't run it again for the
// same changes.
void coalesced_change_listener::end_changes() {
    if (m_changed && m_function) {
        m_changed = false;
        m_function();
    }
    m_changed = false;
}

immediate_change_listener::immediate_change_listener(substring pattern,
                                                     std::function<void(substring)> function)
    : m_patterns{make_file_pattern(pattern)}, m_function(std::move(function)) {}

// Calls the function for each matching path right away, while the group of changes may still be
// open: three matches mean three calls.
void immediate_change_listener::note(substring path) {
    if (m_function && any_file_pattern_matches(m_patterns, path))
        m_function(path);
}
