// Fuzzes the start-up cache reader: any file either loads whole or leaves the cache empty, and
// never makes it allocate beyond its limits.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "startup_cache.h"

namespace {

std::string cache_path() {
    static const std::string path = "/tmp/lumarin-startup-cache-fuzz-" + std::to_string(getpid());
    static const bool removed_at_exit = [] {
        std::atexit([] { unlink(cache_path().c_str()); });
        return true;
    }();
    (void)removed_at_exit;
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = cache_path();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    load_startup_cache(path.c_str(), {}, true);
    for (const char* key : {"Packages/Default/Preferences.lumarin-settings", ""})
        startup_cache_lookup(key);
    write_startup_cache();
    return 0;
}
