#include "syntax_resolution.h"

#include <cstdio>

#include "byte_buffer.h"
#include "log.h"
#include "md5.h"
#include "parse_exception.h"
#include "syntax_definition_cache.h"
#include "variable_table.h"

namespace {

constexpr int max_include_depth = 255;
constexpr int32_t max_generated_contexts = 25000;

bool is_push_or_set(PatternAction a) {
    return a == PatternAction::push || a == PatternAction::set;
}

bool takes_targets(PatternAction a) {
    return is_push_or_set(a) || a == PatternAction::embed;
}

std::vector<std::string> texts(const std::vector<PositionedString>& list) {
    std::vector<std::string> out;
    out.reserve(list.size());
    for (const PositionedString& s : list)
        out.push_back(s.text);
    return out;
}

// True when `context` is a copy already made with the list of `digest` (its name's chain of
// "<digest>::" prefixes holds it). Copying it again would only add that list's patterns a second
// time behind the first, where they can never match first; and a pattern of the copy that pushes
// with the same list back into the copy would otherwise copy without end, each name longer than
// the last.
bool copied_with(substring context, substring digest) {
    constexpr size_t digest_length = 32;
    while (context.size() > digest_length + 2 && context.begin[digest_length] == ':' &&
           context.begin[digest_length + 1] == ':') {
        const substring head(context.begin, context.begin + digest_length);
        for (const char c : head.view())
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
                return false;
        if (head == digest)
            return true;
        context = substring(context.begin + digest_length + 2, context.end);
    }
    return false;
}

// Adds `patterns` (with the with_prototype lists they hold) to the resolved-pattern count.
void charge_patterns(resolution_state& state, const std::vector<PatternDefinition>& patterns) {
    for (const PatternDefinition& p : patterns) {
        if (++state.resolved_patterns > state.max_resolved_patterns)
            throw ParseException("too many patterns after resolving includes");
        charge_patterns(state, p.with_prototype);
    }
}

// Finishes the copies queued by apply_with_prototype. Done by the outermost call in a loop, so
// that a long chain of contexts reached through a with_prototype list never deepens the stack.
void finish_pending_copies(resolution_state& state) {
    if (state.finishing_copies)
        return;
    state.finishing_copies = true;
    try {
        while (!state.pending_copies.empty()) {
            resolution_state::pending_copy job = std::move(state.pending_copies.back());
            state.pending_copies.pop_back();
            ContextDefinition& copy = *job.copy;
            for (PatternDefinition& p : copy.patterns)
                if (p.kind == PatternDefinition::kind_match && p.action == PatternAction::embed)
                    resolve_embed(state, p);
            if (!copy.meta_prototype.empty())
                apply_with_prototype_to_reference(state, copy.meta_prototype, job.list, job.digest);
            for (PatternDefinition& p : copy.patterns) {
                if (p.kind != PatternDefinition::kind_match) {
                    apply_with_prototype_to_reference(state, p.include.text, job.list, job.digest);
                    continue;
                }
                for (PositionedString& t : p.targets)
                    apply_with_prototype_to_reference(state, t.text, job.list, job.digest);
            }
        }
    } catch (...) {
        state.finishing_copies = false;
        state.pending_copies.clear();
        throw;
    }
    state.finishing_copies = false;
}

} // namespace

std::string with_prototype_digest(const std::vector<PatternDefinition>& with_prototype) {
    byte_buffer encoded;
    write_pattern_list(encoded, with_prototype);
    unsigned char digest[md5_digest_size];
    md5_digest(encoded.data(), encoded.size(), digest);
    static const char hex[] = "0123456789abcdef";
    std::string out(2 * md5_digest_size, '0');
    for (size_t i = 0; i < md5_digest_size; ++i) {
        out[2 * i] = hex[digest[i] >> 4];
        out[2 * i + 1] = hex[digest[i] & 15];
    }
    return out;
}

std::string apply_with_prototype(resolution_state& state, std::string target,
                                 const shared_pattern_list& list, substring digest) {
    if (state.contexts.size() > max_generated_contexts)
        throw ParseException(
            "Apparent recursion within a with_prototype action: 25000 context sanity limit hit");
    std::string name;
    if (is_syntax_reference(target)) {
        load_referenced_syntax(state, target, false);
        auto [file, context] = split_context_reference(target);
        if (copied_with(context, digest))
            return target;
        name = file + "#" + digest.to_string() + "::" + context;
    } else {
        if (copied_with(target, digest))
            return target;
        name = digest.to_string() + "::" + target;
    }
    const ContextDefinition* original = state.contexts.find_value(target);
    if (!original)
        return target;
    if (!state.contexts.contains(name)) {
        // A copy costs as much as the patterns it holds: chains of lists copied down chains of
        // contexts would otherwise grow without bound long before the context limit.
        charge_patterns(state, original->patterns);
        charge_patterns(state, original->prefix_patterns);
        charge_patterns(state, *list);
        const ContextDefinition source = *original;
        ContextDefinition* copy = context_map_insert(state.contexts, state.worklist, name, source);
        copy->prefix_patterns.insert(copy->prefix_patterns.end(), list->begin(), list->end());
        state.pending_copies.push_back({copy, list, digest.to_string()});
        finish_pending_copies(state);
    }
    return name;
}

void apply_with_prototype_to_reference(resolution_state& state, std::string& reference,
                                       const shared_pattern_list& list, substring digest) {
    reference = apply_with_prototype(state, std::move(reference), list, digest);
}

void resolve_embed(resolution_state& state, PatternDefinition& pattern) {
    if (pattern.targets.size() != 1)
        return; // left for flatten_patterns to refuse
    ContextDefinition escape_context;
    escape_context.meta_content_scope = pattern.embed_scope;
    escape_context.meta_include_prototype = true;
    PatternDefinition escape;
    escape.match = pattern.escape;
    escape.captures = pattern.escape_captures;
    escape.action = PatternAction::pop;
    escape_context.patterns.push_back(std::move(escape));

    auto list = std::make_shared<std::vector<PatternDefinition>>(1);
    PatternDefinition& ahead = list->front();
    ahead.match = PositionedString("(?=" + pattern.escape.text + ")", pattern.escape.line,
                                   pattern.escape.column);
    ahead.action = PatternAction::pop;
    const std::string digest = with_prototype_digest(*list);

    const std::string embedded =
        apply_with_prototype(state, pattern.targets.front().text, list, digest);
    const std::string escape_name = embedded + "::escape";
    if (!state.contexts.contains(escape_name))
        context_map_insert(state.contexts, state.worklist, escape_name, escape_context);

    pattern.action = PatternAction::push;
    pattern.targets = {PositionedString(escape_name), PositionedString(embedded)};
    pattern.embed_scope = PositionedString();
    pattern.escape = PositionedString();
    pattern.escape_captures.clear();
}

namespace {

bool context_left_out(resolution_state& state, const std::string& name, int depth);

// Whether an include names nothing that can be used: a context that does not exist, the stand-in
// of a file that could not be read, or a context whose rules are all left out.
bool include_left_out(resolution_state& state, std::string include, int depth) {
    if (is_syntax_reference(include)) {
        load_referenced_syntax(state, include, false);
        if (state.unreadable_files.contains(split_context_reference(include).first + "#"))
            return true;
    }
    if (include == "$top_level_main")
        return false;
    if (!state.contexts.contains(include))
        return true;
    return context_left_out(state, include, depth + 1);
}

// A TextMate grammar's rule list as the reference tokenizer reads it: a rule whose own list holds
// rules and loses every one of them (includes of grammars that are not installed, or of rules
// left out in turn) is itself left out, so a fenced block of an uninstalled language gives way to
// the plain fence rule after it. A context being decided counts as kept, as a rule that includes
// itself is kept there.
bool context_left_out(resolution_state& state, const std::string& name, int depth) {
    if (const uint8_t* known = state.left_out_contexts.find_value(name))
        return *known == 1;
    if (depth > max_include_depth)
        return false;
    state.left_out_contexts.find_or_insert(name) = 0;
    const ContextDefinition* context = state.contexts.find_value(name);
    bool any = false;
    bool all = true;
    if (context) {
        // Copied: deciding may load referenced files into the context map.
        const std::vector<PatternDefinition> patterns = context->patterns;
        for (const PatternDefinition& p : patterns) {
            bool left_out = false;
            if (p.kind != PatternDefinition::kind_match)
                left_out = include_left_out(state, p.include.text, depth);
            else if (p.action == PatternAction::pop || p.action == PatternAction::textmate_while)
                continue;
            else if (p.textmate_rules && p.action == PatternAction::push && p.targets.size() == 1)
                left_out = context_left_out(state, p.targets.front().text, depth + 1);
            any = true;
            all = all && left_out;
            if (!all)
                break;
        }
    }
    const bool left_out = any && all;
    state.left_out_contexts.find_or_insert(name) = left_out ? 1 : 2;
    return left_out;
}

} // namespace

void flatten_patterns(resolution_state& state, const std::vector<PatternDefinition>& patterns,
                      ResolvedContext& out, substring messages_name, int depth) {
    if (depth > max_include_depth)
        throw ParseException("stack overflow, it's likely there's an include loop");
    for (const PatternDefinition& p : patterns) {
        if (p.kind != PatternDefinition::kind_match) {
            std::string include = p.include.text;
            if (is_syntax_reference(include))
                load_referenced_syntax(state, include, false);
            const ContextDefinition* included =
                state.contexts.find_value(include == "$top_level_main" ? "main" : include);
            if (!included) {
                const ParseException missing("no such context " + include, p.include.position());
                log_line() << missing.what() << " in " << messages_name.view();
                continue;
            }
            flatten_patterns(state, included->patterns, out, messages_name, depth + 1);
            continue;
        }
        if (p.textmate_rules && p.action == PatternAction::push && p.targets.size() == 1 &&
            context_left_out(state, p.targets.front().text, 0))
            continue;
        if (++state.resolved_patterns > state.max_resolved_patterns)
            throw ParseException("too many patterns after resolving includes");
        ResolvedPattern r;
        r.regex = p.match.text;
        r.scope = p.scope.text;
        r.captures = texts(p.captures);
        r.action = p.action;
        r.targets = texts(p.targets);
        r.embed_scope = p.embed_scope.text;
        r.escape = p.escape.text;
        r.escape_captures = texts(p.escape_captures);
        r.textmate_rules = p.textmate_rules;
        if (takes_targets(p.action) && r.targets.empty())
            throw ParseException("at least one target is required");
        if (p.action == PatternAction::embed && r.targets.size() > 1)
            throw ParseException("only one target is allowed for embed");
        for (std::string& t : r.targets)
            if (is_syntax_reference(t))
                load_referenced_syntax(state, t, p.action == PatternAction::embed);
        if (!p.with_prototype.empty()) {
            if (!is_push_or_set(p.action))
                throw ParseException(
                    "with_prototype is only valid in conjunction with push or set");
            auto list = std::make_shared<const std::vector<PatternDefinition>>(p.with_prototype);
            const std::string digest = with_prototype_digest(*list);
            r.targets.back() = apply_with_prototype(state, r.targets.back(), list, digest);
        }
        out.patterns.push_back(std::move(r));
    }
}

void load_resolved_syntax(resource_loader& loader, substring path, const syntax_scope_table& scopes,
                          ResolvedSyntax& out, syntax_dependency_list* dependencies,
                          bool header_only) {
    std::string reference = path.to_string();
    SyntaxDefinition definition;
    read_syntax_definition(loader, reference, scopes, dependencies, definition);
    out.name = definition.name.text;
    out.first_line_match = definition.first_line_match.text;
    out.scope = definition.scope.text;
    out.file_extensions = texts(definition.file_extensions);
    out.hidden = definition.hidden;
    if (header_only)
        return;
    expand_definition_variables(definition);

    resolution_state state;
    state.loader = &loader;
    state.scopes = &scopes;
    state.dependencies = dependencies;
    state.contexts = definition.contexts;
    for (auto& n : state.contexts)
        state.worklist.emplace_back(n.key, &n.value);

    for (size_t i = 0; i < state.worklist.size(); ++i) {
        const std::string name = state.worklist[i].first;
        const ContextDefinition& context = *state.worklist[i].second;
        ResolvedContext resolved;
        resolved.meta_scope = context.meta_scope.text;
        resolved.meta_content_scope = context.meta_content_scope.text;
        resolved.clear_scopes = context.clear_scopes;
        flatten_patterns(state, context.prefix_patterns, resolved, path, 0);
        if (context.meta_include_prototype && !context.meta_prototype.empty()) {
            const ContextDefinition* prototype = state.contexts.find_value(context.meta_prototype);
            if (!prototype)
                throw ParseException("unknown prototype " + context.meta_prototype);
            flatten_patterns(state, prototype->patterns, resolved, path, 0);
        }
        flatten_patterns(state, context.patterns, resolved, path, 0);
        out.contexts.find_or_insert(name) = std::move(resolved);
    }
}
