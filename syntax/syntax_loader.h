#pragma once
// Syntax and SyntaxLoader: one shared handle per syntax definition path, compiled on first use.
//
// A handle is cheap to create: it only names its definition. Holders compile it lazily: read
// is_compiled() without the lock; when false, take the handle's lexing lock, check again and call
// compile(). The compiled syntax is published once (release) and never changes afterwards.
//
// Compiling reads and resolves the definition through the resource tree, flattens it and builds
// the compiled syntax; a definition that fails (or a loader without a resource tree) gives the
// plain-text syntax, the failure written to the log.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>
#include <string>
#include <unordered_map>

#include "lock.h"
#include "ref_counted.h"
#include "syntax_lexer.h"
#include "syntax_resolution.h"

class CompiledSyntax;
class SyntaxLoader;
class resource_loader;

class Syntax final : public SyntaxLexer {
public:
    // An uncompiled handle made by `loader`.
    Syntax(std::string path, std::string name, SyntaxLoader* loader);
    // A handle that is compiled from the start and has no loader (the plain-text syntax).
    Syntax(std::string path, std::string name, std::unique_ptr<CompiledSyntax> compiled);
    ~Syntax() override;

    const std::string& path() const { return m_path; }
    const std::string& name() const { return m_name; }
    // Null until compiled.
    CompiledSyntax* compiled() const { return m_compiled.load(std::memory_order_acquire); }

    void enter_lexing() override { enter_critical_section(m_lock); }
    void leave_lexing() override { leave_critical_section(m_lock); }
    bool is_compiled() const override { return compiled() != nullptr; }
    void compile() override;
    const LexerState* initial_state() const override;
    const interned_scope* main_scope() const override;
    const interned_scope* intern_scope(substring path) override;
    LexScratch* new_scratch() override;
    void free_scratch(LexScratch* scratch) override;
    const LexerState* lex_line(LexScratch* scratch, const LexerState* state,
                               const char32_t* line_begin, const char32_t* line_end,
                               std::vector<LexToken>& spans) override;

private:
    friend class SyntaxLoader;
    // Called once, under the handle's lock and the loader's lock.
    void set_compiled(std::unique_ptr<CompiledSyntax> compiled);

    std::string m_path;
    std::string m_name;
    std::atomic<CompiledSyntax*> m_compiled{nullptr};
    critical_section* m_lock = nullptr;
    // Scratches of finished runs, kept for the next ones (their buffers are grown already).
    std::mutex m_scratch_lock;
    std::vector<std::unique_ptr<LexScratch>> m_spare_scratches;
    SyntaxLoader* m_loader = nullptr;
};

class SyntaxLoader {
public:
    // Definitions are read from `resources` (null: every handle compiles as plain text).
    explicit SyntaxLoader(resource_loader* resources = nullptr);
    ~SyntaxLoader();
    SyntaxLoader(const SyntaxLoader&) = delete;
    SyntaxLoader& operator=(const SyntaxLoader&) = delete;

    // The shared handle for `path`, created uncompiled on first request. Never null. Any thread.
    SP<Syntax> get_syntax(const std::string& path);
    // Builds and stores the compiled syntax of `handle` (the caller holds the handle's lock and
    // saw it uncompiled). Any thread.
    void compile(SP<Syntax> handle);
    // The built-in plain-text syntax (path "default"), compiled from the start; new buffers
    // begin with it.
    SP<Syntax> plain_text_syntax() const { return m_plain_text; }
    // The base scopes of the known syntaxes, for "scope:" references.
    void set_scope_table(const syntax_scope_table& scopes);

private:
    // The compiled syntax of the definition at `path`, or plain text when it fails.
    std::unique_ptr<CompiledSyntax> build_syntax(const std::string& path);

    critical_section* m_lock = nullptr;
    resource_loader* m_resources = nullptr;
    syntax_scope_table m_scopes;
    std::unordered_map<std::string, SP<Syntax>> m_handles;
    SP<Syntax> m_plain_text;
};
