// Searching a TokenStorage in place.
//
// Literal patterns of 1 to 63 code points: a bit-parallel (shift-and) scan over the token records,
// one 64-bit state word, constant work per code point, no compiled expression. Under ignore-case
// both sides go through codepoint_to_lower, so a match always has the pattern's length. Matches
// never overlap: the state restarts after each one.
//
// Everything else: boost.regex over storage_char_iterator (the matchers are instantiated once, in
// the regex library). Errors of compiling or matching become RegexError
// "<reason> in regular expression <pattern>".

#include <algorithm>
#include <array>
#include <exception>
#include <utility>

#include "case_folding.h"
#include "region_set.h"
#include "regex_error.h"
#include "selection_region.h"
#include "storage_char_iterator.h"
#include "token_tree.h"
#include "uregex.h"
#include "ustring.h"

namespace {

using node = TokenStorage::node;
using searcher = uregex_searcher<storage_char_iterator>;

constexpr size_t max_literal = 63;

// The pattern's position masks: bit i of mask(c) is set when pattern[i] == c.
class literal_masks {
public:
    literal_masks(const ustring& pattern, bool fold) : m_length(pattern.size()) {
        m_low.fill(0);
        for (size_t i = 0; i < pattern.size(); ++i) {
            char32_t c = fold ? codepoint_to_lower(pattern[i]) : pattern[i];
            uint64_t bit = uint64_t{1} << i;
            if (c < m_low.size()) {
                m_low[c] |= bit;
                continue;
            }
            auto it = std::find_if(m_high.begin(), m_high.end(),
                                   [c](const auto& e) { return e.first == c; });
            if (it == m_high.end())
                m_high.emplace_back(c, bit);
            else
                it->second |= bit;
        }
    }
    uint64_t mask(char32_t c) const {
        if (c < m_low.size())
            return m_low[c];
        for (const auto& e : m_high) {
            if (e.first == c)
                return e.second;
        }
        return 0;
    }
    uint64_t accept() const { return uint64_t{1} << (m_length - 1); }
    int64_t length() const { return static_cast<int64_t>(m_length); }

private:
    size_t m_length;
    std::array<uint64_t, 256> m_low;
    std::vector<std::pair<char32_t, uint64_t>> m_high;
};

// Scans from `it` to the end of the text; calls found(begin, end) per match, which returns false
// to stop.
template <bool Fold, class Found>
void scan_literal(TokenStorage::iterator it, const literal_masks& masks, Found found) {
    const uint64_t accept = masks.accept();
    uint64_t state = 0;
    int64_t position = it.position - it.offset;
    node* n = it.current;
    uint32_t i = it.index;
    int32_t offset = it.offset;
    for (;;) {
        if (i >= n->token_count) {
            n = n->next;
            if (!n)
                return;
            i = 0;
            continue;
        }
        const TokenRecord* t = n->tokens[i];
        const char32_t* chars = t->chars();
        for (int32_t k = offset; k < t->length; ++k) {
            char32_t c = chars[k];
            if constexpr (Fold)
                c = codepoint_to_lower(c);
            state = ((state << 1) | 1) & masks.mask(c);
            if (state & accept) {
                int64_t end = position + k + 1;
                if (!found(end - masks.length(), end))
                    return;
                state = 0;
            }
        }
        position += t->length;
        offset = 0;
        ++i;
    }
}

// The scan for `pattern` under the search flags.
template <class Found>
void scan_literal(TokenStorage::iterator it, const ustring& pattern, uint32_t flags, Found found) {
    bool fold = (flags & TokenStorage::search_ignore_case) != 0;
    literal_masks masks(pattern, fold);
    if (fold)
        scan_literal<true>(it, masks, found);
    else
        scan_literal<false>(it, masks, found);
}

bool use_literal_scan(const ustring& pattern, uint32_t flags) {
    return (flags & TokenStorage::search_literal) && !pattern.empty() &&
           pattern.size() <= max_literal;
}

uregex compile(const ustring& pattern, uint32_t flags) {
    uint32_t options = 0;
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

uint32_t format_flags(uint32_t flags) {
    return (flags & TokenStorage::search_literal) ? uregex_search_format_literal : 0;
}

void append_match(RegionSet& out, int64_t a, int64_t b) {
    out.append_unmerged(SelectionRegion(a, b));
}

}  // namespace

SelectionRegion TokenStorage::find(const ustring& pattern, uint32_t flags, int64_t pos,
                                   const ustring* format,
                                   std::vector<ustring>* replacements) const {
    int64_t total = size();
    pos = std::clamp<int64_t>(pos, 0, total);
    SelectionRegion result(-1, -1);
    if (use_literal_scan(pattern, flags)) {
        scan_literal(seek(pos), pattern, flags, [&](int64_t a, int64_t b) {
            result = SelectionRegion(a, b);
            return false;
        });
        if (result.a >= 0 && format && replacements)
            replacements->push_back(*format);
        return result;
    }

    try {
        uregex re = compile(pattern, flags);
        uint32_t match_flags = uregex_search_not_dot_newline | format_flags(flags);
        if (pos > 0) {
            char32_t before = char_at(pos - 1);
            char32_t at = char_at(pos);
            match_flags |= uregex_search_not_bob;
            if (before != U'\n')
                match_flags |= uregex_search_not_bol;
            if (is_word_char(before) == is_word_char(at))
                match_flags |= uregex_search_not_bow;
        }
        storage_char_iterator first(seek(pos));
        storage_char_iterator last(end_iterator());
        uregex_span<storage_char_iterator> match;
        ustring replacement;
        bool want = format && replacements;
        if (searcher::search(re, first, last, match_flags, match, want ? format : nullptr,
                             want ? &replacement : nullptr)) {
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

void TokenStorage::find_all(const ustring& pattern, uint32_t flags, RegionSet& out,
                            const ustring* format, std::vector<ustring>* replacements) const {
    if (use_literal_scan(pattern, flags)) {
        scan_literal(begin_iterator(), pattern, flags, [&](int64_t a, int64_t b) {
            append_match(out, a, b);
            if (format && replacements)
                replacements->push_back(*format);
            return true;
        });
        return;
    }
    std::vector<SelectionRegion> whole{SelectionRegion(0, size())};
    find_all_in_regions(pattern, flags, whole, out, format, replacements);
}

void TokenStorage::find_all_in_regions(const ustring& pattern, uint32_t flags,
                                       const std::vector<SelectionRegion>& regions,
                                       RegionSet& out, const ustring* format,
                                       std::vector<ustring>* replacements) const {
    try {
        uregex re = compile(pattern, flags);
        int64_t total = size();
        bool want = format && replacements;
        for (const SelectionRegion& region : regions) {
            int64_t lo = std::clamp<int64_t>(region.begin(), 0, total);
            int64_t hi = std::clamp<int64_t>(region.end(), 0, total);
            storage_char_iterator first(seek(lo));
            storage_char_iterator last(hi == total ? end_iterator() : seek(hi));
            searcher::for_each_match(
                re, first, last, uregex_search_not_dot_newline | format_flags(flags),
                want ? format : nullptr,
                [&](storage_char_iterator a, storage_char_iterator b, const ustring* expanded) {
                    int64_t s = a.position();
                    int64_t e = b.position();
                    // An empty match right at the end of the previous match is not reported.
                    if (s == e && !out.empty() && out[out.size() - 1].b == s)
                        return true;
                    append_match(out, s, e);
                    if (want && expanded)
                        replacements->push_back(*expanded);
                    return true;
                });
        }
    } catch (const RegexError&) {
        throw;
    } catch (const std::exception& e) {
        rethrow_as_regex_error(e, pattern);
    }
}
