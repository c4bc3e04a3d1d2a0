#pragma once
// URL schemes: code handed a location as text reads it through a URL. "res://" followed by a
// resource path reaches the resource tree, "file://" followed by an internal path the disk. A
// process-wide registry maps each scheme prefix to a url_protocol; it is filled at start-up
// ("file://" first, then "res://") and emptied before the resource tree goes.
//
// Schemes are matched byte-exact (case-sensitive) against the start of the URL, first registered
// first. The registry has no lock: it changes only at start-up and shutdown on the UI thread;
// reads through it may come from any thread in between.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "async_file_system.h"
#include "substring.h"

class char_buffer;

class url_protocol {
public:
    virtual ~url_protocol() = default;
    // The scheme prefix, "://" included.
    virtual const char* scheme() const = 0;
    // Every operation receives the whole URL and removes the scheme itself.
    virtual bool read(substring url, char_buffer& out, uint64_t max_size) = 0;
    // The callback gets the path without the scheme.
    virtual void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                            uint64_t max_size) = 0;
    // The URL's disk path.
    virtual bool resolve(substring url, char_buffer& out) = 0;
};

void register_url_protocol(std::unique_ptr<url_protocol> protocol);
void clear_url_protocols();

// False when no registered scheme matches.
bool read_url(substring url, char_buffer& out, uint64_t max_size);
// With no matching scheme the callback is told the failure at once, on the calling thread
// (on_read_async, then on_read, with null bytes), and deleted.
void read_url_async(substring url, std::unique_ptr<read_file_callback> callback, uint64_t max_size);
// The disk path behind a URL; false when no scheme matches or the protocol has none.
bool resolve_url(substring url, char_buffer& out);
// Reads at most 256 MiB into one block of the C allocator that the caller frees (it may be
// larger than the bytes). On failure the out-parameters are untouched.
bool read_url_to_memory(const char* url, void** bytes, size_t* size);
