/*
 * Splits a face name into family and style by testing its end against a fixed list of style words.
 * The table is walked from the top and the first hit decides the family, the style text and the
 * weight together; a name without a hit becomes the family whole.
 */
#include "font_face_name.h"

namespace {

// The word must be in lower case, since the comparison folds the name's letters but not the
// table's.
struct style_word {
    const char* word;
    int32_t weight;
};

// Order matters: the first word that ends the name wins, so "extra bold" must come before "bold"
// and "semi light" before "light".
constexpr style_word style_words[] = {
    {"book", 4},         {"regular", 5},      {"normal", 5},       {"medium", 6},
    {"extra heavy", 10}, {"extra-heavy", 10}, {"extraheavy", 10},  {"ultra heavy", 10},
    {"ultra-heavy", 10}, {"ultraheavy", 10},  {"heavy", 10},       {"extra black", 10},
    {"extra-black", 10}, {"extrablack", 10},  {"ultra black", 10}, {"ultra-black", 10},
    {"ultrablack", 10},  {"black", 10},       {"ultra", 10},       {"extra bold", 9},
    {"extra-bold", 9},   {"extrabold", 9},    {"ultra bold", 9},   {"ultra-bold", 9},
    {"ultrabold", 9},    {"semi bold", 7},    {"semi-bold", 7},    {"semibold", 7},
    {"demi bold", 7},    {"demi-bold", 7},    {"demibold", 7},     {"bold", 8},
    {"extra light", 2},  {"extra-light", 2},  {"extralight", 2},   {"xlight", 2},
    {"ultra light", 2},  {"ultra-light", 2},  {"ultralight", 2},   {"semi light", 3},
    {"semi-light", 3},   {"semilight", 3},    {"light", 3},        {"ultra thin", 1},
    {"ultra-thin", 1},   {"ultrathin", 1},    {"thin", 1},         {"hairline", 1},
};

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The length must not exceed the name's, because the tail is found by stepping back from its end.
bool ends_with_ignoring_case(substring name, const char* word, size_t length) {
    const char* tail = name.end - length;
    for (size_t i = 0; i < length; ++i)
        if (ascii_lower(tail[i]) != word[i])
            return false;
    return true;
}

} // namespace

font_face_name parse_font_face_name(substring name) {
    font_face_name out;
    size_t length = name.size();
    for (const style_word& s : style_words) {
        size_t n = std::char_traits<char>::length(s.word);
        // A name that is nothing but a style word, such as "Bold", stays a family; this test also
        // keeps the step back inside the name.
        if (n >= length || !ends_with_ignoring_case(name, s.word, n))
            continue;
        const char* style = name.end - n;
        const char* family_end = style;
        // One separator at most is cut: "Foo-Hairline" gives "Foo", while "FooBold" has none to
        // cut.
        if (family_end - 1 >= name.begin && (family_end[-1] == ' ' || family_end[-1] == '-'))
            --family_end;
        out.family.assign(name.begin, family_end);
        out.style.assign(style, name.end);
        out.weight = s.weight;
        return out;
    }
    out.family.assign(name.begin, name.end);
    return out;
}
