// Paths handed to a window's open operations come from the command line, plugins, drops and
// sessions: splits them and checks what the split promises (the file part is a prefix of the
// path, the cut-off suffix is ":digits" or ":digits:digits", positions are in range), and that
// "<untitled N>" names only a 32-bit id written in digits.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "open_file_path.h"

namespace {

bool all_digits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (c < '0' || c > '9')
            return false;
    return true;
}

void check(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path(reinterpret_cast<const char*>(data), size);
    open_position p = split_encoded_position(substring(path));
    check(path.compare(0, p.path.size(), p.path) == 0);
    if (!p.split) {
        check(p.path == path && p.row == -1 && p.column == -1);
    } else {
        check(!p.path.empty() && p.row >= -1 && p.column >= 0);
        std::string suffix = path.substr(p.path.size());
        check(suffix.size() >= 2 && suffix[0] == ':');
        std::string rest = suffix.substr(1);
        size_t colon = rest.find(':');
        check(all_digits(rest.substr(0, colon)));
        if (colon != std::string::npos)
            check(all_digits(rest.substr(colon + 1)));
    }
    if (std::optional<uint32_t> id = untitled_buffer_id(substring(path))) {
        check(path.rfind("<untitled ", 0) == 0 && path.back() == '>');
        check(all_digits(path.substr(10, path.size() - 11)));
        check(std::stoull(path.substr(10, path.size() - 11)) == *id);
    }
    std::string normal = normalize_open_path(substring(path), substring("/base/dir"));
    check(path.rfind("<untitled", 0) == 0 ? normal == path : !normal.empty() && normal[0] == '/');
    (void)is_image_path(substring(path));
    return 0;
}
