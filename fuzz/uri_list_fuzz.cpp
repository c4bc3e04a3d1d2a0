// Dropped uri-lists come from other programs: any bytes give a list of absolute paths without NUL
// bytes, and each path, escaped again, reads back as itself.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "uri_list.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const std::string& path : file_paths_from_uri_list(text)) {
        CHECK(!path.empty() && path[0] == '/');
        CHECK(path.find('\0') == std::string::npos);
        std::string uri = "file://";
        for (unsigned char c : path) {
            static const char hex[] = "0123456789ABCDEF";
            if (c == '/') {
                uri += '/';
                continue;
            }
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
        std::string back;
        CHECK(file_path_from_uri(uri, back) && back == path);
    }
    return 0;
}
