#pragma once
// The start-up cache: one compressed file ("Startup.cache") holding the bytes of every resource
// the previous start-up read or wrote, and the member index of every zip package it opened.
// While the cache is active the resource tree answers a read from memory when the file's size and
// modification time are unchanged, and records what it had to read from disk; when loading has
// finished the cache is written back (only when its contents changed) and emptied, and from then
// on every read goes to the disk.
//
// File: u32 magic 0x556ecace, u32 format version (startup_cache_format_version), u32 N (payload
// length before compression), then the payload as a zlib stream. Payload: u32 entry count, then
// per entry in key order: u32 key length, key bytes, u64 modification time, u64 size, u64 content
// tag, u32 content length, content bytes. A file of the older layout (N right after the magic,
// no content tags) never shows the version there, since N is at least 4, and is ignored.
//
// The file is outside input: a file over 64 MiB, a wrong magic, N over 256 MiB, an inflate that
// does not give exactly N bytes, or a payload that runs short or leaves bytes over leaves the
// cache empty (nothing of a damaged file is used).
//
// Thread-safety: one process-wide lock guards the entry map; lookups, records and the write may
// come from any thread. The mode is a plain word, set by loading (before other threads start) and
// by writing (under the lock).

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ref_counted.h"
#include "substring.h"

constexpr uint32_t startup_cache_magic = 0x556ecace;
constexpr uint32_t startup_cache_format_version = 2;

enum startup_cache_mode : int32_t {
    startup_cache_mode_off = 0,
    // Entries are used, nothing is recorded (the indexing worker).
    startup_cache_mode_read_only = 1,
    // Entries are used and every read or write not excluded is recorded (the editor).
    startup_cache_mode_recording = 2,
};

// One cached resource or zip index. Never changes after creation except its hits.
class file_data : public ref_counted {
public:
    file_data(int64_t modification_time, int64_t size, std::string content, bool fresh,
              uint64_t content_tag = 0)
        : fresh(fresh ? 1 : 0), modification_time(modification_time), size(size),
          content_tag(content_tag), content(std::move(content)) {}

    // Times the entry was used during this run (only whether it is 0 matters).
    std::atomic<int32_t> hits{0};
    // 1 when recorded during this run, 0 when it came from the file.
    const int32_t fresh;
    // FILETIME units, as stat_file gives them.
    const int64_t modification_time;
    // The file's size when recorded.
    const int64_t size;
    // What else the source was known by when recorded (resource_loader::content_tag for a zip
    // member, the archive's stamp for a zip index, 0 for a loose file); must match to be used.
    const uint64_t content_tag;
    const std::string content;

    void count_hit() { hits.fetch_add(1, std::memory_order_relaxed); }
};

// Compiles the patterns, remembers the path, loads the file when it reads whole, and sets the
// mode (read-only or recording) whether or not a file was loaded.
void load_startup_cache(const char* cache_file_path, const std::vector<std::string>& patterns,
                        bool read_only);
// Sets the mode to off; in recording mode rewrites the file when an entry was recorded or one
// loaded from the file went unused; empties the map. A failed write is logged. True when the
// file was written.
bool write_startup_cache();

startup_cache_mode startup_cache_current_mode();
inline bool startup_cache_active() {
    return startup_cache_current_mode() != startup_cache_mode_off;
}
inline bool startup_cache_recording() {
    return startup_cache_current_mode() == startup_cache_mode_recording;
}

// The entry stored under the key, or null. The caller's reference keeps it alive.
SP<file_data> startup_cache_lookup(substring key);
// Stores a fresh entry under the key, replacing an earlier one; nothing when the key matches an
// exclusion pattern.
void startup_cache_record(substring key, const void* bytes, size_t length,
                          int64_t modification_time, int64_t size, uint64_t content_tag = 0);
// True when the key matches an exclusion pattern.
bool startup_cache_excluded(substring key);

// Number of entries in the map (tests and the benchmark's report).
size_t startup_cache_entry_count();
