#pragma once
// Syntax and SyntaxLoader: one shared handle per syntax definition path, compiled on first use.
//
// A handle is cheap to create: it only names its definition. Holders compile it lazily: read
// is_compiled() without the lock; when false, take the handle's lexing lock, check again and call
// compile(). The compiled syntax is published once (release) and never changes afterwards.
//
// Compiling reads and resolves the definition through the resource tree, flattens it and builds
// the compiled syntax; a definition that fails gives the plain-text syntax and one error report
// ("Error loading syntax file \"path\": message"); a loader without a resource tree compiles
// plain text. The loader remembers which files each compilation read and drops the handles built
// from a file when it changes, so the next request builds them again; holders keep their old
// handles until "reload_file_settings" makes them ask again.
//
// Locks, in the order they may nest: a handle's lock, the loader's lock, the finder's lock. A
// compile holds only the handle's lock while it reads and builds.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lock.h"
#include "ref_counted.h"
#include "resource_volume.h"
#include "stream_source.h"
#include "string_hash_map.h"
#include "syntax_lexer.h"
#include "syntax_resolution.h"

class CompiledSyntax;
class SyntaxFinder;
class SyntaxLoader;
class notification_target;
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

class SyntaxLoader : public resource_change_listener {
public:
    // Definitions are read from `resources` (null: every handle compiles as plain text). With a
    // `finder`, paths resolve to their registered twins, handles carry display names, "scope:"
    // references resolve through its scopes, and a change of its set of syntaxes drops every
    // handle. Failures are shown through `notifications` (null: the application's notification
    // manager, else the log). The loader listens to the tree's changes and drops the handles
    // built from a changed file; both must outlive it.
    explicit SyntaxLoader(resource_loader* resources = nullptr, SyntaxFinder* finder = nullptr,
                          notification_target* notifications = nullptr);
    ~SyntaxLoader() override;
    SyntaxLoader(const SyntaxLoader&) = delete;
    SyntaxLoader& operator=(const SyntaxLoader&) = delete;

    // The shared handle for `path` (or its registered twin), created uncompiled on first
    // request. Never null. The plain-text fallback path of the finder, when no such syntax is
    // registered, gives the plain-text handle. Any thread.
    SP<Syntax> get_syntax(const std::string& path);
    // Builds and stores the compiled syntax of `handle` (the caller holds the handle's lock and
    // saw it uncompiled). Any thread; the loader's lock is not held while building, so other
    // threads get handles and deliver resource changes meanwhile. A resource change while it is
    // built drops the handle unannounced (it is still stored compiled for its holders).
    void compile(SP<Syntax> handle);
    // The built-in plain-text syntax (path "default"), compiled from the start; new buffers
    // begin with it.
    SP<Syntax> plain_text_syntax() const { return m_plain_text; }
    // The base scope of a syntax path, through the finder; empty when unknown.
    std::string syntax_scope(const std::string& path) const;
    // The base scopes of the known syntaxes, for "scope:" references (without a finder).
    void set_scope_table(const syntax_scope_table& scopes);
    // Compilations run so far (tests and benchmarks).
    uint64_t compile_count() const { return m_compile_count.load(std::memory_order_relaxed); }

    // Resource changes: the handles built from a changed file are dropped; the outermost batch
    // that dropped any emits "reload_file_settings" once.
    void begin_changes() override;
    void end_changes() override;
    void on_resource_modified(substring path) override { on_resource_changed(path); }
    void on_resource_added(substring path) override { on_resource_changed(path); }
    void on_resource_removed(substring path) override { on_resource_changed(path); }
    void on_resource_changed(substring path);
    // The finder's change value changed: when its scopes (names or paths) differ from the
    // loader's, every handle is dropped and "reload_file_settings" emitted.
    void on_syntaxes_changed();

private:
    // The compiled syntax of the definition at `path`, or plain text when it fails. Appends the
    // files read to `dependencies`. Without the loader's lock.
    std::unique_ptr<CompiledSyntax> build_syntax(const std::string& path,
                                                 const syntax_scope_table& scopes,
                                                 syntax_dependency_list& dependencies);
    void record_dependencies(const std::string& syntax_path,
                             const syntax_dependency_list& dependencies);
    // Drops the handles listed under `key` in the dependency table. Under the loader's lock.
    void drop_dependents(substring key);
    void report_error(const std::string& text);

    critical_section* m_lock = nullptr;
    resource_loader* m_resources = nullptr;
    SyntaxFinder* m_finder = nullptr;
    notification_target* m_notifications = nullptr;
    syntax_scope_table m_scopes;
    // A resource path or bare file name -> the syntax paths whose compilation read it.
    string_hash_map<std::vector<std::string>> m_dependencies;
    string_hash_map<SP<Syntax>> m_handles;
    SP<Syntax> m_plain_text;
    int32_t m_batch_depth = 0;
    bool m_dirty = false;
    // Counts resource and syntax-set changes, so that a compile sees whether one came in while
    // it ran unlocked.
    uint64_t m_generation = 0;
    observer m_finder_observer;
    std::atomic<uint64_t> m_compile_count{0};
};
