// Any bytes as a face name: the family is a prefix of the name, the style its tail, the two with
// at most one separator between them cover the name exactly, and the weight is a known class.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "font_face_name.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    std::string name(begin, size);
    font_face_name n = parse_font_face_name(substring(begin, begin + size));
    CHECK(n.weight >= 1 && n.weight <= 10);
    CHECK(name.compare(0, n.family.size(), n.family) == 0);
    if (n.style.empty()) {
        CHECK(n.family == name && n.weight == 5);
    } else {
        CHECK(n.style.size() < name.size());
        CHECK(name.compare(name.size() - n.style.size(), n.style.size(), n.style) == 0);
        size_t gap = name.size() - n.style.size() - n.family.size();
        CHECK(gap <= 1);
        if (gap == 1)
            CHECK(name[n.family.size()] == ' ' || name[n.family.size()] == '-');
    }
    return 0;
}
