#pragma once
// CompiledSyntax: the runtime form of a syntax definition, with the tree of lexer states it grows
// and the table of interned scope paths its tokens point to.
//
// Only the built-in plain-text syntax exists so far: one context without patterns, whose every
// line becomes tokens of the scope path "text.plain ". Scope paths are interned in the syntax's
// path table, so equal paths are one record and compare by pointer.
//
// Thread-safety: a compiled syntax grows only while the lexing lock of its `Syntax` handle is held.

#include <memory>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "syntax_lexer.h"

// One node of the tree of context stacks. States are made by the syntax and live as long as it;
// equal stacks are one state, so states compare by pointer.
struct LexerState {
    // The stack below; null at the start state.
    const LexerState* parent = nullptr;
    // Scopes of everything that encloses this context's content.
    const interned_scope* base_path = nullptr;
    // The scope of plain text in this context.
    const interned_scope* content_path = nullptr;
};

// The lexer's working state for one run; the plain-text syntax needs none.
struct LexScratch {};

class CompiledSyntax {
public:
    CompiledSyntax();
    CompiledSyntax(const CompiledSyntax&) = delete;
    CompiledSyntax& operator=(const CompiledSyntax&) = delete;

    // Interns a scope path (names outermost first, each followed by one blank).
    const interned_scope* intern_path(substring path) { return m_path_table.intern(path); }
    atom_table& path_table() { return m_path_table; }

    // The state at the start of a text.
    const LexerState* start_state() const { return m_start_state; }
    // A new state owned by the syntax.
    LexerState* new_state(const LexerState* parent, const interned_scope* base_path,
                          const interned_scope* content_path);

private:
    friend std::unique_ptr<CompiledSyntax> make_plain_text_syntax();

    arena m_arena;
    atom_table m_path_table;
    std::vector<std::unique_ptr<LexerState>> m_states;
    const LexerState* m_start_state = nullptr;
};

// The built-in plain-text syntax: every line in the scope path "text.plain ".
std::unique_ptr<CompiledSyntax> make_plain_text_syntax();
