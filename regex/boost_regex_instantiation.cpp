// Every instantiation of boost.regex in the program lives in this file: the compiled expression
// over char32_t with utf32_regex_traits, the uregex operations over const char32_t*, and
// uregex_searcher for each iterator type searched in place. Instantiating boost.regex costs
// seconds and hundreds of MB of compiler memory per iterator type, so no other source includes
// <boost/regex.hpp>; see uregex_search.h for adding an iterator type.
//
// Bounds: boost's non-recursive matcher counts the states it visits and throws its complexity
// error ("The complexity of matching the regular expression exceeded predefined bounds ...") once
// a search passes a budget derived from the text length and the expression size; its backtracking
// memory is capped as well ("Ran out of stack space ..."). Both reach the callers as
// std::runtime_error, which they report like a bad pattern, so a pathological pattern from a
// package ends in bounded time.
//
// The state budget of one search: over a random-access iterator boost takes the larger of
// S^2 * N and min(N^2, BOOST_REGEX_MAX_STATE_COUNT = 10^8) for a pattern of S characters and a
// text of N code points; over an iterator that is only bidirectional it cannot measure the text
// and takes the flat 10^8, which a plain search through a buffer of a few hundred MB may need.
// An iterator that knows its position in O(1) should get an explicit specialisation of
// perl_matcher<It, ...>::estimate_max_state_count(void*) here that uses the random-access rule.

#include <boost/regex.hpp>

#include <algorithm>
#include <initializer_list>
#include <iterator>
#include <limits>

#include "storage_char_iterator.h"
#include "uregex.h"
#include "uregex_search.h"
#include "utf32_regex_traits.h"

using utf32_regex = boost::basic_regex<char32_t, utf32_regex_traits>;

struct uregex_impl {
    utf32_regex expression;
};

namespace {

namespace rc = boost::regex_constants;

struct flag_pair {
    uint32_t ours;
    rc::match_flag_type boost;
};

// `base` with the boost flag of every pair whose bit is set in `bits`.
rc::match_flag_type map_flags(uint32_t bits, rc::match_flag_type base,
                              std::initializer_list<flag_pair> pairs) {
    for (const flag_pair& pair : pairs) {
        if (bits & pair.ours) {
            base |= pair.boost;
        }
    }
    return base;
}

rc::match_flag_type replace_flags(uint32_t options) {
    return map_flags(options, rc::match_default | rc::format_default,
                     {{uregex_not_dot_newline, rc::match_not_dot_newline},
                      {uregex_match_perl, rc::match_perl},
                      {uregex_single_line, rc::match_single_line},
                      {uregex_format_all, rc::format_all},
                      {uregex_format_first_only, rc::format_first_only}});
}

rc::match_flag_type search_flags(uint32_t flags) {
    return map_flags(flags, rc::match_default,
                     {{uregex_search_not_dot_newline, rc::match_not_dot_newline},
                      {uregex_search_not_bob, rc::match_not_bob},
                      {uregex_search_not_bol, rc::match_not_bol},
                      {uregex_search_not_bow, rc::match_not_bow}});
}

rc::match_flag_type format_flags(uint32_t flags) {
    return (flags & uregex_search_format_literal) ? rc::format_literal : rc::format_default;
}

} // namespace

void uregex_compile(uregex& out, const ustring& pattern, uint32_t flags) {
    out = uregex();
    boost::regex_constants::syntax_option_type options = boost::regex_constants::perl;
    if (flags & uregex_literal) {
        options |= boost::regex_constants::literal;
    }
    if (flags & uregex_ignore_case) {
        options |= boost::regex_constants::icase;
    }
    auto impl = std::make_shared<uregex_impl>();
    impl->expression.assign(pattern.data(), pattern.data() + pattern.size(), options);
    out.m_impl = std::move(impl);
}

bool uregex_match(const ustring& text, const uregex& re) {
    if (!re) {
        return false;
    }
    return boost::regex_match(text.data(), text.data() + text.size(), re.impl()->expression,
                              boost::regex_constants::match_any);
}

bool uregex_search(const ustring& text, const uregex& re) {
    if (!re) {
        return false;
    }
    return boost::regex_search(text.data(), text.data() + text.size(), re.impl()->expression,
                               boost::regex_constants::match_any);
}

bool uregex_match_groups(const ustring& text, std::vector<usubstring>& groups, const uregex& re) {
    if (!re) {
        return false;
    }
    boost::match_results<const char32_t*> results;
    if (!boost::regex_search(text.data(), text.data() + text.size(), results, re.impl()->expression,
                             boost::regex_constants::match_perl)) {
        return false;
    }
    groups.reserve(groups.size() + results.size());
    for (size_t i = 0; i < results.size(); ++i) {
        const auto& group = results[static_cast<int>(i)];
        if (group.matched) {
            groups.emplace_back(group.first, group.second);
        } else {
            groups.emplace_back();
        }
    }
    return true;
}

ustring& uregex_replace(ustring& out, const ustring& text, const uregex& re, const ustring& format,
                        uint32_t options) {
    if (!re) {
        out = text;
        return out;
    }
    ustring result;
    boost::regex_replace(std::back_inserter(result), text.data(), text.data() + text.size(),
                         re.impl()->expression, format, replace_flags(options));
    out = std::move(result);
    return out;
}

void uregex_find_all(const uregex& re, usubstring text, std::vector<usubstring>& matches) {
    if (!re || !text.begin) {
        return;
    }
    boost::regex_iterator<const char32_t*, char32_t, utf32_regex_traits> it(
        text.begin, text.end, re.impl()->expression, boost::regex_constants::match_not_dot_newline);
    for (decltype(it) end; it != end; ++it) {
        const auto& whole = (*it)[0];
        matches.emplace_back(whole.first, whole.second);
    }
}

template <class It>
bool uregex_searcher<It>::search(const uregex& re, It first, It last, uint32_t flags,
                                 uregex_span<It>& match, const ustring* format,
                                 ustring* replacement) {
    if (!re) {
        return false;
    }
    boost::match_results<It> results;
    if (!boost::regex_search(first, last, results, re.impl()->expression, search_flags(flags))) {
        return false;
    }
    match.begin = results[0].first;
    match.end = results[0].second;
    if (format && replacement) {
        replacement->clear();
        results.format(std::back_inserter(*replacement), *format, format_flags(flags),
                       re.impl()->expression);
    }
    return true;
}

template <class It>
void uregex_searcher<It>::for_each_match(const uregex& re, It first, It last, uint32_t flags,
                                         const ustring* format, const match_visitor& visit) {
    if (!re) {
        return;
    }
    boost::regex_iterator<It, char32_t, utf32_regex_traits> it(first, last, re.impl()->expression,
                                                               search_flags(flags));
    ustring replacement;
    for (decltype(it) end; it != end; ++it) {
        const auto& results = *it;
        const ustring* expanded = nullptr;
        if (format) {
            replacement.clear();
            results.format(std::back_inserter(replacement), *format, format_flags(flags),
                           re.impl()->expression);
            expanded = &replacement;
        }
        if (!visit(results[0].first, results[0].second, expanded)) {
            return;
        }
    }
}

// The storage iterator knows its position, so its searches get the random-access budget (see the
// top of this file) rather than the flat one: a search that finds nothing in a few hundred MB of
// buffer must not fail as "too complex".
namespace boost {
namespace BOOST_REGEX_DETAIL_NS {

template <>
void perl_matcher<storage_char_iterator, std::allocator<sub_match<storage_char_iterator>>,
                  utf32_regex_traits>::estimate_max_state_count(void*) {
    constexpr std::ptrdiff_t k = 100000;
    constexpr std::ptrdiff_t most = std::numeric_limits<std::ptrdiff_t>::max() - 2;
    constexpr std::ptrdiff_t cap = BOOST_REGEX_MAX_STATE_COUNT;
    std::ptrdiff_t dist = static_cast<std::ptrdiff_t>(last.position() - base.position());
    if (dist <= 0)
        dist = 1;
    std::ptrdiff_t states = static_cast<std::ptrdiff_t>(re.size());
    if (states == 0)
        states = 1;
    // S^2 * N + k, saturating at the flat cap like boost does on overflow.
    if (most / states < states || most / dist < states * states ||
        most - k < states * states * dist) {
        max_state_count = std::min(cap, most);
        return;
    }
    std::ptrdiff_t by_states = states * states * dist + k;
    // min(N^2 + k, cap)
    std::ptrdiff_t by_length = (most / dist < dist || most - k < dist * dist)
                                   ? cap
                                   : std::min(cap, dist * dist + k);
    max_state_count = std::max(by_states, by_length);
}

} // namespace BOOST_REGEX_DETAIL_NS
} // namespace boost

template class uregex_searcher<const char32_t*>;
template class uregex_searcher<storage_char_iterator>;
