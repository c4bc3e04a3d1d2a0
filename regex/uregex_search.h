#pragma once
// uregex_searcher<It>: boost.regex searches of a compiled uregex over any bidirectional iterator
// whose value is a code point (char32_t), without copying the text out: the text model searches
// its token storage in place through its character iterator.
//
// Instantiating boost.regex costs seconds and hundreds of MB of compiler memory per iterator type,
// so it happens once per type, in one source file; this header only declares the template. This
// library instantiates it for const char32_t* (boost_regex_instantiation.cpp). A library above
// that searches its own iterator type instantiates it in a source file of its own:
//   1. in the header that declares the iterator, add
//        extern template class uregex_searcher<the_iterator>;
//   2. in that library's one instantiating source, include uregex_searcher_impl.h and that
//      header and add
//        template class uregex_searcher<the_iterator>;
//      (its library then links Boost::regex).
// Keep that iterator's header light: every header it includes recompiles the instantiation.
// The iterator must be a bidirectional iterator (std::iterator_traits with
// std::bidirectional_iterator_tag) whose operator* yields a char32_t.
//
// Errors: boost's std::runtime_error (a bad state of the expression, "Ran out of stack space", or
// the complexity error that bounds pathological patterns) passes to the caller unchanged.

#include <cstdint>
#include <functional>

#include "uregex.h"

// Match flags of a search that may begin inside a text, combined with |. With none set the search
// start counts as the beginning of the text, of a line and of a word, and "." matches a line break.
enum uregex_search_flags : uint32_t {
    uregex_search_default = 0,
    uregex_search_not_dot_newline = 0x1, // "." does not match a line break
    uregex_search_not_bob = 0x2,         // the start is not the beginning of the text
    uregex_search_not_bol = 0x4,         // "^" does not match at the start
    uregex_search_not_bow = 0x8,         // a word does not begin at the start
    // Only a match starting exactly at the start counts (an anchored attempt).
    uregex_search_continuous = 0x10,
    // An empty match at the start does not count.
    uregex_search_not_initial_null = 0x20,
    // Format flag: the replacement format is copied as it stands (no "$1" expansion).
    uregex_search_format_literal = 0x100,
};
constexpr uregex_search_flags operator|(uregex_search_flags a, uregex_search_flags b) {
    return uregex_search_flags(uint32_t(a) | uint32_t(b));
}
constexpr uregex_search_flags operator&(uregex_search_flags a, uregex_search_flags b) {
    return uregex_search_flags(uint32_t(a) & uint32_t(b));
}
constexpr uregex_search_flags& operator|=(uregex_search_flags& a, uregex_search_flags b) {
    return a = a | b;
}

template <class It> struct uregex_span {
    It begin;
    It end;
};

template <class It> class uregex_searcher {
public:
    // Called per match with the match's ends and, when a format was given, its expansion; returns
    // false to stop the walk.
    using match_visitor = std::function<bool(It begin, It end, const ustring* replacement)>;

    // The first match in [first, last) under `flags`. On a match fills `match` and, when `format`
    // and `replacement` are given, sets *replacement to the format expanded for it (boost's
    // default format syntax, or the format unchanged with uregex_search_format_literal). A handle
    // without an expression finds nothing.
    static bool search(const uregex& re, It first, It last, uregex_search_flags flags,
                       uregex_span<It>& match, const ustring* format = nullptr,
                       ustring* replacement = nullptr);

    // search() over [first, last) inside a longer text that begins at `base` (base <= first):
    // "^", "\A", word boundaries and look-behind at `first` see the code points before it, back
    // to `base`, where the flags decide as at the start of search(). "$`" in the format still
    // begins at `first`, and "\G" matches only there.
    static bool search_within(const uregex& re, It base, It first, It last,
                              uregex_search_flags flags, uregex_span<It>& match,
                              const ustring* format = nullptr, ustring* replacement = nullptr);

    // Every match of a regex iterator over [first, last), in text order and without overlap
    // (boost's rules for empty matches), each passed to `visit` with its expansion of `format`
    // when one is given.
    static void for_each_match(const uregex& re, It first, It last, uregex_search_flags flags,
                               const ustring* format, const match_visitor& visit);
};

extern template class uregex_searcher<const char32_t*>;
