// Fuzzes the JSON reader, and checks that whatever it accepts both writers turn into text that it
// reads again to the same value.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "char_buffer.h"
#include "json.h"
#include "substring.h"
#include "value.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "json_fuzz: %s\n", what);
        std::abort();
    }
}

std::string compact(const value& v) {
    char_buffer out;
    v.to_json(out);
    return out.to_string();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* text = reinterpret_cast<const char*>(data);
    value first;
    int32_t line = 0;
    int32_t column = 0;
    const char* message = nullptr;
    if (!parse_json(substring(text, text + size), first, &line, &column, &message)) {
        check(message != nullptr && first.is_null(), "failure without a message");
        check(line >= 0 && column >= 0 && static_cast<size_t>(column) <= size, "bad position");
        return 0;
    }

    // The first write may change reals (12 significant digits, non-finite ones replaced); after
    // that the text is a fixed point.
    value second;
    std::string written = compact(first);
    check(parse_json(written, second), "compact output does not read");
    std::string rewritten = compact(second);
    value third;
    check(parse_json(rewritten, third), "compact output does not read a second time");
    check(compact(third) == rewritten, "compact output is not stable");

    char_buffer indented;
    json_pretty_writer::write(second, indented);
    value from_indented;
    check(parse_json(indented.str(), from_indented), "indented output does not read");
    check(compact(from_indented) == rewritten, "indented output reads as another value");
    return 0;
}
