#pragma once
// json_file_set_loader: reads every file of one kind (a file-name pattern such as
// "*.lumarin-commands") in the resource tree as JSON, in the background, and hands the parsed
// values, one per file in package order, to its owner on the UI thread in one call. Watching the
// tree reloads, coalesced, on any added, changed or removed file of the kind. A change that
// arrives while a load is under way makes that load stale: one more load follows it, so the
// change is never lost. The owner's values stay as they are until the next hand-over.
//
// A file that does not parse, or is larger than the limit, is logged with the owner's prefix
// (for example "Error loading commands: ") and its path, line and column; its slot holds null and
// the other files still load.
//
// UI thread only; parsing runs on the I/O workers.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "substring.h"

class resource_loader;
class value;

class json_file_set_loader {
public:
    using apply_function = std::function<void(const std::vector<value>& files)>;

    json_file_set_loader(resource_loader& resources, const char* file_pattern,
                         uint64_t max_file_size, const char* error_prefix, apply_function apply);
    ~json_file_set_loader();
    json_file_set_loader(const json_file_set_loader&) = delete;
    json_file_set_loader& operator=(const json_file_set_loader&) = delete;

    // Starts a load of every file of the kind; with one under way, marks it stale instead. With a
    // tree without file system it finishes at once.
    void start();
    // Reloads whenever a file of the kind is added, changed or removed.
    void watch();

    bool loading() const { return m_loading; }
    // Loads finished so far.
    int32_t loads_applied() const { return m_loads_applied; }

private:
    struct load_operation;
    class read_callback;
    void start_load();
    void finish_load(std::vector<value> files);
    void report(substring path, int32_t line, int32_t column, const char* message) const;
    void report_too_large(substring path) const;

    resource_loader& m_resources;
    std::string m_file_pattern;
    uint64_t m_max_file_size;
    std::string m_error_prefix;
    apply_function m_apply;
    std::shared_ptr<json_file_set_loader*> m_alive;
    bool m_loading = false;
    bool m_stale = false;
    bool m_watching = false;
    int32_t m_loads_applied = 0;
};
