// A window session's "find_state" value of any shape: loading never fails, and what is written
// back loads into the same state again (to_value of a fresh load equals the first to_value).
#include <cstdint>
#include <string>

#include "find_state.h"
#include "fuzz_check.h"
#include "json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    value v;
    if (!parse_json(std::string(reinterpret_cast<const char*>(data), size), v))
        return 0;
    const auto no_slices = [](std::function<void()>) {};
    find_state first(no_slices);
    first.load_value(v);
    const value written = first.to_value();
    CHECK(written.is_object());
    find_state second(no_slices);
    second.load_value(written);
    CHECK(second.to_value() == written);
    CHECK(second.find_string.get() == first.find_string.get());
    return 0;
}
