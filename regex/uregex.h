#pragma once
// uregex: the handle on a regular expression that boost.regex runs over text held as 32-bit code
// points (ustring, usubstring), with the system's own character traits (utf32_regex_traits.h). It
// serves user-written patterns applied outside the lexer: find in files, result navigation,
// snippet and symbol transforms (regex_transform.h), and buffer searches (uregex_search.h).
//
// The compiled form is immutable and shared: copies of a handle share it through an atomic count,
// so copying is cheap and one handle may be matched from several threads at once (all match state
// lives in each call).
//
// Errors: a pattern that does not compile makes uregex_compile throw boost's regex_error (a
// std::runtime_error) with boost's message. Matching throws std::runtime_error when boost gives up
// on an expression: "Ran out of stack space ..." or the complexity error that bounds pathological
// patterns such as "(a*)*b"; every operation lets it pass to the caller. Callers report what() as
// a bad pattern.
//
// This header does not include boost; boost.regex is instantiated only in the sources that
// include uregex_searcher_impl.h (boost_regex_instantiation.cpp, and one per iterator type
// searched in place).

#include <cstdint>
#include <memory>
#include <vector>

#include "usubstring.h"

struct uregex_impl;

// Compile flags of uregex_compile, combined with |; other bits are ignored.
enum uregex_compile_flags : uint32_t {
    uregex_compile_default = 0, // a Perl expression, matched with case
    uregex_literal = 0x1,       // every character of the pattern matches itself
    uregex_ignore_case = 0x2,   // fold case with codepoint_to_lower
};
constexpr uregex_compile_flags operator|(uregex_compile_flags a, uregex_compile_flags b) {
    return uregex_compile_flags(uint32_t(a) | uint32_t(b));
}
constexpr uregex_compile_flags& operator|=(uregex_compile_flags& a, uregex_compile_flags b) {
    return a = a | b;
}

// Replace options of uregex_replace, combined with |; other bits are ignored.
enum uregex_replace_options : uint32_t {
    // Perl format syntax, every match replaced, boost's default match rules ("." matches a line
    // break, "^" and "$" match at line breaks).
    uregex_replace_default = 0,
    uregex_not_dot_newline = 0x10,    // "." does not match a line break
    uregex_match_perl = 0x20,         // Perl matching rules
    uregex_single_line = 0x40,        // "^" and "$" only at the ends of the text
    uregex_format_all = 0x80,         // (?1yes:no) conditionals, grouping in formats
    uregex_format_first_only = 0x100, // only the first match is replaced
};
constexpr uregex_replace_options operator|(uregex_replace_options a, uregex_replace_options b) {
    return uregex_replace_options(uint32_t(a) | uint32_t(b));
}
constexpr uregex_replace_options& operator|=(uregex_replace_options& a, uregex_replace_options b) {
    return a = a | b;
}

class uregex {
public:
    // A null handle: no expression; never matches.
    uregex() = default;

    // True when the handle holds a compiled expression.
    explicit operator bool() const { return static_cast<bool>(m_impl); }

    // Equal when both share one compiled expression (or both hold none).
    friend bool operator==(const uregex& a, const uregex& b) { return a.m_impl == b.m_impl; }

    const uregex_impl* impl() const { return m_impl.get(); }

private:
    friend void uregex_compile(uregex& out, const ustring& pattern, uregex_compile_flags flags);
    std::shared_ptr<const uregex_impl> m_impl;
};

// Compiles the pattern with the compile flags. `out` is emptied first, so after a throw it holds
// no expression. Throws boost's regex_error (std::runtime_error) for a bad pattern.
void uregex_compile(uregex& out, const ustring& pattern, uregex_compile_flags flags);
inline uregex uregex_compile(const ustring& pattern, uregex_compile_flags flags) {
    uregex re;
    uregex_compile(re, pattern, flags);
    return re;
}

// A handle sharing the source's compiled expression (none when the source has none).
inline uregex uregex_copy(const uregex& source) {
    return source;
}
// Releases the handle's share; it then holds no expression.
inline void uregex_destroy(uregex& handle) {
    handle = uregex();
}

// True when the expression matches the whole text.
bool uregex_match(const ustring& text, const uregex& re);
// True when the expression matches anywhere in the text.
bool uregex_search(const ustring& text, const uregex& re);
// On the first (leftmost) match, with Perl rules, appends one range per group to `groups`: group 0
// (the whole match), then 1 .. n; a group that took no part gives an empty range. The ranges point
// into `text`. Without a match `groups` is untouched and the result false.
bool uregex_match_groups(const ustring& text, std::vector<usubstring>& groups, const uregex& re);
// The text with matches replaced by the expanded format (see the replace options); unmatched text
// is copied. Writes into `out` and returns it.
ustring& uregex_replace(ustring& out, const ustring& text, const uregex& re, const ustring& format,
                        uregex_replace_options options);
// Appends every match in `text`, in order and without overlap, as ranges into it. "." does not
// match a line break; the range's first code point counts as the beginning of the text, so "^" and
// look-behind see nothing before it.
void uregex_find_all(const uregex& re, usubstring text, std::vector<usubstring>& matches);
