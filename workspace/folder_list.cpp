/*
 * Keeps a window's ordered folders, each with a catalogue that scans and filters its files, and
 * converts them from and to settings values. Entries are read into one spelling of their path,
 * since folders are told apart by plain string comparison. A folder stores just its own patterns;
 * the global ones are joined in when filters go to a catalogue, so they are never written back
 * with the folder. Scans are counted from the creation of their callback until it reports or dies,
 * and the completion hooks wait for that count to reach zero. The change count rises before the
 * folder and contents hooks run.
 */
#include "folder_list.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "log.h"
#include "path.h"

namespace {

// A list of strings, or nothing: anything else counts as absent.
std::vector<file_pattern> patterns_of(const value* v) {
    std::vector<file_pattern> out;
    if (!v || !v->is_array())
        return out;
    // The whole array is checked before a pattern is built, so ["*.o", 3] gives no patterns rather
    // than one.
    for (const value& e : v->as_array())
        if (!e.is_string())
            return {};
    for (const value& e : v->as_array())
        out.push_back(make_file_pattern(e.str()));
    return out;
}

// Accepts values that are not objects, so entries can be probed without a type check first;
// patterns_of takes the null as absent.
const value* member(const value& o, const char* key) {
    return o.is_object() ? o.find_key(key) : nullptr;
}

// Read from the settings at each call and not cached, so effective() picks up changed patterns the
// next time it runs.
std::vector<file_pattern> global_patterns(const settings* s, const char* key) {
    return s ? patterns_of(s->get(substring(key))) : std::vector<file_pattern>();
}

template <class T> std::vector<T> joined(std::vector<T> first, const std::vector<T>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

value pattern_texts(const std::vector<file_pattern>& list) {
    std::vector<std::string> texts;
    for (const file_pattern& p : list)
        texts.push_back(p.text);
    return value::from_string_list(texts);
}

// Cuts trailing '/' but never the root's only one.
std::string without_trailing_slashes(std::string path) {
    // The size test leaves "/" as it is, where a plain loop would empty it.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

} // namespace

// Runs of '/' become one (a leading "//" stays): one folder, one spelling.
static std::string single_slashes(std::string path) {
    // The first one or two characters are copied unchecked, the rest only if they don't repeat a
    // '/'. "//srv//a" keeps two and becomes "//srv/a"; "///a" keeps one and becomes "/a".
    size_t keep = path.starts_with("//") && !path.starts_with("///") ? 2 : 1;
    std::string out = path.substr(0, std::min(keep, path.size()));
    for (size_t i = out.size(); i < path.size(); ++i)
        if (path[i] != '/' || out.empty() || out.back() != '/')
            out += path[i];
    return out;
}

// Converts to '/' separators first, because the slash clean-up looks for nothing else. The joined
// path is trimmed as well, since add_folder and update_folders compare paths character by
// character. With an empty base a relative path stays relative.
std::string folder_entry_path(substring native_path, substring base) {
    std::string converted = without_trailing_slashes(single_slashes(from_native_path(native_path)));
    if (base.empty())
        return converted;
    return without_trailing_slashes(path_join(base, substring(converted)));
}

substring folder_list::folder::label() const {
    return name.empty() ? path_basename(substring(m_path)) : substring(name);
}

// The first scan of a folder (or a window-wide rescan) reporting back.
class folder_list::loaded_callback final : public catalogue_loaded_callback {
public:
    // The load is counted here, before the scan is started, so a scan that reports at once still
    // finds itself in the count. The held reference keeps the list alive until the callback is
    // gone.
    loaded_callback(SP<folder_list> list, const char* prefix, bool quiet)
        : m_list(std::move(list)), m_prefix(prefix), m_quiet(quiet) {
        ++m_list->m_pending_loads;
    }
    void on_loaded(catalogue& cat) override {
        // A list that only this callback still holds belongs to a window that is gone.
        if (!m_quiet && m_list->ref_count() > 1) {
            char count[128];
            std::snprintf(count, sizeof count, " (%d files)", cat.root().file_count);
            m_list->status(m_prefix + to_native_path(cat.root().path) + count);
        }
        // Set before scan_done, which runs hooks: the destructor must not end the same load a
        // second time.
        m_reported = true;
        m_list->scan_done();
    }
    // The completion hooks may therefore run from inside this destructor; m_list is still valid
    // then, as members are destroyed after the body.
    ~loaded_callback() override {
        // A scan that never reported still ends its part of the loading.
        if (!m_reported)
            m_list->scan_done();
    }
    // Passed on for quiet loads too, unlike the status text.
    void on_folder_scanned(const catalogue_dir& dir) override {
        if (m_list->on_directory_loaded)
            m_list->on_directory_loaded(dir);
    }

private:
    SP<folder_list> m_list;
    std::string m_prefix;
    bool m_quiet;
    bool m_reported = false;
};

namespace {
folder_list::catalogue_maker& test_catalogue_maker() {
    static folder_list::catalogue_maker maker;
    return maker;
}
} // namespace

// Affects folders added from now on, in every list, and lets add_folder work without a file
// system. An empty maker brings back the real catalogue.
void folder_list::set_catalogue_maker_for_testing(catalogue_maker maker) {
    test_catalogue_maker() = std::move(maker);
}

// The listener is registered under this, the key by which the destructor removes it; the lambda
// must not outlive the list.
folder_list::folder_list(async_file_system* file_system, SP<settings> global_settings)
    : m_file_system(file_system), m_settings(std::move(global_settings)) {
    if (m_settings)
        m_settings->add_change_listener(this, [this] { on_settings_changed(); });
}

// Settings and catalogues can be held elsewhere and live longer than the list, so it withdraws
// from both before it goes.
folder_list::~folder_list() {
    if (m_settings)
        m_settings->remove_change_listener(this);
    for (folder& f : m_folders)
        detach(f);
}

void folder_list::detach(folder& f) {
    if (f.cat)
        f.cat->remove_listener(this);
}

void folder_list::status(const std::string& text) {
    if (on_status)
        on_status(text);
}

// Builds what the catalogue is given: global excludes first, then the folder's own, while includes
// come from the folder alone. Global ["*.o"] and own ["*.tmp"] give ["*.o", "*.tmp"]. The index
// filter is left out, as filter_index_files applies it later.
folder_list::effective_filters folder_list::effective(const folder& f) const {
    const settings* s = m_settings.get();
    effective_filters e;
    e.file_filter.include = f.file_filter.include;
    e.file_filter.exclude =
        joined(global_patterns(s, "file_exclude_patterns"), f.file_filter.exclude);
    e.folder_filter.include = f.folder_filter.include;
    e.folder_filter.exclude =
        joined(global_patterns(s, "folder_exclude_patterns"), f.folder_filter.exclude);
    e.binary_patterns = joined(global_patterns(s, "binary_file_patterns"), f.binary_filter.exclude);
    return e;
}

// Returns false, with no hook called, for a path already listed or when there is neither a file
// system nor a test maker. The path must already have the spelling folder_entry_path gives, or a
// duplicate goes unnoticed. True means the folder is listed, not that its scan has finished.
bool folder_list::add_folder(substring path, bool quiet, include_exclude_filter file_filter,
                             include_exclude_filter folder_filter,
                             include_exclude_filter index_filter,
                             include_exclude_filter binary_filter, bool follow_symlinks,
                             substring name) {
    for (const folder& f : m_folders)
        if (substring(f.m_path) == path)
            return false;
    const catalogue_maker& maker = test_catalogue_maker();
    if (!m_file_system && !maker) {
        log_line() << "add_folder: no file system for " << path.view();
        return false;
    }
    if (!quiet)
        status("Adding folder " + to_native_path(path) + "...");
    folder f;
    f.name = name.to_string();
    f.m_path = path.to_string();
    f.m_follow_symlinks = follow_symlinks;
    f.file_filter = std::move(file_filter);
    f.folder_filter = std::move(folder_filter);
    f.index_filter = std::move(index_filter);
    f.binary_filter.exclude = std::move(binary_filter.exclude);
    effective_filters e = effective(f);
    // Creating the callback raises the pending count, so it comes before the catalogue that may
    // report to it.
    auto callback =
        std::make_unique<loaded_callback>(SP<folder_list>(this), "Added folder ", quiet);
    if (maker)
        f.cat = maker(path, std::move(e.file_filter), std::move(e.folder_filter),
                      std::move(e.binary_patterns), follow_symlinks, std::move(callback));
    else
        f.cat = make_sp<catalogue>(m_file_system, path, std::move(e.file_filter),
                                   std::move(e.folder_filter), std::move(e.binary_patterns),
                                   follow_symlinks, std::move(callback), 1);
    if (f.cat)
        f.cat->add_listener(this);
    m_folders.push_back(std::move(f));
    // The node is made from the stored folder, because f has been moved from by now.
    if (make_node)
        m_folders.back().node = make_node(m_folders.back(), quiet);
    count_change();
    if (on_folders_changed)
        on_folders_changed();
    return true;
}

namespace {

// One folder entry as read: its full path and everything add_folder takes.
struct folder_entry_fields {
    std::string path;
    std::string name;
    include_exclude_filter file_filter;
    include_exclude_filter folder_filter;
    include_exclude_filter index_filter;
    include_exclude_filter binary_filter;
    // Stays true unless the entry has a boolean follow_symlinks; write_folders relies on this and
    // writes the key just for false.
    bool follow = true;
};

// The entries of either form, malformed ones skipped, relative paths joined to `base`.
std::vector<folder_entry_fields> read_folder_entries(const value& entries, substring base) {
    std::vector<folder_entry_fields> out;
    // This form holds bare path strings, so its folders have no name or filters and follow links.
    // It is chosen whenever the array is there, even an empty one.
    if (const value* mounts = member(entries, "mount_points"); mounts && mounts->is_array()) {
        for (const value& p : mounts->as_array()) {
            if (!p.is_string() || p.as_string().empty())
                continue;
            // Spelled as the entries of the other form are.
            folder_entry_fields f;
            f.path = folder_entry_path(p.str(), base);
            out.push_back(std::move(f));
        }
        return out;
    }
    if (!entries.is_array())
        return out;
    for (const value& e : entries.as_array()) {
        const value* path = member(e, "path");
        if (!path || !path->is_string() || path->as_string().empty())
            continue;
        folder_entry_fields f;
        if (const value* n = member(e, "name"); n && n->is_string())
            f.name = n->as_string();
        f.file_filter = {patterns_of(member(e, "file_include_patterns")),
                         patterns_of(member(e, "file_exclude_patterns"))};
        f.folder_filter = {patterns_of(member(e, "folder_include_patterns")),
                           patterns_of(member(e, "folder_exclude_patterns"))};
        f.index_filter = {patterns_of(member(e, "index_include_patterns")),
                          patterns_of(member(e, "index_exclude_patterns"))};
        // The single list goes into the exclude half, the one add_folder keeps and effective()
        // reads.
        f.binary_filter = {{}, patterns_of(member(e, "binary_file_patterns"))};
        if (const value* l = member(e, "follow_symlinks"); l && l->is_bool())
            f.follow = l->as_bool();
        f.path = folder_entry_path(path->str(), base);
        out.push_back(std::move(f));
    }
    return out;
}

} // namespace

// Adds to the folders already present without clearing them, and quietly, so no status text
// appears. Repeated paths are dropped by add_folder.
void folder_list::load_folders(const value& entries, substring base) {
    for (folder_entry_fields& f : read_folder_entries(entries, base))
        add_folder(substring(f.path), true, std::move(f.file_filter), std::move(f.folder_filter),
                   std::move(f.index_filter), std::move(f.binary_filter), f.follow,
                   substring(f.name));
}

// Takes over changed filters while keeping the catalogues. It returns false, with the list
// untouched, if the paths, their order, a name or a link setting differ.
bool folder_list::update_folders(const value& entries, substring base) {
    std::vector<folder_entry_fields> wanted = read_folder_entries(entries, base);
    // A repeated path is refused by loading: the first entry of a path is the one that counts.
    std::vector<folder_entry_fields> unique;
    for (folder_entry_fields& f : wanted)
        if (std::none_of(unique.begin(), unique.end(),
                         [&](const folder_entry_fields& u) { return u.path == f.path; }))
            unique.push_back(std::move(f));
    // Entries /a, /b, /a shrink to two and can match the folders /a and /b. No entries at all is a
    // refusal, even for an empty list.
    if (unique.empty() || unique.size() != m_folders.size())
        return false;
    // Everything is compared before anything is written, so a mismatch in the last folder can't
    // leave the earlier ones changed.
    for (size_t i = 0; i < unique.size(); ++i) {
        const folder& f = m_folders[i];
        if (unique[i].path != f.m_path || unique[i].name != f.name ||
            unique[i].follow != f.m_follow_symlinks)
            return false;
    }
    for (size_t i = 0; i < unique.size(); ++i) {
        folder& f = m_folders[i];
        // The new filters are stored first, since effective() reads them from the folder; one
        // without a catalogue still keeps them for write_folders.
        f.file_filter = std::move(unique[i].file_filter);
        f.folder_filter = std::move(unique[i].folder_filter);
        f.index_filter = std::move(unique[i].index_filter);
        f.binary_filter.exclude = std::move(unique[i].binary_filter.exclude);
        if (!f.cat)
            continue;
        effective_filters e = effective(f);
        f.cat->set_filters(e.file_filter, e.folder_filter, e.binary_patterns);
    }
    count_change();
    if (on_folders_changed)
        on_folders_changed();
    return true;
}

// Replaces out with an array in the form read_folder_entries reads, empty if there are no folders.
// The patterns are the folder's own, without the global ones.
void folder_list::write_folders(value& out, substring base) const {
    std::vector<value> list;
    list.reserve(m_folders.size());
    for (const folder& f : m_folders) {
        value_object o;
        if (!f.name.empty())
            o["name"] = value::construct_from_string(f.name);
        substring path(f.m_path);
        // A folder that is base itself is written as ".", because an entry with an empty path
        // would be skipped on reading.
        o["path"] = value::construct_from_string(
            !base.empty() && path == base ? std::string(".")
                                          : to_native_path(path_strip_prefix(base, path)));
        const std::pair<const char*, const std::vector<file_pattern>*> lists[] = {
            {"file_include_patterns", &f.file_filter.include},
            {"file_exclude_patterns", &f.file_filter.exclude},
            {"folder_include_patterns", &f.folder_filter.include},
            {"folder_exclude_patterns", &f.folder_filter.exclude},
            {"index_include_patterns", &f.index_filter.include},
            {"index_exclude_patterns", &f.index_filter.exclude},
            {"binary_file_patterns", &f.binary_filter.exclude},
        };
        // An empty list is left out; reading a missing key gives an empty list again.
        for (const auto& [key, patterns] : lists)
            if (!patterns->empty())
                o[key] = pattern_texts(*patterns);
        if (!f.m_follow_symlinks)
            o["follow_symlinks"] = value::construct_from_bool(false);
        list.push_back(value::construct_object_move(std::move(o)));
    }
    out = value::construct_array_move(std::move(list));
}

bool folder_list::remove_folder(substring path) {
    auto it = std::find_if(m_folders.begin(), m_folders.end(),
                           [&](const folder& f) { return substring(f.m_path) == path; });
    if (it == m_folders.end())
        return false;
    // Must come before the erase, which drops the folder's hold on its catalogue.
    detach(*it);
    m_folders.erase(it);
    count_change();
    if (on_folders_changed)
        on_folders_changed();
    // Sent at once, even while other scans are pending, unlike in end_changes.
    if (on_contents_changed)
        on_contents_changed();
    return true;
}

void folder_list::remove_all_folders() {
    for (auto it = m_folders.rbegin(); it != m_folders.rend(); ++it)
        detach(*it);
    m_folders.clear();
    count_change();
    if (on_folders_changed)
        on_folders_changed();
    if (on_contents_changed)
        on_contents_changed();
}

// Each folder gets its own callback and so its own pending load; while scans overlap,
// on_contents_changed waits for the last. These loads aren't quiet, so each reports its file
// count.
void folder_list::refresh_all() {
    for (folder& f : m_folders)
        if (f.cat)
            f.cat->rescan(f.cat->root().path, true,
                          std::make_unique<loaded_callback>(SP<folder_list>(this),
                                                            "Refreshed folder ", false));
}

// Moves nothing itself: it announces an order already changed by the caller. The files stay the
// same, so on_contents_changed isn't called.
void folder_list::folders_reordered() {
    count_change();
    if (on_folders_changed)
        on_folders_changed();
}

std::string folder_list::display_name() const {
    std::string out;
    for (const folder& f : m_folders) {
        if (!out.empty())
            out += ", ";
        out += f.label().view();
    }
    return out;
}

substring folder_list::first_folder_path() const {
    return m_folders.empty() ? substring() : substring(m_folders.front().m_path);
}

// The first folder in list order wins. With /a and /a/b both listed, a file below /a/b is credited
// to /a if that comes first and its catalogue has the file. No match gives a null file.
std::pair<substring, const catalogue_file*> folder_list::find_path(substring path) const {
    for (const folder& f : m_folders)
        if (const catalogue_file* file = f.cat ? f.cat->find_file(path) : nullptr)
            return {f.label(), file};
    return {substring(), nullptr};
}

// Appends to out what the chooser picks from each folder, in list order, tagging each file with
// its catalogue and label. The first pass only sizes the buffers: counts of 300 and 50 reserve 350
// more entries in out and 300 in scratch. A negative count is taken as 0.
void folder_list::collect_files(std::vector<file_entry>& out, const file_chooser& chooser) const {
    size_t total = 0, largest = 0;
    for (const folder& f : m_folders) {
        size_t n = f.cat ? static_cast<size_t>(std::max(0, f.cat->root().file_count)) : 0;
        total += n;
        largest = std::max(largest, n);
    }
    out.reserve(out.size() + total);
    std::vector<catalogue_file*> scratch;
    scratch.reserve(largest);
    for (const folder& f : m_folders) {
        // Choosers append, so leftovers from the previous folder would otherwise be added again
        // under this one's label.
        scratch.clear();
        chooser(f, scratch);
        for (catalogue_file* file : scratch)
            out.push_back({file, f.cat, f.label()});
    }
}

void folder_list::all_files(const folder& f, std::vector<catalogue_file*>& out) {
    if (f.cat)
        f.cat->root().collect_files(out);
}

// A chooser once global is bound. Unlike effective(), it joins the global includes as well as the
// excludes to the folder's own.
void folder_list::filter_index_files(const folder& f, std::vector<catalogue_file*>& out,
                                     const include_exclude_filter& global) {
    include_exclude_filter filter{joined(global.include, f.index_filter.include),
                                  joined(global.exclude, f.index_filter.exclude)};
    // Only files added from here on are tested, so the caller's earlier entries survive. With 10
    // present, 40 added and 5 refused, out ends with 45, still in order.
    size_t first = out.size();
    if (f.cat)
        f.cat->root().collect_files(out);
    auto kept = std::remove_if(out.begin() + static_cast<std::ptrdiff_t>(first), out.end(),
                               [&](const catalogue_file* file) {
                                   return !filter.accepts(file->name, file->parent->path);
                               });
    out.erase(kept, out.end());
}

// Global patterns are part of each catalogue's filters, so all of them are set again, whichever
// setting changed.
void folder_list::on_settings_changed() {
    count_change();
    for (folder& f : m_folders) {
        if (!f.cat)
            continue;
        effective_filters e = effective(f);
        f.cat->set_filters(e.file_filter, e.folder_filter, e.binary_patterns);
    }
}

// Ends one load. With two pending, the first call only counts the change and the second runs the
// completion hooks.
void folder_list::scan_done() {
    count_change();
    if (m_pending_loads > 0)
        --m_pending_loads;
    if (m_pending_loads == 0 && on_all_loaded) {
        // Moved out and cleared before the call, so it runs once and may itself install a
        // successor. The explicit null is needed because a moved-from std::function has no
        // specified state.
        std::function<void()> once = std::move(on_all_loaded);
        on_all_loaded = nullptr;
        once();
    }
    // Tested again because the hook just run may have started new loads; the last of those then
    // sends the notice.
    if (m_pending_loads == 0 && on_contents_changed)
        on_contents_changed();
}

// While scans are pending the notice is skipped, as the last scan_done sends it.
void folder_list::end_changes() {
    count_change();
    if (m_pending_loads == 0 && on_contents_changed)
        on_contents_changed();
}

void folder_list::count_change() {
    ++m_change_count;
    if (on_change_counted)
        on_change_counted();
}
