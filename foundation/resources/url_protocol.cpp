/*
 * Hands each URL to the first registered protocol whose scheme it starts with, and reports failure
 * when there is none. Every operation looks the protocol up anew in one process-wide list and
 * passes the URL on whole.
 */
#include "url_protocol.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "char_buffer.h"

namespace {

struct registered {
    substring scheme;
    std::unique_ptr<url_protocol> protocol;
};

std::vector<registered>& registry() {
    // Allocated once and not deleted, so the list can still be used while static objects are
    // destroyed at exit.
    static auto* r = new std::vector<registered>;
    return *r;
}

url_protocol* protocol_for(substring url) {
    for (registered& r : registry()) {
        if (url.starts_with(r.scheme))
            return r.protocol.get();
    }
    return nullptr;
}

} // namespace

void register_url_protocol(std::unique_ptr<url_protocol> protocol) {
    // Taken before the move empties the pointer. The view borrows the protocol's text, which must
    // live as long as the entry.
    substring scheme(protocol->scheme());
    registry().push_back({scheme, std::move(protocol)});
}

void clear_url_protocols() {
    registry().clear();
}

bool read_url(substring url, char_buffer& out, uint64_t max_size) {
    url_protocol* p = protocol_for(url);
    return p && p->read(url, out, max_size);
}

void read_url_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t max_size) {
    if (url_protocol* p = protocol_for(url)) {
        p->read_async(url, std::move(callback), max_size);
        return;
    }
    callback->on_read_async(url, nullptr, 0);
    callback->on_read(url, nullptr, 0);
}

bool resolve_url(substring url, char_buffer& out) {
    url_protocol* p = protocol_for(url);
    return p && p->resolve(url, out);
}

bool read_url_to_memory(const char* url, void** bytes, size_t* size) {
    char_buffer buffer;
    if (!read_url(substring(url), buffer, 0x10000000))
        return false;
    // The extra byte keeps the request above zero: malloc(0) may return null, and an empty
    // resource would then look like a failure.
    void* block = std::malloc(buffer.size() + 1);
    if (!block)
        return false;
    if (buffer.size() > 0)
        std::memcpy(block, buffer.data(), buffer.size());
    *bytes = block;
    *size = buffer.size();
    return true;
}
