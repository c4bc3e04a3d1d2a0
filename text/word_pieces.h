#pragma once

// The words of a run of text between separators, as the completion word lists read them.

#include <algorithm>
#include <cstddef>

#include "ustring.h"

// Words of 256 code points or more are never listed.
constexpr size_t max_listed_word_length = 255;

// " \t\n" and the caller's separators.
class word_separator_set {
public:
    explicit word_separator_set(usubstring extra) {
        for (char32_t c : {U' ', U'\t', U'\n'})
            add(c);
        for (char32_t c : extra.view())
            add(c);
    }
    bool has(char32_t c) const {
        if (c < 128)
            return m_ascii[c];
        return std::find(m_others.begin(), m_others.end(), c) != m_others.end();
    }

private:
    void add(char32_t c) {
        if (c < 128)
            m_ascii[c] = true;
        else
            m_others.push_back(c);
    }
    bool m_ascii[128] = {};
    ustring m_others;
};

// Calls `take(word)` for each listable word of `piece` once separators and dashes at its ends are
// trimmed; false when nothing is left after trimming.
template <typename Take>
bool for_each_piece_word(usubstring piece, const word_separator_set& seps, Take&& take) {
    auto trimmed = [&](char32_t c) { return c == U'-' || seps.has(c); };
    const char32_t* b = piece.begin;
    const char32_t* e = piece.end;
    while (b < e && trimmed(*b))
        ++b;
    while (e > b && trimmed(e[-1]))
        --e;
    if (b == e)
        return false;
    for (const char32_t* p = b; p < e;) {
        while (p < e && seps.has(*p))
            ++p;
        const char32_t* w = p;
        while (p < e && !seps.has(*p))
            ++p;
        if (p > w && static_cast<size_t>(p - w) <= max_listed_word_length)
            take(usubstring(w, p));
    }
    return true;
}
