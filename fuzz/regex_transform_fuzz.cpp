// Fuzzes the transformation-list parser and the snippet transform: the UTF-8 input is a list of
// s/regex/format/options entries, applied to a short text; its first line is also used as a
// snippet format.
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "regex_transform.h"
#include "unicode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ustring list = utf8_to_u32string(
        substring(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size));
    std::vector<regex_transform> transforms;
    try {
        parse_regex_transformations(list, transforms);
    } catch (const std::runtime_error&) {
    }
    ustring text = U"source.demo meta.function-name foo_bar(x, y) # 12";
    apply_regex_transformations(transforms, text);

    ustring format = list.substr(0, list.find(U'\n'));
    ustring rewritten;
    snippet_format_to_boost(rewritten, format);
    ustring field = U"xy y";
    apply_snippet_transform(field, U"(x)?(y)", format, U"g");
    return 0;
}
