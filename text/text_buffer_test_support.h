#pragma once
// Test support for buffers: a plain-text lexer with the real lexer's contract (a LF is a span by
// itself, other runs are cut every 255 code points, the first span of a line carries the state),
// a fake millisecond clock, and a buffer factory. Header-only; used by the text tests and the
// buffer benchmark.

#include <cstdint>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "clock.h"
#include "ref_counted.h"
#include "syntax_lexer.h"
#include "text_buffer.h"

namespace buffer_test {

class plain_lexer final : public SyntaxLexer {
public:
    plain_lexer() : m_scopes(m_arena) { m_scope = m_scopes.intern("text.plain "); }

    void enter_lexing() override {}
    void leave_lexing() override {}
    bool is_compiled() const override { return m_compiled; }
    void compile() override { m_compiled = true; }
    // The lexer has one state; its identity is all the storage compares.
    const LexerState* initial_state() const override {
        return reinterpret_cast<const LexerState*>(&m_state_anchor);
    }
    const interned_scope* main_scope() const override { return m_scope; }
    const interned_scope* intern_scope(substring path) override { return m_scopes.intern(path); }
    LexScratch* new_scratch() override { return nullptr; }
    void free_scratch(LexScratch*) override {}
    const LexerState* lex_line(LexScratch*, const LexerState* state, const char32_t* begin,
                               const char32_t* end, std::vector<LexToken>& spans) override {
        size_t first = spans.size();
        for (const char32_t* p = begin; p < end;) {
            const char32_t* q = p;
            if (*q == U'\n') {
                ++q;
            } else {
                while (q < end && q - p < 255 && *q != U'\n')
                    ++q;
            }
            spans.push_back({p, q, m_scope, nullptr});
            p = q;
        }
        if (spans.size() > first)
            spans[first].state = state;
        return state;
    }

private:
    bool m_compiled = false;
    int m_state_anchor = 0;
    arena m_arena;
    atom_table m_scopes;
    const interned_scope* m_scope;
};

inline SP<TextBuffer> make_buffer() {
    return make_sp<TextBuffer>(make_sp<plain_lexer>(), nullptr);
}

// Replaces the system tick while it lives; `now` is the tick clock_now_ms extends.
class fake_clock {
public:
    explicit fake_clock(uint32_t start = 1000000) {
        now = start;
        set_clock_tick_source([] { return now; });
    }
    ~fake_clock() { set_clock_tick_source(nullptr); }
    fake_clock(const fake_clock&) = delete;
    fake_clock& operator=(const fake_clock&) = delete;

    void advance(uint32_t ms) { now += ms; }

    static inline uint32_t now = 0;
};

}  // namespace buffer_test
