// boost.regex instantiated over storage_char_iterator, for the storage searches
// (token_storage_search.cpp). It is the one source of this library that includes boost.regex: it
// takes about a minute to compile, so it includes no text-model header beyond the light iterator
// header, and edits of the token tree or layout headers do not recompile it.

#include "storage_char_iterator.h"

#include <algorithm>
#include <limits>

#include "uregex_searcher_impl.h"

// The storage iterator knows its position, so its searches get boost's random-access state budget
// (S^2 * N, or min(N^2, BOOST_REGEX_MAX_STATE_COUNT) when larger, for a pattern of S states and N
// code points) rather than the flat 10^8 that boost gives an iterator that cannot measure the
// text: a search that finds nothing in a few hundred MB of buffer must not fail as "too complex".
namespace boost {
namespace BOOST_REGEX_DETAIL_NS {

template <>
void perl_matcher<storage_char_iterator, std::allocator<sub_match<storage_char_iterator>>,
                  utf32_regex_traits>::estimate_max_state_count(void*) {
    constexpr std::ptrdiff_t k = 100000;
    constexpr std::ptrdiff_t most = std::numeric_limits<std::ptrdiff_t>::max() - 2;
    constexpr std::ptrdiff_t cap = BOOST_REGEX_MAX_STATE_COUNT;
    // An anchored attempt of the storage searches' prefilter stands for the part of one search
    // from `backstop` on: it gets that search's budget, so the prefilter never fails a search
    // that the whole-range search would finish.
    const storage_char_iterator& from =
        (m_match_flags & regex_constants::match_continuous) ? backstop : base;
    std::ptrdiff_t dist = static_cast<std::ptrdiff_t>(last.position() - from.position());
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
    std::ptrdiff_t by_length =
        (most / dist < dist || most - k < dist * dist) ? cap : std::min(cap, dist * dist + k);
    max_state_count = std::max(by_states, by_length);
}

} // namespace BOOST_REGEX_DETAIL_NS
} // namespace boost

template class uregex_searcher<storage_char_iterator>;
