#pragma once
// The lexer's token output: pending tokens (scoped spans relative to a lexer state) made from a
// match and its captures, resolved against the state, and cut into the tokens the text model
// stores: pieces of at most 255 code points, a LF always alone, runs of TABs together, and words
// apart from the blanks after them.

#include <cstdint>
#include <vector>

#include "syntax_lexer.h"
#include "usubstring.h"

class CompiledSyntax;
struct LexerState;
struct PendingToken;

// At most this many capture scopes are open at once within one match; deeper captures keep the
// scope of the capture that encloses them.
constexpr int32_t lex_max_open_captures = 32;

// The end of the first piece of the non-empty span [begin, end):
// - a TAB at the start makes the piece the run of TABs; a later TAB ends the piece before it;
// - a LF at the start is a piece by itself; a later LF ends the piece before it;
// - a blank ends the piece after the run of blanks that starts there;
// - one of ( ) / < > [ ] followed by a word code point is a piece by itself at the start, and a
//   later one ends the piece before it when the code point before it is a word code point too;
// - otherwise the span's end, or 255 code points.
// Word code points: ASCII letters, the digit 0, and everything from U+0080.
const char32_t* next_token_piece(const char32_t* begin, const char32_t* end);

// Appends one token per piece of [begin, end), all in the state's content path, none carrying a
// state.
void emit_plain_tokens(const char32_t* begin, const char32_t* end, const LexerState* state,
                       std::vector<LexToken>& tokens);

// Appends the pending tokens of the match `span`: its text in `match_path`, split by the captures
// (spans of groups 1, 2, ...; an empty span for a group that took no part) whose group has a
// scope name (capture_names[g - 1] for g <= capture_count) or lies beyond capture_count.
// `parent_names` is the number of names of the matching context's own content path at the start
// of match_path; `clear_count` (0 none, -1 all, n) removes the innermost enclosing names: first
// from those, the rest later from the state's base path. With `past_end_limit`, a named group
// that starts inside the match or at its end but ends after it (in a look-ahead) also scopes the
// text after the match up to its own end (at most `past_end_limit`), as TextMate grammars are
// read; the caller then keeps the first scope of each code point (trim_overlapping_tokens).
// Returns the end of the last code point given a scope.
const char32_t* emit_capture_tokens(CompiledSyntax& syntax, const interned_scope* match_path,
                                    int32_t parent_names, uint32_t capture_count,
                                    const atom* const* capture_names, usubstring span,
                                    const std::vector<usubstring>& captures,
                                    std::vector<PendingToken>& pending, int32_t clear_count,
                                    const char32_t* past_end_limit = nullptr);

// Cuts the tokens from index `first` on so that none starts before the end of an earlier one
// (the earlier scope stands), dropping those left empty.
void trim_overlapping_tokens(std::vector<LexToken>& tokens, size_t first);

// Appends the tokens of the pending tokens, their paths resolved against `state` (memoised in
// the state).
void resolve_pending_tokens(CompiledSyntax& syntax, const LexerState* state,
                            const std::vector<PendingToken>& pending,
                            std::vector<LexToken>& tokens);
