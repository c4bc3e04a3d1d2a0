#pragma once
// What the text model needs of a syntax and of a colour scheme, declared here so that the text
// model does not depend on the syntax subsystem that implements them: `Syntax` derives from
// `SyntaxLexer`, `Styler` from `StyleCache`.
//
// Lexing contract (the token storage relies on every point of it):
// - `lex_line` appends the spans of one line and returns the lexer state at the line's end;
// - a span covers 1 to 255 code points; a LF is always a span by itself;
// - the first span appended by a call carries the state the call was given; no other span does;
// - equal context stacks come back as the same state pointer, so states compare by identity;
// - a line longer than 16384 code points is not matched but cut into spans in the scope of the
//   incoming state, which is returned unchanged;
// - the cut of such a line depends only on where each span begins: a span's end is decided by the
//   code points from its start through the 256 after it, and by whether the line ends among them.
//   The storage relies on this to re-cut an edited over-long line only near the edit, lexing
//   windows of it (each longer than 16384 code points) as if they were lines.

#include <cstdint>
#include <vector>

#include "ref_counted.h"
#include "substring.h"

struct atom;
// One full scope path (scope names outermost first, each followed by one blank), interned in the
// syntax's path table: equal paths are one record, so scopes compare by pointer and per-scope
// caches key on the record's id.
using interned_scope = atom;
struct LexerState;
struct LexScratch;

// One lexed span: [begin, end) inside the line buffer given to the lexer.
struct LexToken {
    const char32_t* begin = nullptr;
    const char32_t* end = nullptr;
    const interned_scope* scope = nullptr;
    // The state at the start of the line for the first span of a line, else null.
    const LexerState* state = nullptr;
};

// The part of a `Syntax` handle that the token storage uses. Shared between buffers and threads.
class SyntaxLexer : public ref_counted {
public:
    // Serialises compiling and lexing with this syntax: held for every compile check and for the
    // whole of every lexing run. Re-entrant.
    virtual void enter_lexing() = 0;
    virtual void leave_lexing() = 0;

    // Whether the compiled syntax is there. Callable without the lock (an acquire read).
    virtual bool is_compiled() const = 0;
    // Compiles on first use; the caller holds the lexing lock and has seen is_compiled() false.
    virtual void compile() = 0;

    // The following need the compiled syntax.
    // The state at the start of a text.
    virtual const LexerState* initial_state() const = 0;
    // The scope given to phantom tokens and at the end of the text.
    virtual const interned_scope* main_scope() const = 0;
    // The record of a scope path in the compiled syntax's table, made on first use. The caller
    // holds the lexing lock.
    virtual const interned_scope* intern_scope(substring path) = 0;

    // Working state for one lexing run; the caller frees it with free_scratch.
    virtual LexScratch* new_scratch() = 0;
    virtual void free_scratch(LexScratch* scratch) = 0;
    // Lexes [line_begin, line_end) (one line with its LF; the last line of a text may lack it)
    // from `state`, appending to `spans`. The caller holds the lexing lock.
    virtual const LexerState* lex_line(LexScratch* scratch, const LexerState* state,
                                       const char32_t* line_begin, const char32_t* line_end,
                                       std::vector<LexToken>& spans) = 0;
};

// Holds a syntax's lexing lock for a scope.
class lexing_guard {
public:
    explicit lexing_guard(SyntaxLexer* syntax) : m_syntax(syntax) { m_syntax->enter_lexing(); }
    ~lexing_guard() { m_syntax->leave_lexing(); }
    lexing_guard(const lexing_guard&) = delete;
    lexing_guard& operator=(const lexing_guard&) = delete;

private:
    SyntaxLexer* m_syntax;
};

// The resolved look of a scope; the text model only passes it on.
struct Style;

// The part of a `Styler` (the per-user style cache of one colour scheme) that the text model uses.
// The storage holds it, hands it from node to node for the drawing code, and looks styles up by
// scope text for callers that have no token.
class StyleCache : public ref_counted {
public:
    // Forgets the styles resolved per scope (the syntax, and so the scope ids, changed).
    virtual void clear_scope_cache() = 0;
    // The style of `scope` (null: no scope); owned by the styler and valid while it lives.
    virtual const Style* style_for_scope(const interned_scope* scope) = 0;
};
