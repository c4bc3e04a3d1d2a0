#pragma once
// Case folding of single code points by the Unicode 7.0 simple case folding (CaseFolding.txt,
// statuses C and S). Later Unicode versions are deliberately not followed, so that matching
// without regard to case stays the same on every machine. Both lookups are constant time (at most
// two table probes), allocate nothing and may be called from any thread.

// The simple case folding of cp: upper- and title-case letters to lower case, and lower-case
// variants that share a folding to it (U+00B5 -> U+03BC, U+017F -> 's', U+03C2 -> U+03C3). Code
// points without a folding map to themselves.
char32_t codepoint_to_lower(char32_t cp);

// The next member of cp's case orbit: the code points sharing one simple case folding, in
// ascending order, the largest leading back to the smallest ('K' -> 'k' -> U+212A -> 'K'). Walking
// the orbit from any member visits every case variant. Without variants, cp itself.
char32_t codepoint_other_case(char32_t cp);
