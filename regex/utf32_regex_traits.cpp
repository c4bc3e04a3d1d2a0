/*
 * Supplies the character rules boost.regex asks for while it parses and matches patterns over
 * 32-bit code points. Syntax and collating-name lookups go to boost's ASCII tables after a range
 * check. Case-insensitive work goes through codepoint_to_lower, and class names become masks that
 * isctype later tests. The methods keep no state, so they can be called in any order.
 */
#include "utf32_regex_traits.h"

#include "case_folding.h"
#include "unicode_category.h"
#include "unicode_char_class.h"

utf32_regex_traits::size_type utf32_regex_traits::length(const char_type* p) {
    return std::char_traits<char_type>::length(p);
}

boost::regex_constants::syntax_type utf32_regex_traits::syntax_type(char_type c) const {
    // The range check comes before the cast: a code point above 0xFF narrowed to char could turn
    // into a metacharacter. NUL and 0x7F count as literals too.
    return (c > 0 && c < 0x7F)
               ? boost::BOOST_REGEX_DETAIL_NS::get_default_syntax_type(static_cast<char>(c))
               : boost::regex_constants::syntax_char;
}

boost::regex_constants::escape_syntax_type
utf32_regex_traits::escape_syntax_type(char_type c) const {
    return (c > 0 && c < 0x7F)
               ? boost::BOOST_REGEX_DETAIL_NS::get_default_escape_syntax_type(static_cast<char>(c))
               : boost::regex_constants::syntax_char;
}

utf32_regex_traits::char_type utf32_regex_traits::translate_nocase(char_type c) const {
    return codepoint_to_lower(c);
}

utf32_regex_traits::char_type utf32_regex_traits::tolower(char_type c) const {
    return codepoint_to_lower(c);
}

utf32_regex_traits::char_type utf32_regex_traits::toupper(char_type c) const {
    // Orbits hold at most four members; the bound only guards against a malformed table.
    char_type best = c;
    // When c is itself Lu it is already a candidate, and only a smaller Lu member replaces it. If
    // k, K (U+004B) and the Kelvin sign (U+212A) share an orbit, each of the three gives U+004B.
    bool found = unicode_general_category(c) == uc_Lu;
    char_type member = codepoint_other_case(c);
    for (int steps = 0; member != c && steps < 8; ++steps) {
        if (unicode_general_category(member) == uc_Lu && (!found || member < best)) {
            best = member;
            found = true;
        }
        member = codepoint_other_case(member);
    }
    return best;
}

utf32_regex_traits::string_type utf32_regex_traits::transform_primary(const char_type* p1,
                                                                      const char_type* p2) const {
    string_type result(p1, p2);
    for (char_type& c : result) {
        c = codepoint_to_lower(c);
    }
    return result;
}

utf32_regex_traits::string_type utf32_regex_traits::lookup_collatename(const char_type* p1,
                                                                       const char_type* p2) const {
    if (p2 - p1 == 1) {
        return string_type(1, *p1);
    }
    std::string name;
    for (const char_type* p = p1; p != p2; ++p) {
        // The names boost knows are plain ASCII, so other input fails here before the narrowing
        // cast can alter it.
        if (*p == 0 || *p >= 0x80) {
            return string_type();
        }
        name.push_back(static_cast<char>(*p));
    }
    std::string narrow = boost::BOOST_REGEX_DETAIL_NS::lookup_default_collate_name(name);
    return string_type(narrow.begin(), narrow.end());
}

utf32_regex_traits::char_class_type
utf32_regex_traits::lookup_classname(const char_type* p1, const char_type* p2) const {
    return lookup_char_class(usubstring(p1, p2));
}

bool utf32_regex_traits::isctype(char_type c, char_class_type mask) const {
    return code_point_in_class(c, mask);
}

int utf32_regex_traits::value(char_type c, int radix) const {
    int v;
    if (c >= U'0' && c <= U'9') {
        v = static_cast<int>(c - U'0');
    } else if (c >= U'a' && c <= U'z') {
        v = static_cast<int>(c - U'a') + 10;
    } else if (c >= U'A' && c <= U'Z') {
        v = static_cast<int>(c - U'A') + 10;
    } else {
        return -1;
    }
    // Letters count up to 35 whatever the radix, and this test rejects those too large: f is 15 in
    // radix 16 but -1 in radix 10.
    return v < radix ? v : -1;
}
