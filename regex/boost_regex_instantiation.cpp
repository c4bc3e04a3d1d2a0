// This library's instantiations of boost.regex live in this file: the compiled expression over
// char32_t with utf32_regex_traits, the uregex operations over const char32_t*, and
// uregex_searcher<const char32_t*>. Instantiating boost.regex costs seconds and hundreds of MB of
// compiler memory per iterator type, so no other source of this library includes
// <boost/regex.hpp>; a library above instantiates the searcher over its own iterator type in one
// source of its own (see uregex_search.h).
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
// perl_matcher<It, ...>::estimate_max_state_count(void*), beside its instantiation, that uses the
// random-access rule.

#include <iterator>

#include "uregex.h"
#include "uregex_search.h"
#include "uregex_searcher_impl.h"

namespace {

namespace rc = boost::regex_constants;

rc::match_flag_type replace_flags(uregex_replace_options options) {
    return uregex_detail::map_flags(options, rc::match_default | rc::format_default,
                                    {{uregex_not_dot_newline, rc::match_not_dot_newline},
                                     {uregex_match_perl, rc::match_perl},
                                     {uregex_single_line, rc::match_single_line},
                                     {uregex_format_all, rc::format_all},
                                     {uregex_format_first_only, rc::format_first_only}});
}

} // namespace

void uregex_compile(uregex& out, const ustring& pattern, uregex_compile_flags flags) {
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
                        uregex_replace_options options) {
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

template class uregex_searcher<const char32_t*>;
