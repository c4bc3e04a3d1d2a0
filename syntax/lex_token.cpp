#include "lex_token.h"

#include "compiled_syntax.h"

namespace {

bool is_word(char32_t c) {
    return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || c == U'0' || c >= 0x80;
}

bool is_bracket(char32_t c) {
    switch (c) {
    case U'(':
    case U')':
    case U'/':
    case U'<':
    case U'>':
    case U'[':
    case U']':
        return true;
    default:
        return false;
    }
}

}  // namespace

const char32_t* next_token_piece(const char32_t* begin, const char32_t* end) {
    const char32_t* limit = end - begin > 255 ? begin + 255 : end;
    const char32_t* p = begin;
    switch (*p) {
    case U'\t':
        while (p < limit && *p == U'\t')
            ++p;
        return p;
    case U'\n':
        return p + 1;
    case U' ':
        while (p < limit && *p == U' ')
            ++p;
        return p;
    default:
        if (is_bracket(*p) && p + 1 < end && is_word(p[1]))
            return p + 1;
        break;
    }
    for (++p; p < limit; ++p) {
        char32_t c = *p;
        if (c == U'\t' || c == U'\n')
            return p;
        if (c == U' ') {
            while (p < limit && *p == U' ')
                ++p;
            return p;
        }
        if (is_bracket(c) && p + 1 < end && is_word(p[1]) && is_word(p[-1]))
            return p;
    }
    return limit;
}

void emit_plain_tokens(const char32_t* begin, const char32_t* end, const LexerState* state,
                       std::vector<LexToken>& tokens) {
    for (const char32_t* p = begin; p < end;) {
        const char32_t* piece_end = next_token_piece(p, end);
        tokens.push_back(LexToken{p, piece_end, state->content_path, nullptr});
        p = piece_end;
    }
}
