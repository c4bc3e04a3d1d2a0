/*
 * Turns one font option word into its flag bit by a linear search of a fixed table, giving 0 when
 * no entry equals the word. Only the incoming word is folded to lower case, so the table must hold
 * its words in lower case.
 */
#include "font_option_words.h"

namespace {

struct option_word {
    const char* word;
    uint32_t flag;
};

// The ss words shift the first bit by their number less one: ss10 is 0x8000 << 9 = 0x1000000.
constexpr option_word option_words[] = {
    {"bold", font_option_bold},
    {"no_antialias", font_option_no_antialias},
    {"gray_antialias", font_option_gray_antialias},
    {"subpixel_antialias", font_option_subpixel_antialias},
    {"italic", font_option_italic},
    {"directwrite", font_option_directwrite},
    {"gdi", font_option_gdi},
    {"no_round", font_option_no_round},
    {"dwrite_cleartype_classic", font_option_dwrite_cleartype_classic},
    {"dwrite_cleartype_natural", font_option_dwrite_cleartype_natural},
    {"no_liga", font_option_no_liga},
    {"no_clig", font_option_no_clig},
    {"no_calt", font_option_no_calt},
    {"dlig", font_option_dlig},
    {"ss01", font_option_ss01},
    {"ss02", font_option_ss01 << 1},
    {"ss03", font_option_ss01 << 2},
    {"ss04", font_option_ss01 << 3},
    {"ss05", font_option_ss01 << 4},
    {"ss06", font_option_ss01 << 5},
    {"ss07", font_option_ss01 << 6},
    {"ss08", font_option_ss01 << 7},
    {"ss09", font_option_ss01 << 8},
    {"ss10", font_option_ss01 << 9},
};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `word` against a lower-case table word, ignoring the case of ASCII letters only.
bool same_word(substring word, const char* lower) {
    const char* p = word.begin;
    for (; p < word.end && *lower; ++p, ++lower)
        if (ascii_lower(*p) != *lower)
            return false;
    // Both sides must end together: "no" stops before the '_' of "no_liga", and "boldx" has an x
    // left over after "bold".
    return p == word.end && !*lower;
}

} // namespace

uint32_t font_option_flag(substring word) {
    for (const option_word& o : option_words)
        if (same_word(word, o.word))
            return o.flag;
    return 0;
}
