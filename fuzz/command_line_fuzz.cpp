// Fuzzes the command line and its hand-off record. The first byte picks the reading:
// - even: the rest is an argument vector (NUL-separated): it is parsed, serialised and read back
//   as the window list reads a hand-off, which must give the same record and the same bytes;
// - odd: the rest is a hand-off record from another process: reading it must fail cleanly or give
//   a record that serialises to exactly those bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "command_line.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "command_line_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const char* bytes = reinterpret_cast<const char*>(data + 1);
    size_t length = size - 1;
    if ((data[0] & 1) == 0) {
        std::vector<std::string> parts{"lumarin"};
        std::string current;
        for (size_t i = 0; i < length; ++i) {
            if (bytes[i] == '\0') {
                parts.push_back(current);
                current.clear();
            } else {
                current += bytes[i];
            }
        }
        parts.push_back(current);
        std::vector<const char*> argv;
        for (const std::string& p : parts)
            argv.push_back(p.c_str());
        command_line record;
        command_line_parse(int(argv.size()), argv.data(), record, "/fuzz/cwd");
        for (const std::string& f : record.files)
            check(f == "-" || (!f.empty() && f[0] == '/'), "a file path that is not absolute");
        std::string serialised = command_line_serialize(record);
        command_line back;
        check(command_line_deserialize(serialised.data(), serialised.size(), back),
              "a serialised record does not read back");
        check(back == record, "the record read back differs");
        check(command_line_serialize(back) == serialised, "the bytes differ after a round trip");
    } else {
        command_line record;
        if (command_line_deserialize(bytes, length, record))
            check(command_line_serialize(record) == std::string(bytes, length),
                  "an accepted record does not serialise to its bytes");
    }
    return 0;
}
