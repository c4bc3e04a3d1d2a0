#pragma once
// syntax_lex_line: lexes one line of a buffer with a compiled syntax.

#include <vector>

#include "syntax_lexer.h"

struct LexerState;
struct LexScratch;

// Lexes the line [line_begin, line_end) (with its LF; the last line of a text may lack it) from
// `state`, appends its tokens and returns the state at the line's end. Guarantees (relied on by
// the text model): every token holds 1 to 255 code points; a LF is a token by itself; the first
// token appended carries `state` and no other token carries one; equal context stacks are the
// same state pointer (but for a syntax's first-line start state, never returned); a line longer
// than 16384 code points is not matched but cut into tokens in the scope of `state`, which is
// returned unchanged (the root state for a text's first-line start state: only the first line
// starts there). The line ends are read and may be moved while lexing; they are restored before it
// returns. The caller holds the syntax's lexing lock.
const LexerState* syntax_lex_line(LexScratch& scratch, const LexerState* state,
                                  const char32_t*& line_begin, const char32_t*& line_end,
                                  std::vector<LexToken>& tokens);
