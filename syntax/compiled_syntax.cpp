#include "compiled_syntax.h"

CompiledSyntax::CompiledSyntax() : m_arena(4096, 16384), m_path_table(m_arena) {}

LexerState* CompiledSyntax::new_state(const LexerState* parent, const interned_scope* base_path,
                                      const interned_scope* content_path) {
    m_states.push_back(std::make_unique<LexerState>(LexerState{parent, base_path, content_path}));
    return m_states.back().get();
}

std::unique_ptr<CompiledSyntax> make_plain_text_syntax() {
    auto syntax = std::make_unique<CompiledSyntax>();
    const interned_scope* plain = syntax->intern_path("text.plain ");
    syntax->m_start_state = syntax->new_state(nullptr, plain, plain);
    return syntax;
}
