// Fuzzes the reader of stored pattern sets (the compiled pattern-set cache): whatever it accepts
// must run on any text without reading or jumping out of bounds, and must write back to the same
// bytes it was read from.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "regex_pattern_set.h"
#include "regex_scratch.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "regex_stored_set_fuzz: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    byte_reader in(data, size);
    regex_pattern_set set;
    if (!set.read(in))
        return 0;
    byte_buffer out;
    set.write(out);
    check(out.size() == in.offset() && std::string(reinterpret_cast<const char*>(data),
                                                   in.offset()) == out.str().to_string(),
          "an accepted set does not write back to its bytes");
    regex_scratch scratch;
    for (std::u32string text :
         {std::u32string(), std::u32string(U"abc\n d"),
          std::u32string(U"\u212A\u00E9\U0001F600 9_"), std::u32string(1, U'\x7FFFFFFF')}) {
        usubstring match;
        std::vector<usubstring> captures;
        for (int flags = 0; flags < 4; ++flags)
            set.run(text, text, flags, &match, captures, scratch);
    }
    return 0;
}
