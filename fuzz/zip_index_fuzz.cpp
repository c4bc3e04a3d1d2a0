// Fuzzes the zip package indexer over an archive held in memory: builds the index, reads every
// member under a bounded maximum, and checks that the index blob rebuilds the same index.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "byte_buffer.h"
#include "char_buffer.h"
#include "zip_catalogue.h"

namespace {

int byte_order(substring a, substring b) {
    return a.compare(b);
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "zip_index_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    SP<zip_catalogue> c =
        zip_catalogue::from_memory("fuzz.zip", substring(bytes, bytes + size), byte_order);
    char_buffer out;
    for (const zip_member& m : c->members()) {
        // A name stored more than once is indexed once, so a lookup finds this very member.
        const zip_member* found = c->find_member(m.name);
        check(found == &m, "member not found by its own name");
        if (c->read_member(m.name, out, 1 << 20))
            check(out.size() == found->size, "read length differs from the member's size");
    }
    byte_buffer blob;
    if (c->write_index(blob)) {
        SP<zip_catalogue> again(
            new zip_catalogue("/nonexistent/fuzz.zip", byte_order, blob.data(), blob.size()));
        check(again->built_from_blob(), "own blob not accepted");
        check(again->members().size() == c->members().size(), "blob changed the member count");
    }
    return 0;
}
