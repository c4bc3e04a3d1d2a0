/*
 * Mounts a resource loader over real files on disk, so a manager built on that loader reads what a
 * target has written. A target writes files with chosen modification times, rescans the tree,
 * builds or reloads the manager and then passes it to the queries. The query results are mostly
 * discarded: the calls are there to walk the loaded data, with a few checks on its shape.
 */
#pragma once
// Shared by the preference-metadata fuzz targets: a package tree in a private temporary folder
// and the queries run after every reload.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <utime.h>

#include "arena.h"
#include "atom_table.h"
#include "fuzz_check.h"
#include "indent_rules.h"
#include "meta_info_manager.h"
#include "notification_manager.h"
#include "resource_loader.h"

namespace meta_info_fuzz {

class quiet_target final : public notification_target {
public:
    void show_error(const std::string&) override {}
};

inline int by_bytes(substring a, substring b) {
    return a.compare(b);
}

// "Packages/" and "Cache/" over a fresh folder that lives until exit.
struct package_tree {
    package_tree() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "lumarin-meta-fuzz-XXXXXX").string();
        // mkdtemp replaces the trailing X's in place, so the root can be taken from the pattern
        // only after this call succeeds.
        if (!mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        std::filesystem::create_directories(root / "Packages");
        std::filesystem::create_directories(root / "Cache");
        tree.mount(
            {{"Packages/", (root / "Packages").string()}, {"Cache/", (root / "Cache").string()}});
    }
    // The body runs before the members are destroyed, so the folder goes while the loader still
    // exists; the error code overload keeps a failed removal from throwing.
    ~package_tree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    // The path is relative to the root, so it needs a mounted prefix such as "Packages/" for the
    // loader to find it. The loader is not rescanned here; that is left to the caller.
    void write(const std::string& path, const char* data, size_t size, time_t when) {
        const std::filesystem::path file = root / path;
        std::filesystem::create_directories(file.parent_path());
        // The temporary stream closes at the end of this statement. The time must be set after
        // that, since a later flush would replace it with the current time.
        std::ofstream(file, std::ios::binary).write(data, static_cast<std::streamsize>(size));
        struct utimbuf times {
            when, when
        };
        utime(file.c_str(), &times);
    }

    std::filesystem::path root;
    resource_loader tree{[](substring) { return by_bytes; }, ".lumarin-package"};
};

// Every kind of query, over scopes that the usual documents and random ones may match.
inline void run_queries(MetaInfoManager& meta) {
    static const char* const scopes[] = {"source.x ", "source.x string.quoted ", "text.plain ", "",
                                         "a b c d e f "};
    static const char* const settings[] = {"increaseIndentPattern", "decreaseIndentPattern",
                                           "preserveIndent", "shellVariables", "icon"};
    for (const char* scope : scopes)
        for (const char* setting : settings) {
            const plist_value* v =
                meta.best_setting_for_scope(substring(setting), substring(scope));
            // Null means that no value was found, which is a valid answer.
            if (v)
                CHECK(static_cast<int>(v->kind()) <= 5);
            meta.shell_variables_for_scope(substring(setting), substring(scope));
        }
    for (const MetaInfoManager::document_entry& d : meta.documents())
        CHECK(d.settings && d.settings->is_dict());

    // Declared before the table built on it, so it is destroyed after the table.
    arena records;
    atom_table table(records);
    IndentRules rules(&meta);
    const ustring lines[] = {U"", U"if (x) {", U"  }", U"def f():"};
    for (const char* scope : scopes) {
        const interned_scope* s = table.intern(substring(scope));
        for (const ustring& line : lines) {
            rules.increases_indent(line, s, false);
            rules.decreases_indent(line, s, false, true);
            rules.switch_on(IndentRules::preserve_indent, s);
        }
    }
}

} // namespace meta_info_fuzz
