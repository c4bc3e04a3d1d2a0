#pragma once
// Test support for buffers: a plain-text lexer with the real lexer's contract (a LF is a span by
// itself, other runs are cut every 255 code points, the first span of a line carries the state),
// a fake millisecond clock, a buffer factory, a synchronous file load and the hard undo.
// Header-only; used by the text tests, the file fuzzer and the buffer benchmarks.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "clock.h"
#include "file_buffer_source.h"
#include "ref_counted.h"
#include "syntax_lexer.h"
#include "text_buffer.h"
#include "work_queue.h"

namespace buffer_test {

class plain_lexer final : public SyntaxLexer {
public:
    // `max_span` below 255 cuts finer spans (a test may split what one token would hold).
    explicit plain_lexer(int32_t max_span = 255) : m_max_span(max_span), m_scopes(m_arena) {
        m_scope = m_scopes.intern("text.plain ");
    }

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
                while (q < end && q - p < m_max_span && *q != U'\n')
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
    int32_t m_max_span;
    bool m_compiled = false;
    int m_state_anchor = 0;
    arena m_arena;
    atom_table m_scopes;
    const interned_scope* m_scope;
};

// Runs the UI work queue's items that are due now, as the UI loop would; returns how many ran.
inline size_t run_due_ui_work() {
    std::vector<work_queue_entry> due;
    int64_t next = 0;
    ui_work_queue.take_due(due, &next);
    for (work_queue_entry& entry : due)
        entry.item->run();
    return due.size();
}

// Runs due UI work until none is due, items that queue more included.
inline void run_all_due_ui_work() {
    while (run_due_ui_work() != 0) {
    }
}

inline SP<TextBuffer> make_buffer() {
    return make_sp<TextBuffer>(make_sp<plain_lexer>(), nullptr);
}

// A buffer loaded from `path` on the calling thread.
inline SP<TextBuffer> load_now(const std::string& path, int32_t encoding = 0,
                               int32_t fallback = 1) {
    SP<TextBuffer> buffer = make_buffer();
    buffer->set_fallback_encoding(fallback);
    auto source = std::make_unique<FileBufferSource>(path, encoding);
    source->set_load_synchronously(true);
    buffer->load_from_source(std::move(source));
    return buffer;
}

// The undo command's loop (the hard undo): rolls the parked entries back, then undoes entries
// until one that changed text is undone, and tells the modified listeners. Nothing while a step
// is open or when no entry changed text.
inline void hard_undo(TextBuffer& buffer) {
    if (buffer.undo_history().edit_depth != 0 ||
        buffer.undo_history().undo_stack.text_entry_count() == 0)
        return;
    buffer.undo_parked();
    while (buffer.undo_history().undo_stack.text_entry_count() != 0) {
        bool changed = buffer.undo_history().undo_stack.back().has_changes();
        buffer.soft_undo();
        if (changed)
            break;
    }
    buffer.fire_modified_listeners();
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

} // namespace buffer_test
