#pragma once
// ContextMatcher: finds, from a position in a line, the earliest match among one context's
// patterns (the lowest index winning a tie), with its span and capture spans.
//
// The patterns the system's own engine takes are combined into one regex_pattern_set and run in a
// single search; each pattern the set leaves out runs on Oniguruma by itself. Results are
// memoised under the lexer's search key, so a pattern is searched again only when its remembered
// match lies behind the search position, and a pattern without a match in a line is searched once
// for that line.
//
// Compiled pattern sets are shared by equal pattern lists across contexts and syntaxes through
// one process-wide map (guarded by its own lock), which lets a set go with the last syntax that
// uses it; compiled Oniguruma patterns are shared within a syntax. Everything else belongs to the
// thread that lexes the syntax (under the syntax handle's lock).

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "onig_pattern.h"
#include "ref_counted.h"
#include "regex_pattern_set.h"
#include "substring.h"
#include "usubstring.h"

class CompiledSyntax;
struct LexScratch;

// One pattern as a matcher gets it: the UTF-8 text and the pattern-set entry's flags and capture
// limit (regex_pattern_entry).
struct PatternSource {
    substring text;
    int32_t flags = 0;
    int32_t capture_limit = -1;
};

// A compiled pattern set shared by reference.
class SharedPatternSet final : public ref_counted {
public:
    regex_pattern_set set;
};

struct pattern_list_hash {
    size_t operator()(const std::vector<regex_pattern_entry>& key) const;
};

// Pattern lists to their compiled sets.
using pattern_set_map =
    std::unordered_map<std::vector<regex_pattern_entry>, SP<SharedPatternSet>, pattern_list_hash>;

struct pattern_source_key {
    std::string text;
    int32_t flags = 0;
    int32_t capture_limit = -1;
    friend bool operator==(const pattern_source_key&, const pattern_source_key&) = default;
};
struct pattern_source_hash {
    size_t operator()(const pattern_source_key& key) const;
};
// A syntax's compiled Oniguruma patterns, by source.
using onig_pattern_cache =
    std::unordered_map<pattern_source_key, SP<onig_pattern>, pattern_source_hash>;

class ContextMatcher {
public:
    ContextMatcher() = default;
    // An empty matcher, then build_context_matcher.
    ContextMatcher(const std::vector<PatternSource>& sources, int32_t mode, CompiledSyntax& syntax);
    ContextMatcher(const ContextMatcher&) = default;
    ContextMatcher& operator=(const ContextMatcher&) = default;

    // Index of the winning pattern, or -1. Searches from `pos` to `limit` within the text
    // [text_begin, text_end). With `guard_pattern` not -1 and `pos` equal to `guard_pos`, the
    // patterns of the set marked "no empty match at the guard" cannot match empty there, and an
    // empty match of the guard pattern at the guard position is never taken (on either engine, a
    // later match of the pattern still counts). A regex error is logged and counts as no match.
    int32_t search(LexScratch& scratch, uint64_t search_key, const char32_t* pos,
                   const char32_t* limit, const char32_t* text_begin, const char32_t* text_end,
                   usubstring& span, std::vector<usubstring>& captures, int32_t guard_pattern,
                   const char32_t* guard_pos);

    size_t pattern_count() const { return m_onig.size(); }
    // Whether pattern i runs on Oniguruma.
    bool on_oniguruma(size_t i) const { return m_onig[i] != nullptr; }
    uint32_t widest_capture_count() const { return m_widest_captures; }
    // The shared set of the patterns the own engine runs (null for an empty matcher).
    const SharedPatternSet* pattern_set() const { return m_set.get(); }

private:
    friend void build_context_matcher(ContextMatcher& matcher,
                                      const std::vector<PatternSource>& sources, int32_t mode,
                                      CompiledSyntax& syntax,
                                      const std::vector<PatternSource>* set_key);

    std::vector<SP<onig_pattern>> m_onig;
    uint32_t m_widest_captures = 0;
    SP<SharedPatternSet> m_set;
    uint64_t m_memo_key = 0;
    int32_t m_memo_index = -1;
    usubstring m_memo_span;
    std::vector<usubstring> m_memo_captures;
};

// Builds `matcher` over `sources`. A negative mode combines the patterns the own engine takes
// into one shared pattern set (made once per pattern list and process); a mode >= 0 runs every
// pattern on Oniguruma. Throws oniguruma::regex_error when Oniguruma rejects a pattern.
// With `set_key` (as many patterns as `sources`), a negative mode takes the set of those patterns
// instead: an entry whose text differs from its source must be one the own engine refuses (a
// back-reference a specialised context replaced by the captured text), and runs on Oniguruma
// with the source's text; were the set to take such an entry, every pattern runs on Oniguruma.
void build_context_matcher(ContextMatcher& matcher, const std::vector<PatternSource>& sources,
                           int32_t mode, CompiledSyntax& syntax,
                           const std::vector<PatternSource>* set_key = nullptr);

// The process-wide set for `set`'s pattern list: the one already shared, or `set`, which is
// shared from now on. For sets read from the compiled pattern-set cache.
SP<SharedPatternSet> share_pattern_set(SP<SharedPatternSet> set);

// Tests and benchmarks: the number of pattern sets compiled by this process so far, and dropping
// the process-wide map (sets still held elsewhere stay alive), so that a build compiles again.
uint64_t pattern_sets_compiled();
void drop_shared_pattern_sets();

// Drops from the process-wide map the sets that nothing else holds any longer (called when a
// syntax is destroyed, so that the sets of a syntax being edited do not pile up), and the number
// of sets the map holds.
void release_unused_pattern_sets();
size_t shared_pattern_set_count();

// Test-only: while set, the combining mode builds Oniguruma-only matchers too.
void set_context_matcher_force_oniguruma(bool force);
bool context_matcher_force_oniguruma();
