// Scores a word from the input against a text from the input: the plain score equals the cost of
// the scorer that reports positions, the reported positions priced by the step-cost rules give
// that cost, and the match mask marks only positions below 192 and inside the text.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "arena.h"
#include "char_buffer.h"
#include "fuzz_check.h"
#include "fuzzy_match.h"

namespace {

// Prices the placement in pos, which must be ascending and hold at least one position. Each
// character is measured against a base of 250 taken off at the end, so cheap steps make the result
// negative. With zero bonuses and identical characters, three letters at 4, 5, 6 give 250 + 190 +
// 175 - 750 = -135.
int placement_cost(usubstring word, usubstring text, const signed char* b, const size_t* pos,
                   size_t m, unsigned flags) {
    auto extra = [&](size_t k, size_t p) { return text[p] != word[k] ? 15 : 0; };
    int cost = std::max(0, 250 + b[pos[0]] + extra(0, pos[0]));
    int run = 0;
    for (size_t k = 1; k < m; ++k) {
        size_t p = pos[k], prev = pos[k - 1];
        int step;
        // Tested before adjacency, so a step out of '.' costs 250 even to the very next position.
        // It leaves run alone, while the gap branch resets it.
        if (text[prev] == '.' && word[0] != '.') {
            step = 250;
        } else if (p == prev + 1) {
            // run stops at 3, so prev equals it only in an unbroken run from position 0, and only
            // for four steps: 160, 140, 120, 100. The fifth has prev 4 and run 3 and costs 190 -
            // 45 = 145.
            bool from_start = (flags & fuzzy_prefix_bonus) && prev == static_cast<size_t>(run);
            step = from_start ? 160 - 20 * run : 190 - 15 * run;
            run = std::min(run + 1, 3);
        } else {
            step = 250;
            run = 0;
        }
        int sum = step + b[p] + extra(k, p);
        // A negative sum adds nothing: a bonus can make its own step free but cannot pay for
        // another.
        if (sum > 0)
            cost += sum;
    }
    return cost - 250 * static_cast<int>(m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    const unsigned flags = data[0] & 7;
    const bool fold = (data[0] & 8) != 0;
    const char* rest = reinterpret_cast<const char*>(data + 1);
    const char* end = reinterpret_cast<const char*>(data + size);
    const char* split =
        static_cast<const char*>(std::memchr(rest, 0, static_cast<size_t>(end - rest)));
    // Without a NUL byte the whole rest is the query and the text is empty.
    if (!split)
        split = end;
    const substring query(rest, split);
    const substring text(split == end ? end : split + 1, end);

    arena a;
    filter_item item(text, a, fold);
    fuzzy_scratch scratch;
    // The decoded text must outlive the scorer's use of the scratch's tables.
    usubstring decoded = fuzzy_decode(item.normalized, scratch);
    std::u32string t(decoded.begin, decoded.end);
    CHECK(t.size() == item.bonuses.size());

    fuzzy_query q = fuzzy_query::parse(query, fold, true);
    for (const fuzzy_word& word : q.words) {
        for (size_t v = 0; v <= word.variants.size(); ++v) {
            const ustring& w = v == 0 ? word.chars : word.variants[v - 1];
            int plain = fuzzy_score(w, t, item.bonuses, flags, scratch);
            match_mask marks;
            int cost = fuzzy_score_positions(w, t, item.bonuses, &marks, flags, scratch);
            CHECK(plain == cost);
            if (cost == fuzzy_no_match) {
                CHECK(!marks.any());
                continue;
            }
            size_t pos[match_mask::limit];
            size_t n = 0;
            for (size_t i = 0; i < match_mask::limit; ++i)
                if (marks.test(i))
                    pos[n++] = i;
            CHECK(n <= w.size());
            // Positions at or past the mask's limit cannot be marked, so a shorter list may be
            // incomplete and is not priced. With an empty one, placement_cost would read an unset
            // pos[0].
            if (n == w.size() && n > 0)
                CHECK(placement_cost(w, t, reinterpret_cast<const signed char*>(item.bonuses.begin),
                                     pos, n, flags) == cost);
        }
    }
    int total = q.score_item(item, flags, scratch);
    CHECK(total == fuzzy_no_match || (total >= fuzzy_min_score && total <= fuzzy_max_score));
    // The whole query prices as its words do (the short cuts of score_item change nothing).
    int64_t expected = 0;
    bool rejected = false;
    for (const fuzzy_word& word : q.words) {
        int s = fuzzy_score(word.chars, t, item.bonuses, flags, scratch);
        for (const ustring& v : word.variants) {
            int d = fuzzy_score(v, t, item.bonuses, flags, scratch);
            // A variant carries a surcharge of 50: a word at 80 with a variant at -10 becomes 40,
            // which passes the limit of 50 below.
            if (d != fuzzy_no_match && d + 50 < s)
                s = d + 50;
        }
        if (s == fuzzy_no_match || (word.chars.size() >= 3 && s > 50)) {
            rejected = true;
            break;
        }
        // Clamped after each word, so a sum that reaches a bound goes on from there; one clamp at
        // the end could give another total.
        expected = std::clamp<int64_t>(expected + s, fuzzy_min_score, fuzzy_max_score);
    }
    CHECK(total == (rejected ? fuzzy_no_match : static_cast<int>(expected)));
    match_mask mask = fuzzy_match_mask(q, item, flags);
    for (size_t i = 0; i < match_mask::limit; ++i)
        if (mask.test(i))
            CHECK(i < t.size());
    return 0;
}
