// Word lists for completion, drawn from the text itself and ranked by nearness to the caret.
//
// Both lists walk the token sequence once. Words are compared and ordered by their whole
// code-point sequence (a proper prefix first), so words that differ only after a U+0000 stay
// apart.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <utility>

#include "arena.h"
#include "murmur_hash.h"
#include "token_tree.h"
#include "ustring.h"
#include "word_pieces.h"

namespace {

using node = TokenStorage::node;

// The word table of extract_words: open addressing, MurmurHash2 of the code points, probing with
// steps one longer each time, growth at three quarters.
class word_table {
public:
    struct slot {
        const char32_t* begin = nullptr;
        const char32_t* end = nullptr;
        double score = 0;
    };

    // The slot of `word`, inserted (copied into `a`) with score 0 when new.
    slot& find_or_insert(usubstring word, arena& a) {
        if (!m_slots.empty()) {
            if (slot* s = lookup(word))
                return *s;
        }
        if (3 * m_slots.size() < 4 * m_used + 4)
            grow();
        usubstring copy = usubstring_copy_to_arena(word, a);
        slot& s = free_slot(word);
        s.begin = copy.begin;
        s.end = copy.end;
        s.score = 0;
        // An empty copy has no storage; words are never empty.
        ++m_used;
        return s;
    }

    const std::vector<slot>& slots() const { return m_slots; }

private:
    static uint32_t hash(usubstring word) {
        return murmur_hash2(word.begin, static_cast<int32_t>(word.size() * sizeof(char32_t)), 7);
    }
    slot* lookup(usubstring word) {
        size_t mask = m_slots.size() - 1;
        size_t i = hash(word) & mask;
        for (size_t step = 1;; ++step) {
            slot& s = m_slots[i];
            if (!s.begin)
                return nullptr;
            if (usubstring(s.begin, s.end) == word)
                return &s;
            i = (i + step) & mask;
        }
    }
    slot& free_slot(usubstring word) {
        size_t mask = m_slots.size() - 1;
        size_t i = hash(word) & mask;
        for (size_t step = 1; m_slots[i].begin; ++step)
            i = (i + step) & mask;
        return m_slots[i];
    }
    void grow() {
        std::vector<slot> old = std::move(m_slots);
        m_slots.assign(old.empty() ? 2 : old.size() * 2, slot{});
        for (const slot& s : old)
            if (s.begin)
                free_slot(usubstring(s.begin, s.end)) = s;
    }

    std::vector<slot> m_slots;
    size_t m_used = 0;
};

// Ascending by (score, word); the caller emits from the last element to the first.
template <class Score, class Word>
bool ranks_before(const std::pair<Score, Word>& a, const std::pair<Score, Word>& b) {
    if (a.first != b.first)
        return a.first < b.first;
    return usubstring(a.second) < usubstring(b.second);
}

} // namespace

void TokenStorage::extract_words(usubstring separators, size_t min_length, int64_t caret,
                                 std::vector<usubstring>& out, arena& words_arena) {
    tokenize_up_to(size());
    const int64_t text_size = size();
    const bool known = caret >= 0 && caret <= text_size;
    word_separator_set seps(separators);
    word_table table;

    ustring carry;
    int64_t piece_start = 0; // U: where the pending piece starts
    int64_t pos = 0;
    auto take_piece = [&](usubstring piece, int64_t u, int64_t v) {
        if (known && caret >= u && caret <= v)
            return; // the word being typed is not offered from its own place
        double increment =
            known && v != caret ? 1.0 / std::fabs(static_cast<double>(v - caret)) : 1.0;
        for_each_piece_word(piece, seps, [&](usubstring word) {
            table.find_or_insert(word, words_arena).score += increment;
        });
    };

    node* n = m_first;
    uint32_t i = 0;
    while (skip_to_visible(n, i)) {
        const TokenRecord* t = n->tokens[i++];
        usubstring text = t->text();
        int64_t end = pos + t->length;
        if (!seps.has(text.end[-1])) {
            carry.append(text.begin, text.end);
        } else if (carry.empty()) {
            take_piece(text, piece_start, end);
            piece_start = end;
        } else {
            carry.append(text.begin, text.end);
            take_piece(usubstring(carry), piece_start, end);
            carry.clear();
            piece_start = end;
        }
        pos = end;
    }
    if (!carry.empty())
        take_piece(usubstring(carry), piece_start, pos);

    std::vector<std::pair<double, usubstring>> ranked;
    for (const word_table::slot& s : table.slots())
        if (s.begin && static_cast<size_t>(s.end - s.begin) >= min_length)
            ranked.emplace_back(s.score, usubstring(s.begin, s.end));
    std::sort(ranked.begin(), ranked.end(), ranks_before<double, usubstring>);
    out.reserve(out.size() + ranked.size());
    for (auto it = ranked.rbegin(); it != ranked.rend(); ++it)
        out.push_back(it->second);
}

void TokenStorage::extract_completions(int64_t caret, usubstring prefix, usubstring separators,
                                       std::vector<ustring>& out) {
    tokenize_up_to(size());
    const int64_t text_size = size();
    if (prefix.empty() || text_size == 0)
        return;
    const bool known = caret >= 0 && caret <= text_size;
    word_separator_set seps(separators);
    // Ordered by the whole code-point sequence, then length (std::u32string's order).
    std::map<ustring, float> words;

    int64_t start = 0;
    node* n = m_first;
    uint32_t i = 0;
    while (skip_to_visible(n, i)) {
        const TokenRecord* t = n->tokens[i++];
        int64_t length = t->length;
        int64_t d = caret - start;
        usubstring text = t->text();
        start += length;
        if (static_cast<size_t>(length) <= prefix.size() || text[0] != prefix[0])
            continue;
        if (d >= 1 && d < length)
            continue; // the caret is inside the token
        const char32_t* e = text.end;
        while (e > text.begin && seps.has(e[-1]))
            --e;
        usubstring word(text.begin, e);
        if (word.size() <= prefix.size() || !word.starts_with(prefix))
            continue;
        float score = 1.0f;
        if (known) {
            double r = 1.0 - std::fabs(static_cast<double>(d) / static_cast<double>(text_size));
            score = static_cast<float>(r * r);
        }
        words[word.to_ustring()] += score;
    }

    std::vector<std::pair<float, ustring>> ranked;
    ranked.reserve(words.size());
    for (auto& [word, score] : words)
        ranked.emplace_back(score, word);
    std::sort(ranked.begin(), ranked.end(), ranks_before<float, ustring>);
    for (auto it = ranked.rbegin(); it != ranked.rend(); ++it)
        out.push_back(std::move(it->second));
}
