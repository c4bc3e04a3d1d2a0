#pragma once
// folder_list: a window's project folders in display order, each scanned and watched by a
// catalogue that applies the folder's own patterns after the global filter settings
// ("file_exclude_patterns", "folder_exclude_patterns", "binary_file_patterns" of the global
// settings chain). It reads and writes the folder entries of projects and sessions, re-applies
// the filters when the global settings change (a catalogue rescans only when its filters really
// changed), reports loading on the status line, and lists the folders' files for goto anything
// and the symbol index.
//
// Folder entries are a JSON array of objects: "path" (required; "." for the base directory,
// relative below it, else absolute), "name", "file_include_patterns", "file_exclude_patterns",
// "folder_include_patterns", "folder_exclude_patterns", "index_include_patterns",
// "index_exclude_patterns", "binary_file_patterns" (arrays of strings) and "follow_symlinks"
// (bool, default true). The older object form {"mount_points": [paths]} is read, never written.
// Malformed entries and keys are skipped without a word. Folder identity is the path, byte for
// byte.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "catalogue.h"
#include "file_pattern.h"
#include "ref_counted.h"
#include "settings.h"
#include "substring.h"
#include "value.h"

class async_file_system;

// The folder a folder entry's "path" names: its trailing '/' cut (the root keeps its one), then
// joined to `base` when that is not empty.
std::string folder_entry_path(substring native_path, substring base);

class folder_list final : public ref_counted, public file_change_listener {
public:
    struct folder {
        // Empty: the last component of the path is shown.
        std::string name;
        SP<catalogue> cat;
        // What the side bar shows for the folder (made by make_node; may stay null).
        SP<ref_counted> node;
        // The folder's own patterns as its entry gave them, without the global ones.
        include_exclude_filter file_filter;
        include_exclude_filter folder_filter;
        include_exclude_filter index_filter;
        // Its include list is always empty; the exclude list holds "binary_file_patterns".
        include_exclude_filter binary_filter;

        const std::string& path() const { return m_path; }
        bool follows_symlinks() const { return m_follow_symlinks; }
        // The name, or the last component of the path.
        substring label() const;

    private:
        friend class folder_list;
        std::string m_path;
        bool m_follow_symlinks = true;
    };

    // One listed file: the entry, the catalogue that holds it and its folder's label (valid while
    // the folder lives).
    struct file_entry {
        const catalogue_file* file;
        SP<catalogue> cat;
        substring label;
    };
    using file_chooser = std::function<void(const folder&, std::vector<catalogue_file*>&)>;
    // What makes a folder's catalogue (path, file filter, folder filter, binary patterns, follow
    // links, the first scan's callback). A catalogue it does not make leaves the folder empty.
    using catalogue_maker = std::function<SP<catalogue>(
        substring, include_exclude_filter, include_exclude_filter, std::vector<file_pattern>, bool,
        std::unique_ptr<catalogue_loaded_callback>)>;
    // Test seam (fuzzers): replaces the real catalogues; empty restores them.
    static void set_catalogue_maker_for_testing(catalogue_maker maker);

    // After a folder was added or removed, and after the folders were reordered or cleared.
    std::function<void()> on_folders_changed;
    // At the end of each batch of catalogue changes while nothing loads, when the last pending
    // load finished, and after the folders were cleared.
    std::function<void()> on_contents_changed;
    // Once, when the pending loads drop to zero; emptied after it ran.
    std::function<void()> on_all_loaded;
    // Each directory of any folder once its first scan has finished.
    std::function<void(const catalogue_dir&)> on_directory_loaded;
    // Status line texts ("Adding folder ...", "Added folder ... (N files)").
    std::function<void(const std::string&)> on_status;
    // Each time change_count() grows, at once (from inside a catalogue's batch too): it may only
    // note the change or post work.
    std::function<void()> on_change_counted;
    // Makes a folder's side bar node when it is added (not quiet: the rows are announced).
    std::function<SP<ref_counted>(folder&, bool quiet)> make_node;

    // `file_system` is where the catalogues scan; without one no folder can be added. The
    // settings chain may be null (no global filters).
    folder_list(async_file_system* file_system, SP<settings> global_settings);
    ~folder_list() override;

    // Adds a folder at the end. False, with nothing changed, when the path is already a folder
    // of the list or there is no file system.
    bool add_folder(substring path, bool quiet, include_exclude_filter file_filter,
                    include_exclude_filter folder_filter, include_exclude_filter index_filter,
                    include_exclude_filter binary_filter, bool follow_symlinks, substring name);
    // Adds the folders of folder entries (quietly); relative paths are joined to `base` when it
    // is not empty. A single folder afterwards is expanded by the side bar.
    void load_folders(const value& entries, substring base);
    // When the entries (read as load_folders reads them) name exactly the folders of the list, in
    // order, with the same names and link following, gives each folder the entry's own patterns:
    // a catalogue whose filters that changes rescans, the others are left as they are, and every
    // side bar node stays with its rows and expansion. False, with nothing changed, otherwise.
    bool update_folders(const value& entries, substring base);
    // The entries of every folder in order; paths relative to `base` when they lie below it
    // ("." for `base` itself), absolute otherwise. Only each folder's own patterns are written.
    void write_folders(value& out, substring base) const;
    // Removes the folder with exactly that path; false when there is none.
    bool remove_folder(substring path);
    void remove_all_folders();
    // Asks every folder's catalogue to scan again ("Refreshed folder ...").
    void refresh_all();
    // The folders' order changed (the side bar moved one).
    void folders_reordered();

    const std::vector<folder>& folders() const { return m_folders; }
    std::vector<folder>& folders_for_reorder() { return m_folders; }
    int32_t pending_loads() const { return m_pending_loads; }
    // Grows with every change of the folders or of what they hold (a folder added, removed or
    // moved, each batch of catalogue changes, a finished scan): a list made from the folders is
    // current while this stays the same.
    uint64_t change_count() const { return m_change_count; }
    // The labels joined by ", "; empty without folders.
    std::string display_name() const;
    substring first_folder_path() const;
    // The first folder whose catalogue holds the file: its label and the file; {empty, null}.
    std::pair<substring, const catalogue_file*> find_path(substring path) const;
    // The files of every folder, each folder's in the chooser's order.
    void collect_files(std::vector<file_entry>& out, const file_chooser& chooser) const;
    // Every file of the folder: goto anything's chooser.
    static void all_files(const folder& f, std::vector<catalogue_file*>& out);
    // The files of the folder the symbol index takes: `global`'s patterns, then the folder's
    // index patterns.
    static void filter_index_files(const folder& f, std::vector<catalogue_file*>& out,
                                   const include_exclude_filter& global);

    // ---- file_change_listener ----
    void end_changes() override;

private:
    class loaded_callback;
    struct effective_filters {
        include_exclude_filter file_filter;
        include_exclude_filter folder_filter;
        std::vector<file_pattern> binary_patterns;
    };
    effective_filters effective(const folder& f) const;
    void on_settings_changed();
    void status(const std::string& text);
    void scan_done();
    void count_change();
    void detach(folder& f);

    async_file_system* m_file_system;
    SP<settings> m_settings;
    std::vector<folder> m_folders;
    int32_t m_pending_loads = 0;
    uint64_t m_change_count = 0;
};
