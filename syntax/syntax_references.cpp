// Reading a definition for a reference, and loading referenced syntaxes into a resolution.

#include <cstring>

#include "arena.h"
#include "byte_buffer.h"
#include "byte_reader.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "log.h"
#include "parse_exception.h"
#include "plist.h"
#include "plist_resource.h"
#include "resource_loader.h"
#include "syntax_definition_cache.h"
#include "syntax_resolution.h"
#include "syntax_yaml_reader.h"
#include "tm_language.h"
#include "variable_table.h"

namespace {

// A resource path that names a file inside the trees: no leading '/', no empty, "." or ".."
// component. Package files choose these paths, so anything else is refused before any lookup.
bool is_confined_reference(substring path) {
    // The empty test comes first, so the first character is read only when there is one.
    if (path.empty() || *path.begin == '/')
        return false;
    const char* start = path.begin;
    for (const char* p = path.begin;; ++p) {
        // The end of the path closes the last component just as '/' does, so "a/" is refused for
        // its empty last component. The end is tested before `*p` is read. Only the exact
        // components "." and ".." are refused; a name such as "..." passes.
        if (p == path.end || *p == '/') {
            const size_t n = static_cast<size_t>(p - start);
            if (n == 0 || (n == 1 && start[0] == '.') ||
                (n == 2 && start[0] == '.' && start[1] == '.'))
                return false;
            if (p == path.end)
                return true;
            start = p + 1;
        } else if (*p == '\0') {
            // A NUL inside the path would cut it short for code that takes it as a C string, which
            // would then see a different path from the one checked here.
            return false;
        }
    }
}

// Only dots in the last component count, as each '/' forgets an earlier one: "a.b/c" has no
// extension and "x.tar.gz" has "gz".
substring file_extension(substring path) {
    const char* dot = nullptr;
    for (const char* p = path.begin; p != path.end; ++p) {
        if (*p == '/')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return dot ? substring(dot + 1, path.end) : substring();
}

bool contains(substring text, const char* needle) {
    const size_t n = std::strlen(needle);
    if (text.size() < n)
        return false;
    // The size test above keeps `p + n` inside the text.
    for (const char* p = text.begin; p + n <= text.end; ++p)
        if (std::memcmp(p, needle, n) == 0)
            return true;
    return false;
}

// The cached definition, when the cache still describes the source and is intact.
bool read_cached_definition(resource_loader& loader, const std::string& cache_path,
                            const cache_key& key, SyntaxDefinition& out) {
    // Decoding goes into a local, so `out` is untouched on failure and the caller can go on to
    // parse the source.
    char_buffer body;
    if (!read_cache_file(loader, cache_path, syntax_definition_cache_magic, key, body))
        return false;
    SyntaxDefinition cached;
    byte_reader in(body.str());
    // The readers always make "main"; a body without it did not come from them.
    if (!deserialize_syntax_definition(in, cached) || !cached.contexts.contains("main"))
        return false;
    out = std::move(cached);
    return true;
}

// The empty plain-text syntax that stands for a referenced file that cannot be used.
SyntaxDefinition plain_text_definition() {
    // The empty "main" gives references to the file a context to resolve to, one that matches
    // nothing.
    SyntaxDefinition d;
    d.scope = PositionedString("text.plain");
    d.contexts.find_or_insert("main");
    return d;
}

// An include has its name in `include`, a match pattern in its targets; a with_prototype list
// holds patterns of both kinds, hence the recursion.
void qualify_patterns(substring prefix, std::vector<PatternDefinition>& patterns) {
    for (PatternDefinition& p : patterns) {
        if (p.kind != PatternDefinition::kind_match) {
            qualify_context_name(prefix, p.include.text);
            continue;
        }
        for (PositionedString& t : p.targets)
            qualify_context_name(prefix, t.text);
        qualify_patterns(prefix, p.with_prototype);
    }
}

// Steps that make a referenced file's definition ready for the global context map.
void prepare_referenced_definition(SyntaxDefinition& d, substring prefix) {
    // Must come before the names are qualified: afterwards the context is no longer called "main",
    // and this reference is dead because the map has been replaced. Giving the file's scope to
    // "main" keeps it on text matched inside the referenced syntax.
    ContextDefinition& main = d.contexts.find_or_insert("main");
    main.meta_content_scope = d.scope;
    qualify_context_names(prefix, d.contexts);
    expand_definition_variables(d);
}

} // namespace

// The extension alone picks the reader; whatever is not ".lumarin-syntax" is read as a property
// list.
void read_syntax_definition_source(resource_loader& loader, const std::string& path,
                                   SyntaxDefinition& out) {
    if (file_extension(path) == substring("lumarin-syntax")) {
        char_buffer text;
        if (!loader.read_file(path, text, max_configuration_file_size)) {
            std::string why;
            if (describe_failed_read(loader, path, max_configuration_file_size, why))
                why = ": " + why;
            throw ParseException("Unable to read " + path + why);
        }
        parse_syntax_yaml(text.to_string(), path, out);
        return;
    }
    plist_document document;
    plist_value root;
    // The definition cache takes the property-list cache's file name, so that one is not kept.
    load_plist_resource(loader, path, root, document, false);
    TmGrammar grammar;
    TmGrammar::read(root, grammar);
    grammar.to_definition(out);
}

// Decides by text alone, without looking anything up. Names qualified with a "file#" prefix
// therefore count as references too; loading one again finds its file already present and leaves
// the name as it is.
bool is_syntax_reference(substring name) {
    return name.starts_with(substring("scope:")) || contains(name, ".lumarin-syntax") ||
           contains(name, ".tmLanguage");
}

// The search for '#' starts at the extension, so one in a folder or file name stays part of the
// file: "Packages/C#/C#.lumarin-syntax#string" splits into "Packages/C#/C#.lumarin-syntax" and
// "string". A "scope:" reference without an extension splits at its first '#'. Without a '#' the
// context is "main".
std::pair<std::string, std::string> split_context_reference(substring reference) {
    const std::string text = reference.to_string();
    size_t from = text.find(".lumarin-syntax");
    if (from == std::string::npos)
        from = text.find(".tmLanguage");
    if (from == std::string::npos)
        from = 0;
    const size_t hash = text.find('#', from);
    if (hash == std::string::npos)
        return {text, "main"};
    return {text.substr(0, hash), text.substr(hash + 1)};
}

// "$top_level_main" stays bare because it means the "main" of the outermost syntax, whichever file
// includes it; a reference already names its own file.
void qualify_context_name(substring prefix, std::string& name) {
    if (name == "$top_level_main" || is_syntax_reference(name))
        return;
    name.insert(0, prefix.begin, prefix.size());
}

// Keys change, so a new map is filled and the contexts are moved into it.
void qualify_context_names(substring prefix, context_map& contexts) {
    context_map qualified;
    for (auto& n : contexts) {
        ContextDefinition& c = n.value;
        qualify_patterns(prefix, c.prefix_patterns);
        qualify_patterns(prefix, c.patterns);
        // Empty means no prototype; a prefix would turn it into the name of a context that does
        // not exist, which resolution refuses.
        if (!c.meta_prototype.empty())
            qualify_context_name(prefix, c.meta_prototype);
        std::string name = prefix.to_string() + n.key;
        qualified.find_or_insert(name) = std::move(c);
    }
    contexts = std::move(qualified);
}

// On return `reference` holds the path that was read. `out` is assigned only on success; failures
// throw ParseException.
void read_syntax_definition(resource_loader& loader, std::string& reference,
                            const syntax_scope_table& scopes, syntax_dependency_list* dependencies,
                            SyntaxDefinition& out) {
    const substring scope_prefix("scope:");
    if (substring(reference).starts_with(scope_prefix)) {
        const std::string scope = reference.substr(scope_prefix.size());
        const std::string* path = scopes.find_value(scope);
        if (!path)
            throw ParseException("Unable to find syntax file for scope " + scope);
        reference = *path;
        if (dependencies)
            dependencies->push_back(reference);
    } else {
        // Recorded as written, before the search and the read, so a reference that fails is still
        // listed as a dependency.
        if (dependencies)
            dependencies->push_back(reference);
        if (reference.find('/') == std::string::npos) {
            std::vector<file_info> found;
            arena paths;
            if (!reference.empty())
                loader.find_files(reference, found, paths);
            if (found.empty())
                throw ParseException("Unable to find " + reference);
            // When several files share the name, the last one found wins.
            reference = found.back().path.to_string();
        }
    }
    // Checked after every way of resolving, so paths from the scope table and from the search are
    // covered as well.
    if (!is_confined_reference(reference))
        throw ParseException("Unable to find " + reference);

    // A source whose size and time cannot be known cannot validate a cache: it is read afresh and
    // no cache is written for it.
    file_info source;
    const std::string cache_path = syntax_definition_cache_path(reference);
    const bool use_cache = !cache_path.empty() && loader.stat_file(reference, source);
    cache_key key;
    if (use_cache) {
        // A different reader version, or a source with another size, time or content tag, gives a
        // different key, so the old cache is not used.
        key.version = syntax_definition_reader_version;
        key.identity1 = source.size;
        key.identity2 = source.modification_time;
        key.content_tag = loader.content_tag(reference, source);
    }
    if (use_cache && read_cached_definition(loader, cache_path, key, out))
        return;
    // Read into a local so that a throw leaves `out` as it was.
    SyntaxDefinition read;
    read_syntax_definition_source(loader, reference, read);
    if (use_cache) {
        byte_buffer body;
        serialize_syntax_definition(body, read);
        write_cache_file(loader, cache_path, syntax_definition_cache_magic, key, body.str());
    }
    out = std::move(read);
}

// Rewrites `reference` to its full "file#context" form, so "scope:source.js" becomes
// "scope:source.js#main". The presence of "file#main" tells that a file is already loaded, which
// works because preparing a definition always makes "main". The prefix is the reference as
// spelled, so one file reached by scope and by path is loaded under both names. Whether the named
// context exists is left to later lookups.
void load_referenced_syntax(resolution_state& state, std::string& reference, bool quiet) {
    auto [file, context] = split_context_reference(reference);
    const std::string prefix = file + "#";
    std::string qualified = prefix + context;
    if (!state.contexts.contains(prefix + "main")) {
        SyntaxDefinition d;
        try {
            // A copy, because reading replaces it with the resolved path while the context names
            // keep the spelling of the reference.
            std::string path = file;
            read_syntax_definition(*state.loader, path, *state.scopes, state.dependencies, d);
            prepare_referenced_definition(d, prefix);
        } catch (const ParseException& e) {
            // A referenced file whose variables fail is as unusable as one that does not read;
            // either way it stands as plain text instead of failing the whole syntax.
            if (!quiet) {
                log_line line;
                line << "Error loading " << file << ": " << e.what();
                if (state.dependencies && !state.dependencies->empty())
                    line << " in " << state.dependencies->front();
            }
            // Replaces the definition whole, since it may already be half prepared when its
            // variables fail.
            d = plain_text_definition();
            prepare_referenced_definition(d, prefix);
            // Lets include_left_out treat includes of this file as naming nothing usable.
            state.unreadable_files.find_or_insert(prefix) = true;
        }
        // Inserting also queues each context on the worklist, which load_resolved_syntax is still
        // walking, so they get resolved in turn.
        for (auto& n : d.contexts)
            context_map_insert(state.contexts, state.worklist, n.key, n.value);
    }
    reference = std::move(qualified);
}
