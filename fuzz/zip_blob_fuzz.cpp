// Fuzzes the reader of zip index blobs (kept in the start-up cache): a blob is either taken whole
// or ignored, and one that is taken writes back to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "byte_buffer.h"
#include "zip_catalogue.h"

namespace {

int byte_order(substring a, substring b) {
    return a.compare(b);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SP<zip_catalogue> c(
        new zip_catalogue("/nonexistent/fuzz.lumarin-package", byte_order, data, size));
    byte_buffer first;
    if (!c->built_from_blob() || !c->write_index(first))
        return 0;
    // What was accepted writes a blob that is accepted again and writes back byte for byte.
    SP<zip_catalogue> again(new zip_catalogue("/nonexistent/fuzz.lumarin-package", byte_order,
                                              first.data(), first.size()));
    byte_buffer second;
    if (!again->built_from_blob() || !again->write_index(second) || second.size() != first.size() ||
        std::memcmp(second.data(), first.data(), first.size()) != 0) {
        std::fprintf(stderr, "zip_blob_fuzz: an accepted blob does not round-trip\n");
        std::abort();
    }
    return 0;
}
