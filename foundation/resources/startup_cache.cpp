/*
 * Holds a process-wide map from key to cached bytes, filled from one compressed file at load and
 * from new recordings afterwards. Loading parses the file into the map and sets the mode last;
 * lookups then hand out shared references, and recordings insert entries marked fresh. Writing
 * turns the mode off, uses the hit and fresh counts to decide what to keep and whether the file
 * needs replacing, then empties the map. Loading takes no lock, so it must finish before other
 * threads use the cache.
 */
#include "startup_cache.h"

#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <map>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "char_buffer.h"
#include "file_pattern.h"
#include "file_system.h"
#include "lock.h"
#include "log.h"

namespace {

constexpr int64_t max_file_size = 0x4000000;      // 64 MiB
// Applied in both directions: a longer payload is neither loaded nor written.
constexpr uint32_t max_payload_size = 0x10000000; // 256 MiB
// The smallest entry of a payload: empty key and content.
constexpr size_t min_entry_bytes = 4 + 8 + 8 + 8 + 4;
constexpr size_t file_header_size = 12;

// The lock guards the entries. The mode is atomic because it is read without the lock, and the
// exclusions are read without it too, so they must not change once loading is done.
struct cache_state {
    std::atomic<int32_t> mode{startup_cache_mode_off};
    critical_section* lock = nullptr;
    std::map<std::string, SP<file_data>, std::less<>> entries;
    std::vector<file_pattern> exclusions;
    std::string path;

    cache_state() { new_critical_section(&lock); }
};

// The state is never deleted, so it stays usable by code that runs during process exit.
cache_state& state() {
    static cache_state* s = new cache_state;
    return *s;
}

// Independent of the host's byte order: CE CA 6E 55 gives 0x556ecace. Without the unsigned cast, a
// byte such as CE could sign-extend and set all the higher bits.
uint32_t read_le32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void write_le32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<unsigned char>(v >> (8 * i));
}

// The entries of a whole, undamaged payload; false (and `out` untouched) otherwise.
bool parse_payload(const std::string& payload,
                   std::map<std::string, SP<file_data>, std::less<>>& out) {
    byte_reader in(payload.data(), payload.size());
    uint32_t count = in.read_u32();
    // Bounds the loop by what the bytes can hold: with 100 bytes left and 32 per smallest entry, a
    // count above 3 is refused.
    if (count > in.remaining() / min_entry_bytes)
        return false;
    std::map<std::string, SP<file_data>, std::less<>> entries;
    std::string key;
    std::string content;
    for (uint32_t i = 0; i < count; ++i) {
        in.read_string(key);
        int64_t time = in.read_i64();
        int64_t size = in.read_i64();
        uint64_t tag = in.read_u64();
        in.read_string(content);
        if (in.overran())
            return false;
        // Entries from the file are not fresh, so they must be hit to survive the next write. A
        // repeated key keeps the last entry.
        entries[key] = SP<file_data>(new file_data(time, size, std::move(content), false, tag));
        content.clear();
    }
    // The overrun test is needed again here because a payload too short for its count may skip the
    // loop altogether.
    if (in.overran() || !in.at_end())
        return false;
    out = std::move(entries);
    return true;
}

void load_file(const std::string& path) {
    char_buffer file;
    if (!read_whole_file(path, file, max_file_size))
        return;
    if (file.size() < file_header_size || read_le32(file.data()) != startup_cache_magic ||
        read_le32(file.data() + 4) != startup_cache_format_version)
        return;
    uint32_t n = read_le32(file.data() + 8);
    // Deflate expands at most about 1032 times, so a length that the compressed bytes cannot
    // reach is refused before its buffer is allocated.
    uint64_t reachable = static_cast<uint64_t>(file.size() - file_header_size) * 1032 + 64;
    // For example, 100 compressed bytes can justify at most 100 * 1032 + 64 = 103264 bytes.
    if (n > max_payload_size || n > reachable)
        return;
    std::string payload(n, '\0');
    uLongf length = n;
    const Bytef* source = reinterpret_cast<const Bytef*>(file.data() + file_header_size);
    uLong source_length = static_cast<uLong>(file.size() - file_header_size);
    int err =
        uncompress2(reinterpret_cast<Bytef*>(payload.data()), &length, source, &source_length);
    // A stream that ends early can still return Z_OK, with the shorter size in length, so both are
    // compared.
    if (err != Z_OK || length != n)
        return;
    // The result can be ignored: on failure the map stays as the caller left it, which is empty.
    parse_payload(payload, state().entries);
}

} // namespace

void load_startup_cache(const char* cache_file_path, const std::vector<std::string>& patterns,
                        bool read_only) {
    cache_state& s = state();
    // A new load replaces whatever an earlier one left (tests and restarts in one process).
    s.exclusions.clear();
    s.entries.clear();
    for (const std::string& p : patterns)
        s.exclusions.push_back(make_file_pattern(p));
    s.path = cache_file_path;
    load_file(s.path);
    // Set last, so the cache does not count as active until its entries and exclusions are in
    // place.
    s.mode.store(read_only ? startup_cache_mode_read_only : startup_cache_mode_recording);
}

bool write_startup_cache() {
    cache_state& s = state();
    // Held through compression and file output, so concurrent lookups and records wait and then
    // find the map emptied.
    critical_section_guard guard(&s.lock);
    bool recording = s.mode.load() == startup_cache_mode_recording;
    s.mode.store(startup_cache_mode_off);
    int64_t fresh_sum = 0;
    size_t erased = 0;
    for (auto it = s.entries.begin(); it != s.entries.end();) {
        fresh_sum += it->second->fresh;
        // A fresh entry is kept even without hits, since nothing may have asked for it again in
        // this run.
        if (it->second->hits.load(std::memory_order_relaxed) == 0 && it->second->fresh == 0) {
            it = s.entries.erase(it);
            ++erased;
        } else {
            ++it;
        }
    }
    bool written = false;
    // If three entries were loaded, one was never hit and nothing was recorded, erased is 1 and
    // the file is rewritten with two. Had all three been hit, the file would be left alone.
    if (recording && (erased > 0 || fresh_sum != 0)) {
        byte_buffer payload;
        payload.write_u32(static_cast<uint32_t>(s.entries.size()));
        for (const auto& [key, entry] : s.entries) {
            payload.write_string(key);
            payload.write_i64(entry->modification_time);
            payload.write_i64(entry->size);
            payload.write_u64(entry->content_tag);
            payload.write_string(entry->content);
        }
        uLong n = static_cast<uLong>(payload.size());
        std::vector<unsigned char> out(file_header_size + compressBound(n));
        uLongf compressed = static_cast<uLongf>(out.size() - file_header_size);
        bool ok = payload.size() <= max_payload_size &&
                  compress(out.data() + file_header_size, &compressed, payload.data(), n) == Z_OK;
        // Opening truncates the existing file, so it waits until compression has succeeded; an
        // oversized payload leaves the old file in place.
        FILE* f = ok ? fopen_utf8(s.path.c_str(), "wb") : nullptr;
        if (f) {
            write_le32(out.data(), startup_cache_magic);
            write_le32(out.data() + 4, startup_cache_format_version);
            write_le32(out.data() + 8, static_cast<uint32_t>(n));
            size_t total = file_header_size + compressed;
            ok = std::fwrite(out.data(), 1, total, f) == total;
            // fclose comes first in the expression so that it runs even after a short write, and
            // its result counts because buffered bytes may only reach the disk then.
            ok = std::fclose(f) == 0 && ok;
            written = ok;
        }
        if (!written)
            log_line() << "unable to write startup cache to " << s.path;
    }
    s.entries.clear();
    return written;
}

startup_cache_mode startup_cache_current_mode() {
    return static_cast<startup_cache_mode>(state().mode.load(std::memory_order_relaxed));
}

// Does not count a hit or compare time, size or tag; that is left to the caller. A loaded entry
// whose count_hit is never called is dropped by the next write.
SP<file_data> startup_cache_lookup(substring key) {
    cache_state& s = state();
    critical_section_guard guard(&s.lock);
    auto it = s.entries.find(key.view());
    return it == s.entries.end() ? nullptr : it->second;
}

bool startup_cache_excluded(substring key) {
    return any_file_pattern_matches(state().exclusions, key);
}

void startup_cache_record(substring key, const void* bytes, size_t length,
                          int64_t modification_time, int64_t size, uint64_t content_tag) {
    if (startup_cache_excluded(key))
        return;
    // The bytes are copied before the lock is taken, so a large resource does not hold up other
    // threads. Null bytes give empty content whatever the length.
    SP<file_data> entry(new file_data(
        modification_time, size, std::string(static_cast<const char*>(bytes), bytes ? length : 0),
        true, content_tag));
    cache_state& s = state();
    critical_section_guard guard(&s.lock);
    s.entries[key.to_string()] = std::move(entry);
}

size_t startup_cache_entry_count() {
    cache_state& s = state();
    critical_section_guard guard(&s.lock);
    return s.entries.size();
}
