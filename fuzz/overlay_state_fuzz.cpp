// Reads an overlay state of any shape (JSON from the input) with from_value, writes it with
// to_value and reads that again: the second read is complete and gives the same object.
#include <cstdint>

#include "char_buffer.h"
#include "fuzz_check.h"
#include "json.h"
#include "overlay_state.h"
#include "value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    value v;
    if (!parse_json(substring(reinterpret_cast<const char*>(data),
                              reinterpret_cast<const char*>(data) + size),
                    v))
        return 0;
    overlay_state first;
    first.from_value(v);
    CHECK(first.history.size() <= filter_history::capacity);
    value written = first.to_value();
    overlay_state second;
    CHECK(second.from_value(written));
    char_buffer a, b;
    written.to_json(a);
    second.to_value().to_json(b);
    CHECK(a.to_string() == b.to_string());
    return 0;
}
