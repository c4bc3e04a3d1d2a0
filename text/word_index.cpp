#include "word_index.h"

#include <algorithm>
#include <cmath>
#include <tuple>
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
    // The weight of its counts for the current request.
    double weight = 1.0;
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
    int64_t length = 0;
    std::vector<piece> pieces;
    std::vector<uint32_t> words;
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
    std::vector<group*> old_owners;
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
    uint64_t log_position = 0;
    // After the walk: the groups whose counts are to be made again, with their nodes, gathered
    // from the node list a chunk at a time (`gathered` nodes so far).
    bool walked = false;
    std::vector<group*> to_count;
    std::unordered_map<const group*, size_t> slot;
    std::vector<std::vector<const node_entry*>> members;
    size_t gathered = 0;
    size_t counted = 0;
    // The group being recounted: its nodes counted so far, and the words met, as counts by id.
    size_t count_member = 0;
    std::vector<uint32_t> seen;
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
    p.old_owners = std::move(m_owners);
    p.old_tail = std::move(m_tail_words);
    m_nodes.clear();
    m_starts.clear();
    m_owners.clear();
    m_node_ptrs.clear();
    m_tail_words.clear();
    if (previous) {
        // An edit cut the previous pass short: what it read and what it had yet to see are both
        // candidates for reuse.
        p.restarts = previous->restarts + 1;
        for (size_t i = 0; i < previous->old.size(); ++i) {
            if (previous->old[i]) {
                p.old.push_back(std::move(previous->old[i]));
                p.old_owners.push_back(previous->old_owners[i]);
            }
        }
        p.old_tail.insert(p.old_tail.end(), previous->old_tail.begin(), previous->old_tail.end());
    }
    if (&storage != m_storage || storage.serial() != m_serial || separators != m_separators) {
        // Another text or other separators: nothing read before still holds.
        for (auto& e : p.old)
            for (uint32_t id : e->words)
                dict.release(id);
        for (uint32_t id : p.old_tail)
            dict.release(id);
        p.old.clear();
        p.old_owners.clear();
        p.old_tail.clear();
        m_groups.clear();
        m_postings.clear();
        m_storage = &storage;
        m_serial = storage.serial();
        m_separators = separators;
    }
    p.by_node.reserve(p.old.size());
    for (size_t i = 0; i < p.old.size(); ++i)
        p.by_node.emplace(p.old[i]->n, i);
    for (auto& g : m_groups)
        g->size = 0;
    p.next = storage.first_node();
    p.log_position = storage.node_log_end();
    p.storage = &storage;
    p.change_count = buffer.change_count();
    p.relex = queued_lines(storage);
    p.size = storage.size();
}

std::unique_ptr<word_index::node_entry> word_index::read_node(const node* n, ustring& carry) {
    dictionary& dict = *m_words;
    const word_separator_set seps{usubstring(m_separators)};
    // Splits a piece [u, v) into words, appended to `ids`; false when it holds nothing.
    auto read_piece = [&](usubstring text, std::vector<uint32_t>& ids) {
        return for_each_piece_word(text, seps,
                                   [&](usubstring word) { ids.push_back(dict.acquire(word)); });
    };
    auto entry = std::make_unique<node_entry>();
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
    return entry;
}

bool word_index::catch_up_some(TextBuffer& buffer, size_t budget) {
    if (!m_pass && catch_up_changes(buffer)) {
        m_last_from_log = true;
        return true;
    }
    m_last_from_log = false;
    if (!m_pass || !m_pass->still_current(buffer, m_separators))
        begin_pass(buffer);
    pass& p = *m_pass;

    ustring& carry = p.carry;
    size_t spent = 0;
    for (; p.next && spent < budget; p.next = p.next->next) {
        const node* n = p.next;
        std::unique_ptr<node_entry> entry;
        group* owner = nullptr;
        auto found = p.by_node.find(n);
        if (found != p.by_node.end() && p.old[found->second]) {
            node_entry& e = *p.old[found->second];
            if (e.entry_carry == carry && e.token_count == n->token_count &&
                e.tokens_hash == tokens_hash(n)) {
                entry = std::move(p.old[found->second]);
                owner = p.old_owners[found->second];
            }
        }
        if (!entry) {
            ++p.reread;
            ++spent;
            entry = read_node(n, carry);
            // A new node joins the group before it until that one is full.
            if (p.previous_group && p.previous_group->size < group_size) {
                owner = p.previous_group;
            } else {
                m_groups.push_back(std::make_unique<group>());
                owner = m_groups.back().get();
            }
            owner->dirty = true;
        } else {
            carry = entry->exit_carry;
            // Comparing a node's tokens costs about an eighth of reading it.
            if (++p.reused % 8 == 0)
                ++spent;
        }
        m_starts.push_back(p.pos);
        m_owners.push_back(owner);
        m_node_ptrs.push_back(n);
        p.pos += entry->length;
        owner->size += entry->length;
        p.previous_group = owner;
        m_nodes.push_back(std::move(entry));
    }
    if (p.next)
        return false;
    if (!p.walked)
        end_walk();
    while (p.gathered < m_nodes.size()) {
        if (spent >= budget)
            return false;
        ++spent;
        gather(std::min(m_nodes.size(), p.gathered + gather_chunk));
    }
    // A group is recounted count_chunk of its nodes at a time, then its counts are installed.
    for (; p.counted < p.to_count.size(); ++p.counted) {
        const std::vector<const node_entry*>& nodes = p.members[p.counted];
        while (p.count_member < nodes.size()) {
            if (spent >= budget)
                return false;
            ++spent;
            count_members(nodes, std::min(nodes.size(), p.count_member + count_chunk));
        }
        if (spent >= budget)
            return false;
        ++spent;
        finish_group(*p.to_count[p.counted]);
    }
    finish_pass(buffer);
    return true;
}

void word_index::set_counts(group& g, std::vector<std::pair<uint32_t, uint32_t>> counts) {
    if (m_postings.size() < m_words->words.size())
        m_postings.resize(m_words->words.size());
    auto drop = [&](uint32_t id) {
        auto& list = m_postings[id];
        for (size_t i = 0; i < list.size(); ++i) {
            if (list[i].first == &g) {
                list[i] = list.back();
                list.pop_back();
                return;
            }
        }
    };
    auto put = [&](uint32_t id, uint32_t count) {
        auto& list = m_postings[id];
        for (auto& [owner, n] : list) {
            if (owner == &g) {
                n = count;
                return;
            }
        }
        list.emplace_back(&g, count);
    };
    // Both lists are by id: walk them together.
    size_t i = 0, k = 0;
    while (i < g.counts.size() || k < counts.size()) {
        if (k == counts.size() || (i < g.counts.size() && g.counts[i].first < counts[k].first)) {
            drop(g.counts[i++].first);
        } else if (i == g.counts.size() || counts[k].first < g.counts[i].first) {
            m_postings[counts[k].first].emplace_back(&g, counts[k].second);
            ++k;
        } else {
            if (g.counts[i].second != counts[k].second)
                put(counts[k].first, counts[k].second);
            ++i;
            ++k;
        }
    }
    g.counts = std::move(counts);
}

void word_index::drop_empty_groups() {
    for (auto& g : m_groups)
        if (g->end == INT64_MIN)
            set_counts(*g, {});
    std::erase_if(m_groups, [](const std::unique_ptr<group>& g) { return g->end == INT64_MIN; });
}

void word_index::refresh_extents() {
    for (auto& g : m_groups) {
        g->begin = INT64_MAX;
        g->end = INT64_MIN;
    }
    const size_t count = m_starts.size();
    for (size_t i = 0; i < count; ++i) {
        group& g = *m_owners[i];
        const int64_t end = i + 1 < count ? m_starts[i + 1] : m_size;
        g.begin = std::min(g.begin, m_starts[i]);
        g.end = std::max(g.end, end);
    }
    drop_empty_groups();
}

bool word_index::catch_up_changes(TextBuffer& buffer) {
    TokenStorage& storage = buffer.storage();
    if (!m_lexed || m_pass || &storage != m_storage || storage.serial() != m_serial ||
        m_over_plain_text || storage.has_plain_text() || buffer_separators(buffer) != m_separators)
        return false;
    storage.tokenize_up_to(storage.size());
    if (storage.has_plain_text() || lexing_pending_besides_plain_text(storage))
        return false;
    std::vector<uintptr_t> log;
    if (!storage.node_log_since(m_log_position, log))
        return false;
    // Past a few thousand changed nodes a whole pass costs about as much.
    if (log.size() > std::max<size_t>(256, m_nodes.size() / 8))
        return false;
    dictionary& dict = *m_words;

    // Every address the log names (its node changed, came or went), with whether a node lives
    // there now (the last entry for it is not an erasure). A cheap filter of 2^16 bits keeps the
    // look-ups off the common path of the scans below.
    std::unordered_map<const node*, bool> logged;
    std::vector<uint64_t> filter(1024, 0);
    auto filter_bit = [](const void* p) {
        return static_cast<size_t>((reinterpret_cast<uintptr_t>(p) >> 6) * 0x9e3779b97f4a7c15ull >>
                                   48);
    };
    auto mark = [&](const void* p) {
        size_t b = filter_bit(p);
        filter[b >> 6] |= uint64_t(1) << (b & 63);
    };
    auto maybe = [&](const void* p) {
        size_t b = filter_bit(p);
        return (filter[b >> 6] >> (b & 63)) & 1;
    };
    for (uintptr_t e : log) {
        const node* n = reinterpret_cast<const node*>(e & ~uintptr_t(1));
        logged[n] = (e & 1) == 0;
        mark(n);
    }
    auto changed = [&](const node* n) { return maybe(n) && logged.count(n) != 0; };

    // Where re-reading starts: the unchanged node before each living changed node (none: the
    // text's start), and before each entry whose node changed or went.
    std::unordered_map<const node*, bool> anchor_nodes;
    bool from_start = false;
    for (auto [n, alive] : logged) {
        if (!alive)
            continue;
        const node* q = n->prev;
        while (q && changed(q))
            q = q->prev;
        if (q) {
            anchor_nodes[q] = true;
            mark(q);
        } else {
            from_start = true;
        }
    }
    const size_t count = m_nodes.size();
    std::vector<int64_t> anchors;
    if (from_start)
        anchors.push_back(-1);
    int64_t last_unchanged = -1;
    size_t anchors_found = 0;
    for (size_t i = 0; i < count; ++i) {
        const node* n = m_node_ptrs[i];
        if (!maybe(n)) {
            last_unchanged = static_cast<int64_t>(i);
            continue;
        }
        if (logged.count(n) != 0) {
            anchors.push_back(last_unchanged);
            continue;
        }
        if (anchor_nodes.count(n) != 0) {
            anchors.push_back(static_cast<int64_t>(i));
            ++anchors_found;
        }
        last_unchanged = static_cast<int64_t>(i);
    }
    // An unchanged node the index does not hold: only a whole pass can tell what it is.
    if (anchors_found != anchor_nodes.size())
        return false;
    if (anchors.empty()) {
        m_change_count = buffer.change_count();
        m_relex_pending = queued_lines(storage);
        m_last_reread = 0;
        m_last_restarts = 0;
        m_log_position = storage.node_log_end();
        return m_size == storage.size();
    }
    std::sort(anchors.begin(), anchors.end());
    anchors.erase(std::unique(anchors.begin(), anchors.end()), anchors.end());

    // Re-read from each anchor until an unchanged node is met with the unfinished piece it was
    // read with; the entries in between are replaced. An anchor inside an earlier stretch is
    // covered by it (the stretch went on past every changed entry after that anchor).
    struct stretch {
        int64_t anchor = -1;
        size_t stop = 0;
        bool to_end = false;
        ustring carry;
        std::vector<std::unique_ptr<node_entry>> fresh;
    };
    std::vector<stretch> stretches;
    size_t reread = 0;
    auto next_unchanged = [&](size_t i) {
        while (i < count && changed(m_node_ptrs[i]))
            ++i;
        return i;
    };
    auto abandon = [&] {
        for (stretch& st : stretches)
            for (auto& e : st.fresh)
                for (uint32_t id : e->words)
                    dict.release(id);
        return false;
    };
    for (int64_t a : anchors) {
        if (!stretches.empty() && a < static_cast<int64_t>(stretches.back().stop))
            continue;
        stretches.emplace_back();
        stretch& st = stretches.back();
        st.anchor = a;
        ustring carry = a >= 0 ? m_nodes[size_t(a)]->exit_carry : ustring();
        const node* n = a >= 0 ? m_node_ptrs[size_t(a)]->next : storage.first_node();
        size_t c = next_unchanged(size_t(a + 1));
        for (;;) {
            if (!n) {
                if (c != count)
                    return abandon();
                st.stop = count;
                st.to_end = true;
                break;
            }
            if (!changed(n)) {
                // An unchanged node is the next unchanged entry, or the index does not know it.
                if (c >= count || m_node_ptrs[c] != n)
                    return abandon();
                if (m_nodes[c]->entry_carry == carry) {
                    st.stop = c;
                    break;
                }
                c = next_unchanged(c + 1);
            }
            st.fresh.push_back(read_node(n, carry));
            ++reread;
            n = n->next;
        }
        st.carry = std::move(carry);
    }

    // Splices, from the last stretch back so that the positions before each are still the old
    // ones; the groups' counts change by what left and what came.
    std::vector<std::tuple<group*, uint32_t, int32_t>> count_changes;
    for (auto it = stretches.rbegin(); it != stretches.rend(); ++it) {
        stretch& st = *it;
        const size_t first = static_cast<size_t>(st.anchor + 1);
        const int64_t begin_pos = first < m_nodes.size() ? m_starts[first] : m_size;
        const int64_t end_pos = st.stop < m_nodes.size() ? m_starts[st.stop] : m_size;
        for (size_t i = first; i < st.stop; ++i) {
            group* g = m_owners[i];
            g->size -= m_nodes[i]->length;
            for (uint32_t id : m_nodes[i]->words)
                count_changes.emplace_back(g, id, -1);
        }
        // New entries join the group of the entry before them (after them at the text's start),
        // so that every group stays one run of nodes.
        group* owner = st.anchor >= 0             ? m_owners[size_t(st.anchor)]
                       : st.stop < m_nodes.size() ? m_owners[st.stop]
                                                  : nullptr;
        if (!owner && !st.fresh.empty()) {
            m_groups.push_back(std::make_unique<group>());
            owner = m_groups.back().get();
            owner->dirty = false;
        }
        std::vector<int64_t> starts;
        int64_t pos = begin_pos;
        for (auto& e : st.fresh) {
            starts.push_back(pos);
            pos += e->length;
            owner->size += e->length;
            for (uint32_t id : e->words)
                count_changes.emplace_back(owner, id, 1);
        }
        const int64_t delta = pos - end_pos;
        for (size_t i = first; i < st.stop; ++i)
            for (uint32_t id : m_nodes[i]->words)
                dict.release(id);
        const auto at = static_cast<ptrdiff_t>(first);
        const auto stop = static_cast<ptrdiff_t>(st.stop);
        m_nodes.erase(m_nodes.begin() + at, m_nodes.begin() + stop);
        m_starts.erase(m_starts.begin() + at, m_starts.begin() + stop);
        m_owners.erase(m_owners.begin() + at, m_owners.begin() + stop);
        m_node_ptrs.erase(m_node_ptrs.begin() + at, m_node_ptrs.begin() + stop);
        const size_t fresh = st.fresh.size();
        m_nodes.insert(m_nodes.begin() + at, std::make_move_iterator(st.fresh.begin()),
                       std::make_move_iterator(st.fresh.end()));
        m_starts.insert(m_starts.begin() + at, starts.begin(), starts.end());
        m_owners.insert(m_owners.begin() + at, fresh, owner);
        std::vector<const node*> pointers;
        for (size_t k = 0; k < fresh; ++k)
            pointers.push_back(m_nodes[first + k]->n);
        m_node_ptrs.insert(m_node_ptrs.begin() + at, pointers.begin(), pointers.end());
        for (size_t i = first + fresh; i < m_starts.size(); ++i)
            m_starts[i] += delta;
        if (st.to_end) {
            for (uint32_t id : m_tail_words)
                dict.release(id);
            m_tail_words.clear();
            const word_separator_set seps{usubstring(m_separators)};
            if (!st.carry.empty() &&
                !for_each_piece_word(usubstring(st.carry), seps, [&](usubstring word) {
                    m_tail_words.push_back(dict.acquire(word));
                }))
                m_tail_words.clear();
            m_tail_u = pos - static_cast<int64_t>(st.carry.size());
        } else {
            m_tail_u += delta;
        }
        m_size += delta;
    }

    // The counts: each group's (id, count) list, by id, merged with its changes.
    std::sort(count_changes.begin(), count_changes.end());
    for (size_t i = 0; i < count_changes.size();) {
        group* g = std::get<0>(count_changes[i]);
        std::vector<std::pair<uint32_t, int64_t>> changes;
        for (; i < count_changes.size() && std::get<0>(count_changes[i]) == g; ++i) {
            uint32_t id = std::get<1>(count_changes[i]);
            if (!changes.empty() && changes.back().first == id)
                changes.back().second += std::get<2>(count_changes[i]);
            else
                changes.emplace_back(id, std::get<2>(count_changes[i]));
        }
        std::vector<std::pair<uint32_t, uint32_t>> merged;
        merged.reserve(g->counts.size() + changes.size());
        size_t k = 0;
        for (auto [id, n] : g->counts) {
            for (; k < changes.size() && changes[k].first < id; ++k)
                if (changes[k].second > 0)
                    merged.emplace_back(changes[k].first, uint32_t(changes[k].second));
            int64_t total = n;
            if (k < changes.size() && changes[k].first == id)
                total += changes[k++].second;
            if (total > 0)
                merged.emplace_back(id, uint32_t(total));
        }
        for (; k < changes.size(); ++k)
            if (changes[k].second > 0)
                merged.emplace_back(changes[k].first, uint32_t(changes[k].second));
        set_counts(*g, std::move(merged));
    }
    refresh_extents();

    m_change_count = buffer.change_count();
    m_relex_pending = queued_lines(storage);
    m_last_reread = reread;
    m_last_restarts = 0;
    m_log_position = storage.node_log_end();
    if (m_size != storage.size()) {
        // Should never happen; a whole pass puts every position right.
        m_change_count = -1;
        return false;
    }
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
    for (size_t i = 0; i < p.old.size(); ++i) {
        if (!p.old[i])
            continue;
        p.old_owners[i]->dirty = true;
        for (uint32_t id : p.old[i]->words)
            dict.release(id);
    }
    p.old.clear();
    p.old_owners.clear();
    p.by_node.clear();
    for (uint32_t id : p.old_tail)
        dict.release(id);
    p.old_tail.clear();

    // Every extent, and the changed groups with their nodes (in text order): gathered in chunks.
    for (auto& g : m_groups) {
        g->begin = INT64_MAX;
        g->end = INT64_MIN;
        if (g->dirty) {
            p.slot.emplace(g.get(), p.to_count.size());
            p.to_count.push_back(g.get());
        }
    }
    p.members.resize(p.to_count.size());
    p.gathered = 0;
}

void word_index::gather(size_t end) {
    pass& p = *m_pass;
    for (size_t i = p.gathered; i < end; ++i) {
        group& g = *m_owners[i];
        g.begin = std::min(g.begin, m_starts[i]);
        g.end = std::max(g.end, m_starts[i] + m_nodes[i]->length);
        auto found = p.slot.find(&g);
        if (found != p.slot.end())
            p.members[found->second].push_back(m_nodes[i].get());
    }
    p.gathered = end;
}

void word_index::count_members(const std::vector<const node_entry*>& nodes, size_t end) {
    pass& p = *m_pass;
    std::vector<uint32_t>& counts = p.counts;
    counts.resize(m_words->words.size(), 0);
    for (size_t i = p.count_member; i < end; ++i)
        for (uint32_t id : nodes[i]->words)
            if (counts[id]++ == 0)
                p.seen.push_back(id);
    p.count_member = end;
}

void word_index::finish_group(group& g) {
    pass& p = *m_pass;
    std::vector<uint32_t>& counts = p.counts;
    std::sort(p.seen.begin(), p.seen.end());
    std::vector<std::pair<uint32_t, uint32_t>> fresh;
    fresh.reserve(p.seen.size());
    for (uint32_t id : p.seen) {
        fresh.emplace_back(id, counts[id]);
        counts[id] = 0;
    }
    set_counts(g, std::move(fresh));
    g.dirty = false;
    p.seen.clear();
    p.count_member = 0;
}

void word_index::finish_pass(TextBuffer& buffer) {
    TokenStorage& storage = buffer.storage();
    std::unique_ptr<pass> done = std::move(m_pass);
    // A group goes when no node names it; one holding only empty nodes still owns them.
    drop_empty_groups();
    m_change_count = buffer.change_count();
    m_relex_pending = queued_lines(storage);
    m_over_plain_text = storage.has_plain_text();
    m_lexed = true;
    m_last_reread = done->reread;
    m_last_restarts = done->restarts;
    m_log_position = done->log_position;
}

void word_index::extract_words(int64_t caret, size_t min_length, std::vector<usubstring>& out,
                               arena& words_arena, usubstring must_hold) {
    const dictionary& dict = *m_words;
    const bool known = caret >= 0 && caret <= m_size;
    const size_t word_total = dict.words.size();
    if (m_scores.size() < word_total)
        m_scores.resize(word_total, 0.0);
    // Only the words that can be listed (long enough, holding the letters asked for) are scored:
    // the others' sums would be dropped. 0: not listed, 1: listed, 2: listed and scored so far.
    m_state.assign(word_total, 0);
    for (size_t id = 0; id < word_total; ++id) {
        const ustring& word = dict.words[id];
        if (dict.uses[id] != 0 && word.size() >= min_length &&
            holds_all(usubstring(word), must_hold))
            m_state[id] = 1;
    }
    m_touched.clear();
    auto add = [&](uint32_t id, double increment) {
        uint8_t& state = m_state[id];
        if (state == 0)
            return;
        if (state == 1) {
            state = 2;
            m_touched.push_back(id);
        }
        m_scores[id] += increment;
    };

    // Without a caret every occurrence adds 1, so the counts give the same sums.
    int64_t near_begin = INT64_MAX;
    int64_t near_end = INT64_MIN;
    for (auto& g : m_groups) {
        g->near = known && g->end >= caret - near_distance && g->begin <= caret + near_distance;
        if (g->near) {
            near_begin = std::min(near_begin, g->begin);
            near_end = std::max(near_end, g->end);
        }
    }
    // A near group's nodes start within its extent, and the nodes are in text order: only the
    // stretch of nodes between the near groups' extremes is read, occurrence by occurrence.
    const size_t first_near = static_cast<size_t>(
        std::lower_bound(m_starts.begin(), m_starts.end(), near_begin) - m_starts.begin());
    for (size_t ni = first_near; ni < m_nodes.size() && m_starts[ni] <= near_end; ++ni) {
        if (!m_owners[ni]->near)
            continue;
        const node_entry* e = m_nodes[ni].get();
        const int64_t start = m_starts[ni];
        const size_t piece_count = e->pieces.size();
        for (size_t pi = 0; pi < piece_count; ++pi) {
            const piece& p = e->pieces[pi];
            const uint32_t last = pi + 1 < piece_count ? e->pieces[pi + 1].first
                                                       : static_cast<uint32_t>(e->words.size());
            int64_t u = start + p.u;
            int64_t v = start + p.v;
            if (caret >= u && caret <= v)
                continue; // the word being typed is not offered from its own place
            double increment = v != caret ? 1.0 / std::fabs(static_cast<double>(v - caret)) : 1.0;
            for (uint32_t i = p.first; i < last; ++i)
                add(e->words[i], increment);
        }
    }
    // Farther groups by their counts, read word by word: only the listed words' groups.
    for (auto& g : m_groups) {
        g->weight = 1.0;
        if (known) {
            double middle = 0.5 * static_cast<double>(g->begin + g->end);
            g->weight = 1.0 / std::max(1.0, std::fabs(middle - static_cast<double>(caret)));
        }
    }
    for (size_t id = 0; id < word_total && id < m_postings.size(); ++id) {
        if (m_state[id] == 0)
            continue;
        for (auto [g, count] : m_postings[id])
            if (!g->near)
                add(static_cast<uint32_t>(id),
                    known ? count * g->weight : static_cast<double>(count));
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
