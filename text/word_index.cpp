#include "word_index.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

#include "arena.h"
#include "case_folding.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "token_tree.h"
#include "ustring.h"
#include "word_pieces.h"

namespace {

using node = TokenStorage::node;

// The lines queued for lexing of either kind; lexing any of them changes the count.
size_t queued_lines(const TokenStorage& storage) {
    return storage.relex_queue().size() + storage.unlexed_lines().size();
}

// Lexing still to come other than that of plain text. Plain text (a large file lexed in idle
// time) leaves the index current until all of it is lexed, and then stale once: reading its
// tokens again at each idle slice would take the UI loop for as long as the lexing lasts.
bool lexing_pending_besides_plain_text(const TokenStorage& storage) {
    return queued_lines(storage) != 0 || (storage.lexing_pending() && !storage.has_plain_text());
}

// Tokens are interned, so equal pointer sequences are equal texts.
uint64_t tokens_hash(const node* n) {
    uint64_t h = 0x9e3779b97f4a7c15ull ^ n->token_count;
    for (uint32_t i = 0; i < n->token_count; ++i)
        h = (h ^ reinterpret_cast<uintptr_t>(n->tokens[i])) * 0x100000001b3ull + (h >> 29);
    return h;
}

// The buffer's separators as extract_words takes them: its first '-' removed.
ustring buffer_separators(TextBuffer& buffer) {
    ustring s = buffer.word_separators();
    size_t dash = s.find(U'-');
    if (dash != ustring::npos)
        s.erase(dash, 1);
    return s;
}

// Whether every code point of `needle`, lower-cased, occurs in `word`, lower-cased (in any order,
// so that a query with two letters swapped still finds its words).
bool holds_all(usubstring word, usubstring needle) {
    for (char32_t c : needle.view()) {
        char32_t lc = codepoint_to_lower(c);
        const char32_t* p = word.begin;
        while (p < word.end && codepoint_to_lower(*p) != lc)
            ++p;
        if (p == word.end)
            return false;
    }
    return true;
}

} // namespace

// Every distinct word with the number of pieces holding it; ids are reused after release.
struct word_index::dictionary {
    struct hasher {
        size_t operator()(const ustring& s) const { return std::hash<std::u32string>()(s); }
    };
    std::unordered_map<ustring, uint32_t, hasher> ids;
    std::vector<ustring> words;
    std::vector<uint32_t> uses;
    std::vector<uint32_t> free_ids;
    ustring key;

    uint32_t acquire(usubstring word) {
        key.assign(word.begin, word.end);
        auto it = ids.find(key);
        if (it != ids.end()) {
            ++uses[it->second];
            return it->second;
        }
        uint32_t id;
        if (!free_ids.empty()) {
            id = free_ids.back();
            free_ids.pop_back();
            words[id] = key;
            uses[id] = 1;
        } else {
            id = static_cast<uint32_t>(words.size());
            words.push_back(key);
            uses.push_back(1);
        }
        ids.emplace(key, id);
        return id;
    }
    void release(uint32_t id) {
        if (--uses[id] != 0)
            return;
        ids.erase(words[id]);
        words[id].clear();
        words[id].shrink_to_fit();
        free_ids.push_back(id);
    }
};

struct word_index::group {
    // Member code points gathered during the current catch-up.
    int64_t size = 0;
    int64_t begin = 0;
    int64_t end = 0;
    bool dirty = true;
    bool near = false;
    // (word id, occurrences), by id.
    std::vector<std::pair<uint32_t, uint32_t>> counts;
};

struct word_index::node_entry {
    const node* n = nullptr;
    // A hash of the node's token pointers and their count: equal means the same tokens.
    uint64_t tokens_hash = 0;
    uint32_t token_count = 0;
    // The unfinished piece's text when the node begins, and when it ends.
    ustring entry_carry;
    ustring exit_carry;
    int64_t start = 0;
    int64_t length = 0;
    std::vector<piece> pieces;
    std::vector<uint32_t> words;
    group* owner = nullptr;
};

word_index::word_index() : m_words(std::make_unique<dictionary>()) {}
word_index::~word_index() = default;

size_t word_index::word_count() const {
    return m_words->ids.size();
}

bool word_index::stale(TextBuffer& buffer) const {
    TokenStorage& storage = buffer.storage();
    return !m_lexed || &storage != m_storage || buffer.change_count() != m_change_count ||
           lexing_pending_besides_plain_text(storage) ||
           (m_over_plain_text && !storage.has_plain_text()) || m_size != storage.size() ||
           buffer_separators(buffer) != m_separators;
}

// A catch-up under way: what the index held before it, and where the walk over the nodes stands.
// The buffer as of its start is recorded; an edit in between makes it start over.
struct word_index::pass {
    std::vector<std::unique_ptr<node_entry>> old;
    std::vector<uint32_t> old_tail;
    std::unordered_map<const node*, size_t> by_node;
    ustring carry;
    int64_t pos = 0;
    size_t reread = 0;
    size_t reused = 0;
    group* previous_group = nullptr;
    const node* next = nullptr;
    const void* storage = nullptr;
    int32_t change_count = 0;
    size_t relex = 0;
    int64_t size = 0;
    size_t restarts = 0;
    // After the walk: the groups whose counts are to be made again, with their nodes.
    bool walked = false;
    std::vector<group*> to_count;
    std::vector<std::vector<const node_entry*>> members;
    size_t counted = 0;
    std::vector<uint32_t> counts;

    bool still_current(TextBuffer& buffer, const ustring& separators) const {
        TokenStorage& s = buffer.storage();
        return &s == storage && buffer.change_count() == change_count && queued_lines(s) == relex &&
               s.size() == size && buffer_separators(buffer) == separators;
    }
};

void word_index::catch_up(TextBuffer& buffer) {
    while (!catch_up_some(buffer, SIZE_MAX)) {
    }
}

void word_index::begin_pass(TextBuffer& buffer) {
    TokenStorage& storage = buffer.storage();
    storage.tokenize_up_to(storage.size());
    ustring separators = buffer_separators(buffer);
    dictionary& dict = *m_words;

    std::unique_ptr<pass> previous = std::move(m_pass);
    m_pass = std::make_unique<pass>();
    pass& p = *m_pass;
    p.old = std::move(m_nodes);
    p.old_tail = std::move(m_tail_words);
    m_nodes.clear();
    m_tail_words.clear();
    if (previous) {
        // An edit cut the previous pass short: what it read and what it had yet to see are both
        // candidates for reuse.
        p.restarts = previous->restarts + 1;
        for (auto& e : previous->old)
            if (e)
                p.old.push_back(std::move(e));
        p.old_tail.insert(p.old_tail.end(), previous->old_tail.begin(), previous->old_tail.end());
    }
    if (&storage != m_storage || separators != m_separators) {
        // Another text or other separators: nothing read before still holds.
        for (auto& e : p.old)
            for (uint32_t id : e->words)
                dict.release(id);
        for (uint32_t id : p.old_tail)
            dict.release(id);
        p.old.clear();
        p.old_tail.clear();
        m_groups.clear();
        m_storage = &storage;
        m_separators = separators;
    }
    p.by_node.reserve(p.old.size());
    for (size_t i = 0; i < p.old.size(); ++i)
        p.by_node.emplace(p.old[i]->n, i);
    for (auto& g : m_groups)
        g->size = 0;
    p.next = storage.first_node();
    p.storage = &storage;
    p.change_count = buffer.change_count();
    p.relex = queued_lines(storage);
    p.size = storage.size();
}

bool word_index::catch_up_some(TextBuffer& buffer, size_t budget) {
    if (!m_pass || !m_pass->still_current(buffer, m_separators))
        begin_pass(buffer);
    pass& p = *m_pass;
    dictionary& dict = *m_words;
    const word_separator_set seps{usubstring(m_separators)};

    // Splits a piece [u, v) into words, appended to `ids`; false when it holds nothing.
    auto read_piece = [&](usubstring text, std::vector<uint32_t>& ids) {
        return for_each_piece_word(text, seps,
                                   [&](usubstring word) { ids.push_back(dict.acquire(word)); });
    };

    ustring& carry = p.carry;
    size_t spent = 0;
    for (; p.next && spent < budget; p.next = p.next->next) {
        const node* n = p.next;
        std::unique_ptr<node_entry> entry;
        auto found = p.by_node.find(n);
        if (found != p.by_node.end() && p.old[found->second]) {
            node_entry& e = *p.old[found->second];
            if (e.entry_carry == carry && e.token_count == n->token_count &&
                e.tokens_hash == tokens_hash(n))
                entry = std::move(p.old[found->second]);
        }
        if (!entry) {
            ++p.reread;
            ++spent;
            entry = std::make_unique<node_entry>();
            entry->n = n;
            entry->tokens_hash = tokens_hash(n);
            entry->token_count = n->token_count;
            entry->entry_carry = carry;
            int64_t rel = 0;
            int64_t u = -static_cast<int64_t>(carry.size());
            for (uint32_t ti = 0; ti < n->token_count; ++ti) {
                const TokenRecord* t = n->tokens[ti];
                if (t->is_phantom() || t->length == 0)
                    continue;
                usubstring text = t->text();
                int64_t end = rel + t->length;
                if (!seps.has(text.end[-1])) {
                    carry.append(text.begin, text.end);
                } else {
                    uint32_t first = static_cast<uint32_t>(entry->words.size());
                    bool any;
                    if (carry.empty()) {
                        any = read_piece(text, entry->words);
                    } else {
                        carry.append(text.begin, text.end);
                        any = read_piece(usubstring(carry), entry->words);
                        carry.clear();
                    }
                    if (any)
                        entry->pieces.push_back({u, static_cast<int32_t>(end), first});
                    u = end;
                }
                rel = end;
            }
            entry->length = rel;
            entry->exit_carry = carry;
            // A new node joins the group before it until that one is full.
            if (p.previous_group && p.previous_group->size < group_size) {
                entry->owner = p.previous_group;
            } else {
                m_groups.push_back(std::make_unique<group>());
                entry->owner = m_groups.back().get();
            }
            entry->owner->dirty = true;
        } else {
            carry = entry->exit_carry;
            // Comparing a node's tokens costs about an eighth of reading it.
            if (++p.reused % 8 == 0)
                ++spent;
        }
        entry->start = p.pos;
        p.pos += entry->length;
        entry->owner->size += entry->length;
        p.previous_group = entry->owner;
        m_nodes.push_back(std::move(entry));
    }
    if (p.next)
        return false;
    if (!p.walked)
        end_walk();
    // Recounting a group reads as much as a few dozen nodes.
    constexpr size_t group_cost = 32;
    for (; p.counted < p.to_count.size(); ++p.counted) {
        if (spent >= budget)
            return false;
        spent += group_cost;
        count_group(*p.to_count[p.counted], p.members[p.counted]);
    }
    finish_pass(buffer);
    return true;
}

void word_index::end_walk() {
    pass& p = *m_pass;
    dictionary& dict = *m_words;
    const word_separator_set seps{usubstring(m_separators)};
    const ustring& carry = p.carry;
    p.walked = true;
    m_size = p.pos;
    m_tail_u = p.pos - static_cast<int64_t>(carry.size());
    if (!carry.empty() && !for_each_piece_word(usubstring(carry), seps, [&](usubstring word) {
            m_tail_words.push_back(dict.acquire(word));
        }))
        m_tail_words.clear();

    // What no longer stands goes: the nodes that changed or vanished, the previous tail.
    for (auto& e : p.old) {
        if (!e)
            continue;
        e->owner->dirty = true;
        for (uint32_t id : e->words)
            dict.release(id);
    }
    p.old.clear();
    p.by_node.clear();
    for (uint32_t id : p.old_tail)
        dict.release(id);
    p.old_tail.clear();

    // Every extent, and the changed groups with their nodes (in text order).
    std::unordered_map<const group*, size_t> slot;
    for (auto& g : m_groups) {
        g->begin = INT64_MAX;
        g->end = INT64_MIN;
        if (g->dirty && g->size != 0) {
            slot.emplace(g.get(), p.to_count.size());
            p.to_count.push_back(g.get());
        }
    }
    p.members.resize(p.to_count.size());
    for (auto& e : m_nodes) {
        group& g = *e->owner;
        g.begin = std::min(g.begin, e->start);
        g.end = std::max(g.end, e->start + e->length);
        auto found = slot.find(&g);
        if (found != slot.end())
            p.members[found->second].push_back(e.get());
    }
}

void word_index::count_group(group& g, const std::vector<const node_entry*>& nodes) {
    std::vector<uint32_t>& counts = m_pass->counts;
    counts.resize(m_words->words.size(), 0);
    std::vector<uint32_t> seen;
    for (const node_entry* e : nodes)
        for (uint32_t id : e->words)
            if (counts[id]++ == 0)
                seen.push_back(id);
    std::sort(seen.begin(), seen.end());
    g.counts.clear();
    g.counts.reserve(seen.size());
    for (uint32_t id : seen) {
        g.counts.emplace_back(id, counts[id]);
        counts[id] = 0;
    }
    g.dirty = false;
}

void word_index::finish_pass(TextBuffer& buffer) {
    TokenStorage& storage = buffer.storage();
    std::unique_ptr<pass> done = std::move(m_pass);
    // A group goes when no node names it; one holding only empty nodes still owns them.
    std::erase_if(m_groups, [](const std::unique_ptr<group>& g) { return g->end == INT64_MIN; });
    m_change_count = buffer.change_count();
    m_relex_pending = queued_lines(storage);
    m_over_plain_text = storage.has_plain_text();
    m_lexed = true;
    m_last_reread = done->reread;
    m_last_restarts = done->restarts;
}

void word_index::extract_words(int64_t caret, size_t min_length, std::vector<usubstring>& out,
                               arena& words_arena, usubstring must_hold) {
    const dictionary& dict = *m_words;
    const bool known = caret >= 0 && caret <= m_size;
    if (m_scores.size() < dict.words.size())
        m_scores.resize(dict.words.size(), 0.0);
    m_touched.clear();
    std::vector<uint8_t> touched(dict.words.size(), 0);
    auto add = [&](uint32_t id, double increment) {
        if (!touched[id]) {
            touched[id] = 1;
            m_touched.push_back(id);
        }
        m_scores[id] += increment;
    };

    // Without a caret every occurrence adds 1, so the counts give the same sums.
    for (auto& g : m_groups)
        g->near = known && g->end >= caret - near_distance && g->begin <= caret + near_distance;
    for (auto& e : m_nodes) {
        if (!e->owner->near)
            continue;
        const size_t piece_count = e->pieces.size();
        for (size_t pi = 0; pi < piece_count; ++pi) {
            const piece& p = e->pieces[pi];
            const uint32_t last = pi + 1 < piece_count ? e->pieces[pi + 1].first
                                                       : static_cast<uint32_t>(e->words.size());
            int64_t u = e->start + p.u;
            int64_t v = e->start + p.v;
            if (caret >= u && caret <= v)
                continue; // the word being typed is not offered from its own place
            double increment = v != caret ? 1.0 / std::fabs(static_cast<double>(v - caret)) : 1.0;
            for (uint32_t i = p.first; i < last; ++i)
                add(e->words[i], increment);
        }
    }
    for (auto& g : m_groups) {
        if (g->near)
            continue;
        double weight = 1.0;
        if (known) {
            double middle = 0.5 * static_cast<double>(g->begin + g->end);
            weight = 1.0 / std::max(1.0, std::fabs(middle - static_cast<double>(caret)));
        }
        for (auto [id, count] : g->counts)
            add(id, known ? count * weight : static_cast<double>(count));
    }
    if (!m_tail_words.empty() && !(known && caret >= m_tail_u && caret <= m_size)) {
        double increment =
            known && m_size != caret ? 1.0 / std::fabs(static_cast<double>(m_size - caret)) : 1.0;
        for (uint32_t id : m_tail_words)
            add(id, increment);
    }

    std::vector<std::pair<double, uint32_t>> ranked;
    ranked.reserve(m_touched.size());
    for (uint32_t id : m_touched) {
        const ustring& word = dict.words[id];
        if (word.size() >= min_length && holds_all(usubstring(word), must_hold))
            ranked.emplace_back(m_scores[id], id);
        m_scores[id] = 0.0;
    }
    std::sort(ranked.begin(), ranked.end(), [&](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first > b.first;
        return usubstring(dict.words[b.second]) < usubstring(dict.words[a.second]);
    });
    out.reserve(out.size() + ranked.size());
    for (auto& [score, id] : ranked)
        out.push_back(usubstring_copy_to_arena(usubstring(dict.words[id]), words_arena));
}
