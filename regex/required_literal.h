#pragma once
// required_literal: a run of code points that every match of a boost.regex pattern (Perl syntax,
// as uregex_compile takes it) contains, found with this library's own parser, and what the part
// of a match before that run may be. A search can then look for the run with a plain scan and
// try the expression only at the few starts the run allows.
//
// The parser reads a dialect of its own, so only a subset both read alike is analysed: literals,
// escaped punctuation, \d \D \w \W \s \S \n \t \r \f, bracket classes of literals, ranges and
// those escapes, ".", groups "(...)" and "(?:...)", look-ahead, alternation, the quantifiers
// ? * + {n} {n,} {n,m} and their lazy forms, ^ $ \b \B \A \z \Z. Look-behind groups consume
// nothing and are left out of the analysis (not followed by a quantifier). Anything else
// (options, back references, \G, \K, named groups, POSIX or property classes, other escapes)
// gives no literal: the caller then searches without one. So does a repeat nested in a repeat:
// boost may give up on such a pattern with its complexity error, and a search that only looks
// near the run would answer "no match" where the whole-range search reports that error.
//
// Soundness, the one property callers rely on: when find_required_literal returns true, every
// match [s, e) of the pattern contains `text` at some p with s + min_before <= p and
// p <= s + max_before, and every code point in [s, p) lies in the `before` set. Under ignore
// case the run is compared through codepoint_to_lower, as boost compares it.

#include <cstdint>
#include <string>
#include <string_view>

struct required_literal {
    static constexpr uint32_t unbounded = 0xFFFFFFFF;

    // The run as written in the pattern (never empty).
    std::u32string text;
    // Code points of a match before the run: at least, at most (or unbounded).
    uint32_t min_before = 0;
    uint32_t max_before = 0;
    // Bit c of the 128-bit set: the part before the run may consume ASCII code point c. Code
    // points from 128 on are always taken to be possible.
    uint64_t before_ascii[2] = {0, 0};

    bool may_precede(char32_t c) const {
        return c >= 128 || ((before_ascii[c >> 6] >> (c & 63)) & 1) != 0;
    }
};

// Fills `out` and returns true when a run can be shown; false (and `out` unspecified) when not.
// `ignore_case`: the pattern is compiled with boost's icase option.
bool find_required_literal(std::u32string_view pattern, bool ignore_case, required_literal& out);
