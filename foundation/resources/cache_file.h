#pragma once
// Cache files: derived data (parsed property lists, compiled syntaxes) stored under "Cache/" and
// trusted only while it still describes its source and was made by the same code. A cache file is
//
//   u32 magic, u32 maker version, i64 identity 1, i64 identity 2, u64 content tag,
//   u32 uncompressed size, u32 compressed size, then the zlib (compress2) body,
//
// little-endian. The identity words are the caller's (usually the source's size and modification
// time); the content tag is what the source's bytes are known by when its time cannot be trusted
// (resource_loader::content_tag); the maker version is raised whenever the code that makes the
// body would make a different one from the same source, so that no cache outlives a fix of its
// maker. A file of the older 32-byte header (its word at offset 4 was always 0) never matches a
// versioned key.
//
// A reader accepts a file only when the magic, the version, the identity and the content tag
// match, the file ends right after the compressed body, the stated size is at most 1 GiB and 1032
// times the compressed size (deflate's best ratio), and the body inflates to exactly the stated
// size; anything else reads as "no cache", so a stale or damaged file only costs a re-parse.
// Thread-safety: no state outside the call.

#include <cstddef>
#include <cstdint>
#include <string>

#include "substring.h"

class byte_buffer;
class char_buffer;
class resource_loader;

// What becomes of a resource outside "Packages/", which has no mirror under "Cache/".
enum class cache_outside_packages {
    // The cache sits beside the resource: its path + the suffix.
    beside_resource,
    // The resource is not cached: the path is empty.
    not_cached,
};

// The one mapping from a resource to its cache file: "Cache/" + the path after "Packages/" +
// `suffix` for a package resource ("Packages/P/a.tmLanguage" gives "Cache/P/a.tmLanguage.cache"
// with the suffix ".cache"); any other path as `outside` says.
std::string resource_cache_path(substring resource_path, substring suffix,
                                cache_outside_packages outside);

// The largest cache file, and the largest body, that is ever read (1 GiB).
constexpr size_t cache_file_limit = 0x40000000;

// What a cache file must have been made for to be used.
struct cache_key {
    uint32_t version = 0;
    int64_t identity1 = 0;
    int64_t identity2 = 0;
    uint64_t content_tag = 0;
};

bool decode_cache_file(substring file, uint32_t magic, const cache_key& key, char_buffer& out);
bool encode_cache_file(uint32_t magic, const cache_key& key, substring body, byte_buffer& out);
bool read_cache_file(resource_loader& loader, substring cache_path, uint32_t magic,
                     const cache_key& key, char_buffer& out);
bool write_cache_file(resource_loader& loader, substring cache_path, uint32_t magic,
                      const cache_key& key, substring body);

// The forms below use version 0 and content tag 0.

// Checks `file` against the magic and the identity and inflates its body into `out` (replacing
// its contents). False in every other case; `out` is then empty.
bool decode_cache_file(substring file, uint32_t magic, int64_t source_size,
                       int64_t source_modification_time, char_buffer& out);

// Appends the whole cache file for `body` to `out`. False when the body is too large to store.
bool encode_cache_file(uint32_t magic, int64_t source_size, int64_t source_modification_time,
                       substring body, byte_buffer& out);

// Reads the cache file at `cache_path` through the resource tree and decodes it as above.
bool read_cache_file(resource_loader& loader, substring cache_path, uint32_t magic,
                     int64_t source_size, int64_t source_modification_time, char_buffer& out);

// Encodes `body` and writes it atomically through the resource tree, making its folder when
// missing. True when a volume took the file; callers may ignore a failure (the next load simply
// finds no cache).
bool write_cache_file(resource_loader& loader, substring cache_path, uint32_t magic,
                      int64_t source_size, int64_t source_modification_time, substring body);
