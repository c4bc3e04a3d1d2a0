/*
 * Turns a context's pattern list into a combined set plus one slot per pattern, then merges the
 * answers of the two engines for each search. Building looks in the syntax's own map first, then
 * in the process-wide map under its lock, and compiles a set when both miss. The set's last result
 * is remembered in the matcher, while an Oniguruma result is remembered in the pattern object,
 * which matchers of one syntax share through its cache. The remaining functions share, count and
 * trim the process-wide sets.
 */
#include "context_matcher.h"

#include <atomic>

#include "compiled_syntax.h"
#include "log.h"
#include "murmur_hash.h"
#include "pike_machine.h"

namespace {

std::atomic<bool> g_force_oniguruma{false};
std::atomic<uint64_t> g_sets_compiled{0};

// The process-wide map: two syntaxes (or two builds of one) that need the same pattern list while
// either is alive compile it once.
struct global_pattern_sets {
    std::mutex lock;
    pattern_set_map map;
};

global_pattern_sets& global_pattern_set_map() {
    static global_pattern_sets sets;
    return sets;
}

// The guard pattern's empty match at the guard position, which a search never takes.
bool is_guarded_empty(int32_t index, int32_t guard_pattern, const char32_t* guard_pos,
                      const onig_pattern* p) {
    // Reads the pattern's memo, so the memo must already describe the match being judged.
    return index == guard_pattern && p->memo_match_end <= p->memo_match_start &&
           p->memo_match_start == guard_pos;
}

} // namespace

// The lookup inserts a null entry for a new list, which `set` then fills; for a known list the
// argument is let go and the caller gets the earlier set. `set` must not be null, as its entries
// are the key.
SP<SharedPatternSet> share_pattern_set(SP<SharedPatternSet> set) {
    global_pattern_sets& global = global_pattern_set_map();
    std::lock_guard<std::mutex> guard(global.lock);
    SP<SharedPatternSet>& shared = global.map[set->set.entries()];
    if (!shared)
        shared = std::move(set);
    return shared;
}

uint64_t pattern_sets_compiled() {
    return g_sets_compiled.load();
}

void drop_shared_pattern_sets() {
    // Declared outside the locked block, so the sets are destroyed after the lock is released and
    // other threads wait just for the swap.
    pattern_set_map dropped;
    global_pattern_sets& global = global_pattern_set_map();
    {
        std::lock_guard<std::mutex> guard(global.lock);
        dropped.swap(global.map);
    }
}

void release_unused_pattern_sets() {
    std::vector<SP<SharedPatternSet>> dropped;
    global_pattern_sets& global = global_pattern_set_map();
    {
        std::lock_guard<std::mutex> guard(global.lock);
        // Sets are taken from the map only under this lock: a set the map alone holds stays
        // unused.
        for (auto it = global.map.begin(); it != global.map.end();) {
            if (it->second->ref_count() == 1) {
                // Moved out before the erase, so that the set's destructor runs after the lock is
                // released, when `dropped` goes.
                dropped.push_back(std::move(it->second));
                it = global.map.erase(it);
            } else {
                ++it;
            }
        }
    }
}

size_t shared_pattern_set_count() {
    global_pattern_sets& global = global_pattern_set_map();
    std::lock_guard<std::mutex> guard(global.lock);
    return global.map.size();
}

void set_context_matcher_force_oniguruma(bool force) {
    g_force_oniguruma = force;
}
bool context_matcher_force_oniguruma() {
    return g_force_oniguruma;
}

// Each hash seeds the next, so the order of the patterns counts. Flags and capture limits aren't
// hashed: lists that differ in those alone collide, and telling them apart is left to the entries'
// equality.
size_t pattern_list_hash::operator()(const std::vector<regex_pattern_entry>& key) const {
    uint32_t h = static_cast<uint32_t>(key.size());
    for (const regex_pattern_entry& e : key)
        h = murmur_hash2(e.pattern.data(), static_cast<int32_t>(e.pattern.size()), h);
    return h;
}

// The capture limit isn't hashed; keys that differ in it alone collide and are separated by
// operator==.
size_t pattern_source_hash::operator()(const pattern_source_key& key) const {
    return murmur_hash2(key.text.data(), static_cast<int32_t>(key.text.size()),
                        static_cast<uint32_t>(key.flags));
}

ContextMatcher::ContextMatcher(const std::vector<PatternSource>& sources, int32_t mode,
                               CompiledSyntax& syntax) {
    build_context_matcher(*this, sources, mode, syntax);
}

void build_context_matcher(ContextMatcher& matcher, const std::vector<PatternSource>& sources,
                           int32_t mode, CompiledSyntax& syntax,
                           const std::vector<PatternSource>* set_key) {
    matcher.m_onig.clear();
    // Key 0 with index -1 reads as a remembered miss for search key 0, so a search needs a
    // non-zero key to reach a freshly built set.
    matcher.m_memo_key = 0;
    matcher.m_memo_index = -1;
    matcher.m_memo_captures.clear();
    if (set_key && set_key->size() != sources.size())
        set_key = nullptr;
    if (mode < 0 && !g_force_oniguruma) {
        std::vector<regex_pattern_entry> key;
        key.reserve(sources.size());
        for (const PatternSource& s : set_key ? *set_key : sources)
            key.push_back({s.text.to_string(), s.flags, s.capture_limit});
        SP<SharedPatternSet>& local = syntax.pattern_sets()[key];
        if (!local) {
            global_pattern_sets& global = global_pattern_set_map();
            // Held while compiling, so a second thread that needs the same list waits and then
            // finds the finished set.
            std::lock_guard<std::mutex> guard(global.lock);
            SP<SharedPatternSet>& shared = global.map[key];
            if (!shared) {
                shared = make_sp<SharedPatternSet>();
                shared->set.compile(key);
                ++g_sets_compiled;
            }
            local = shared;
            // Counts sets new to this syntax, including those another syntax had already compiled.
            ++syntax.sets_added;
        }
        matcher.m_set = local;
        if (set_key) {
            // `slots` belongs to `local`, which the syntax's map keeps alive, so replacing m_set
            // in the loop doesn't invalidate it.
            const std::vector<int32_t>& slots = local->set.slot_counts();
            for (size_t i = 0; i < sources.size(); ++i)
                if (i < slots.size() && slots[i] != -1 && key[i].pattern != sources[i].text.view())
                    matcher.m_set = make_sp<SharedPatternSet>();
        }
    } else {
        matcher.m_set = make_sp<SharedPatternSet>();
    }
    const regex_pattern_set& set = matcher.m_set->set;
    matcher.m_widest_captures = set.max_captures();
    const std::vector<int32_t>& slots = set.slot_counts();
    for (size_t i = 0; i < sources.size(); ++i) {
        if (i < slots.size() && slots[i] != -1) {
            // The null keeps m_onig aligned with the pattern numbers, which search returns as its
            // result.
            matcher.m_onig.push_back(nullptr);
            continue;
        }
        const PatternSource& s = sources[i];
        SP<onig_pattern>& cached =
            syntax.onig_cache()[pattern_source_key{s.text.to_string(), s.flags, s.capture_limit}];
        if (!cached) {
            try {
                onig_pattern_compile(cached, s.text, s.flags & onig_pattern_not_empty);
            } catch (...) {
                // The lookup above already inserted a null entry. `cached` refers to nothing once
                // it is erased, so the rethrow must follow directly.
                syntax.onig_cache().erase(
                    pattern_source_key{s.text.to_string(), s.flags, s.capture_limit});
                throw;
            }
        }
        cached->memo_only_where_made = regex_has_search_anchor(s.text);
        matcher.m_onig.push_back(cached);
        matcher.m_widest_captures =
            std::max(matcher.m_widest_captures, static_cast<uint32_t>(cached->group_count() + 1));
    }
}

// Walks the patterns by index and replaces the best match just for a strictly earlier start, so
// ties go to the lower index across both engines. A match at `pos` ends the walk, since nothing
// can start before it.
int32_t ContextMatcher::search(LexScratch& scratch, uint64_t search_key, const char32_t* pos,
                               const char32_t* limit, const char32_t* text_begin,
                               const char32_t* text_end, usubstring& span,
                               std::vector<usubstring>& captures, int32_t guard_pattern,
                               const char32_t* guard_pos) {
    // The pattern set's result, memoised under the search key while it still lies ahead.
    if (!m_set) {
        m_memo_index = -1;
    } else if (!(m_memo_key == search_key && (m_memo_index == -1 || pos < m_memo_span.begin))) {
        // Runs when the key changed or `pos` has reached the remembered start. With a match
        // remembered at offset 12, searches from 5 and 11 reuse it; one from 12 runs again, with
        // the guard flag worked out for that position.
        int flags = (guard_pattern != -1 && guard_pos == pos) ? pike_guard_empty_start : 0;
        m_memo_index = m_set->set.run(usubstring(pos, limit), usubstring(text_begin, text_end),
                                      flags, &m_memo_span, m_memo_captures, scratch.scratch);
        m_memo_key = search_key;
    }
    int32_t g = m_memo_index;
    // One past the last possible start, so an empty match at text_end still compares as earlier.
    const char32_t* best = text_end + 1;
    int32_t result = -1;
    onig_match match;
    match.region = scratch.region.get();
    for (size_t i = 0; i < m_onig.size(); ++i) {
        int32_t index = static_cast<int32_t>(i);
        onig_pattern* p = m_onig[i].get();
        if (!p) {
            if (index == g && m_memo_span.begin < best) {
                best = m_memo_span.begin;
                result = g;
                if (best == pos)
                    break;
            }
            continue;
        }
        // A memo holds for a search from where it was made up to its match (a pattern holding \G:
        // only from where it was made).
        const char32_t* from = pos;
        if (p->memo_line_key == search_key &&
            (p->memo_only_where_made ? p->memo_search_from == pos : p->memo_search_from <= pos)) {
            // A null start is a remembered miss. A match that starts before `pos` passes both
            // tests and is searched for again: one found at 9 serves a search from 6, but not one
            // from 10.
            if (!p->memo_match_start)
                continue;
            if (p->memo_match_start >= pos) {
                if (p->memo_match_start >= best)
                    continue;
                if (!is_guarded_empty(index, guard_pattern, guard_pos, p)) {
                    best = p->memo_match_start;
                    result = index;
                    if (best == pos)
                        break;
                    continue;
                }
                // As the pattern set does: no empty match at the guard, but a later one counts.
                from = pos + 1;
            }
        }
        // At most two passes: the retry needs `from == pos`, which no longer holds once `from` has
        // moved on by one.
        for (;;) {
            bool found = false;
            // `from` can lie past `limit` when a guarded empty match at `limit` moved it on; that
            // counts as no match.
            if (from <= limit) {
                try {
                    found =
                        onig_pattern_search(from, limit, text_begin, text_end, match, m_onig[i]);
                } catch (const oniguruma::regex_error& e) {
                    log_line() << "error in regex: " << e.what();
                    found = false;
                }
            }
            // Stored before the guard test, which reads the memo. After a retry the memo starts at
            // pos + 1, so it can't answer a repeated search from `pos`, where the guard may
            // differ.
            p->memo_line_key = search_key;
            p->memo_search_from = from;
            if (!found) {
                p->memo_match_start = nullptr;
                break;
            }
            p->memo_match_start = text_begin + match.begin(0);
            p->memo_match_end = text_begin + match.end(0);
            int32_t groups = p->group_count();
            if (groups > 0) {
                if (!p->captures)
                    p->captures.reset(new onig_pattern::capture[static_cast<size_t>(groups)]);
                for (int32_t k = 1; k <= groups; ++k) {
                    int64_t b = match.begin(k);
                    int64_t e = match.end(k);
                    // A group that took no part in the match has negative offsets and is kept as a
                    // null span.
                    if (b < 0 || e < 0)
                        p->captures[k - 1] = {nullptr, nullptr};
                    else
                        p->captures[k - 1] = {text_begin + b, text_begin + e};
                }
            }
            // As the pattern set does: no empty match at the guard, but a later one counts.
            if (from == pos && is_guarded_empty(index, guard_pattern, guard_pos, p)) {
                from = pos + 1;
                continue;
            }
            break;
        }
        if (p->memo_match_start && p->memo_match_start < best) {
            best = p->memo_match_start;
            result = index;
            if (best == pos)
                break;
        }
    }
    // Without a winner `captures` is empty and `span` keeps its old value. An Oniguruma winner
    // gives its groups from 1 up, with the whole match in `span` alone; the set's winner has a
    // null slot in m_onig, so its result comes from the matcher's memo.
    captures.clear();
    if (result >= 0 && result != g) {
        onig_pattern* p = m_onig[static_cast<size_t>(result)].get();
        span = usubstring(p->memo_match_start, p->memo_match_end);
        captures.reserve(m_widest_captures);
        for (int32_t k = 0; k < p->group_count(); ++k)
            captures.push_back(usubstring(p->captures[k].begin, p->captures[k].end));
    } else if (result >= 0) {
        span = m_memo_span;
        captures = m_memo_captures;
    }
    return result;
}
