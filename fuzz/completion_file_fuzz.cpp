// Fuzzes completion files: the input's first line is the typed prefix, the rest the file. Whatever
// the file holds, every item found has a non-empty trigger that holds the prefix's lower-cased code
// points in order, and no more items come back than the file listed.
#include <cstdint>
#include <string>
#include <vector>

#include "case_folding.h"
#include "completion_loader.h"
#include "fuzz_check.h"
#include "json.h"
#include "resource_loader.h"
#include "utf8_iterator.h"
#include "value.h"

namespace {

std::u32string lowered(substring text) {
    std::u32string out;
    for (utf8_iterator it(text); !it.done(); it.advance())
        out += codepoint_to_lower(it.code_point());
    return out;
}

bool subsequence(const std::u32string& needle, const std::u32string& hay) {
    size_t at = 0;
    for (char32_t c : needle) {
        at = hay.find(c, at);
        if (at == std::u32string::npos)
            return false;
        ++at;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string prefix = newline == std::string::npos ? std::string() : input.substr(0, newline);
    std::string file = newline == std::string::npos ? input : input.substr(newline + 1);

    static resource_loader tree([](substring) { return name_order(); }, ".lumarin-package");
    completion_loader loader(tree);
    std::vector<value> files(2);
    if (!parse_json(substring(file), files[0]))
        return 0;
    files[1] = files[0];
    loader.apply(files);
    size_t listed = 0;
    if (files[0].is_object())
        if (const value* c = files[0].find_key("completions"); c && c->is_array())
            listed = 2 * c->as_array().size();
    CHECK(loader.item_count() <= listed);

    std::u32string want = lowered(substring(prefix));
    for (const char* scope : {"source.c meta.function", ""}) {
        std::vector<completion_item> items;
        loader.find_completions(substring(prefix), substring(scope), items);
        CHECK(items.size() <= loader.item_count());
        for (const completion_item& item : items) {
            CHECK(!item.trigger.empty());
            CHECK(subsequence(want, lowered(item.trigger)));
        }
    }
    return 0;
}
