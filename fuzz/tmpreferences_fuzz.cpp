// Fuzzes ".tmPreferences" loading: the input is the file's bytes; each one gets a new modification
// time, so the summary is generated again, and the manager reloads (through its change listener)
// and answers queries. A broken file is reported and skipped, never a crash.
#include <cstdint>

#include "meta_info_fuzz_support.h"

namespace {

struct fixture {
    fixture() {
        files.tree.rescan();
        meta = std::make_unique<MetaInfoManager>(files.tree, &quiet);
    }
    meta_info_fuzz::package_tree files;
    meta_info_fuzz::quiet_target quiet;
    std::unique_ptr<MetaInfoManager> meta;
    time_t when = 1700000000;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fixture f;
    f.files.write("Packages/F/Fuzz.tmPreferences", reinterpret_cast<const char*>(data), size,
                  ++f.when);
    f.files.tree.rescan();
    meta_info_fuzz::run_queries(*f.meta);
    return 0;
}
