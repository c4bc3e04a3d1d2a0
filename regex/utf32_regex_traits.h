#pragma once
// utf32_regex_traits: fits boost.regex to text held as 32-bit code points (char32_t).
//
// Ignoring case means the Unicode 7.0 simple case folding of codepoint_to_lower; character class
// names ("alpha", "space", "w", ...) are looked up in the class table of unicode_char_class.h and
// tested against the code point's Unicode general category. Ranges compare code point values (no
// collation). Syntax characters are boost's defaults for ASCII; every other code point is a
// literal.
//
// Include only through uregex_searcher_impl.h, from a source file that instantiates boost.regex:
// it pulls in boost headers.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include <boost/cstdint.hpp>
#include <boost/regex/config.hpp>
#include <boost/regex/v4/error_type.hpp>
#include <boost/regex/v4/regex_workaround.hpp>
#include <boost/regex/v4/syntax_type.hpp>

// Uses what regex_workaround.hpp defines, so it comes after it in a block of its own.
#include <boost/regex/v4/regex_traits_defaults.hpp>

class utf32_regex_traits {
public:
    using char_type = char32_t;
    using size_type = std::size_t;
    using string_type = std::u32string;
    struct locale_type {};
    using char_class_type = uint32_t;

    // Tells boost that the members it would otherwise supply with defaults are here.
    struct boost_extensions_tag {};

    static size_type length(const char_type* p);

    boost::regex_constants::syntax_type syntax_type(char_type c) const;
    boost::regex_constants::escape_syntax_type escape_syntax_type(char_type c) const;

    char_type translate(char_type c) const { return c; }
    char_type translate_nocase(char_type c) const;
    char_type translate(char_type c, bool icase) const { return icase ? translate_nocase(c) : c; }
    char_type tolower(char_type c) const;
    // The upper-case member of c's case orbit (the smallest one when several are); c itself when
    // the orbit has none.
    char_type toupper(char_type c) const;

    // Code points sort by value; there is no collation.
    string_type transform(const char_type* p1, const char_type* p2) const {
        return string_type(p1, p2);
    }
    // Equivalence classes ([[=a=]]) compare case-folded code points.
    string_type transform_primary(const char_type* p1, const char_type* p2) const;

    // [[.name.]]: a single code point stands for itself; otherwise boost's POSIX collating names
    // ("space", "hyphen", ...). An unknown name gives an empty string, which boost reports.
    string_type lookup_collatename(const char_type* p1, const char_type* p2) const;
    // The class mask of a name; 0 for an unknown name.
    char_class_type lookup_classname(const char_type* p1, const char_type* p2) const;
    bool isctype(char_type c, char_class_type mask) const;

    // The value of c as a digit in the radix, or -1.
    int value(char_type c, int radix) const;
    boost::intmax_t toi(const char_type*& p1, const char_type* p2, int radix) const {
        return boost::BOOST_REGEX_DETAIL_NS::global_toi(p1, p2, radix, *this);
    }

    locale_type imbue(locale_type l) { return l; }
    locale_type getloc() const { return locale_type(); }
    std::string error_string(boost::regex_constants::error_type n) const {
        return boost::BOOST_REGEX_DETAIL_NS::get_default_error_string(n);
    }
};
