// Fuzzes reading cache files through the resource tree: any file bytes are accepted or refused,
// never trusted beyond their size; an accepted body writes and reads back unchanged.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>

#include "byte_reader.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "fuzz_check.h"
#include "resource_loader.h"

namespace {

struct fixture {
    fixture() {
        char pattern[] = "/tmp/lumarin-cache-fuzz-XXXXXX";
        folder = mkdtemp(pattern);
        tree.mount({{"Cache/", folder}});
    }
    ~fixture() {
        std::remove((folder + "/f.cache").c_str());
        std::remove((folder + "/again.cache").c_str());
        rmdir(folder.c_str());
    }
    std::string folder;
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fixture f;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    std::ofstream(f.folder + "/f.cache", std::ios::binary | std::ios::trunc) << bytes;
    // The magic and identity the file states, so that its body is inflated.
    byte_reader header(bytes);
    const uint32_t magic = header.read_u32();
    header.read_u32();
    const uint64_t id1 = header.read_u64();
    const uint64_t id2 = header.read_u64();
    char_buffer body;
    if (!read_cache_file(f.tree, "Cache/f.cache", magic, id1, id2, body))
        return 0;
    CHECK(body.size() <= 1032 * size);
    CHECK(write_cache_file(f.tree, "Cache/again.cache", magic, id1, id2, body.str()));
    char_buffer again;
    CHECK(read_cache_file(f.tree, "Cache/again.cache", magic, id1, id2, again));
    CHECK(again.str() == body.str());
    return 0;
}
