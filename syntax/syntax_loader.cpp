#include "syntax_loader.h"

#include "compiled_syntax.h"
#include "lexer.h"

Syntax::Syntax(std::string path, std::string name, SyntaxLoader* loader)
    : m_path(std::move(path)), m_name(std::move(name)), m_loader(loader) {
    new_critical_section(&m_lock);
}

Syntax::Syntax(std::string path, std::string name, std::unique_ptr<CompiledSyntax> compiled)
    : m_path(std::move(path)), m_name(std::move(name)) {
    new_critical_section(&m_lock);
    m_compiled.store(compiled.release(), std::memory_order_release);
}

Syntax::~Syntax() {
    delete m_compiled.load(std::memory_order_acquire);
    delete_critical_section(&m_lock);
}

void Syntax::set_compiled(std::unique_ptr<CompiledSyntax> compiled) {
    m_compiled.store(compiled.release(), std::memory_order_release);
}

void Syntax::compile() {
    if (is_compiled())
        return;
    if (m_loader)
        m_loader->compile(SP<Syntax>(this));
    else
        set_compiled(make_plain_text_syntax());
}

const LexerState* Syntax::initial_state() const { return compiled()->start_state(); }

const interned_scope* Syntax::main_scope() const {
    return compiled()->start_state()->content_path;
}

const interned_scope* Syntax::intern_scope(substring path) {
    return compiled()->intern_path(path);
}

LexScratch* Syntax::new_scratch() { return new LexScratch; }

void Syntax::free_scratch(LexScratch* scratch) { delete scratch; }

const LexerState* Syntax::lex_line(LexScratch* scratch, const LexerState* state,
                                   const char32_t* line_begin, const char32_t* line_end,
                                   std::vector<LexToken>& spans) {
    return syntax_lex_line(*scratch, state, line_begin, line_end, spans);
}

SyntaxLoader::SyntaxLoader() {
    new_critical_section(&m_lock);
    m_plain_text = make_sp<Syntax>("default", "default", make_plain_text_syntax());
}

SyntaxLoader::~SyntaxLoader() {
    m_handles.clear();
    m_plain_text = nullptr;
    delete_critical_section(&m_lock);
}

SP<Syntax> SyntaxLoader::get_syntax(const std::string& path) {
    critical_section_guard guard(&m_lock);
    SP<Syntax>& handle = m_handles[path];
    if (!handle) {
        std::string name = path.substr(path.rfind('/') + 1);
        name = name.substr(0, name.find('.'));
        handle = make_sp<Syntax>(path, name, this);
    }
    return handle;
}

void SyntaxLoader::compile(SP<Syntax> handle) {
    critical_section_guard guard(&m_lock);
    if (handle->is_compiled())
        return;
    // No definition reader exists yet, and a definition that yields no contexts behaves as plain
    // text.
    handle->set_compiled(make_plain_text_syntax());
}
