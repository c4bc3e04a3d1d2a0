// Rules nest as deeply as the property list does; reading and converting stop at 256 levels.
#include "tm_language.h"

#include <cstdlib>
#include <sstream>

#include "atom_table.h"
#include "log.h"
#include "parse_exception.h"
#include "plist.h"
#include "value.h"

namespace {

constexpr int max_nesting = 256;
// Highest group number accepted, so a capture list holds at most 257 entries, 0 to 256.
constexpr long max_capture = 256;

[[noreturn]] void fail(const std::string& message) {
    throw ParseException(message);
}

// Rules keep their strings in the grammar's arena, so they do not depend on the property list they
// were read from. An empty string takes no arena space.
substring copy_to(arena& a, substring s) {
    return s.empty() ? substring() : arena_copy_substring(s, a);
}

// The string member `key` copied into the arena; empty when missing.
substring optional_string(const plist_dict& dict, const atom* key, arena& a) {
    return copy_to(a, dict.get_optional_string(key));
}

const plist_dict& as_dict(const plist_value& v) {
    if (!v.is_dict())
        throw_expected_dictionary();
    return v.dict();
}

// Stores each capture name at the index of its group number and leaves unnamed groups empty. The
// list only grows and entries are overwritten singly, so a second call lays its names over the
// first: captures {1: a, 2: b} followed by beginCaptures {1: c} gives an empty entry, c, b.
void parse_tm_captures(const plist_dict& rule, const atom* key, std::vector<substring>& list,
                       arena& a) {
    const plist_value* captures = rule.find(key);
    if (!captures)
        return;
    const plist_dict& entries = as_dict(*captures);
    // Group numbers as the C library reads them; above 256 no grammar means a real group, and
    // the list would be sized by the number.
    long largest = -1;
    // This pass only finds the size and skips numbers above the limit; the second pass rejects
    // them. With no usable number, largest stays -1 and the list keeps its size.
    entries.for_each([&](const plist_dict::entry& e) {
        const long n = std::strtol(e.key->text().to_string().c_str(), nullptr, 10);
        if (n <= max_capture && n > largest)
            largest = n;
    });
    if (static_cast<long>(list.size()) < largest + 1)
        list.resize(largest + 1);
    entries.for_each([&](const plist_dict::entry& e) {
        const long n = std::strtol(e.key->text().to_string().c_str(), nullptr, 10);
        // Must come before the list is indexed: the first pass made no room for these numbers.
        if (n < 0 || n > max_capture)
            fail("Unexpected key value");
        const plist_dict& capture = as_dict(e.value);
        const plist_value* name = capture.find(startup_keys().name);
        // The name must be the sole member, so a capture that also carries patterns is refused,
        // not read in part.
        if (capture.size() != 1 || !name)
            fail("Unexpected capture value");
        if (!name->is_string())
            fail("Capture value must be string");
        list[n] = copy_to(a, name->string());
    });
}

// Declared ahead because rules and pattern lists parse each other recursively.
TmRuleRef parse_tm_rule(const plist_value& v, arena& a, int depth);

// Here depth is that of the dictionary holding the list; its members are parsed one level deeper.
// A missing list adds nothing, and members for which parse_tm_rule returns null are left out.
void parse_tm_patterns(const plist_dict& dict, std::vector<TmRuleRef>& out, arena& a, int depth) {
    const plist_value* patterns = dict.find(startup_keys().patterns);
    if (!patterns)
        return;
    if (!patterns->is_array())
        fail("Patterns must be an array");
    for (const plist_value& member : patterns->as_array())
        if (TmRuleRef rule = parse_tm_rule(member, a, depth + 1))
            out.push_back(std::move(rule));
}

// Builds one rule from a dictionary, taking its kind from the first key found in the order match,
// include, begin, patterns. A dictionary with both match and begin is therefore a match rule and
// its begin is not read. Returns null for a dictionary with none of the four; malformed members
// throw.
TmRuleRef parse_tm_rule(const plist_value& v, arena& a, int depth) {
    // Top-level rules and repository entries arrive with depth 1, so level 256 is still read and
    // level 257 is refused. This bounds the recursion through parse_tm_patterns.
    if (depth > max_nesting)
        fail("nesting too deep");
    const plist_dict& dict = as_dict(v);
    const startup_key_atoms& k = startup_keys();
    auto rule = std::make_shared<TmRule>();
    if (dict.find(k.match)) {
        rule->type = TmRule::kind::match;
        rule->match = copy_to(a, dict.get_string(k.match));
        rule->name = optional_string(dict, k.name, a);
        parse_tm_captures(dict, k.captures, rule->captures, a);
    } else if (dict.find(k.include)) {
        rule->type = TmRule::kind::include;
        rule->include = copy_to(a, dict.get_string(k.include));
    } else if (dict.find(k.begin)) {
        rule->type = TmRule::kind::begin;
        rule->begin = copy_to(a, dict.get_string(k.begin));
        // An end pattern takes precedence: while is used only when end is absent. With neither,
        // get_string below throws for the missing end.
        if (dict.find(k.while_pattern) && !dict.find(k.end)) {
            rule->has_while = true;
            rule->while_pattern = copy_to(a, dict.get_string(k.while_pattern));
            parse_tm_captures(dict, k.captures, rule->while_captures, a);
            parse_tm_captures(dict, k.while_captures, rule->while_captures, a);
        } else {
            rule->end = copy_to(a, dict.get_string(k.end));
        }
        rule->name = optional_string(dict, k.name, a);
        rule->content_name = optional_string(dict, k.content_name, a);
        // The shared captures go into both lists first, then the specific ones replace them group
        // by group. Swapping the calls would let the shared names win.
        parse_tm_captures(dict, k.captures, rule->begin_captures, a);
        parse_tm_captures(dict, k.begin_captures, rule->begin_captures, a);
        parse_tm_captures(dict, k.captures, rule->end_captures, a);
        parse_tm_captures(dict, k.end_captures, rule->end_captures, a);
        if (const plist_value* last = dict.find(k.apply_end_pattern_last)) {
            if (last->kind() != plist_kind::integer)
                fail("applyEndPatternLast must be an integer");
            // Only the integer 1 turns this on; other integers leave the end pattern first.
            rule->apply_end_pattern_last = last->integer() == 1;
        }
        parse_tm_patterns(dict, rule->patterns, a, depth);
    } else if (dict.find(k.patterns)) {
        rule->type = TmRule::kind::patterns;
        parse_tm_patterns(dict, rule->patterns, a, depth);
    } else {
        // A rule of no known kind is logged and dropped, so the rest of the grammar still loads.
        std::ostringstream text;
        v.to_value().print(text);
        log_line() << "unexpected rule type, was expecting one of match, include, "
                   << "begin or patterns, got: " << text.str();
        return nullptr;
    }
    return rule;
}

// Goes through a std::string, so the definition can outlive the grammar's arena.
PositionedString positioned(substring s) {
    return PositionedString(s.to_string());
}

// Keeps empty entries, since the index of an entry is its capture group number.
std::vector<PositionedString> positioned_list(const std::vector<substring>& list) {
    std::vector<PositionedString> out;
    out.reserve(list.size());
    for (substring s : list)
        out.push_back(positioned(s));
    return out;
}

// Turns an include into the name the definition uses: "$self" gives "main", "#a.b" gives ".a..b",
// "source.c" gives "scope:source.c" and "source.c#a.b" gives "scope:source.c#.a..b". The escaping
// must match the one used for repository contexts in to_definition, or the reference would miss
// its context.
std::string include_target(substring text) {
    if (!text.empty() && text[0] == '$') {
        if (text == substring("$self"))
            return "main";
        if (text == substring("$base"))
            return "$top_level_main";
        fail("Unknown include " + text.to_string());
    }
    if (!text.empty() && text[0] == '#')
        return repository_context_name(substring(text.begin + 1, text.end));
    // "source.x#key" names the repository entry "key" of another grammar.
    for (const char* p = text.begin; p != text.end; ++p) {
        if (*p == '#')
            return "scope:" + std::string(text.begin, p + 1) +
                   repository_context_name(substring(p + 1, text.end));
    }
    return "scope:" + text.to_string();
}

// Appends the patterns for one rule to the named context, in rule order. Includes are written as
// names and not followed, so a grammar that includes itself does not recurse here.
void convert_tm_rule(const TmRule& rule, SyntaxDefinition& definition, const std::string& context,
                     int depth) {
    // Top-level rules start at 0 here but at 1 when read, so a grammar accepted by TmGrammar::read
    // reaches 255 at most.
    if (depth > max_nesting)
        fail("nesting too deep");
    switch (rule.type) {
    case TmRule::kind::match: {
        PatternDefinition p;
        p.match = positioned(rule.match);
        p.scope = positioned(rule.name);
        p.captures = positioned_list(rule.captures);
        p.textmate_rules = true;
        definition.contexts.find_or_insert(context).patterns.push_back(std::move(p));
        break;
    }
    case TmRule::kind::begin: {
        // The number is the count of contexts so far. The enclosing context already exists and the
        // new one is inserted before any child is converted, so the count has grown by the next
        // use and no number repeats. With only "main" present the name is "#anon_1".
        const std::string inner = "#anon_" + std::to_string(definition.contexts.size());
        PatternDefinition push;
        push.match = positioned(rule.begin);
        push.captures = positioned_list(rule.begin_captures);
        push.action = PatternAction::push;
        push.textmate_rules = true;
        push.targets.push_back(PositionedString(inner));
        definition.contexts.find_or_insert(context).patterns.push_back(std::move(push));

        ContextDefinition& created = definition.contexts.find_or_insert(inner);
        created.meta_include_prototype = false;
        // The rule's name is set on the pushed context, not on the push pattern, whose scope stays
        // empty.
        created.meta_scope = positioned(rule.name);
        created.meta_content_scope = positioned(rule.content_name);
        if (rule.has_while) {
            // Tried by the lexer at the start of each later line, before the other patterns.
            PatternDefinition condition;
            condition.match = positioned(rule.while_pattern);
            condition.captures = positioned_list(rule.while_captures);
            condition.action = PatternAction::textmate_while;
            condition.textmate_rules = true;
            created.patterns.push_back(std::move(condition));
            for (const TmRuleRef& child : rule.patterns)
                convert_tm_rule(*child, definition, inner, depth + 1);
            // A while context gets no pop pattern; the condition added above takes the place of an
            // end.
            break;
        }
        PatternDefinition end;
        end.match = positioned(rule.end);
        end.captures = positioned_list(rule.end_captures);
        end.action = PatternAction::pop;
        end.textmate_rules = true;
        // Added before the children by default, or after them with applyEndPatternLast, which
        // changes its place in the pattern order.
        if (!rule.apply_end_pattern_last)
            created.patterns.push_back(end);
        for (const TmRuleRef& child : rule.patterns)
            convert_tm_rule(*child, definition, inner, depth + 1);
        // Looked up again instead of using created, because converting the children may have
        // inserted more contexts.
        if (rule.apply_end_pattern_last)
            definition.contexts.find_or_insert(inner).patterns.push_back(std::move(end));
        break;
    }
    // Creates no context of its own: the children are spliced into the enclosing one at this point
    // in the order.
    case TmRule::kind::patterns:
        for (const TmRuleRef& child : rule.patterns)
            convert_tm_rule(*child, definition, context, depth + 1);
        break;
    case TmRule::kind::include: {
        PatternDefinition p;
        p.kind = PatternDefinition::kind_include;
        p.include = PositionedString(include_target(rule.include));
        definition.contexts.find_or_insert(context).patterns.push_back(std::move(p));
        break;
    }
    }
}

} // namespace

// Each "." after the leading one is followed by ".", "c", "s" or "h", which makes the escaping
// reversible and keeps keys apart: "a:b" becomes ".a.cb" while "a.cb" becomes ".a..cb".
std::string repository_context_name(substring key) {
    std::string name = ".";
    for (const char* p = key.begin; p != key.end; ++p) {
        switch (*p) {
        case '.':
            name += "..";
            break;
        case ':':
            name += ".c";
            break;
        case '/':
            name += ".s";
            break;
        case '#':
            name += ".h";
            break;
        default:
            name += *p;
        }
    }
    return name;
}

// Expects a fresh grammar, because patterns and file types are appended and a repository key
// already present counts as a duplicate. Only name is required; other missing members keep empty
// or default values. A throw can leave the grammar partly filled.
void TmGrammar::read(const plist_value& root, TmGrammar& grammar) {
    const plist_dict& dict = as_dict(root);
    const startup_key_atoms& k = startup_keys();
    grammar.name = dict.get_string(k.name).to_string();
    grammar.scope_name = dict.get_optional_string(k.scope_name).to_string();
    grammar.first_line_match = dict.get_optional_string(k.first_line_match).to_string();
    grammar.folding_start_marker = dict.get_optional_string(k.folding_start_marker).to_string();
    grammar.folding_stop_marker = dict.get_optional_string(k.folding_stop_marker).to_string();
    if (const plist_value* hidden = dict.find(k.hidden)) {
        if (hidden->kind() != plist_kind::boolean)
            fail("Wrong type for key hidden expected bool");
        grammar.hidden = hidden->boolean();
    }
    if (const plist_value* types = dict.find(k.file_types)) {
        for (const plist_value& t : types->as_array()) {
            if (!t.is_string())
                throw_expected_string();
            grammar.file_types.push_back(t.string().to_string());
        }
    }
    parse_tm_patterns(dict, grammar.patterns, grammar.m_arena, 0);
    if (const plist_value* repository = dict.find(k.repository)) {
        as_dict(*repository).for_each([&](const plist_dict::entry& e) {
            if (grammar.repository.contains(e.key->text()))
                fail("Duplicate repository entry");
            // Depth 1 gives repository entries the same nesting allowance as top-level patterns.
            // An entry whose rule is dropped is not inserted.
            if (TmRuleRef rule = parse_tm_rule(e.value, grammar.m_arena, 1))
                grammar.repository.find_or_insert(e.key->text()) = std::move(rule);
        });
    }
}

// Builds into a local definition and moves it out at the end, so a conversion that throws leaves
// the caller's definition as it was.
void TmGrammar::to_definition(SyntaxDefinition& out) const {
    SyntaxDefinition definition;
    definition.name = PositionedString(name);
    definition.first_line_match = PositionedString(first_line_match);
    definition.scope = PositionedString(scope_name);
    for (const std::string& t : file_types)
        definition.file_extensions.push_back(PositionedString(t));
    definition.hidden = hidden;
    // Inserted before any rule is converted, so "main" exists even for a grammar without patterns
    // and generated names start at "#anon_1".
    definition.contexts.find_or_insert("main").meta_include_prototype = false;
    for (const TmRuleRef& rule : patterns)
        convert_tm_rule(*rule, definition, "main", 0);
    for (const auto& entry : repository) {
        const std::string context = repository_context_name(entry.key);
        // Creating the context first keeps it present even when its rule adds no patterns, and
        // settles the context count before generated names are drawn from it.
        definition.contexts.find_or_insert(context).meta_include_prototype = false;
        convert_tm_rule(*entry.value, definition, context, 0);
    }
    out = std::move(definition);
}

// Runs the three stages in order: XML to property list, property list to grammar, grammar to
// definition. The document is declared before root and the grammar, so it outlives both. The
// caller's out is replaced only by the last stage, after everything that can fail.
void tm_language_to_definition(substring path, char* text, SyntaxDefinition& out) {
    plist_document document;
    plist_value root;
    parse_plist_xml(path, text, root, document);
    TmGrammar grammar;
    TmGrammar::read(root, grammar);
    grammar.to_definition(out);
}
