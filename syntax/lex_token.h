#pragma once
// Cutting lexed text into the tokens the text model stores: pieces of at most 255 code points,
// a LF always alone, runs of TABs together, and words apart from the blanks after them.

#include <vector>

#include "syntax_lexer.h"

struct LexerState;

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
