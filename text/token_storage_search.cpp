// Searching a TokenStorage in place.
//
// Literal patterns of 1 to 63 code points: occurrences of the pattern, leftmost first and never
// overlapping (the next one starts at or after the previous end), found by scanning the token
// records for the pattern's rarest code point and comparing the pattern around each hit. Under
// ignore-case both sides go through codepoint_to_lower, so a match always has the pattern's
// length.
//
// Everything else: boost.regex over storage_char_iterator (instantiated in
// token_storage_regex.cpp). When every match must contain a run of literal code points
// (required_literal.h), the run is found by the same scan and boost tries only the starts the run
// allows, each anchored, in increasing order; the first that matches is the leftmost match of the
// whole search, because every other start was shown unable to match. Each attempt sees the text
// before its start back to where the search began, exactly as the whole-range search does, so the
// matches (and their order, groups and replacements) are the same. Without such a run boost scans
// the range itself. Errors of compiling or matching become RegexError
// "<reason> in regular expression <pattern>".

#include <algorithm>
#include <array>
#include <atomic>
#include <exception>
#include <optional>
#include <string_view>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "case_folding.h"
#include "regex_error.h"
#include "region_set.h"
#include "required_literal.h"
#include "selection_region.h"
#include "storage_char_iterator.h"
#include "token_storage_search_plan.h"
#include "token_tree.h"
#include "uregex.h"
#include "ustring.h"

namespace {

using node = TokenStorage::node;
using searcher = uregex_searcher<storage_char_iterator>;
using storage_iterator = TokenStorage::iterator;

constexpr size_t max_literal = 63;

std::atomic<bool> g_prefilter_enabled{true};

char32_t fold(char32_t c) {
    if (c < 128)
        return (c >= U'A' && c <= U'Z') ? c + 32 : c;
    return codepoint_to_lower(c);
}

// How often a code point turns up in source text, most common first (counted over C++ headers):
// used only to pick the code points to scan for.
int commonness(char32_t c) {
    static constexpr std::u32string_view by_frequency =
        U" _etrainso\nplcdumfhy\t)(,b/:g;T>.I<*xCv=SMw{}A-E&LR1XNB2PGk0zOD@FU#+q3VH[]Y\"64!8jWK5"
        U"\\7|'%9`$?~^QZJ";
    if (c >= 128)
        return 0;
    size_t at = by_frequency.find(c);
    return at == std::u32string_view::npos ? 1 : 1000 - static_cast<int>(at);
}

storage_iterator iterator_at(const storage_iterator& like, const storage_char_iterator& it) {
    storage_iterator out;
    out.storage = like.storage;
    out.current = static_cast<node*>(const_cast<void*>(it.node()));
    out.index = it.token_index();
    out.offset = it.token_offset();
    out.position = it.position();
    return out;
}

// `it` moved forward by `count` code points (stepping over phantoms), or to the end.
storage_iterator advance(storage_iterator it, int64_t count) {
    while (count > 0) {
        if (it.index >= it.current->token_count)
            return it;
        int64_t rest = it.current->tokens[it.index]->length - it.offset;
        if (count < rest) {
            it.offset += static_cast<int32_t>(count);
            it.position += count;
            return it;
        }
        count -= rest;
        it.position += rest;
        it.offset = 0;
        ++it.index;
        skip_to_visible(it);
    }
    return it;
}

// Where a node scan stopped: on an occurrence inside one token (token `index`, its first code
// point at `offset`), on an anchor whose occurrence would reach across tokens (`offset` is the
// anchor's), past the last anchor position, or at the end of the node's tokens.
struct node_hit {
    enum kind_type { match, across, past_limit, node_end } kind;
    uint32_t index = 0;
    int64_t offset = 0;
    // The position of token `index` (at node_end: of the end of the node's tokens).
    int64_t token_start = 0;
};

// One node's scan: tokens [first, count) of `tokens`, token `first` at position `token_start`,
// for the literal (`length` code points, folded when `folded`) whose code point `anchor_index`
// lies at a position in [first_q, last_q]. A code point is an anchor candidate when it equals
// `anchor` or `other` or, when `folded`, lies at or above 128.
struct node_scan {
    const char32_t* literal;
    int64_t length;
    int64_t anchor_index;
    bool folded;
    TokenRecord* const* tokens;
    uint32_t first;
    uint32_t count;
    int64_t token_start;
    int64_t first_q;
    int64_t last_q;
    char32_t anchor;
    char32_t other;
    // A second code point of the literal, `second_offset` from the anchor, that the wide scan
    // also compares where it lies in the same token (when `has_second`).
    bool has_second;
    int64_t second_offset;
    char32_t second;
    char32_t second_other;
};

// Code points [from, to) of the literal at `chars`?
inline bool literal_part_at(const node_scan& s, const char32_t* chars, int64_t from, int64_t to) {
    for (int64_t k = from; k < to; ++k) {
        char32_t c = chars[k - from];
        if (s.folded)
            c = fold(c);
        if (c != s.literal[k])
            return false;
    }
    return true;
}

// The verdict on an anchor candidate at `k` in token `index` (`length` code points): nullopt
// when the scan goes on. An occurrence reaching across tokens is checked here as far as this
// token and its neighbours in the node show it, and else left to the caller.
inline std::optional<node_hit> check_candidate(const node_scan& s, const char32_t* chars,
                                               int64_t length, int64_t k, uint32_t index,
                                               int64_t token_start) {
    const int64_t first = k - s.anchor_index;
    const int64_t last = first + s.length;
    const int64_t lo = std::max<int64_t>(first, 0);
    const int64_t hi = std::min<int64_t>(last, length);
    if (!literal_part_at(s, chars + lo, lo - first, hi - first))
        return std::nullopt;
    if (first >= 0 && last <= length)
        return node_hit{node_hit::match, index, first, token_start};
    // A neighbour with code points (phantoms have none) holds the text right next to this token.
    if (first < 0 && index > 0) {
        const TokenRecord* before = s.tokens[index - 1];
        if (before->length >= -first &&
            !literal_part_at(s, before->chars() + before->length + first, 0, -first))
            return std::nullopt;
    }
    if (last > length && index + 1 < s.count) {
        const TokenRecord* after = s.tokens[index + 1];
        if (after->length >= last - length &&
            !literal_part_at(s, after->chars(), s.length - (last - length), s.length))
            return std::nullopt;
    }
    return node_hit{node_hit::across, index, k, token_start};
}

// The records are interned and lie all over the arena: they are fetched this many tokens ahead.
constexpr uint32_t prefetch_distance = 8;

// The scans below keep the position arithmetic off the loads: what a token's code points are
// compared with depends on its own record only, so the loads of successive (scattered) records
// overlap. Hits outside [first_q, last_q] are dropped afterwards.
template <bool Folded>
std::optional<node_hit> check_lane(const node_scan& s, const char32_t* chars, int64_t length,
                                   int64_t k, uint32_t index, int64_t token_start) {
    const int64_t q = token_start + k;
    if (q < s.first_q)
        return std::nullopt;
    if (q > s.last_q)
        return node_hit{node_hit::past_limit};
    if constexpr (Folded) {
        if (chars[k] >= 128 && codepoint_to_lower(chars[k]) != s.anchor)
            return std::nullopt;
    }
    return check_candidate(s, chars, length, k, index, token_start);
}

// Token i's record, the records ahead fetched; null when the token starts past last_q.
inline const TokenRecord* token_to_scan(const node_scan& s, uint32_t i, int64_t token_start) {
    if (i + prefetch_distance < s.count)
        __builtin_prefetch(s.tokens[i + prefetch_distance]);
    return token_start > s.last_q ? nullptr : s.tokens[i];
}

template <bool Folded> node_hit scan_node_scalar(const node_scan& s) {
    int64_t token_start = s.token_start;
    for (uint32_t i = s.first; i < s.count; ++i) {
        const TokenRecord* t = token_to_scan(s, i, token_start);
        if (!t)
            return {node_hit::past_limit};
        const int64_t length = t->length;
        const char32_t* chars = t->chars();
        for (int64_t k = 0; k < length; ++k) {
            const char32_t c = chars[k];
            if (c == s.anchor || c == s.other || (Folded && c >= 128)) {
                if (auto hit = check_lane<Folded>(s, chars, length, k, i, token_start))
                    return *hit;
            }
        }
        token_start += length;
    }
    return {node_hit::node_end, s.count, 0, token_start};
}

#if defined(__x86_64__)
// The same, 16 code points at a time: a token of up to 16 is one masked load and compare (the
// mask keeps the load inside the record), so the loop's branches do not depend on its length.
template <bool Folded>
__attribute__((target("avx512f"))) node_hit scan_node_wide(const node_scan& s) {
    const __m512i anchor = _mm512_set1_epi32(static_cast<int>(s.anchor));
    const __m512i other = _mm512_set1_epi32(static_cast<int>(s.other));
    const __m512i high = _mm512_set1_epi32(128);
    const __m512i second = _mm512_set1_epi32(static_cast<int>(s.second));
    const __m512i second_other = _mm512_set1_epi32(static_cast<int>(s.second_other));
    int64_t token_start = s.token_start;
    for (uint32_t i = s.first; i < s.count; ++i) {
        const TokenRecord* t = token_to_scan(s, i, token_start);
        if (!t)
            return {node_hit::past_limit};
        const int64_t length = t->length;
        const char32_t* chars = t->chars();
        for (int64_t k = 0; k < length; k += 16) {
            const int64_t used = std::min<int64_t>(16, length - k);
            const __mmask16 lanes = static_cast<__mmask16>((1u << used) - 1);
            const __m512i v = _mm512_maskz_loadu_epi32(lanes, chars + k);
            unsigned hits = _mm512_mask_cmpeq_epi32_mask(lanes, v, anchor) |
                            _mm512_mask_cmpeq_epi32_mask(lanes, v, other);
            if constexpr (Folded)
                hits |= _mm512_mask_cmpge_epu32_mask(lanes, v, high);
            if (hits && s.has_second) {
                // Lane l of `w` holds the code point second_offset after lane l of `v`, where
                // that lies in this token; elsewhere the lane is kept for the full check.
                const int64_t from = k + s.second_offset;
                const int64_t lo = std::max<int64_t>(0, -from);
                const int64_t hi = std::min<int64_t>(16, length - from);
                const unsigned inside = hi > lo ? ((1u << hi) - 1) & ~((1u << lo) - 1) : 0u;
                const __m512i w =
                    _mm512_maskz_loadu_epi32(static_cast<__mmask16>(inside), chars + from);
                unsigned pair =
                    _mm512_mask_cmpeq_epi32_mask(static_cast<__mmask16>(inside), w, second) |
                    _mm512_mask_cmpeq_epi32_mask(static_cast<__mmask16>(inside), w, second_other);
                if constexpr (Folded)
                    pair |= _mm512_mask_cmpge_epu32_mask(static_cast<__mmask16>(inside), w, high);
                hits &= pair | ~inside;
            }
            while (hits) {
                const int64_t lane = k + __builtin_ctz(hits);
                hits &= hits - 1;
                if (auto hit = check_lane<Folded>(s, chars, length, lane, i, token_start))
                    return *hit;
            }
        }
        token_start += length;
    }
    return {node_hit::node_end, s.count, 0, token_start};
}
#endif

using node_scanner = node_hit (*)(const node_scan&);

bool cpu_has_wide_scan() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

const bool g_cpu_has_wide_scan = cpu_has_wide_scan();
std::atomic<bool> g_wide_scan_enabled{true};

template <bool Folded> node_scanner pick_node_scanner() {
#if defined(__x86_64__)
    if (g_cpu_has_wide_scan && g_wide_scan_enabled.load(std::memory_order_relaxed))
        return scan_node_wide<Folded>;
#endif
    return scan_node_scalar<Folded>;
}

// Occurrences of a fixed run of code points, left to right.
class literal_finder {
public:
    literal_finder(std::u32string_view text, bool folded)
        : m_folded(folded),
          m_scan_node(folded ? pick_node_scanner<true>() : pick_node_scanner<false>()) {
        m_text.assign(text.begin(), text.end());
        if (folded) {
            for (char32_t& c : m_text)
                c = fold(c);
        }
        int rarest = 1 << 30;
        for (size_t i = 0; i < m_text.size(); ++i) {
            int score = commonness(m_text[i]);
            if (score < rarest) {
                rarest = score;
                m_anchor = i;
            }
        }
        m_anchor_char = m_text[m_anchor];
        m_anchor_upper = other_case(m_anchor_char);
        int second_rarest = 1 << 30;
        for (size_t i = 0; i < m_text.size(); ++i) {
            int score = commonness(m_text[i]);
            if (i != m_anchor && score < second_rarest) {
                second_rarest = score;
                m_second = i;
            }
        }
    }

    int64_t length() const { return static_cast<int64_t>(m_text.size()); }

    // The first occurrence starting at or after `from` and ending at or before `limit`: true and
    // `at` on its first code point, or false.
    bool next(const storage_iterator& from, int64_t limit, storage_iterator& at) const {
        return m_folded ? scan<true>(from, limit, at) : scan<false>(from, limit, at);
    }

private:
    // The ASCII upper case of a folded letter (the code point itself otherwise).
    char32_t other_case(char32_t c) const {
        return (m_folded && c >= U'a' && c <= U'z') ? c - 32 : c;
    }

    template <bool Folded> bool anchor_at(char32_t c) const {
        if constexpr (Folded)
            return c == m_anchor_char || c == m_anchor_upper ||
                   (c >= 128 && codepoint_to_lower(c) == m_anchor_char);
        else
            return c == m_anchor_char;
    }

    template <bool Folded> bool equal(const char32_t* chars) const {
        for (size_t k = 0; k < m_text.size(); ++k) {
            char32_t c = chars[k];
            if constexpr (Folded)
                c = fold(c);
            if (c != m_text[k])
                return false;
        }
        return true;
    }

    // The occurrence around an anchor hit that does not lie inside one token.
    template <bool Folded>
    bool equal_across_tokens(const storage_iterator& hit, storage_iterator& at) const {
        storage_char_iterator it(hit);
        for (size_t k = 0; k < m_anchor; ++k)
            --it;
        storage_char_iterator start = it;
        for (size_t k = 0; k < m_text.size(); ++k, ++it) {
            char32_t c = *it;
            if constexpr (Folded)
                c = fold(c);
            if (c != m_text[k])
                return false;
        }
        at = iterator_at(hit, start);
        return true;
    }

    template <bool Folded>
    bool scan(const storage_iterator& from, int64_t limit, storage_iterator& at) const {
        const int64_t m = length();
        const int64_t j = static_cast<int64_t>(m_anchor);
        node_scan s;
        // Anchor positions q: from.position + j <= q <= limit - m + j.
        s.first_q = from.position + j;
        s.last_q = limit - m + j;
        if (s.first_q > s.last_q)
            return false;
        s.anchor = m_anchor_char;
        s.other = m_anchor_upper;
        s.literal = m_text.data();
        s.length = m;
        s.anchor_index = j;
        s.folded = Folded;
        s.has_second = m_text.size() > 1;
        s.second_offset = static_cast<int64_t>(m_second) - j;
        s.second = m_text[m_second];
        s.second_other = other_case(m_text[m_second]);
        s.token_start = from.position - from.offset;
        s.first = from.index;
        for (node* n = from.current; n;) {
            s.tokens = n->tokens;
            s.count = n->token_count;
            node_hit hit = m_scan_node(s);
            if (hit.kind == node_hit::past_limit)
                return false;
            if (hit.kind == node_hit::node_end) {
                s.token_start = hit.token_start;
                s.first = 0;
                n = n->next;
                continue;
            }
            at.storage = from.storage;
            at.current = n;
            at.index = hit.index;
            at.offset = static_cast<int32_t>(hit.offset);
            at.position = hit.token_start + hit.offset;
            if (hit.kind == node_hit::match)
                return true;
            // Further candidates lie after this anchor.
            s.first = hit.index;
            s.token_start = hit.token_start;
            s.first_q = at.position + 1;
            const storage_iterator around = at;
            if (anchor_at<Folded>(n->tokens[hit.index]->chars()[hit.offset]) &&
                equal_across_tokens<Folded>(around, at))
                return true;
        }
        return false;
    }

    std::u32string m_text;
    bool m_folded;
    node_scanner m_scan_node;
    size_t m_anchor = 0;
    size_t m_second = 0;
    char32_t m_anchor_char = 0;
    char32_t m_anchor_upper = 0;
};

bool use_literal_scan(const ustring& pattern, TokenStorage::search_flags flags) {
    return (flags & TokenStorage::search_literal) && !pattern.empty() &&
           pattern.size() <= max_literal;
}

// Calls found(begin, end) per occurrence from `it` to the end of the text, never overlapping;
// found returns false to stop.
template <class Found>
void scan_literal(storage_iterator it, int64_t total, const ustring& pattern,
                  TokenStorage::search_flags flags, Found found) {
    literal_finder finder(pattern, (flags & TokenStorage::search_ignore_case) != 0);
    storage_iterator at;
    while (finder.next(it, total, at)) {
        if (!found(at.position, at.position + finder.length()))
            return;
        it = advance(at, finder.length());
    }
}

uregex compile(const ustring& pattern, TokenStorage::search_flags flags) {
    uregex_compile_flags options = uregex_compile_default;
    if (flags & TokenStorage::search_literal)
        options |= uregex_literal;
    if (flags & TokenStorage::search_ignore_case)
        options |= uregex_ignore_case;
    return uregex_compile(pattern, options);
}

[[noreturn]] void rethrow_as_regex_error(const std::exception& e, const ustring& pattern) {
    throw RegexError::in_pattern(e.what(), ustring_to_string(pattern));
}

bool is_word_char(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
           c == U'_';
}

uregex_search_flags format_flags(TokenStorage::search_flags flags) {
    return (flags & TokenStorage::search_literal) ? uregex_search_format_literal
                                                  : uregex_search_default;
}

void append_match(RegionSet& out, int64_t a, int64_t b) {
    out.append_unmerged(SelectionRegion(a, b));
}

// The required run of `pattern` under `flags`, when the prefilter may be used.
std::optional<required_literal>
plan_prefilter(const ustring& pattern, TokenStorage::search_flags flags, const ustring* format) {
    if (!g_prefilter_enabled.load(std::memory_order_relaxed) || pattern.empty())
        return std::nullopt;
    bool literal = (flags & TokenStorage::search_literal) != 0;
    // "$`" (the text from the search start to the match) would begin at the attempt's start.
    if (format && !literal &&
        (format->find(U'`') != ustring::npos || format->find(U"PREMATCH") != ustring::npos))
        return std::nullopt;
    required_literal run;
    if (literal) {
        run.text = pattern;
        return run;
    }
    if (!find_required_literal(pattern, (flags & TokenStorage::search_ignore_case) != 0, run))
        return std::nullopt;
    return run;
}

// Boost's leftmost match in [from, last) of a search that began at `base` (base <= from), tried
// only at the starts the required run allows. `flags` are the search's match flags.
class prefiltered_search {
public:
    prefiltered_search(const uregex& re, const required_literal& run,
                       TokenStorage::search_flags flags)
        : m_re(re), m_run(run),
          m_finder(run.text, (flags & TokenStorage::search_ignore_case) != 0) {}

    // The first match starting at or after `from`; `base` and `last` bound the search.
    bool search(const storage_char_iterator& base, const storage_iterator& from,
                const storage_char_iterator& last, uregex_search_flags match_flags,
                uregex_span<storage_char_iterator>& match, const ustring* format,
                ustring* replacement) const {
        const int64_t limit = last.position();
        int64_t next_start = from.position; // every start below it is ruled out
        storage_iterator scan_from = advance(from, m_run.min_before);
        storage_iterator hit;
        while (m_finder.next(scan_from, limit, hit)) {
            const int64_t p = hit.position;
            int64_t lowest = next_start;
            if (m_run.max_before != required_literal::unbounded)
                lowest = std::max<int64_t>(lowest, p - m_run.max_before);
            const int64_t highest = p - m_run.min_before;
            if (highest >= lowest) {
                // Back from the run over what may precede it: inside its token directly, before
                // it through the character iterator.
                int64_t start = p;
                const char32_t* chars = hit.current->tokens[hit.index]->chars();
                storage_iterator at = hit;
                while (start > lowest && at.offset > 0 && m_run.may_precede(chars[at.offset - 1])) {
                    --at.offset;
                    --start;
                }
                at.position = start;
                storage_char_iterator it(at);
                if (start > lowest && at.offset == 0) {
                    while (start > lowest) {
                        storage_char_iterator before = it;
                        --before;
                        if (!m_run.may_precede(*before))
                            break;
                        it = before;
                        --start;
                    }
                }
                for (; start <= highest; ++start, ++it) {
                    if (searcher::search_within(m_re, base, it, last,
                                                match_flags | uregex_search_continuous, match,
                                                format, replacement))
                        return true;
                }
                next_start = highest + 1;
            }
            scan_from = advance(hit, 1);
            if (scan_from.position < next_start + m_run.min_before)
                scan_from = advance(scan_from, next_start + m_run.min_before - scan_from.position);
        }
        return false;
    }

private:
    const uregex& m_re;
    const required_literal& m_run;
    literal_finder m_finder;
};

} // namespace

void set_storage_search_wide_scan(bool enabled) {
    g_wide_scan_enabled.store(enabled, std::memory_order_relaxed);
}

void set_storage_search_prefilter(bool enabled) {
    g_prefilter_enabled.store(enabled, std::memory_order_relaxed);
}

bool storage_search_uses_prefilter(const ustring& pattern, TokenStorage::search_flags flags) {
    return plan_prefilter(pattern, flags, nullptr).has_value();
}

SelectionRegion TokenStorage::find(const ustring& pattern, search_flags flags, int64_t pos,
                                   const ustring* format,
                                   std::vector<ustring>* replacements) const {
    int64_t total = size();
    pos = std::clamp<int64_t>(pos, 0, total);
    SelectionRegion result(-1, -1);
    if (use_literal_scan(pattern, flags)) {
        scan_literal(seek(pos), total, pattern, flags, [&](int64_t a, int64_t b) {
            result = SelectionRegion(a, b);
            return false;
        });
        if (result.a >= 0 && format && replacements)
            replacements->push_back(*format);
        return result;
    }

    try {
        uregex re = compile(pattern, flags);
        uregex_search_flags match_flags = uregex_search_not_dot_newline | format_flags(flags);
        if (pos > 0) {
            char32_t before = char_at(pos - 1);
            char32_t at = char_at(pos);
            match_flags |= uregex_search_not_bob;
            if (before != U'\n')
                match_flags |= uregex_search_not_bol;
            if (is_word_char(before) == is_word_char(at))
                match_flags |= uregex_search_not_bow;
        }
        storage_iterator from = seek(pos);
        storage_char_iterator first(from);
        storage_char_iterator last(end_iterator());
        uregex_span<storage_char_iterator> match;
        ustring replacement;
        bool want = format && replacements;
        std::optional<required_literal> run =
            plan_prefilter(pattern, flags, want ? format : nullptr);
        bool found = run ? prefiltered_search(re, *run, flags)
                               .search(first, from, last, match_flags, match,
                                       want ? format : nullptr, want ? &replacement : nullptr)
                         : searcher::search(re, first, last, match_flags, match,
                                            want ? format : nullptr, want ? &replacement : nullptr);
        if (found) {
            result = SelectionRegion(match.begin.position(), match.end.position());
            if (want)
                replacements->push_back(std::move(replacement));
        }
    } catch (const RegexError&) {
        throw;
    } catch (const std::exception& e) {
        rethrow_as_regex_error(e, pattern);
    }
    return result;
}

void TokenStorage::find_all(const ustring& pattern, search_flags flags, RegionSet& out,
                            const ustring* format, std::vector<ustring>* replacements) const {
    if (use_literal_scan(pattern, flags)) {
        // The matches' starts are gathered first (every match of a literal is as long as the
        // pattern, folded or not) and the set is built at its final size: a set grown match by
        // match copies itself and touches twice the memory, and fresh memory costs a page fault
        // per page. The gathering vector is kept between searches (of any storage of the
        // thread), as one find all is often followed by another.
        thread_local std::vector<int64_t> starts;
        starts.clear();
        const auto length = static_cast<int64_t>(pattern.size());
        scan_literal(begin_iterator(), size(), pattern, flags, [&](int64_t a, int64_t) {
            starts.push_back(a);
            if (format && replacements)
                replacements->push_back(*format);
            return true;
        });
        if (out.empty()) {
            std::vector<SelectionRegion> regions;
            regions.reserve(starts.size());
            for (const int64_t a : starts)
                regions.emplace_back(a, a + length);
            const int32_t changes = out.change_count();
            out = RegionSet::from_ordered(std::move(regions));
            out.set_change_count(changes + out.change_count());
        } else {
            out.reserve(out.size() + starts.size());
            for (const int64_t a : starts)
                append_match(out, a, a + length);
        }
        return;
    }
    std::vector<SelectionRegion> whole{SelectionRegion(0, size())};
    find_all_in_regions(pattern, flags, whole, out, format, replacements);
}

void TokenStorage::find_all_in_regions(const ustring& pattern, search_flags flags,
                                       const std::vector<SelectionRegion>& regions, RegionSet& out,
                                       const ustring* format,
                                       std::vector<ustring>* replacements) const {
    try {
        uregex re = compile(pattern, flags);
        int64_t total = size();
        bool want = format && replacements;
        const uregex_search_flags match_flags = uregex_search_not_dot_newline | format_flags(flags);
        // An empty match right at the end of the previous match is not reported.
        auto report = [&](int64_t s, int64_t e, const ustring* expanded) {
            if (s == e && !out.empty() && out[out.size() - 1].b == s)
                return;
            append_match(out, s, e);
            if (want && expanded)
                replacements->push_back(*expanded);
        };
        std::optional<required_literal> run =
            plan_prefilter(pattern, flags, want ? format : nullptr);
        for (const SelectionRegion& region : regions) {
            int64_t lo = std::clamp<int64_t>(region.begin(), 0, total);
            int64_t hi = std::clamp<int64_t>(region.end(), 0, total);
            storage_iterator from = seek(lo);
            storage_char_iterator first(from);
            storage_char_iterator last(hi == total ? end_iterator() : seek(hi));
            if (!run) {
                searcher::for_each_match(
                    re, first, last, match_flags, want ? format : nullptr,
                    [&](storage_char_iterator a, storage_char_iterator b, const ustring* expanded) {
                        report(a.position(), b.position(), expanded);
                        return true;
                    });
                continue;
            }
            // Every match holds the run, so none is empty and each search resumes at the end of
            // the previous match, as boost's regex iterator does.
            prefiltered_search search(re, *run, flags);
            uregex_span<storage_char_iterator> match;
            ustring replacement;
            while (search.search(first, from, last, match_flags, match, want ? format : nullptr,
                                 want ? &replacement : nullptr)) {
                report(match.begin.position(), match.end.position(), &replacement);
                from = iterator_at(from, match.end);
            }
        }
    } catch (const RegexError&) {
        throw;
    } catch (const std::exception& e) {
        rethrow_as_regex_error(e, pattern);
    }
}
