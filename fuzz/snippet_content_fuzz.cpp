// Fuzzes snippet content: parse and expand with a few variables. Whatever the input, the
// expansion stays within its size limit, ends with the final field, and every position, field
// region and mirror lies inside the expanded text.
#include <climits>
#include <cstdint>

#include "fuzz_check.h"
#include "snippet_content.h"
#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ustring content = utf8_to_u32string(
        substring(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size));
    snippet_variables variables{{U"TM_FILENAME", U"main.c"}, {U"A", U"a b"}, {U"1", U"one"}};
    snippet_expansion e;
    int32_t error = -1;
    bool ok = expand_snippet(content, variables, e, &error);
    CHECK(ok == (error == snippet_parse_ok));
    if (!ok) {
        CHECK(e.text.empty() && e.fields.empty());
        return 0;
    }
    CHECK(e.text.size() <= snippet_max_expanded);
    CHECK(!e.fields.empty() && e.fields.back().number == INT32_MAX);
    for (int64_t p : e.positions)
        CHECK(p >= 0 && p <= int64_t(e.text.size()));
    auto valid = [&](std::pair<int32_t, int32_t> r) {
        return r.first >= 0 && r.second >= 0 && size_t(r.first) < e.positions.size() &&
               size_t(r.second) < e.positions.size() &&
               e.positions[size_t(r.first)] <= e.positions[size_t(r.second)];
    };
    for (const snippet_expansion_field& f : e.fields) {
        for (auto r : f.regions)
            CHECK(valid(r));
        for (const snippet_expansion_mirror& m : f.mirrors)
            CHECK(valid(m.source) && valid(m.region));
    }
    return 0;
}
