#pragma once
// A small stateful lexer for tests and benchmarks of the token storage: "/*" ... "*/" block
// comments that span lines, so the state at a line's end can differ from the state stored in the
// next line. Tokens: runs of non-blanks followed by their blanks, a LF alone, at most 255 code
// points, a new token wherever the scope changes; the first span of a line carries its start state.
// Lines longer than 16384 code points are not matched and keep the incoming state. With strings
// on, '"' outside a comment opens a string that ends after the next '"' or at the line's end.

#include <mutex>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "syntax_lexer.h"

class block_comment_test_lexer final : public SyntaxLexer {
public:
    explicit block_comment_test_lexer(bool strings = false) : m_strings(strings), m_paths(m_arena) {
        m_code = m_paths.intern("source.test ");
        m_comment = m_paths.intern("source.test comment.block.test ");
        m_string = m_paths.intern("source.test string.quoted.test ");
    }

    void enter_lexing() override { m_lock.lock(); }
    void leave_lexing() override { m_lock.unlock(); }
    bool is_compiled() const override { return m_compiled; }
    void compile() override { m_compiled = true; }
    const LexerState* initial_state() const override { return state(false); }
    const interned_scope* main_scope() const override { return m_code; }
    const interned_scope* intern_scope(substring path) override { return m_paths.intern(path); }
    LexScratch* new_scratch() override { return nullptr; }
    void free_scratch(LexScratch*) override {}

    const LexerState* lex_line(LexScratch*, const LexerState* state, const char32_t* begin,
                               const char32_t* end, std::vector<LexToken>& spans) override {
        ++lines_lexed;
        code_points_lexed += end - begin;
        bool comment = state == this->state(true);
        size_t first = spans.size();
        bool matched = end - begin <= 16384;
        const char32_t* p = begin;
        while (p < end) {
            if (*p == U'\n') {
                spans.push_back({p, p + 1, comment ? m_comment : m_code, nullptr});
                ++p;
                continue;
            }
            // One span: up to a scope change, a LF, the end of a blank run, or 255 code points.
            const char32_t* q = p;
            bool span_comment = comment;
            bool seen_blank = false;
            if (m_strings && !comment && *q == U'"') {
                // A string: one span up to and including its closing quote.
                ++q;
                while (q < end && q - p < 255 && *q != U'\n') {
                    if (*q++ == U'"')
                        break;
                }
                spans.push_back({p, q, m_string, nullptr});
                p = q;
                continue;
            }
            while (q < end && q - p < 255 && *q != U'\n') {
                if (m_strings && !comment && *q == U'"')
                    break;
                if (seen_blank && *q != U' ')
                    break;
                if (matched && !comment && q + 1 < end && q[0] == U'/' && q[1] == U'*') {
                    if (q > p)
                        break; // the comment starts a new span
                    comment = true;
                    span_comment = true;
                    q += 2;
                    continue;
                }
                if (matched && comment && q - p <= 253 && q + 1 < end && q[0] == U'*' &&
                    q[1] == U'/') {
                    q += 2;
                    comment = false;
                    break; // the closer ends the comment's span
                }
                seen_blank = *q == U' ';
                ++q;
            }
            spans.push_back({p, q, span_comment ? m_comment : m_code, nullptr});
            p = q;
        }
        if (spans.size() > first)
            spans[first].state = state;
        return this->state(comment);
    }

    const LexerState* state(bool comment) const {
        return reinterpret_cast<const LexerState*>(&m_states[comment ? 1 : 0]);
    }
    const interned_scope* code_scope() const { return m_code; }
    const interned_scope* comment_scope() const { return m_comment; }
    const interned_scope* string_scope() const { return m_string; }

    long lines_lexed = 0;
    long code_points_lexed = 0;

private:
    bool m_strings;
    std::recursive_mutex m_lock;
    bool m_compiled = false;
    arena m_arena;
    atom_table m_paths;
    const interned_scope* m_code;
    const interned_scope* m_comment;
    const interned_scope* m_string;
    int m_states[2] = {0, 1};
};
