// Fuzzes the scope-selector parser and scoring: the input is a selector (before the first NUL
// byte) and a scope (after it); the selector is also scored against a few fixed scopes and put in
// a list.
#include <cstdint>
#include <cstring>
#include <vector>

#include "scope_selector.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const char* begin = reinterpret_cast<const char*>(data);
    const char* end = begin + size;
    const char* nul = static_cast<const char*>(std::memchr(begin, 0, size));
    substring selector(begin, nul ? nul : end);
    substring scope = nul ? substring(nul + 1, end) : substring("source.demo string.quoted");

    std::unique_ptr<selector_node> node = parse_scope_selector(selector);
    node->score_scope(scope);
    node->score_scope("text.plain meta.paragraph markup.bold");
    selector_list list;
    list.add(selector);
    list.add("source, text");
    std::vector<int> all;
    list.match_all(scope, all);
    list.best_match(scope);
    return 0;
}
