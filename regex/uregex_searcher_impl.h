#pragma once
// The boost.regex side of uregex: the compiled expression and the bodies of uregex_searcher<It>.
//
// Include only from a source file that instantiates boost.regex for an iterator type:
// boost_regex_instantiation.cpp for the types of this library, and the one file of a higher
// library that instantiates the searcher over its own iterator (see uregex_search.h). It pulls in
// <boost/regex.hpp>, which costs seconds and hundreds of MB of compiler memory per includer.

#include <boost/regex.hpp>

#include <initializer_list>
#include <iterator>

#include "uregex.h"
#include "uregex_search.h"
#include "utf32_regex_traits.h"

using utf32_regex = boost::basic_regex<char32_t, utf32_regex_traits>;

struct uregex_impl {
    utf32_regex expression;
};

namespace uregex_detail {

namespace rc = boost::regex_constants;

struct flag_pair {
    uint32_t ours;
    rc::match_flag_type boost;
};

// `base` with the boost flag of every pair whose bit is set in `bits`.
inline rc::match_flag_type map_flags(uint32_t bits, rc::match_flag_type base,
                                     std::initializer_list<flag_pair> pairs) {
    for (const flag_pair& pair : pairs) {
        if (bits & pair.ours) {
            base |= pair.boost;
        }
    }
    return base;
}

inline rc::match_flag_type search_flags(uregex_search_flags flags) {
    return map_flags(flags, rc::match_default,
                     {{uregex_search_not_dot_newline, rc::match_not_dot_newline},
                      {uregex_search_not_bob, rc::match_not_bob},
                      {uregex_search_not_bol, rc::match_not_bol},
                      {uregex_search_not_bow, rc::match_not_bow},
                      {uregex_search_continuous, rc::match_continuous},
                      {uregex_search_not_initial_null, rc::match_not_initial_null}});
}

inline rc::match_flag_type format_flags(uregex_search_flags flags) {
    return (flags & uregex_search_format_literal) ? rc::format_literal : rc::format_default;
}

} // namespace uregex_detail

template <class It>
bool uregex_searcher<It>::search(const uregex& re, It first, It last, uregex_search_flags flags,
                                 uregex_span<It>& match, const ustring* format,
                                 ustring* replacement) {
    return search_within(re, first, first, last, flags, match, format, replacement);
}

template <class It>
bool uregex_searcher<It>::search_within(const uregex& re, It base, It first, It last,
                                        uregex_search_flags flags, uregex_span<It>& match,
                                        const ustring* format, ustring* replacement) {
    if (!re) {
        return false;
    }
    boost::match_results<It> results;
    if (!boost::regex_search(first, last, results, re.impl()->expression,
                             uregex_detail::search_flags(flags), base)) {
        return false;
    }
    match.begin = results[0].first;
    match.end = results[0].second;
    if (format && replacement) {
        replacement->clear();
        results.format(std::back_inserter(*replacement), *format,
                       uregex_detail::format_flags(flags), re.impl()->expression);
    }
    return true;
}

template <class It>
void uregex_searcher<It>::for_each_match(const uregex& re, It first, It last,
                                         uregex_search_flags flags, const ustring* format,
                                         const match_visitor& visit) {
    if (!re) {
        return;
    }
    boost::regex_iterator<It, char32_t, utf32_regex_traits> it(first, last, re.impl()->expression,
                                                               uregex_detail::search_flags(flags));
    ustring replacement;
    for (decltype(it) end; it != end; ++it) {
        const auto& results = *it;
        const ustring* expanded = nullptr;
        if (format) {
            replacement.clear();
            results.format(std::back_inserter(replacement), *format,
                           uregex_detail::format_flags(flags), re.impl()->expression);
            expanded = &replacement;
        }
        if (!visit(results[0].first, results[0].second, expanded)) {
            return;
        }
    }
}
