#pragma once
// Grapheme clusters as caret movement and layout see them: a base code point with the combining
// marks of any script, variation selectors and skin-tone modifiers after it, zero-width-joiner
// sequences, and pairs of regional indicators (flags). A deliberately small rule set, not the full
// Unicode segmentation algorithm.

// True for U+0300-036F, U+1AB0-1AFF, U+1DC0-1DFF, U+20D0-20FF, U+FE0E, U+FE0F, U+FE20-FE2F,
// U+1F3FB-1F3FF and every other combining mark (general categories Mn, Mc and Me).
bool is_grapheme_extender(char32_t cp);

// The end of the cluster that starts at begin, within [begin, end). An empty range gives begin.
const char32_t* next_grapheme_cluster(const char32_t* begin, const char32_t* end);
