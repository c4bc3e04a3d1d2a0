#pragma once
// Cache files: derived data (parsed property lists, compiled syntaxes) stored under "Cache/" and
// trusted only while it still describes its source. A cache file is
//
//   u32 magic, u32 0, i64 source size, i64 source modification time,
//   u32 uncompressed size, u32 compressed size, then the zlib (compress2) body,
//
// little-endian. A reader accepts a file only when the magic and the source's identity match, the
// file ends right after the compressed body, the stated size is at most 1 GiB and 1032 times the
// compressed size (deflate's best ratio), and the body inflates to exactly the stated size; anything else reads as "no cache", so a stale or
// damaged file only costs a re-parse. Thread-safety: no state outside the call.

#include <cstddef>
#include <cstdint>

#include "substring.h"

class byte_buffer;
class char_buffer;
class resource_loader;

// The largest cache file, and the largest body, that is ever read (1 GiB).
constexpr size_t cache_file_limit = 0x40000000;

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
