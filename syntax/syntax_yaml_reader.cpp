// The reader works on the value tree: first inline contexts are lifted out and named, then the
// prototype entries are inserted, then every context's list is read. The tree is at most 64
// levels deep (the YAML reader's limit); the walks that follow context names rather than the tree
// are iterative or bounded, so no file can make them recurse without end.
#include "syntax_yaml_reader.h"

#include <yaml-cpp/exceptions.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <utility>

#include "load_error.h"
#include "value.h"
#include "yaml.h"

namespace {

// Limit for the depth that walk_patterns and parse_context_patterns carry along as they recurse;
// beyond it they throw.
constexpr int max_nesting = 256;

source_position position_of(const value& v) {
    return make_source_position(v.line(), v.column());
}

// Marked as not returning, so code after a failed check can rely on the condition without an else
// branch.
[[noreturn]] void fail(const char* message, const value& at) {
    throw ParseException(message, position_of(at));
}

// For errors reported without a position, such as a missing key, where there is no value to point
// at.
[[noreturn]] void fail(const char* message) {
    throw ParseException(message);
}

// A name made by the reader takes the position of the value it stands in for, so later messages
// still lead to a place in the file.
value string_value(const std::string& text, const value& position_from) {
    value v = value::construct_from_string(text);
    v.set_position(position_from.line(), position_from.column());
    return v;
}

// ---- lifting inline contexts out ----

struct anonymous_extractor {
    // The three references belong to extract_anonymous_contexts and must outlive the extractor.
    // The counter is shared by nested walks of one context, so its generated names differ;
    // `lifted` gathers the results of all contexts.
    const std::string& context_name;
    int& counter;
    std::vector<std::pair<std::string, value>>& lifted;

    void walk_patterns(value& list, int depth) {
        if (depth > max_nesting)
            fail("nesting too deep", list);
        if (!list.is_array())
            fail("patterns must be a vector", list);
        // Members that are not mappings are passed over here, as they cannot hold an inline
        // context.
        for (value& member : list.as_array()) {
            if (!member.is_object())
                continue;
            // Both keys are handled even if one mapping has both, although parse_match_pattern
            // later uses push and ignores set.
            for (const char* key : {"push", "set"})
                if (value* target = member.find_key(key))
                    walk_target(*target, depth);
            // Patterns in here may have inline targets of their own. The list itself stays in the
            // member; a value that is not a list is refused by the nested call.
            if (value* with_prototype = member.find_key("with_prototype"))
                walk_patterns(*with_prototype, depth + 1);
        }
    }

    // A list starting with a mapping is one inline context; a list starting with a list holds
    // several (each member list treated the same way in turn).
    void walk_target(value& target, int depth) {
        // A plain name needs no lifting, and an empty list has no first member to judge by.
        if (!target.is_array() || target.as_array().empty())
            return;
        // The first member alone decides. A list that starts with a name is left as it is, and
        // parse_targets refuses it if a later member is not a string.
        const value& first = target.as_array().front();
        if (first.is_object()) {
            // The number is taken before the body is walked, so an outer context in "main" becomes
            // "#anon_main_0" and one nested in it "#anon_main_1". The names cannot clash with the
            // file's own, since names containing '#' are refused before this pass.
            const std::string name = "#anon_" + context_name + "_" + std::to_string(counter++);
            // The body has to be moved out before the slot is overwritten by the name; the
            // position is then read from `body`, because `target` has been moved from.
            value body = std::move(target);
            target = string_value(name, body);
            // Runs before the body is stored, so inline contexts nested in it have already been
            // replaced by names. This puts inner contexts ahead of outer ones in `lifted`.
            walk_patterns(body, depth + 1);
            lifted.emplace_back(name, std::move(body));
        } else if (first.is_array()) {
            // Each member list is replaced in place: two inline contexts in one push become a list
            // of two names, in the same order.
            for (value& member : target.as_array())
                if (member.is_array())
                    walk_target(member, depth + 1);
        }
    }
};

void extract_anonymous_contexts(value_object& contexts) {
    // Held apart until the loop is done, so that the map does not change while it is being
    // iterated; the lifted bodies need no further walk.
    std::vector<std::pair<std::string, value>> lifted;
    for (auto& [name, list] : contexts) {
        // Restarts for each context; the context name inside the generated name keeps the results
        // of different contexts apart.
        int counter = 0;
        anonymous_extractor extractor{name, counter, lifted};
        extractor.walk_patterns(list, 0);
    }
    for (auto& [name, list] : lifted)
        contexts.emplace(std::move(name), std::move(list));
}

// ---- prototype references ----

void add_target(const value_object& contexts, const value& target, std::set<std::string>& seen,
                std::vector<const value*>& pending) {
    if (!target.is_string())
        return;
    // Unknown names are skipped. A name already in `seen` is not queued again, which is what ends
    // the walk on contexts that refer to each other in a circle.
    auto it = contexts.find(target.as_string());
    if (it == contexts.end() || !seen.insert(it->first).second)
        return;
    // The queue points into `contexts`, so the map and its lists must not change during the walk.
    if (it->second.is_array())
        pending.push_back(&it->second);
}

// Every context reachable from `list` through push, set and include (not embed, with_prototype
// or other syntaxes) joins `seen`.
void collect_reachable_contexts(const value_object& contexts, const value& list,
                                std::set<std::string>& seen) {
    // A work list instead of recursion, since chains of names can be far longer than the tree is
    // deep. Entries are arrays: add_target checks this, and the caller must check it for `list`.
    std::vector<const value*> pending{&list};
    while (!pending.empty()) {
        const value* current = pending.back();
        pending.pop_back();
        for (const value& member : current->as_array()) {
            if (!member.is_object())
                continue;
            // Follows the same preference as the pattern reader: push comes before set. A push
            // that is neither a string nor a list gives way to set, and an include beside a match
            // is not followed.
            if (member.find_key("match")) {
                const value* targets = member.find_key("push");
                if (!targets || !(targets->is_string() || targets->is_array()))
                    targets = member.find_key("set");
                if (!targets)
                    continue;
                if (targets->is_array()) {
                    for (const value& t : targets->as_array())
                        add_target(contexts, t, seen, pending);
                } else {
                    add_target(contexts, *targets, seen, pending);
                }
            } else if (const value* include = member.find_key("include")) {
                add_target(contexts, *include, seen, pending);
            }
        }
    }
}

void insert_prototype_references(value_object& contexts) {
    auto prototype = contexts.find(std::string("prototype"));
    if (prototype == contexts.end())
        return;
    // Contexts the prototype itself uses must get no reference to it, or it would lead back into
    // itself. If the prototype includes "comments" and that pushes "block", all three are left
    // out.
    std::set<std::string> reachable{"prototype"};
    if (prototype->second.is_array())
        collect_reachable_contexts(contexts, prototype->second, reachable);
    for (auto& [name, list] : contexts) {
        if (reachable.count(name) || !list.is_array())
            continue;
        bool include_prototype = true;
        // The last boolean flag in the list wins; without one the prototype is included. Lifted
        // contexts are in the map by now and are treated like named ones.
        for (const value& member : list.as_array()) {
            const value* flag = member.find_key("meta_include_prototype");
            if (flag && flag->is_bool())
                include_prototype = flag->as_bool();
        }
        if (!include_prototype)
            continue;
        // Added as an ordinary member, which read_meta_entry later stores in the context. Being
        // first, it is overridden by a meta_prototype that the file's own list sets further down.
        value_object entry;
        entry.emplace("meta_prototype", value::construct_from_cstring("prototype"));
        std::vector<value>& members = list.as_array();
        members.insert(members.begin(), value::construct_object_move(std::move(entry)));
    }
}

// ---- patterns ----

// The group number of a captures key: leading blanks and a sign allowed, digits up to the first
// other byte; -1 when it is out of 0..256 or reads as 0 without being exactly "0".
int capture_index(const std::string& key) {
    // "3" gives 3 and "2x" gives 2, while "x" and "00" both read as 0 and are refused. A number
    // too large for the type is clamped by strtoll and so fails the upper limit.
    const long long n = std::strtoll(key.c_str(), nullptr, 10);
    if (n < 0 || n > 256 || (n == 0 && key != "0"))
        return -1;
    return static_cast<int>(n);
}

void parse_captures(const value& member, const value& captures,
                    std::vector<PositionedString>& out) {
    for (const auto& [key, scope] : captures.as_object()) {
        const int group = capture_index(key);
        if (group < 0)
            fail("bad capture index", member);
        if (!scope.is_string())
            fail("capture scope must be a string", member);
        // Groups the file leaves out become empty strings: keys 0 and 3 give four entries, with 1
        // and 2 empty. capture_index limits the size to 257.
        if (out.size() <= static_cast<size_t>(group))
            out.resize(group + 1);
        value_get_positioned_string(scope, out[group]);
    }
}

// The targets of push, set or embed: one string or a list of strings.
void parse_targets(const value& target, std::vector<PositionedString>& out) {
    // A single name is stored as a list of one, so users of the pattern deal with one form.
    if (target.is_string()) {
        out.emplace_back();
        value_get_positioned_string(target, out.back());
        return;
    }
    if (target.is_array()) {
        // All members are checked before any is stored; the list reader below would otherwise stop
        // quietly at the first one that is not a string.
        for (const value& t : target.as_array())
            if (!t.is_string())
                fail("unexpected action type, expected string or a list of strings", target);
        value_get_positioned_string_list(target, out);
        return;
    }
    fail("unexpected action type, expected string or a list of strings", target);
}

// Stores a meta entry of `member` in the context; false when the member is not one.
bool read_meta_entry(const value& member, ContextDefinition& context) {
    // The first key that fits decides and ends the reading of this member. A meta key with a value
    // of the wrong type counts as absent, so the caller goes on to look for match or include;
    // clear_scopes is stricter and throws.
    if (value_object_get_positioned_string(member, "meta_scope", context.meta_scope))
        return true;
    if (value_object_get_positioned_string(member, "meta_content_scope",
                                           context.meta_content_scope))
        return true;
    const value* include_prototype = member.find_key("meta_include_prototype");
    if (include_prototype && include_prototype->is_bool()) {
        context.meta_include_prototype = include_prototype->as_bool();
        return true;
    }
    const value* prototype = member.find_key("meta_prototype");
    if (prototype && prototype->is_string()) {
        context.meta_prototype = prototype->as_string();
        return true;
    }
    const value* clear = member.find_key("clear_scopes");
    if (!clear)
        return false;
    if (clear->is_bool()) {
        // false keeps the default: nothing is cleared.
        context.clear_scopes = clear->as_bool() ? -1 : 0;
    } else if (clear->is_integer()) {
        // Zero and negative numbers are refused, so the stored -1 can come from true alone. Larger
        // numbers are capped: 3000000000 is stored as 2147483647.
        const int64_t n = clear->as_int64();
        if (n < 1)
            fail("clear_scopes must be greater than or equal to 1", member);
        context.clear_scopes = n > INT32_MAX ? INT32_MAX : static_cast<int32_t>(n);
    } else {
        fail("clear_scopes must be a boolean or an integer", member);
    }
    return true;
}

// Declared ahead because with_prototype makes the two functions call each other.
void parse_context_patterns(const value& list, std::vector<PatternDefinition>& out,
                            ContextDefinition* context, int depth);

void parse_match_pattern(const value& member, const value& match, PatternDefinition& p, int depth) {
    if (!match.is_string())
        fail("invalid type for match", match);
    value_get_positioned_string(match, p.match);
    const value* target = nullptr;
    const value* pop = member.find_key("pop");
    // Actions are tried in the order embed, pop, push, set, and the first that applies is taken.
    // "pop: false" does not apply, so a push or set beside it still counts.
    if (const value* embed = member.find_key("embed")) {
        p.action = PatternAction::embed;
        target = embed;
        value_object_get_positioned_string(member, "embed_scope", p.embed_scope);
        // A value that is not a string is reported like a missing one.
        if (!value_object_get_positioned_string(member, "escape", p.escape))
            fail("must specify escape with embed", member);
        const value* escape_captures = member.find_key("escape_captures");
        if (escape_captures && escape_captures->is_object())
            parse_captures(member, *escape_captures, p.escape_captures);
    } else if (pop && pop->is_bool() && pop->as_bool()) {
        p.action = PatternAction::pop;
    } else if (const value* push = member.find_key("push")) {
        p.action = PatternAction::push;
        target = push;
    } else if (const value* set = member.find_key("set")) {
        p.action = PatternAction::set;
        target = set;
    }
    // Stays null for pop and for a match without an action, which leaves the targets empty.
    if (target)
        parse_targets(*target, p.targets);
    value_object_get_positioned_string(member, "scope", p.scope);
    const value* captures = member.find_key("captures");
    if (captures && captures->is_object())
        parse_captures(member, *captures, p.captures);
    // Read with a null context, since these patterns belong to none: a meta_scope entry in this
    // list ends in the error "expected match or include".
    const value* with_prototype = member.find_key("with_prototype");
    if (with_prototype && with_prototype->is_array())
        parse_context_patterns(*with_prototype, p.with_prototype, nullptr, depth + 1);
}

void parse_context_patterns(const value& list, std::vector<PatternDefinition>& out,
                            ContextDefinition* context, int depth) {
    if (depth > max_nesting)
        fail("nesting too deep", list);
    // Tested before anything else in a member, because these spellings would otherwise end in the
    // general message about match or include.
    static const std::pair<const char*, const char*> misspelled[] = {
        {"meta-scope", "expected meta_scope, not meta-scope"},
        {"meta-content-scope", "expected meta_content_scope, not meta-content-scope"},
        {"meta-include-prototype", "expected meta_include_prototype, not meta-include-prototype"},
        {"with-prototype", "expected with_prototype, not with-prototype"},
    };
    for (const value& member : list.as_array()) {
        for (const auto& [key, message] : misspelled)
            if (member.find_key(key))
                fail(message, member);
        // A meta entry changes the context and adds no pattern, so the number of patterns can be
        // smaller than the number of members.
        if (context && read_meta_entry(member, *context))
            continue;
        const value* match = member.find_key("match");
        const value* include = member.find_key("include");
        if (match && include)
            fail("must specify match or include, not both", member);
        if (!match && !include)
            fail("expected match or include", member);
        PatternDefinition p;
        if (match) {
            parse_match_pattern(member, *match, p, depth);
        } else {
            if (!include->is_string())
                fail("include must be a string", member);
            // Set for includes alone; a match leaves the kind at its default.
            p.kind = PatternDefinition::kind_include;
            value_get_positioned_string(*include, p.include);
        }
        out.push_back(std::move(p));
    }
}

value parse_document(const std::string& text, substring path) {
    value root;
    int32_t line = 0;
    int32_t column = 0;
    std::string message;
    bool ok = false;
    // Failure arrives in two ways, as a false result with the position filled in or as an
    // exception from yaml-cpp. Both end in the same variables, so callers see a single kind of
    // error that names the path.
    try {
        ok = parse_yaml(text, root, &line, &column, &message);
    } catch (const YAML::Exception& e) {
        message = e.msg;
        line = e.mark.line;
        column = e.mark.column;
    }
    if (!ok) {
        load_error error;
        error.operation = "parse lumarin-syntax";
        error.message = message;
        error.add_location(path, line, column);
        throw ParseException(error.to_string());
    }
    return root;
}

} // namespace

// On false `out` keeps its old contents, so a default set beforehand survives a value of another
// type.
bool value_get_positioned_string(const value& v, PositionedString& out) {
    if (!v.is_string())
        return false;
    out.text = v.as_string();
    out.line = static_cast<int16_t>(v.line());
    out.column = static_cast<int16_t>(v.column());
    return true;
}

// A missing key and a value of the wrong type give the same false, which callers use to treat
// optional keys as unset.
bool value_object_get_positioned_string(const value& object, substring key, PositionedString& out) {
    const value* member = object.find_key(key);
    return member && value_get_positioned_string(*member, out);
}

// Stops at the first member that is not a string and keeps those before it: "a", 3, "b" leaves "a"
// in `out`.
bool value_get_positioned_string_list(const value& list, std::vector<PositionedString>& out) {
    for (const value& member : list.as_array()) {
        PositionedString s;
        if (!value_get_positioned_string(member, s))
            return false;
        out.push_back(std::move(s));
    }
    return true;
}

void parse_syntax_yaml(const std::string& text, substring path, SyntaxDefinition& out) {
    value root = parse_document(text, path);
    if (!root.is_object())
        fail("top level value must be a map", root);

    // Built aside and moved into `out` at the very end, so an exception on the way leaves the
    // caller's definition unchanged.
    SyntaxDefinition definition;
    value_object_get_positioned_string(root, "name", definition.name);
    value_object_get_positioned_string(root, "first_line_match", definition.first_line_match);
    value_object_get_positioned_string(root, "scope", definition.scope);
    // Optional keys with a value of an unexpected type are ignored here, unlike variables and
    // contexts, which throw.
    const value* extensions = root.find_key("file_extensions");
    if (extensions && extensions->is_array())
        value_get_positioned_string_list(*extensions, definition.file_extensions);
    const value* hidden = root.find_key("hidden");
    if (hidden && hidden->is_bool())
        definition.hidden = hidden->as_bool();

    if (const value* variables = root.find_key("variables")) {
        if (!variables->is_object())
            fail("variables must be a map", *variables);
        for (const auto& [name, v] : variables->as_object()) {
            if (!v.is_string())
                fail("variable values must be strings");
            value_get_positioned_string(v, definition.variables.find_or_insert(name));
        }
    }
    // Covers a missing scope, one that is not a string and an empty one alike. An error in the
    // variables is reported first.
    if (definition.scope.empty())
        fail("missing required key scope");

    value* contexts = root.find_key("contexts");
    if (!contexts)
        fail("missing required key contexts");
    if (!contexts->is_object())
        fail("contexts must be a map", *contexts);
    value_object& members = contexts->as_object();
    if (!members.count(std::string("main")))
        fail("missing main context", *contexts);
    // Has to run before inline contexts are lifted out, because the names generated for them start
    // with '#' and would be refused.
    for (const auto& [name, list] : members) {
        for (char c : {':', '#', '$'}) {
            if (name.find(c) != std::string::npos)
                throw ParseException(std::string("context names may not include \"") + c + "\"");
        }
    }

    // Lifting comes first: collect_reachable_contexts follows names and would not see inline
    // targets, and the lifted contexts need their own prototype references.
    extract_anonymous_contexts(members);
    insert_prototype_references(members);

    // Lifted contexts are members by now, so they enter the definition in the same way as the
    // named ones.
    for (const auto& [name, list] : members) {
        if (!list.is_array())
            fail("patterns must be a vector", list);
        ContextDefinition& context = definition.contexts.find_or_insert(name);
        parse_context_patterns(list, context.patterns, &context, 0);
    }
    out = std::move(definition);
}
