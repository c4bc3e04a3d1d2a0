/*
 * Answers yes-or-no questions about a line or scope from preference metadata, looking each answer
 * up once per scope. A query picks its setting's name and per-scope array by the same enum value,
 * then passes both to one of the two free functions. On a pattern miss, the metadata gives a text,
 * the pattern cache turns it into a compiled pattern, and the array keeps a pointer to that. The
 * match itself runs on every call, whereas a switch's answer is stored outright. Both kinds of
 * array must be emptied whenever the metadata or the syntax changes.
 */
#include "indent_rules.h"

#include <string>
#include <unordered_map>

#include "atom_table.h"
#include "log.h"
#include "onig_pattern.h"
#include "plist.h"
#include "regex_error.h"

namespace {

// Matches nothing within a line: an "a" can never stand before the line start.
constexpr const char* never_matching_pattern = "a^";

} // namespace

// Nodes of an unordered_map never move, which is what the per-scope arrays rely on.
struct indent_pattern_cache::table {
    // Keyed by text alone, so settings and scopes with the same pattern text share one compiled
    // pattern.
    std::unordered_map<std::string, SP<onig_pattern>> by_text;
    SP<onig_pattern> never;
};

indent_pattern_cache::indent_pattern_cache() : m_table(std::make_unique<table>()) {}
indent_pattern_cache::~indent_pattern_cache() = default;

size_t indent_pattern_cache::size() const {
    return m_table->by_text.size();
}

const SP<onig_pattern>* indent_pattern_cache::get(substring text, substring setting) {
    std::string key = text.to_string();
    auto found = m_table->by_text.find(key);
    if (found != m_table->by_text.end())
        return &found->second;
    SP<onig_pattern> compiled;
    try {
        onig_pattern_compile(compiled, text, 0);
    } catch (const oniguruma::regex_error& e) {
        log_line() << "unable to parse " << setting.to_string() << ": " << e.what();
        // Compiled on the first failure and then shared by all texts that do not compile.
        if (!m_table->never)
            onig_pattern_compile(m_table->never, substring(never_matching_pattern), 0);
        compiled = m_table->never;
    }
    // A failed text is stored too, so asking for it again finds the entry and neither compiles nor
    // logs a second time.
    return &m_table->by_text.emplace(std::move(key), std::move(compiled)).first->second;
}

bool meta_regex_matches_line(MetaInfoSource* meta, usubstring line, const interned_scope* scope,
                             substring setting, std::vector<const SP<onig_pattern>*>& cache,
                             indent_pattern_cache& patterns, bool line_cut_short) {
    if (!meta || !scope || scope->id < 0)
        return false;
    const size_t id = static_cast<size_t>(scope->id);
    // Ids index the array directly: id 7 on an array of 3 grows it to 8, with slots 3 to 7 null,
    // meaning not looked up.
    if (cache.size() <= id)
        cache.resize(id + 1, nullptr);
    if (!cache[id]) {
        const plist_value* v = meta->best_setting_for_scope(setting, scope->text());
        substring text(never_matching_pattern);
        // An empty string counts as no pattern, since an empty regex would match every line.
        if (v && v->is_string() && !v->string().empty())
            text = v->string();
        cache[id] = patterns.get(text, setting);
    }
    // A line with a null begin is matched as an empty range at a real address, so a pattern such
    // as "^$" can still match it.
    static const char32_t empty_line[1] = {0};
    const char32_t* begin = line.begin ? line.begin : empty_line;
    const char32_t* end = line.begin ? line.end : empty_line;
    onig_region region;
    onig_match match;
    match.region = region.get();
    try {
        return onig_pattern_match_at_start(begin, end, line_cut_short, match, *cache[id]);
    } catch (const oniguruma::regex_error& e) {
        // A pattern past the search bounds on this line: treat it as not matching.
        log_line() << "regex error: " << e.what();
        // The failure is not cached: the pattern stays in its slot and is tried afresh on the next
        // line.
        return false;
    }
}

bool meta_bool_for_scope(MetaInfoSource* meta, const interned_scope* scope, substring setting,
                         std::vector<uint8_t>& cache) {
    if (!meta || !scope || scope->id < 0)
        return false;
    const size_t id = static_cast<size_t>(scope->id);
    if (cache.size() <= id)
        cache.resize(id + 1, 255);
    if (cache[id] != 255)
        return cache[id] > 0;
    const plist_value* v = meta->best_setting_for_scope(setting, scope->text());
    // A missing or non-boolean value is stored as 0, so it is not looked up again either.
    const bool on = v && v->kind() == plist_kind::boolean && v->boolean();
    cache[id] = on ? 1 : 0;
    return on;
}

// The order must follow the enum, or a query would read another setting's metadata.
const char* const IndentRules::pattern_setting_names[pattern_setting_count] = {
    "increaseIndentPattern",        "batchIncreaseIndentPattern",
    "decreaseIndentPattern",        "batchDecreaseIndentPattern",
    "bracketIndentNextLinePattern", "disableIndentNextLinePattern",
    "unIndentedLinePattern",        "cancelCompletion",
};

const char* const IndentRules::switch_setting_names[switch_setting_count] = {
    "preserveIndent",
    "indentParens",
    "indentSquareBrackets",
};

IndentRules::IndentRules(MetaInfoSource* source) : m_source(source) {
    // The callback holds this object's address, which copying cannot duplicate because it is
    // deleted.
    m_observer.set_callback([this] { clear_scope_caches(); });
    if (m_source)
        m_source->change_value().add_listener(&m_observer);
}

IndentRules::~IndentRules() = default;

bool IndentRules::matches(pattern_setting setting, usubstring line, const interned_scope* scope,
                          bool line_cut_short) {
    return meta_regex_matches_line(m_source, line, scope, substring(pattern_setting_names[setting]),
                                   m_pattern_caches[setting], m_patterns, line_cut_short);
}

bool IndentRules::switch_on(switch_setting setting, const interned_scope* scope) {
    return meta_bool_for_scope(m_source, scope, substring(switch_setting_names[setting]),
                               m_switch_caches[setting]);
}

bool IndentRules::increases_indent(usubstring line, const interned_scope* scope, bool plain_only,
                                   bool line_cut_short) {
    // The batch pattern is looked up and tried only when the plain one did not match.
    return matches(increase_indent, line, scope, line_cut_short) ||
           (!plain_only && matches(batch_increase_indent, line, scope, line_cut_short));
}

bool IndentRules::decreases_indent(usubstring line, const interned_scope* scope, bool plain_only,
                                   bool line_cut_short) {
    return matches(decrease_indent, line, scope, line_cut_short) ||
           (!plain_only && matches(batch_decrease_indent, line, scope, line_cut_short));
}

void IndentRules::set_syntax(const SP<SyntaxLexer>& syntax) {
    // Setting the same syntax again keeps the arrays, as its scope ids still mean the same.
    if (syntax.get() == m_syntax.get())
        return;
    m_syntax = syntax;
    clear_scope_caches();
}

void IndentRules::clear_scope_caches() {
    // Clearing sets the size to zero, so the next resize writes fresh "not looked up" marks into
    // every slot and no old answer can reappear.
    for (auto& cache : m_pattern_caches)
        cache.clear();
    for (auto& cache : m_switch_caches)
        cache.clear();
}
