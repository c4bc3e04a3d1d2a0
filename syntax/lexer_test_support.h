/*
 * Lets tests write a flat syntax in code and check what the lexer makes of it. The builder
 * collects contexts and patterns, with their texts interned in its own pool, and build() hands the
 * contexts to build_compiled_syntax. lex_lines then runs lines through the compiled syntax,
 * feeding the state that one line ends in to the next, and keeps both the raw tokens and a
 * printable form of them.
 */
#pragma once
// Test helpers: flat contexts written by hand, and lexing lines into readable runs.

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "compiled_syntax.h"
#include "lexer.h"
#include "syntax_definition.h"
#include "unicode.h"

class flat_syntax_builder {
public:
    flat_syntax_builder() : m_pool(m_arena) {}

    // A new context; the first one made is the main context.
    FlatContext* context(const char* meta_scope = "", const char* meta_content_scope = "",
                         int32_t clear_scopes = 0) {
        // A deque does not move its elements when it grows at the end, so pointers returned
        // earlier, and those stored as pattern targets, stay valid.
        FlatContext& c = m_contexts.emplace_back();
        c.meta_scope = m_pool.intern(substring(meta_scope));
        c.meta_content_scope = m_pool.intern(substring(meta_content_scope));
        // Taken from m_scope as it is now, so set_scope affects only the contexts made after it.
        c.syntax_scope = m_pool.intern(substring(m_scope));
        c.clear_scopes = clear_scopes;
        return &c;
    }
    FlatPattern& pattern(FlatContext* c, const char* regex, const char* scope = "",
                         PatternAction action = PatternAction::none,
                         std::vector<FlatContext*> targets = {},
                         std::vector<const char*> captures = {}) {
        FlatPattern& p = c->patterns.emplace_back();
        p.action = static_cast<uint8_t>(action);
        p.regex = m_pool.intern(substring(regex));
        p.scope = m_pool.intern(substring(scope));
        p.targets = std::move(targets);
        for (const char* name : captures)
            p.captures.push_back(m_pool.intern(substring(name)));
        return p;
    }
    const char* text(const char* t) { return m_pool.intern(substring(t)); }
    void set_scope(std::string scope) { m_scope = std::move(scope); }

    std::vector<FlatContext*> list() {
        std::vector<FlatContext*> out;
        for (FlatContext& c : m_contexts)
            out.push_back(&c);
        return out;
    }
    std::unique_ptr<CompiledSyntax> build() { return build_compiled_syntax(list(), "", nullptr); }

private:
    // Declared before m_pool because members are constructed in this order and the pool is built
    // on the arena.
    arena m_arena;
    text_pool m_pool;
    std::deque<FlatContext> m_contexts;
    std::string m_scope = "source.t";
};

// Lexes lines one after another from the start state (or `state`) and shows each token as
// "text=scope path" joined by "|" (the path's trailing blank dropped), one string per line.
struct lexed_lines {
    std::vector<std::string> lines;
    std::vector<std::vector<LexToken>> tokens;
    const LexerState* end_state = nullptr;
};

inline lexed_lines lex_lines(CompiledSyntax& syntax, const std::vector<std::u32string>& lines,
                             const LexerState* state = nullptr) {
    LexScratch scratch;
    lexed_lines out;
    state = state ? state : syntax.start_state();
    for (const std::u32string& line : lines) {
        std::vector<LexToken> tokens;
        const char32_t* b = line.data();
        const char32_t* e = b + line.size();
        // The end state of one line is the start state of the next, so the order of the lines
        // matters; with no lines the start state comes back as end_state.
        state = syntax_lex_line(scratch, state, b, e, tokens);
        std::string shown;
        for (const LexToken& t : tokens) {
            if (!shown.empty())
                shown += "|";
            shown += utf32_to_string(usubstring(t.begin, t.end));
            shown += "=";
            std::string path = t.scope ? t.scope->text().to_string() : "(null)";
            // Only one blank goes: a token "x" with the scope text "source.t " shows as
            // "x=source.t".
            if (!path.empty() && path.back() == ' ')
                path.pop_back();
            shown += path;
        }
        out.lines.push_back(shown);
        out.tokens.push_back(std::move(tokens));
    }
    out.end_state = state;
    return out;
}
