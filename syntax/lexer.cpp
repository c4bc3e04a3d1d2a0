#include "lexer.h"

#include "compiled_syntax.h"
#include "lex_token.h"

const LexerState* syntax_lex_line(LexScratch& scratch, const LexerState* state,
                                  const char32_t*& line_begin, const char32_t*& line_end,
                                  std::vector<LexToken>& tokens) {
    (void)scratch;
    size_t first = tokens.size();
    // A line longer than 16384 code points is never matched, and the plain-text context has no
    // patterns: either way the whole line is text in the state's content path and the state stays.
    emit_plain_tokens(line_begin, line_end, state, tokens);
    if (tokens.size() > first)
        tokens[first].state = state;
    return state;
}
