/*
 * Hands out shared syntax handles by path and gives each its compiled syntax when first needed.
 * Syntax::compile passes the handle to SyntaxLoader::compile, which copies the scope table and the
 * generation under the loader's lock, builds without it, then publishes the result and records the
 * files that were read. Change notices travel the other way: they raise the generation, look up
 * the affected paths in the dependency table and erase their handles, so that get_syntax makes new
 * ones. The generation ties both directions together, since a build that overlapped a change must
 * not stay in the table.
 */
#include "syntax_loader.h"

#include <algorithm>

#include "cache_file.h"
#include "compiled_syntax.h"
#include "flat_contexts.h"
#include "lexer.h"
#include "log.h"
#include "named_event.h"
#include "notification_manager.h"
#include "parse_exception.h"
#include "resource_loader.h"
#include "syntax_finder.h"
#include "value.h"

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
    // A pointer stored earlier is not freed here, so this relies on one call per handle. The
    // release store pairs with the acquire load in compiled(): a thread that sees the pointer also
    // sees the finished object.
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

const LexerState* Syntax::initial_state() const {
    // Dereferences the compiled syntax unchecked, as main_scope and intern_scope do, so the handle
    // must be compiled first.
    return compiled()->start_state();
}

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
    // Declared before the guard and so destroyed after it: a scratch beyond the two spares is
    // freed once the mutex is released.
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

SyntaxLoader::SyntaxLoader(resource_loader* resources, SyntaxFinder* finder,
                           notification_target* notifications)
    : m_resources(resources), m_finder(finder), m_notifications(notifications) {
    new_critical_section(&m_lock);
    // Kept outside m_handles, so dropping every handle leaves it in place.
    m_plain_text = make_sp<Syntax>("default", "default", make_plain_text_syntax());
    if (m_resources)
        m_resources->add_unowned_change_listener(this, this);
    if (m_finder) {
        m_finder_observer.set_callback([this] { on_syntaxes_changed(); });
        m_finder->change_source().add_listener(&m_finder_observer);
    }
}

SyntaxLoader::~SyntaxLoader() {
    // The listeners go first, because their callbacks use the tables and the lock that are torn
    // down below.
    if (m_resources)
        m_resources->remove_change_listener(this);
    if (m_finder)
        m_finder->change_source().remove_listener(&m_finder_observer);
    m_scopes.clear();
    m_plain_text = nullptr;
    m_handles.clear();
    m_dependencies.clear();
    delete_critical_section(&m_lock);
}

SP<Syntax> SyntaxLoader::get_syntax(const std::string& path) {
    // The finder's lock is taken (and left) before the loader's.
    const std::string resolved = m_finder ? m_finder->resolve_syntax_path(path) : path;
    if (resolved == SyntaxFinder::plain_text_path &&
        !(m_finder && m_finder->is_registered(resolved)))
        return m_plain_text;
    std::string name;
    if (m_finder) {
        name = m_finder->syntax_name(resolved);
    } else {
        // "Packages/Demo/Demo.lumarin-syntax" becomes "Demo.lumarin-syntax", then "Demo". Without
        // a slash, rfind gives npos and npos + 1 wraps to 0, which keeps the whole string.
        name = resolved.substr(resolved.rfind('/') + 1);
        name = name.substr(0, name.rfind('.'));
    }
    critical_section_guard guard(&m_lock);
    // A new key yields an empty handle, filled under the same lock, so two threads asking for one
    // path share one object.
    SP<Syntax>& handle = m_handles.find_or_insert(resolved);
    if (!handle)
        handle = make_sp<Syntax>(resolved, std::move(name), this);
    return handle;
}

void SyntaxLoader::compile(SP<Syntax> handle) {
    // The loader's lock is held only around its tables, never while building: a compile can take
    // seconds, and the UI thread takes this lock to hand out handles and to batch resource
    // changes. The handle's own lock, held by the caller, keeps it to one compile per handle.
    syntax_scope_table scopes;
    uint64_t generation;
    {
        critical_section_guard guard(&m_lock);
        if (handle->is_compiled())
            return;
        m_compile_count.fetch_add(1, std::memory_order_relaxed);
        // Fetched on the first compile that finds the table empty. The finder's lock nests inside
        // the loader's here, which the lock order allows.
        if (m_scopes.empty() && m_finder)
            m_scopes = m_finder->scope_table();
        scopes = m_scopes;
        // Read in the same locked section as the scopes, so a later change of either kind shows up
        // as a different number.
        generation = m_generation;
    }
    syntax_dependency_list dependencies;
    std::unique_ptr<CompiledSyntax> compiled = build_syntax(handle->path(), scopes, dependencies);
    critical_section_guard guard(&m_lock);
    // Stored even when the build is out of date, since the caller and other holders need a
    // compiled syntax to go on with.
    handle->set_compiled(std::move(compiled));
    if (generation == m_generation) {
        record_dependencies(handle->path(), dependencies);
    } else {
        // A file it read may have changed while it was built: later requests build it again.
        // Nothing is announced from here (this may be any thread, inside the handle's lock).
        auto it = m_handles.find(substring(handle->path()));
        // The entry may already belong to a newer handle for the same path, which has to stay;
        // hence the comparison of the value too.
        if (!(it == m_handles.end()) && it->value == handle)
            m_handles.erase(it);
    }
}

std::string SyntaxLoader::syntax_scope(const std::string& path) const {
    return m_finder ? m_finder->syntax_scope(path) : std::string();
}

void SyntaxLoader::set_scope_table(const syntax_scope_table& scopes) {
    critical_section_guard guard(&m_lock);
    m_scopes = scopes;
}

void SyntaxLoader::record_dependencies(const std::string& syntax_path,
                                       const syntax_dependency_list& dependencies) {
    for (const std::string& file : dependencies) {
        std::vector<std::string>& dependents = m_dependencies.find_or_insert(file);
        // Recompiling a path finds it listed already, so the list does not grow with each build.
        if (std::find(dependents.begin(), dependents.end(), syntax_path) == dependents.end())
            dependents.push_back(syntax_path);
    }
}

void SyntaxLoader::report_error(const std::string& text) {
    notification_target* target = m_notifications ? m_notifications : notification_manager();
    if (target)
        target->show_error(text);
    else
        log_line() << text;
}

std::unique_ptr<CompiledSyntax> SyntaxLoader::build_syntax(const std::string& path,
                                                           const syntax_scope_table& scopes,
                                                           syntax_dependency_list& dependencies) {
    if (!m_resources)
        return make_plain_text_syntax();
    const std::string cache_path =
        resource_cache_path(substring(path), ".rcache", cache_outside_packages::beside_resource);
    arena texts;
    text_pool pool(texts);
    // Declared outside the try block so that the catch can free contexts made before an exception.
    std::vector<FlatContext*> flat;
    try {
        ResolvedSyntax resolved;
        load_resolved_syntax(*m_resources, substring(path), scopes, resolved, &dependencies, false);
        build_flat_contexts(resolved, pool, flat, substring(path));
        std::unique_ptr<CompiledSyntax> compiled =
            flat.empty() ? make_plain_text_syntax()
                         : build_compiled_syntax(flat, cache_path, m_resources);
        delete_flat_contexts(flat);
        return compiled;
    } catch (const std::exception& e) {
        delete_flat_contexts(flat);
        // Files already added to the dependencies stay listed and compile() still records them, so
        // changing one of them drops this plain-text result and allows another attempt.
        report_error("Error loading syntax file \"" + path + "\": " + e.what());
        return make_plain_text_syntax();
    }
}

void SyntaxLoader::drop_dependents(substring key) {
    auto it = m_dependencies.find(key);
    if (it == m_dependencies.end())
        return;
    for (const std::string& syntax_path : it->value) {
        // The handle may be gone already, dropped through another file it also read; that file's
        // entry still names it.
        auto handle = m_handles.find(syntax_path);
        if (!(handle == m_handles.end()))
            m_handles.erase(handle);
    }
    m_dependencies.erase(it);
    m_dirty = true;
}

void SyntaxLoader::on_resource_changed(substring path) {
    // Even a single change is a batch. Alone, the depth goes 0, 1, 0 and end_changes announces;
    // inside an open batch it goes 1, 2, 1 and the announcement waits.
    begin_changes();
    {
        critical_section_guard guard(&m_lock);
        // Raised even if nothing depends on the path: a build still running has not recorded its
        // files yet, so it cannot be found in the table.
        ++m_generation;
        drop_dependents(path);
        // Looks up the bare file name as well, "B.x" for "Packages/A/B.x". A path without a slash
        // is its own file name and was handled above.
        const char* slash = path.end;
        while (slash != path.begin && slash[-1] != '/')
            --slash;
        if (slash != path.begin)
            drop_dependents(substring(slash, path.end));
    }
    end_changes();
}

void SyntaxLoader::begin_changes() {
    critical_section_guard guard(&m_lock);
    if (m_batch_depth++ == 0)
        m_dirty = false;
}

void SyntaxLoader::end_changes() {
    bool announce = false;
    {
        critical_section_guard guard(&m_lock);
        // An end without a matching begin is ignored, so the depth never falls below zero.
        if (m_batch_depth > 0 && --m_batch_depth == 0 && m_dirty) {
            m_dirty = false;
            announce = true;
        }
    }
    // Emitted after the lock is released, because holders answer the event by asking for handles
    // again, which takes that lock.
    if (announce)
        emit_named_event("reload_file_settings", value());
}

void SyntaxLoader::on_syntaxes_changed() {
    if (!m_finder)
        return;
    syntax_scope_table scopes = m_finder->scope_table();
    bool dropped = false;
    {
        critical_section_guard guard(&m_lock);
        // Keys are unique, so equal sizes plus a match for each new key leave no room for an extra
        // old one. An m_scopes not yet filled differs from any non-empty table.
        bool same = scopes.size() == m_scopes.size();
        for (auto it = scopes.begin(); same && !(it == scopes.end()); ++it) {
            const std::string* path = m_scopes.find_value(it->key);
            same = path && *path == it->value;
        }
        if (!same) {
            // Builds in progress copied the old scopes; the new number makes them discard their
            // handles.
            ++m_generation;
            m_scopes = std::move(scopes);
            m_dependencies.clear();
            m_handles.clear();
            dropped = true;
        }
    }
    if (dropped)
        emit_named_event("reload_file_settings", value());
}
