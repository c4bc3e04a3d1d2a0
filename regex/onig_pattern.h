#pragma once
// The Oniguruma front end: patterns that the system's own engine does not take (look-behind, back
// references, possessive and atomic groups, ...) from syntax definitions, first-line matches and
// indentation rules. Patterns arrive as UTF-8 and are compiled for text held as 32-bit code points
// (UTF-32LE, Ruby syntax with look-behind of variable length). Plain groups keep their numbers
// beside named ones (ONIG_OPTION_CAPTURE_GROUP), which is what syntax definitions expect.
//
// Patterns come from third-party packages, so every search is bounded: Oniguruma's retry limits
// and match-stack limit are set once for the process, and a search that exceeds them throws
// oniguruma::regex_error like any other bad pattern, instead of hanging the editor.
//
// Threads: compilation is serialised by one process-wide lock; searching takes no lock, and one
// compiled pattern may be searched from several threads at once, each with its own region.

#include <cstdint>
#include <memory>

#include "ref_counted.h"
#include "regex_error.h"
#include "substring.h"

struct re_pattern_buffer; // Oniguruma's regex_t
struct re_registers;      // Oniguruma's OnigRegion

// One compiled pattern, shared by SP handles. The memo fields and the capture array belong to the
// syntax's context pattern matchers, which remember the last search of each pattern there; this
// front end only initialises and frees them.
class onig_pattern final : public ref_counted {
public:
    struct capture {
        const char32_t* begin = nullptr;
        const char32_t* end = nullptr;
    };

    ~onig_pattern() override;

    re_pattern_buffer* expression() const { return m_expression; }
    // Capture groups of the pattern (not counting group 0).
    int32_t group_count() const { return m_group_count; }

    uint64_t memo_line_key = 0;
    const char32_t* memo_match_start = nullptr;
    const char32_t* memo_match_end = nullptr;
    // Where the memoised search started. A pattern holding \G (which matches where a search
    // starts) has a memo that holds only for a search from that same place.
    const char32_t* memo_search_from = nullptr;
    bool memo_only_where_made = false;
    // Null until a matcher attaches one; then one pair per capture group. Freed with the pattern.
    std::unique_ptr<capture[]> captures;

private:
    friend SP<onig_pattern> onig_pattern_compile(SP<onig_pattern>& out, substring pattern,
                                                 int flags);
    explicit onig_pattern(re_pattern_buffer* expression);

    re_pattern_buffer* m_expression;
    int32_t m_group_count;
};

// Flag bit 0 of onig_pattern_compile: the pattern never yields an empty match.
constexpr int onig_pattern_not_empty = 0x1;

// Compiles `pattern` (UTF-8). Sets `out` to null first, then to the new pattern, and returns it.
// Throws oniguruma::regex_error, with the library's message, " in regex " and the pattern, when the
// pattern does not compile, and "invalid UTF-8 in regex " and the pattern when it is not valid
// UTF-8; `out` is then null.
SP<onig_pattern> onig_pattern_compile(SP<onig_pattern>& out, substring pattern, int flags);

// Drops the handle's reference; nothing for a null handle.
inline void onig_pattern_release(SP<onig_pattern>& handle) {
    handle.reset();
}

// An Oniguruma region owned by the caller: one per concurrent search.
class onig_region {
public:
    onig_region();
    ~onig_region();
    onig_region(const onig_region&) = delete;
    onig_region& operator=(const onig_region&) = delete;

    re_registers* get() const { return m_region; }

private:
    re_registers* m_region;
};

// What a search fills in: the begin of the whole text and the caller's region. After a successful
// search the region holds byte offsets from the text begin; the accessors give code points.
struct onig_match {
    const char32_t* text_begin = nullptr;
    re_registers* region = nullptr;

    // Number of groups in the region, group 0 (the whole match) included.
    int group_count() const;
    // Code-point offsets of group i from the text begin; -1 for a group that took no part.
    int64_t begin(int group) const;
    int64_t end(int group) const;
};

// Searches the text [text_begin, text_end) for the first match that starts within
// [search_begin, search_end] (text_begin <= search_begin <= search_end <= text_end). The whole
// text is the subject, so a match may run past search_end and look-behind sees the text before
// search_begin. "^" matches at the text begin (also inside a look-behind from a later search
// start), and "$" is not at the text end when search_end differs from it (NOTEOL). Returns true
// on a match.
// Stores text_begin in `match` before anything else. Throws oniguruma::regex_error: "no regex" for
// a null handle, and the library's message for any failure of the search (a search that exceeds
// the retry or stack limits among them).
bool onig_pattern_search(const char32_t* search_begin, const char32_t* search_end,
                         const char32_t* text_begin, const char32_t* text_end, onig_match& match,
                         const SP<onig_pattern>& pattern);

// Matches `pattern` at text_begin only (no later start is tried) over the whole text
// [text_begin, text_end): "^" is at text_begin and "$" at text_end, unless `text_cut_short` says
// the caller ended the text before the real end of its line (NOTEOL then). The match may end
// anywhere up to text_end. Throws like onig_pattern_search.
bool onig_pattern_match_at_start(const char32_t* text_begin, const char32_t* text_end,
                                 bool text_cut_short, onig_match& match,
                                 const SP<onig_pattern>& pattern);

// The process-wide bounds every search runs under. Backtracking (retries), the backtracking stack
// and recursive subexpression calls are bounded, which ends exponential patterns such as
// "(a|a)*$" in a fraction of a second. A pattern that scans the rest of the text from every start
// position without backtracking ("(?:a+)+c") is not counted by the library and stays quadratic in
// the text length; the lexer's lines are short enough for that.
constexpr unsigned long onig_retry_limit_in_match = 10000000;
constexpr unsigned long onig_retry_limit_in_search = 50000000;
constexpr unsigned long onig_subexp_call_limit_in_search = 10000000;
constexpr unsigned int onig_match_stack_limit = 1000000;
