#pragma once
// command_loader: the command palette's entries from every command list file
// ("*.lumarin-commands", JSON) in the resource tree, one list for the whole application sorted by
// caption. A load reads all files in the background and replaces the whole list at once on the UI
// thread; the old list stays until then. A change that arrives while a load is under way makes
// that load stale: one more load follows it, so the change is never lost.
//
// File format: a top-level array (anything else adds nothing); each member an object with a
// string "caption", a string "command" and optional "args" (any value). Other members, members
// without both strings and members whose command is empty or holds a blank are skipped silently. A
// file that does not parse is logged as "Error loading commands: " with its path, line and column,
// and adds nothing; the others load. Ill-formed UTF-8 in a caption shows as U+FFFD.
//
// UI thread only; parsing runs on the I/O workers.

#include <cstdint>
#include <memory>
#include <vector>

#include "arena.h"
#include "json_file_set_loader.h"
#include "substring.h"

class resource_loader;
class value;

struct command_list_entry {
    // Into the loader's arena; valid until the next reload finishes.
    substring caption;
    // The name alone when "args" is missing or null, else the name, a blank and the compact JSON.
    substring command;
};

class command_loader {
public:
    static constexpr uint64_t max_file_size = 0x40000000;
    static constexpr const char* file_pattern = "*.lumarin-commands";

    explicit command_loader(resource_loader& resources);
    ~command_loader();
    command_loader(const command_loader&) = delete;
    command_loader& operator=(const command_loader&) = delete;

    // Starts a load of every command file; with one under way, marks it stale instead.
    void start();
    // Reloads, coalesced, whenever a command file is added, changed or removed.
    void watch();
    // Replaces the entries by those of the file values (one per file, in package order).
    void apply(const std::vector<value>& files);

    const std::vector<command_list_entry>& entries() const { return m_entries; }
    bool loading() const { return m_files.loading(); }
    // Loads finished so far (tests).
    int32_t loads_applied() const { return m_files.loads_applied(); }

private:
    std::vector<command_list_entry> m_entries;
    std::unique_ptr<arena> m_strings;
    json_file_set_loader m_files;
};

// Whether a "command" text can stand as the name of a command string: not empty, no blank.
bool command_list_name_valid(substring name);
// The entries of one parsed command list file, appended to `out` with their texts in `strings`,
// in file order (unsorted).
void command_list_entries_of(const value& file, std::vector<command_list_entry>& out,
                             arena& strings);
// Sorts by caption in unsigned byte order; equal captions keep their order.
void sort_command_list(std::vector<command_list_entry>& entries);
