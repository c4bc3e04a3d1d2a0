// Extra clipboard blocks come from other programs: any bytes give at most the bytes after the
// count, and a block we make reads back as its bytes.
#include <cstdint>
#include <string>

#include "fuzz_check.h"
#include "px_clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view block(reinterpret_cast<const char*>(data), size);
    std::string extra = px_clipboard_extra_from_block(block);
    CHECK(size >= 4 || extra.empty());
    CHECK(extra.size() + 4 <= size || extra.empty());
    CHECK(extra.empty() || block.substr(4, extra.size()) == extra);
    CHECK(px_clipboard_extra_from_block(px_clipboard_extra_block(block)) == block);
    return 0;
}
