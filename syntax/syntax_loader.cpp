#include "syntax_loader.h"

#include "compiled_syntax.h"
#include "flat_contexts.h"
#include "lexer.h"
#include "log.h"
#include "parse_exception.h"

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

LexScratch* Syntax::new_scratch() {
    {
        std::lock_guard<std::mutex> guard(m_scratch_lock);
        if (!m_spare_scratches.empty()) {
            LexScratch* scratch = m_spare_scratches.back().release();
            m_spare_scratches.pop_back();
            return scratch;
        }
    }
    return new LexScratch;
}

void Syntax::free_scratch(LexScratch* scratch) {
    std::unique_ptr<LexScratch> owned(scratch);
    std::lock_guard<std::mutex> guard(m_scratch_lock);
    if (owned && m_spare_scratches.size() < 2)
        m_spare_scratches.push_back(std::move(owned));
}

const LexerState* Syntax::lex_line(LexScratch* scratch, const LexerState* state,
                                   const char32_t* line_begin, const char32_t* line_end,
                                   std::vector<LexToken>& spans) {
    return syntax_lex_line(*scratch, state, line_begin, line_end, spans);
}

SyntaxLoader::SyntaxLoader(resource_loader* resources) : m_resources(resources) {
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
    handle->set_compiled(build_syntax(handle->path()));
}

void SyntaxLoader::set_scope_table(const syntax_scope_table& scopes) {
    critical_section_guard guard(&m_lock);
    m_scopes = scopes;
}

std::unique_ptr<CompiledSyntax> SyntaxLoader::build_syntax(const std::string& path) {
    if (!m_resources)
        return make_plain_text_syntax();
    std::string cache_path = path.rfind("Packages/", 0) == 0
                                 ? "Cache/" + path.substr(9) + ".rcache"
                                 : path + ".rcache";
    arena texts;
    text_pool pool(texts);
    std::vector<FlatContext*> flat;
    try {
        ResolvedSyntax resolved;
        syntax_dependency_list dependencies;
        load_resolved_syntax(*m_resources, substring(path), m_scopes, resolved, &dependencies,
                             false);
        build_flat_contexts(resolved, pool, flat, substring(path));
        std::unique_ptr<CompiledSyntax> compiled =
            flat.empty() ? make_plain_text_syntax()
                         : build_compiled_syntax(flat, cache_path, m_resources);
        delete_flat_contexts(flat);
        return compiled;
    } catch (const std::exception& e) {
        delete_flat_contexts(flat);
        log_line() << "Error loading syntax file \"" << path << "\": " << e.what();
        return make_plain_text_syntax();
    }
}
