/*
 * Converts a resolved syntax, whose patterns name their target contexts, into FlatContext objects
 * linked by pointers, with their texts interned in the pool. A first pass creates an object for
 * each context in use and indexes it by the address of its source. A second pass fills in the
 * patterns and turns names into pointers; contexts may target each other in cycles, because the
 * objects exist by then. The caller owns the objects in `out`, main first, and frees them with
 * delete_flat_contexts.
 */
#include "flat_contexts.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

#include "log.h"
#include "parse_exception.h"

namespace {

bool takes_targets(PatternAction a) {
    return a == PatternAction::push || a == PatternAction::set || a == PatternAction::embed;
}

FlatContext* new_flat_context(text_pool& pool, const ResolvedContext& c, const char* syntax_scope) {
    auto* flat = new FlatContext;
    flat->meta_scope = pool.intern(c.meta_scope);
    flat->meta_content_scope = pool.intern(c.meta_content_scope);
    flat->syntax_scope = syntax_scope;
    flat->clear_scopes = c.clear_scopes;
    return flat;
}

std::vector<const char*> pooled(text_pool& pool, const std::vector<std::string>& texts) {
    std::vector<const char*> out;
    out.reserve(texts.size());
    for (const std::string& t : texts)
        out.push_back(pool.intern(t));
    return out;
}

} // namespace

void build_flat_contexts(ResolvedSyntax& syntax, text_pool& pool, std::vector<FlatContext*>& out,
                         substring path) {
    const std::string where = path.to_string();
    // main counts as used though nothing may name it. Targets are gathered from all contexts in
    // one pass, so a context named just by an unused one is still kept.
    std::unordered_set<std::string> used{"main"};
    for (const auto& n : syntax.contexts)
        for (const ResolvedPattern& p : n.value.patterns)
            for (const std::string& t : p.targets)
                used.insert(t);
    if (!syntax.contexts.contains("main"))
        throw ParseException(where + ": no such target main");

    const char* syntax_scope = pool.intern(syntax.scope);
    // Keyed by address, so the contexts must stay in place while missing embeds are inserted
    // below.
    std::unordered_map<const ResolvedContext*, FlatContext*> index;
    std::vector<std::string> missing_embeds;
    std::unordered_set<std::string> missing_seen;
    FlatContext* main = nullptr;
    std::vector<FlatContext*> others;
    for (const auto& n : syntax.contexts) {
        if (!used.count(n.key)) {
            if (!n.value.meta_scope.empty() && n.key.find("#anon_") == std::string::npos)
                log_line() << where << ": context " << n.key
                           << " has a scope name, but is unreachable,"
                           << " so the name will never be used";
            continue;
        }
        // Missing names are gathered here and inserted after the loop, so the container doesn't
        // change while it is being walked.
        for (const ResolvedPattern& p : n.value.patterns)
            if (p.action == PatternAction::embed)
                for (const std::string& t : p.targets)
                    if (!syntax.contexts.contains(t) && t != "$top_level_main" &&
                        missing_seen.insert(t).second)
                        missing_embeds.push_back(t);
        FlatContext* flat = new_flat_context(pool, n.value, syntax_scope);
        index[&n.value] = flat;
        if (n.key == "main")
            main = flat;
        else
            others.push_back(flat);
    }
    out.push_back(main);
    out.insert(out.end(), others.begin(), others.end());

    for (const std::string& name : missing_embeds) {
        log_line() << where << ": embed " << name << " could not be found";
        ResolvedContext& empty = syntax.contexts.find_or_insert(name);
        empty = ResolvedContext();
        FlatContext* flat = new_flat_context(pool, empty, syntax_scope);
        index[&empty] = flat;
        out.push_back(flat);
    }

    for (const auto& n : syntax.contexts) {
        auto it = index.find(&n.value);
        if (it == index.end())
            continue;
        FlatContext& flat = *it->second;
        flat.patterns.reserve(n.value.patterns.size());
        for (const ResolvedPattern& p : n.value.patterns) {
            FlatPattern fp;
            const auto code = static_cast<uint32_t>(p.action);
            // Codes 1 to 5 pass through and others become 0, so 6 is stored as 0.
            fp.action = code >= 1 && code <= 5 ? static_cast<uint8_t>(code) : 0;
            if (takes_targets(p.action)) {
                for (const std::string& t : p.targets) {
                    const ResolvedContext* target =
                        syntax.contexts.find_value(t == "$top_level_main" ? "main" : t);
                    auto found = target ? index.find(target) : index.end();
                    // `out` already holds the objects made so far, so the caller can still free
                    // them after this throw.
                    if (found == index.end())
                        throw ParseException(where + ": no such target " + t);
                    fp.targets.push_back(found->second);
                }
            }
            fp.captures = pooled(pool, p.captures);
            fp.scope = pool.intern(p.scope);
            fp.regex = pool.intern(p.regex);
            fp.escape = pool.intern(p.escape);
            fp.embed_scope = pool.intern(p.embed_scope);
            fp.escape_captures = pooled(pool, p.escape_captures);
            fp.textmate_rules = p.textmate_rules;
            flat.patterns.push_back(std::move(fp));
        }
    }
}

// Targets point back into this same list, so deleting along the list alone frees each context
// once, even where contexts refer to each other.
void delete_flat_contexts(std::vector<FlatContext*>& contexts) {
    for (FlatContext* c : contexts)
        delete c;
    contexts.clear();
}
