// Fuzzes the cache readers: a cache file with any bytes decodes or is refused, and any body reads
// into a fresh document or is refused; what reads writes back to the same bytes' meaning.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "byte_buffer.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "plist.h"
#include "value.h"

namespace {

std::string json_of(const value& v) {
    char_buffer out;
    v.to_json(out);
    return out.to_string();
}

void read_body(substring body) {
    plist_document document;
    plist_value tree;
    if (!read_plist_cache_body(body, tree, document))
        return;
    byte_buffer again;
    tree.write_cache(again);
    plist_document other;
    plist_value reread;
    if (!read_plist_cache_body(again.str(), reread, other) ||
        json_of(reread.to_value()) != json_of(tree.to_value())) {
        std::fputs("read_cache_fuzz: a read tree does not write back\n", stderr);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const substring bytes(reinterpret_cast<const char*>(data),
                          reinterpret_cast<const char*>(data) + size);
    read_body(bytes);
    char_buffer inflated;
    if (decode_cache_file(bytes, plist_cache_magic, 0, 0, inflated))
        read_body(inflated.str());
    return 0;
}
