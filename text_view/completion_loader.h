#pragma once
// completion_loader: the entries of every completion file (".lumarin-completions", JSON) in the
// resource tree, grouped by the scope selector they apply under, for the auto-complete list. A load
// reads all files in the background and replaces the whole set at once on the UI thread; watching
// the tree reloads on any added, changed or removed completion file. A change that arrives while a
// load is under way makes that load stale: one more load follows it, so the change is never lost.
//
// File format: a top-level object; "scope" (string, missing or empty: everywhere) and
// "completions" (array). Each member is a string (the trigger) or an object with "trigger" and
// optional "contents" (snippet text); anything else, and an empty trigger, is skipped. A file that
// does not parse, or is larger than `max_file_size`, is logged as "Error loading completion: "
// with its path, line and column, and contributes nothing; the other files still load.
//
// UI thread only; parsing runs on the I/O workers.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "json_file_set_loader.h"
#include "substring.h"

class resource_loader;
class value;

struct completion_item {
    // Byte ranges into the loader's arena, valid until the next apply.
    substring trigger;
    substring contents; // empty: insert the trigger
};

class completion_loader {
public:
    static constexpr uint64_t max_file_size = uint64_t(64) << 20;
    static constexpr const char* file_pattern = "*.lumarin-completions";

    explicit completion_loader(resource_loader& resources);
    ~completion_loader();
    completion_loader(const completion_loader&) = delete;
    completion_loader& operator=(const completion_loader&) = delete;

    // Starts a load of every completion file; with one under way, marks it stale instead, so that
    // another load starts when it finishes. With a tree without file system it finishes at once.
    void reload();
    // Reloads whenever a completion file is added, changed or removed.
    void watch();
    // Replaces every entry by those of the file values (one per file; null and non-objects add
    // nothing).
    void apply(const std::vector<value>& files);
    // The items whose scope applies at `scope` and whose trigger holds the prefix's lower-cased
    // code points in order (every item for an empty prefix), by scope text, then file order.
    void find_completions(substring prefix, substring scope,
                          std::vector<completion_item>& out) const;

    bool loading() const { return m_files.loading(); }
    // Loads finished so far (tests).
    int32_t loads_applied() const { return m_files.loads_applied(); }
    size_t item_count() const;

private:
    std::map<std::string, std::vector<completion_item>, std::less<>> m_entries;
    std::unique_ptr<arena> m_strings;
    json_file_set_loader m_files;
};

// Whether the lower-cased code points of `prefix` occur in `trigger`, lower-cased, in order (both
// walked as UTF-8).
bool completion_trigger_holds(substring trigger, substring prefix);
