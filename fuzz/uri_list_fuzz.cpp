// Dropped URI lists come from other programs: any bytes give absolute paths without NUL bytes,
// never more paths than lines, and each line read alone gives what it gave in the list.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz_check.h"
#include "px_uri_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    substring list(bytes, bytes + size);
    auto paths = px_parse_uri_list(list, "host");
    CHECK(paths.size() <= list.count('\n') + 1);
    for (const std::string& path : paths) {
        CHECK(!path.empty() && path[0] == '/');
        CHECK(path.find('\0') == std::string::npos);
    }
    size_t next = 0;
    for (const char* start = list.begin; start < list.end;) {
        const char* end = std::find(start, list.end, '\n');
        for (const std::string& path : px_parse_uri_list(substring(start, end), "host")) {
            CHECK(next < paths.size() && paths[next] == path);
            ++next;
        }
        start = end < list.end ? end + 1 : end;
    }
    CHECK(next == paths.size());
    return 0;
}
