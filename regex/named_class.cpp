/*
 * Turns a class name or escape letter into a set of code points. Nearly every class starts as a
 * 32-bit mask with one bit per Unicode general category, to which ranges are added where
 * categories don't fit. The bit numbers are the indexes of the two category name tables, so masks,
 * constants and tables must stay in step. Bracket names and \p names go through tables to one
 * shared builder; \p then falls back to single categories and finally to groups. Apart from the
 * tables, which are constant, nothing is shared between calls.
 */
#include "named_class.h"

#include <cstdint>

namespace {

// Bit g stands for entry g of the category name tables: Nd is entry 8, so cat(8) is 0x100. The 30
// categories fit in 32 bits.
constexpr uint32_t cat(int g) {
    return 1u << g;
}

// Bits 0 to 4: Lu, Ll, Lt, Lm and Lo.
constexpr uint32_t k_letters = 0x1F;
constexpr uint32_t k_word = 0x9FF;           // letters, marks, Nd, Pc
constexpr uint32_t k_separators = 0x1C00000; // Zs Zl Zp
constexpr uint32_t k_lu = cat(0);
constexpr uint32_t k_ll = cat(1);
constexpr uint32_t k_nd = cat(8);
constexpr uint32_t k_zs = cat(22);
constexpr uint32_t k_cc = cat(25);
constexpr uint32_t k_cs = cat(27);
constexpr uint32_t k_cn = cat(29);

char_class from_categories(uint32_t mask) {
    char_class c;
    c.add_categories(mask);
    return c;
}

// Tab to carriage return are controls (Cc), not separators, so the mask alone would miss them. The
// end of a range is exclusive: 0x0E itself stays out.
char_class space_class() {
    char_class c = from_categories(k_separators);
    c.add_range(0x09, 0x0E);
    return c;
}

char_class hex_class() {
    char_class c;
    c.add_range('0', '9' + 1);
    c.add_range('a', 'f' + 1);
    c.add_range('A', 'F' + 1);
    return c;
}

enum class posix_id {
    alnum,
    alpha,
    ascii,
    blank,
    cntrl,
    other,
    digit,
    graph,
    lower,
    print,
    punct,
    space,
    upper,
    xdigit,
    word
};

char_class build_posix(posix_id id, bool ignore_case) {
    char_class c;
    switch (id) {
    case posix_id::alnum:
        // Bits 0 to 8: letters, marks and Nd. Without bit 8 this is alpha's 0xFF, so both take
        // combining marks.
        return from_categories(0x1FF);
    case posix_id::alpha:
        return from_categories(0xFF);
    case posix_id::ascii:
        c.add_range(0, 128);
        return c;
    case posix_id::blank:
        c = from_categories(k_zs);
        // Adds the tab alone, since the end is exclusive.
        c.add_range(0x09, 0x0A);
        return c;
    case posix_id::cntrl:
        return from_categories(k_cc);
    case posix_id::other:
        return from_categories(0x3E000000);
    case posix_id::digit:
        return from_categories(k_nd);
    case posix_id::graph:
        // Builds what is not visible, then inverts it. Cf and Co are not in the mask, so format
        // and private-use characters count as graph.
        c = from_categories(k_cc | k_cs | k_cn | k_separators);
        c.add_range(0x09, 0x0E);
        c.negate();
        return c;
    case posix_id::lower:
        return from_categories(ignore_case ? k_letters : k_ll);
    case posix_id::print:
        c = from_categories(k_cc | k_cs | k_cn);
        c.negate();
        // These additions must follow the negation: tab to carriage return belong to Cc, which the
        // negation has just excluded.
        c.add_categories(k_separators);
        c.add_range(0x09, 0x0E);
        return c;
    case posix_id::punct:
        return from_categories(0x3F800);
    case posix_id::space:
        return space_class();
    case posix_id::upper:
        return from_categories(ignore_case ? k_letters : k_lu);
    case posix_id::xdigit:
        return hex_class();
    case posix_id::word:
        return word_class();
    }
    // Each enumerator returns above; this only gives a value for an id outside the enum.
    return c;
}

struct posix_name {
    const char* name;
    posix_id id;
};

constexpr posix_name k_posix_names[] = {
    {"alnum", posix_id::alnum}, {"alpha", posix_id::alpha},   {"ascii", posix_id::ascii},
    {"blank", posix_id::blank}, {"cntrl", posix_id::cntrl},   {"other", posix_id::other},
    {"digit", posix_id::digit}, {"graph", posix_id::graph},   {"lower", posix_id::lower},
    {"print", posix_id::print}, {"punct", posix_id::punct},   {"space", posix_id::space},
    {"upper", posix_id::upper}, {"xdigit", posix_id::xdigit}, {"word", posix_id::word},
};

// The POSIX names as \p spells them, tried first.
constexpr posix_name k_property_posix_names[] = {
    {"Alnum", posix_id::alnum},   {"Alpha", posix_id::alpha}, {"ASCII", posix_id::ascii},
    {"Blank", posix_id::blank},   {"Cntrl", posix_id::cntrl}, {"Digit", posix_id::digit},
    {"Graph", posix_id::graph},   {"Lower", posix_id::lower}, {"Print", posix_id::print},
    {"Punct", posix_id::punct},   {"Space", posix_id::space}, {"Upper", posix_id::upper},
    {"XDigit", posix_id::xdigit},
};

// The order is fixed by the masks: moving an entry changes what every literal mask here means. The
// long names below must follow the same order.
constexpr const char* k_short_category_names[30] = {
    "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd", "Nl", "No", "Pc", "Pd", "Ps", "Pe",
    "Pi", "Pf", "Po", "Sm", "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co", "Cn",
};

constexpr const char* k_long_category_names[30] = {
    "Uppercase_Letter",    "Lowercase_Letter",  "Titlecase_Letter",
    "Modifier_Letter",     "Other_Letter",      "Nonspacing_Mark",
    "Spacing_Mark",        "Enclosing_Mark",    "Decimal_Number",
    "Letter_Number",       "Other_Number",      "Connector_Punctuation",
    "Dash_Punctuation",    "Open_Punctuation",  "Close_Punctuation",
    "Initial_Punctuation", "Final_Punctuation", "Other_Punctuation",
    "Math_Symbol",         "Currency_Symbol",   "Modifier_Symbol",
    "Other_Symbol",        "Space_Separator",   "Line_Separator",
    "Paragraph_Separator", "Control",           "Format",
    "Surrogate",           "Private_Use",       "Unassigned",
};

struct group_name {
    const char* name;
    uint32_t mask;
};

// Each mask is a run of adjacent category bits: 0x700 is bits 8 to 10, that is Nd, Nl and No. "L&"
// covers Lu, Ll and Lt only.
constexpr group_name k_group_names[] = {
    {"Letter", 0x1F},
    {"L", 0x1F},
    {"Number", 0x700},
    {"N", 0x700},
    {"Mark", 0xE0},
    {"M", 0xE0},
    {"Punctuation", 0x3F800},
    {"P", 0x3F800},
    {"Symbol", 0x3C0000},
    {"S", 0x3C0000},
    {"Separator", 0x1C00000},
    {"Z", 0x1C00000},
    {"Other", 0x3E000000},
    {"C", 0x3E000000},
    {"L&", 0x7},
};

// Compares code points with an ASCII name exactly.
bool name_is(std::u32string_view name, const char* ascii) {
    size_t i = 0;
    for (; ascii[i]; ++i) {
        // The length is tested before name[i] is read, so a name shorter than the entry ends here:
        // "L" against "Lu" stops at i = 1.
        if (i == name.size() || name[i] != static_cast<unsigned char>(ascii[i]))
            return false;
    }
    // Rejects a name that merely begins with the entry: "Lu" against "L" leaves i at 1 with a size
    // of 2.
    return i == name.size();
}

// The array is taken by reference so that N follows the table's size. When no entry matches, out
// is left untouched.
template <size_t N>
bool find_posix(const posix_name (&names)[N], std::u32string_view name, bool ignore_case,
                char_class& out) {
    for (const posix_name& entry : names) {
        if (name_is(name, entry.name)) {
            out = build_posix(entry.id, ignore_case);
            return true;
        }
    }
    return false;
}

} // namespace

char_class word_class() {
    return from_categories(k_word);
}

char_class escape_class(char letter) {
    char_class c;
    switch (letter) {
    case 'w':
    case 'W':
        c = word_class();
        break;
    case 's':
    case 'S':
        c = space_class();
        break;
    case 'd':
    case 'D':
        c = from_categories(k_nd);
        break;
    case 'h':
    case 'H':
        c = hex_class();
        break;
    default:
        break;
    }
    // Capitals share the case of their small letter and differ only by this inversion, so \W is
    // exactly the complement of \w.
    if (letter >= 'A' && letter <= 'Z')
        c.negate();
    return c;
}

bool posix_class(std::u32string_view name, bool ignore_case, char_class& out) {
    return find_posix(k_posix_names, name, ignore_case, out);
}

bool property_class(std::u32string_view name, bool ignore_case, char_class& out) {
    if (find_posix(k_property_posix_names, name, ignore_case, out))
        return true;
    for (int g = 0; g < 30; ++g) {
        if (name_is(name, k_short_category_names[g]) || name_is(name, k_long_category_names[g])) {
            // Only Lu and Ll widen under ignore_case, and they widen to all five letter
            // categories: "Lu" gives 0x1F instead of 0x1. "Lt" and the groups below ignore the
            // flag.
            bool cased = g == 0 || g == 1;
            out = from_categories(ignore_case && cased ? k_letters : cat(g));
            return true;
        }
    }
    for (const group_name& entry : k_group_names) {
        if (name_is(name, entry.name)) {
            out = from_categories(entry.mask);
            return true;
        }
    }
    return false;
}
