#pragma once
// Resolution of a syntax definition: every context of the syntax being compiled becomes a plain
// list of match patterns in priority order (ResolvedSyntax, syntax_definition.h). Includes are
// inlined, the prototype's patterns added, other syntax files loaded into the same global context
// map under qualified names ("Packages/X/Y.lumarin-syntax#ctx"), with_prototype lists applied by
// copying the contexts they reach ("<digest>::ctx"), and embeds inside such copies turned into
// pushes of an escape context and the embedded one.
//
// References to other syntaxes: "scope:<scope>" (looked up in the scope table), a bare file name
// (found in every package), or a resource path; a "#" after the file's extension names a context
// other than "main". A reference whose path has an empty, "." or ".." component, or starts with
// '/', is never read: it fails as "Unable to find <reference>".
//
// Errors end the resolution with a ParseException; soft problems (a missing include target, a
// referenced file that cannot be read) are logged and resolution goes on.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "string_hash_map.h"
#include "substring.h"
#include "syntax_definition.h"

class resource_loader;

// A syntax's base scope -> its resource path ("source.c" -> "Packages/C/C.lumarin-syntax").
using syntax_scope_table = string_hash_map<std::string>;

// Every file read for one compilation, the syntax being compiled first (optional everywhere).
using syntax_dependency_list = std::vector<std::string>;

// Reads the definition named by `reference` (a "scope:" reference, a bare file name or a resource
// path) from its definition cache or its source, and writes the cache when it was read from the
// source. `reference` is replaced by the resource path it resolved to. Appends the file to
// `dependencies` when given. Throws ParseException ("Unable to find syntax file for scope S",
// "Unable to find NAME", "Unable to read PATH", or the reader's own).
void read_syntax_definition(resource_loader& loader, std::string& reference,
                            const syntax_scope_table& scopes, syntax_dependency_list* dependencies,
                            SyntaxDefinition& out);

// The source read and parse alone (a cache miss): a ".lumarin-syntax" file as YAML, anything else
// as a property-list grammar. Throws ParseException.
void read_syntax_definition_source(resource_loader& loader, const std::string& path,
                                   SyntaxDefinition& out);

// True for "scope:..." and for any name containing ".lumarin-syntax" or ".tmLanguage".
bool is_syntax_reference(substring name);

// (file part, context part): the first "#" at or after the file's extension separates them; with
// none the context is "main".
std::pair<std::string, std::string> split_context_reference(substring reference);

// Prefixes `name` with `prefix` (file path + "#") unless it is "$top_level_main" or a syntax
// reference.
void qualify_context_name(substring prefix, std::string& name);

// Moves every context to prefix + name and qualifies every name used inside it.
void qualify_context_names(substring prefix, context_map& contexts);

// A with_prototype list shared by the copies it makes.
using shared_pattern_list = std::shared_ptr<const std::vector<PatternDefinition>>;

// The state of one resolution.
struct resolution_state {
    resource_loader* loader = nullptr;
    const syntax_scope_table* scopes = nullptr;
    syntax_dependency_list* dependencies = nullptr;
    // The global context map and its worklist.
    context_map contexts;
    context_worklist worklist;

    // Includes inline whole contexts, so a few contexts that each include the next twice would
    // multiply without end; past this many resolved patterns the resolution fails instead.
    uint64_t max_resolved_patterns = 1 << 19;
    uint64_t resolved_patterns = 0;

    // Copies made by apply_with_prototype whose references are still to be rewritten.
    struct pending_copy {
        ContextDefinition* copy;
        shared_pattern_list list;
        std::string digest;
    };
    std::vector<pending_copy> pending_copies;
    bool finishing_copies = false;

    // The "<file>#" prefixes of referenced files that could not be read.
    string_hash_map<bool> unreadable_files;
    // Per context of a TextMate grammar: 1 when every rule it holds is left out for an include
    // that cannot resolve, 2 when not, 0 while being decided (textmate_rule_left_out).
    string_hash_map<uint8_t> left_out_contexts;
};

// Loads the file of a syntax reference into the global context map once per resolution (a file
// that cannot be read, or whose variables fail, is logged unless `quiet` and stands as the empty
// "text.plain" syntax) and rewrites `reference` to its qualified context name.
void load_referenced_syntax(resolution_state& state, std::string& reference, bool quiet);

// The with_prototype list's MD5, as 32 lower-case hexadecimal digits, over its definition-cache
// encoding (positions included).
std::string with_prototype_digest(const std::vector<PatternDefinition>& with_prototype);

// Appends the resolved form of `patterns` (includes inlined, references loaded, with_prototype
// applied) to `out`. `messages_name` names the syntax in log lines; `depth` bounds include
// chains at 255.
void flatten_patterns(resolution_state& state, const std::vector<PatternDefinition>& patterns,
                      ResolvedContext& out, substring messages_name, int depth);

// The name of the context to push in place of `target` when the with_prototype list `list`
// (whose digest is `digest`) applies to it; copies the contexts it reaches once.
// The copies are finished (their references rewritten) before the outermost call returns.
std::string apply_with_prototype(resolution_state& state, std::string target,
                                 const shared_pattern_list& list, substring digest);
void apply_with_prototype_to_reference(resolution_state& state, std::string& reference,
                                       const shared_pattern_list& list, substring digest);

// Rewrites an embed pattern into a push of its escape context and the embedded context.
void resolve_embed(resolution_state& state, PatternDefinition& pattern);

// Reads the syntax at `path` and resolves it into `out`. With `header_only` only name,
// first_line_match, scope, file_extensions and hidden are filled. Throws ParseException.
void load_resolved_syntax(resource_loader& loader, substring path, const syntax_scope_table& scopes,
                          ResolvedSyntax& out, syntax_dependency_list* dependencies,
                          bool header_only);
