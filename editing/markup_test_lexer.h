/*
 * Cuts a line into scoped spans in one left-to-right pass, for tests that need a SyntaxLexer
 * without a real grammar. The constructor interns one scope path per kind of text, and lex_line
 * picks among those pointers for each run. Nothing is carried between lines: the state passed to
 * lex_line comes back unchanged, and being inside a tag is forgotten at the next call.
 */
#pragma once
// A small markup syntax for the editing tests: "<" and ">" are the tag punctuation (inside a tag
// the text is its name and attributes), a double-quoted run is a string, every other run of text
// is plain. One state per line start; tags and strings end at the line's end.

#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "syntax_lexer.h"

class markup_test_lexer final : public SyntaxLexer {
public:
    markup_test_lexer() : m_paths(m_arena) {
        m_text = m_paths.intern(substring("text.html.test "));
        m_begin = m_paths.intern(
            substring("text.html.test meta.tag.test punctuation.definition.tag.begin.test "));
        m_end = m_paths.intern(
            substring("text.html.test meta.tag.test punctuation.definition.tag.end.test "));
        m_inside = m_paths.intern(substring("text.html.test meta.tag.test entity.name.tag.test "));
        m_string = m_paths.intern(substring("text.html.test string.quoted.double.test "));
        m_raw = m_paths.intern(substring("text.html.test markup.raw.test "));
    }

    void enter_lexing() override {}
    void leave_lexing() override {}
    bool is_compiled() const override { return true; }
    void compile() override {}
    const LexerState* initial_state() const override {
        // The address of m_state serves as a distinct non-null token, valid while the lexer lives;
        // this class never reads a LexerState through it.
        return reinterpret_cast<const LexerState*>(&m_state);
    }
    const interned_scope* main_scope() const override { return m_text; }
    const interned_scope* intern_scope(substring path) override { return m_paths.intern(path); }
    LexScratch* new_scratch() override { return nullptr; }
    void free_scratch(LexScratch*) override {}

    const LexerState* lex_line(LexScratch*, const LexerState* state, const char32_t* begin,
                               const char32_t* end, std::vector<LexToken>& spans) override {
        // The vector is appended to and not cleared, so the index of this line's first span is
        // kept for attaching the state below.
        size_t first = spans.size();
        bool in_tag = false;
        for (const char32_t* p = begin; p < end;) {
            const char32_t* q = p + 1;
            const interned_scope* scope = m_text;
            if (*p == U'\n') {
            } else if (*p == U'<') {
                scope = m_begin;
                in_tag = true;
            } else if (*p == U'>' && in_tag) {
                scope = m_end;
                in_tag = false;
            } else if ((*p == U'"' || *p == U'`') && !in_tag) {
                while (q < end && *q != U'\n' && *q != *p)
                    ++q;
                if (q < end && *q == *p)
                    ++q;
                scope = *p == U'"' ? m_string : m_raw;
            } else {
                // A run is cut at 255 characters: 300 plain letters give spans of 255 and 45 with
                // the same scope. Quotes end a run only outside a tag.
                while (q < end && *q != U'\n' && *q != U'<' && *q != U'>' &&
                       (in_tag || (*q != U'"' && *q != U'`')) && q - p < 255)
                    ++q;
                scope = in_tag ? m_inside : m_text;
            }
            spans.push_back({p, q, scope, nullptr});
            p = q;
        }
        if (spans.size() > first)
            spans[first].state = state;
        return state;
    }

private:
    int m_state = 0;
    // Must stay declared before m_paths, whose constructor takes the arena; members are built in
    // declaration order.
    arena m_arena;
    atom_table m_paths;
    const interned_scope* m_text;
    const interned_scope* m_begin;
    const interned_scope* m_end;
    const interned_scope* m_inside;
    const interned_scope* m_string;
    const interned_scope* m_raw;
};
