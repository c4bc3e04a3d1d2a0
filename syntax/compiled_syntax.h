#pragma once
// CompiledSyntax: the runtime form of a syntax definition, with the tree of lexer states it grows
// and the tables of interned scope paths, scope names and lexing-time regex texts.
//
// Built from the flat contexts of a resolved definition (build_compiled_syntax): every pattern's
// scope path, each context's ContextMatcher and the targets of every action are fixed then. What
// depends on the text (contexts specialised for back-references, the context-stack states, the
// resolved scope paths) is added by the lexer later and kept here too.
//
// Scope paths: scope names outermost first, each followed by one blank ("source.c meta.block.c ").
// Paths are interned, so equal paths are one record and compare by pointer. Null (no path) and the
// empty path ("") are kept apart; the number of names in a path is the number of blanks in it.
//
// Thread-safety: a compiled syntax grows only while the lexing lock of its `Syntax` handle is held.

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "context_matcher.h"
#include "onig_pattern.h"
#include "regex_scratch.h"
#include "syntax_lexer.h"
#include "usubstring.h"

class CompiledSyntax;
struct CompiledContext;
struct FlatContext;
class resource_loader;

enum : uint32_t {
    pattern_kind_match = 0,
    pattern_kind_push = 1,
    pattern_kind_pop = 2,
    pattern_kind_set = 3,
    pattern_kind_embed = 4,
    pattern_kind_while = 5,
};

// What an embed pattern adds to a push.
struct EmbedData {
    const atom* escape = nullptr;                 // regex-table record, as written
    const interned_scope* embed_scope = nullptr;  // the embed_scope name and a blank, or null
    const atom* escape_capture0 = nullptr;        // name-table record or null
    const atom* const* escape_captures = nullptr; // names of escape groups 1..n (null: none)
    int32_t escape_capture_count = 0;
};

// The names of a TextMate pattern that refer to its groups ("$1", "${1:/downcase}"), as written;
// the lexer puts each match's texts in.
struct NameReferences {
    const interned_scope* base = nullptr; // the match path without the pattern's own names
    const atom* scope = nullptr;
    const atom* capture0 = nullptr;
};

struct ContextPattern {
    // Scope path of the matched text, relative to the state's base path.
    const interned_scope* match_path = nullptr;
    // Names of capture groups 1..capture_count (null entry: the group has no scope).
    const atom* const* capture_names = nullptr;
    CompiledContext* const* targets = nullptr;
    const EmbedData* embed = nullptr;
    uint32_t kind = pattern_kind_match;
    uint32_t capture_count = 0;
    uint32_t target_count = 0;
    // Push, set and embed: names in the context's content path; else 0.
    int32_t parent_names = 0;
    // Read from a TextMate grammar (FlatPattern::textmate_rules).
    bool textmate_rules = false;
    // Set when a TextMate pattern's scope or capture names refer to groups.
    const NameReferences* name_references = nullptr;
};

struct CompiledContext {
    CompiledSyntax* owner = nullptr;
    ContextMatcher matcher;
    // With away_matcher set: `matcher` serves searches that start where the begin match of the
    // rule that pushed this context ended, and away_matcher, in which the \G of TextMate patterns
    // can never match, serves all others.
    bool has_away_matcher = false;
    ContextMatcher away_matcher;
    // With later matchers set (some TextMate pattern holds \A): as `matcher` and `away_matcher`,
    // but with \A never matching, for every line but a text's first.
    bool has_later_matchers = false;
    ContextMatcher later_matcher;
    ContextMatcher later_away_matcher;
    // A TextMate while condition: the index of its pattern (whose regex in `sources` never
    // matches, so that the context's own searches skip it) and its matchers, with \G and with \G
    // never matching; -1 when the context has none.
    int32_t while_index = -1;
    ContextMatcher while_matcher;
    ContextMatcher while_away_matcher;
    // The condition's regex (back-references put in, in a specialised context).
    substring while_source;
    // meta_scope + meta_content_scope (null when both are empty).
    const interned_scope* content_path = nullptr;
    // meta_scope alone (null when empty).
    const interned_scope* meta_path = nullptr;
    // Null in built syntaxes; "text.plain " in the plain-text context.
    const interned_scope* own_top_path = nullptr;
    uint32_t index = 0;
    int32_t pattern_count = 0;
    // Index of the last pop pattern, -1 when none.
    int32_t last_pop = -1;
    // 0 none, -1 all, n the n innermost names.
    int32_t clear_scopes = 0;
    // The meta scope and meta content scope as single names; names_refer_to_groups when either
    // holds "$n" (a TextMate begin rule's name or contentName takes its begin match's texts).
    const atom* meta_name = nullptr;
    const atom* meta_content_name = nullptr;
    bool names_refer_to_groups = false;
    // Some pop pattern's regex, or the while condition's, holds a back-reference: the lexer
    // specialises the context per captured text, and this record's matchers stay empty.
    bool back_reference = false;
    ContextPattern* patterns = nullptr;
    // One per pattern (always kept: specialising copies them).
    PatternSource* sources = nullptr;
};

struct LexerState;

// One embed that encloses a state.
struct EscapeRecord {
    const atom* escape = nullptr; // back-references substituted
    const interned_scope* embed_scope = nullptr;
    const atom* escape_capture0 = nullptr;
    const atom* const* escape_captures = nullptr;
    int32_t escape_capture_count = 0;
    const LexerState* embedding_state = nullptr;
};

// The embeds enclosing a state, outermost first, and a matcher over their escape patterns. Shared
// by every state inside them.
class EscapeFrame final : public ref_counted {
public:
    std::vector<EscapeRecord> records;
    std::vector<PatternSource> sources;
    ContextMatcher matcher;
};

// One node of the tree of context stacks. Pushing a context from a state always gives the same
// child, so a state pointer stands for the whole stack; states live as long as the syntax.
struct LexerState {
    CompiledContext* context = nullptr;
    const LexerState* parent = nullptr;
    // Scopes of everything enclosing this context's content, without its own meta scopes.
    const interned_scope* base_path = nullptr;
    // base path + the context's content path: the scope of plain text here.
    const interned_scope* content_path = nullptr;
    // Number of ancestors (0 at the start state).
    uint32_t depth = 0;
    // Pushed by a TextMate begin match that took the line feed: its \G position is the start of
    // the next line.
    bool anchor_at_line_start = false;
    // The start state of a syntax whose TextMate patterns hold \A: a line lexed from it is the
    // text's first. It has no parent and no children; lexing goes on from the root state.
    bool first_line = false;
    // (context index << 32 | escape id) -> child.
    mutable std::unordered_map<uint64_t, LexerState*> children;
    // Children pushed by TextMate begin matches whose names took group texts: (context index
    // << 32 | id of the context's content path with the texts put in, bit 63 for
    // anchor_at_line_start) -> child.
    mutable std::unordered_map<uint64_t, LexerState*> named_children;
    // In a named child: its context's names as written and with the texts put in, replaced so in
    // every path resolved here.
    const atom* names_written[2] = {nullptr, nullptr};
    const atom* names_put_in[2] = {nullptr, nullptr};
    // Resolved pending-token paths: (path id or minus a clear count, clear count) -> path.
    mutable std::unordered_map<uint64_t, const interned_scope*> resolved_paths;
    SP<EscapeFrame> escape_frame;

    // Frees the tree below `root` and `root` itself, without recursion.
    static void destroy_tree(LexerState* root);
};

// A pending token: a span whose scope path is relative to the state it is resolved against.
struct PendingToken {
    const char32_t* begin = nullptr;
    const char32_t* end = nullptr;
    const interned_scope* path = nullptr;
    // 0 none, -1 all, n: the n innermost names of the state's base path are removed.
    int32_t clear_count = 0;
};

// The lexer's working state for one run.
struct EscapeEntry {
    const char32_t* begin = nullptr;
    const char32_t* saved_end = nullptr;
    EscapeRecord record;
    usubstring span;
    std::vector<PendingToken> pending;
};

struct LexScratch {
    onig_region region;
    regex_scratch scratch;
    std::vector<PendingToken> pending;
    std::vector<usubstring> captures;
    std::vector<EscapeEntry> escapes;
    // The states pushed in the current line with their \G positions (the end of the match that
    // pushed them), innermost last.
    std::vector<std::pair<const LexerState*, const char32_t*>> anchors;
    // Capture names with group texts put in.
    std::vector<const atom*> names;
};

class CompiledSyntax {
public:
    CompiledSyntax();
    ~CompiledSyntax();
    CompiledSyntax(const CompiledSyntax&) = delete;
    CompiledSyntax& operator=(const CompiledSyntax&) = delete;

    // Interns a scope path (names outermost first, each followed by one blank).
    const interned_scope* intern_path(substring path) { return m_path_table.intern(path); }
    atom_table& path_table() { return m_path_table; }
    atom_table& name_table() { return m_name_table; }
    atom_table& regex_table() { return m_regex_table; }
    arena& storage() { return m_arena; }

    // The state at the start of a text (its first line).
    const LexerState* start_state() const { return m_start_state; }
    // The root of the state tree: the start state, or for a syntax whose TextMate patterns hold
    // \A, the state that stands for the same stack on every later line.
    const LexerState* root_state() const { return m_root_state; }

    const std::vector<CompiledContext*>& contexts() const { return m_context_list; }
    // A zeroed context with its pattern arrays, owned by the syntax but not yet listed.
    CompiledContext* alloc_context(int32_t pattern_count, bool back_reference);
    // A copy of `context` (patterns shared, sources copied), owned by the syntax, not listed.
    CompiledContext* copy_context(const CompiledContext& context);
    // Lists `context` with the next index.
    void add_context(CompiledContext* context);

    // Scope-path operations; every result is interned in the path table.
    const interned_scope* append_name(const interned_scope* path, const atom* name);
    const interned_scope* concat(const interned_scope* a, const interned_scope* b);
    // Keeps the first n names, drops the next m (m = -1: all the rest), keeps the rest.
    const interned_scope* remove_names(const interned_scope* path, int32_t n, int32_t m);
    // Drops the last n names (n > 0); the empty path when it has n or fewer.
    const interned_scope* drop_innermost(const interned_scope* path, int32_t n);
    const interned_scope* empty_path() { return m_path_table.intern(substring("")); }

    // Lexing-time state.
    // A new search key: per syntax, 64-bit, never 0, so memos made under an old key stay dead.
    uint64_t next_search_key() { return ++m_search_key; }
    // For tests: the counter's next value is key + 1.
    void set_search_key(uint64_t key) { m_search_key = key; }
    uint64_t search_key() const { return m_search_key; }
    pattern_set_map& pattern_sets() { return m_pattern_sets; }
    onig_pattern_cache& onig_cache() { return m_onig_cache; }
    uint32_t sets_added = 0;

    // `target` (whose pop patterns hold back-references) with each back-reference replaced by
    // the text that group captured (regex-escaped; nothing for a group without a capture): made
    // once per target and texts of the groups its pops refer to, listed with the next index, and
    // run on Oniguruma. Past max_specialised_contexts of them the result is null (logged once):
    // every distinct captured text would otherwise keep a context for the syntax's lifetime.
    // Throws oniguruma::regex_error when a substituted pattern does not compile.
    CompiledContext* specialise(CompiledContext* target, const std::vector<usubstring>& captures);
    size_t max_specialised_contexts = 10000;
    // `name` (a name-table record, or null) with each "$n" and "${n:/downcase}" or
    // "${n:/upcase}" replaced by the text of group n (0: the whole match) without leading dots;
    // a reference to a group the pattern does not have stays as written.
    const atom* substitute_name_references(const atom* name, usubstring match,
                                           const std::vector<usubstring>& captures);
    // `pattern` with its back-references replaced so, interned in the regex table.
    const atom* substitute_backrefs(substring pattern, const std::vector<usubstring>& captures);
    // The child of `state` reached by pushing `target`, made on first use.
    // `anchor_at_line_start`: see LexerState.
    const LexerState* child_state(const LexerState* state, CompiledContext* target,
                                  const atom* escape, const interned_scope* embed_scope,
                                  EscapeFrame* frame, bool anchor_at_line_start = false);

    // The child of `state` reached by a TextMate begin match pushing `target`, whose meta name
    // and meta content name refer to groups: `meta` and `content` are those names with the texts
    // put in. Past the named-state bound, the child with the names as written.
    const LexerState* named_child_state(const LexerState* state, CompiledContext* target,
                                        const atom* meta, const atom* content,
                                        bool anchor_at_line_start);
    // `path` with each name equal to from[i] replaced by to[i] (i < 2; null entries unused);
    // with `innermost_only`, only the innermost such name.
    const interned_scope* rename(const interned_scope* path, const atom* const from[2],
                                 const atom* const to[2], bool innermost_only = false);

    // Number of states in the tree (for tests and memory figures).
    size_t state_count() const { return m_state_count; }

private:
    friend std::unique_ptr<CompiledSyntax> make_plain_text_syntax();
    friend std::unique_ptr<CompiledSyntax>
    build_compiled_syntax(const std::vector<FlatContext*>& contexts, const std::string& cache_path,
                          resource_loader* loader);

    LexerState* new_state(const LexerState* parent);

    arena m_arena;
    atom_table m_regex_table;
    atom_table m_path_table;
    atom_table m_name_table;
    std::vector<std::unique_ptr<CompiledContext>> m_contexts;
    std::vector<CompiledContext*> m_context_list;
    struct specialised_key_hash {
        size_t operator()(const std::pair<CompiledContext*, ustring>& key) const;
    };
    std::unordered_map<std::pair<CompiledContext*, ustring>, CompiledContext*, specialised_key_hash>
        m_specialised;
    onig_pattern_cache m_onig_cache;
    pattern_set_map m_pattern_sets;
    bool m_specialised_limit_logged = false;
    LexerState* m_start_state = nullptr;
    LexerState* m_root_state = nullptr;
    uint64_t m_search_key = 0;
    size_t m_state_count = 0;
    size_t m_named_state_count = 0;
    std::string m_path_buffer;
};

// Number of names in a path (its blanks); 0 for null.
int32_t scope_path_name_count(const interned_scope* path);

// Builds the compiled syntax of flat contexts (main context first). The cache path and loader
// name the compiled pattern-set cache (rcache.h), read first and rewritten when the build had to
// compile sets; they may be empty and null (no cache). Throws
// ParseException "Error in regex: ..." when Oniguruma rejects a pattern.
std::unique_ptr<CompiledSyntax> build_compiled_syntax(const std::vector<FlatContext*>& contexts,
                                                      const std::string& cache_path,
                                                      resource_loader* loader);

// The built-in plain-text syntax: every line in the scope path "text.plain ".
std::unique_ptr<CompiledSyntax> make_plain_text_syntax();

// Whether a regex holds a back-reference: a backslash followed by a digit, where a backslash after
// a backslash escapes nothing more ("\\1" holds none, "\1" one).
bool regex_has_back_reference(substring regex);

// Whether a scope name refers to a group: "$" followed by a digit or by "{" and a digit.
bool scope_name_has_reference(substring name);

// Whether a regex holds \G (not escaped, outside a character class).
bool regex_has_search_anchor(substring regex);
// Whether a regex holds \A (not escaped, outside a character class).
bool regex_has_start_anchor(substring regex);
// `regex` with each such \G replaced by a character class that matches nothing (so that it stays
// valid in a look-behind).
std::string regex_without_search_anchor(substring regex);

// Builds the while condition's matchers of `context` from `condition`. Throws
// oniguruma::regex_error.
void build_while_matchers(CompiledContext& context, substring condition);

// Builds context.away_matcher when some TextMate pattern of `sources` (the context's own, or
// their specialised copies) holds \G, and the later matchers when one holds \A; `mode` as for
// build_context_matcher, and so is `set_key`. Throws oniguruma::regex_error.
void build_away_matcher(CompiledContext& context, const std::vector<PatternSource>& sources,
                        int32_t mode, const std::vector<PatternSource>* set_key = nullptr);
