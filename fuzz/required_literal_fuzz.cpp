// Fuzzes the required-literal analysis of boost.regex patterns against boost itself: when the
// analysis names a run, every match boost finds at any start of a short text must contain it
// within the stated bounds, after code points the run allows; otherwise the fuzzer aborts.
// Input: one flag byte (bit 0: ignore case), then UTF-8: the pattern, optionally followed by a NUL
// byte and the text searched (a fixed text when absent).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "case_folding.h"
#include "required_literal.h"
#include "unicode.h"
#include "uregex.h"
#include "uregex_search.h"

namespace {

bool equal_folded(char32_t a, char32_t b, bool fold) {
    return fold ? codepoint_to_lower(a) == codepoint_to_lower(b) : a == b;
}

// Some split of [s, end) holds the run as the analysis describes it.
bool holds_run(const required_literal& run, const char32_t* s, const char32_t* end, bool fold) {
    for (size_t d = run.min_before; s + d + run.text.size() <= end; ++d) {
        if (run.max_before != required_literal::unbounded && d > run.max_before)
            return false;
        if (d > 0 && !run.may_precede(s[d - 1]))
            return false;
        bool equal = true;
        for (size_t i = 0; equal && i < run.text.size(); ++i)
            equal = equal_folded(s[d + i], run.text[i], fold);
        if (equal)
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 512)
        return 0;
    bool fold = (data[0] & 1) != 0;
    const char* begin = reinterpret_cast<const char*>(data + 1);
    const char* end = begin + (size - 1);
    const char* nul = static_cast<const char*>(std::memchr(begin, 0, size - 1));
    ustring pattern = utf8_to_u32string(substring(begin, nul ? nul : end));
    ustring text = nul ? utf8_to_u32string(substring(nul + 1, end))
                       : ustring(U"ab_ab a\nxAB ab\u00e9 aab\n_1 ba b\u03c3");

    required_literal run;
    if (!find_required_literal(pattern, fold, run))
        return 0;
    if (run.text.empty())
        std::abort();
    uregex re;
    try {
        uregex_compile(re, pattern, fold ? uregex_ignore_case : uregex_compile_default);
    } catch (const std::runtime_error&) {
        return 0;
    }
    const char32_t* base = text.data();
    const char32_t* last = base + text.size();
    try {
        for (const char32_t* s = base; s <= last; ++s) {
            uregex_span<const char32_t*> m;
            if (uregex_searcher<const char32_t*>::search_within(
                    re, base, s, last, uregex_search_not_dot_newline | uregex_search_continuous,
                    m) &&
                !holds_run(run, s, m.end, fold))
                std::abort();
        }
    } catch (const std::runtime_error&) {
        // Bounded matching gave up.
    }
    return 0;
}
