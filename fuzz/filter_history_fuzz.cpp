// Reads a session's "selected_items" value of any shape (JSON from the input), then checks the
// round trip: the history written back and read again holds the same pairs, at most 128.
#include <cstdint>
#include <string>

#include "filter_history.h"
#include "fuzz_check.h"
#include "json.h"
#include "value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    value v;
    if (!parse_json(substring(reinterpret_cast<const char*>(data),
                              reinterpret_cast<const char*>(data) + size),
                    v))
        return 0;
    filter_history h;
    h.load(v);
    CHECK(h.size() <= filter_history::capacity);
    value written = h.to_value();
    filter_history back;
    CHECK(back.load(written));
    CHECK(back.size() == h.size());
    for (size_t i = 0; i < h.size(); ++i)
        CHECK(back[i] == h[i]);
    back.record("q", "chosen");
    CHECK(back.size() <= filter_history::capacity && back[0].first == "q");
    return 0;
}
