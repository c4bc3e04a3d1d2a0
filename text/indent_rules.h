#pragma once
// IndentRules: the per-buffer answers of the indentation preferences (the ".tmPreferences"
// metadata of the syntax subsystem) that automatic indentation and completion consult: does a line
// match the scope's "increaseIndentPattern" and the other pattern settings, is a switch such as
// "preserveIndent" on for the scope.
//
// These questions come for every typed line, so the answers are cached per interned scope id (one
// array per setting) and compiled patterns per pattern text. Scope ids belong to one syntax, so the
// per-scope arrays are emptied when the metadata changes and when the buffer's syntax changes; the
// compiled patterns stay while the buffer lives.
//
// A pattern matches when it matches at the first code point of the line, over the whole line: "^"
// is at the line start and "$" at the line end; later starting points are not tried.
//
// Thread-safety: none; the thread that owns the buffer.

#include <cstdint>
#include <memory>
#include <vector>

#include "ref_counted.h"
#include "stream_source.h"
#include "substring.h"
#include "syntax_lexer.h"
#include "usubstring.h"

class onig_pattern;
class plist_value;

// What the indentation rules need of the preference metadata; the syntax subsystem's
// MetaInfoManager implements it.
class MetaInfoSource {
public:
    virtual ~MetaInfoSource() = default;
    // The value of `setting` whose scope selector best matches the scope path `scope`, or null.
    // Valid until the change value next notifies.
    virtual const plist_value* best_setting_for_scope(substring setting, substring scope) const = 0;
    // Notifies its listeners whenever the metadata changed.
    virtual stream_source_base& change_value() = 0;
};

// Compiled patterns by pattern text. Entries never move and are never dropped while the cache
// lives, so per-scope arrays may point into it.
class indent_pattern_cache {
public:
    indent_pattern_cache();
    ~indent_pattern_cache();
    indent_pattern_cache(const indent_pattern_cache&) = delete;
    indent_pattern_cache& operator=(const indent_pattern_cache&) = delete;

    // The compiled pattern for `text`, compiled on first use. A text that does not compile logs
    // "unable to parse " + setting + ": " + the error once and gets the pattern that never
    // matches.
    const SP<onig_pattern>* get(substring text, substring setting);
    size_t size() const;

private:
    struct table;
    std::unique_ptr<table> m_table;
};

// Whether the best value of the pattern setting `setting` for `scope` matches `line` (see the top
// of this file). `cache` is that setting's per-scope array. A scope without a usable pattern never
// matches. `line_cut_short`: the caller ended `line` before the end of its line, so "$" must not
// match at its end. False without metadata or scope.
bool meta_regex_matches_line(MetaInfoSource* meta, usubstring line, const interned_scope* scope,
                             substring setting, std::vector<const SP<onig_pattern>*>& cache,
                             indent_pattern_cache& patterns, bool line_cut_short = false);

// Whether the best value of the switch `setting` for `scope` is the boolean true (a string "true"
// is not). `cache` is that setting's per-scope array: 255 not looked up, 0 false, 1 true.
bool meta_bool_for_scope(MetaInfoSource* meta, const interned_scope* scope, substring setting,
                         std::vector<uint8_t>& cache);

class IndentRules {
public:
    // The pattern settings, in the order of their names in pattern_setting_names.
    enum pattern_setting : int {
        increase_indent,
        batch_increase_indent,
        decrease_indent,
        batch_decrease_indent,
        bracket_indent_next_line,
        disable_indent_next_line,
        unindented_line,
        cancel_completion,
        pattern_setting_count
    };
    enum switch_setting : int {
        preserve_indent,
        indent_parens,
        indent_square_brackets,
        switch_setting_count
    };
    static const char* const pattern_setting_names[pattern_setting_count];
    static const char* const switch_setting_names[switch_setting_count];

    // `source` may be null (a buffer made without preference metadata: every query answers
    // false); it must outlive the rules.
    explicit IndentRules(MetaInfoSource* source);
    ~IndentRules();
    IndentRules(const IndentRules&) = delete;
    IndentRules& operator=(const IndentRules&) = delete;

    MetaInfoSource* source() const { return m_source; }

    // "increaseIndentPattern" matches, or, unless `plain_only`, "batchIncreaseIndentPattern".
    bool increases_indent(usubstring line, const interned_scope* scope, bool plain_only,
                          bool line_cut_short = false);
    // "decreaseIndentPattern" matches, or, unless `plain_only`, "batchDecreaseIndentPattern".
    bool decreases_indent(usubstring line, const interned_scope* scope, bool plain_only,
                          bool line_cut_short = false);
    bool matches(pattern_setting setting, usubstring line, const interned_scope* scope,
                 bool line_cut_short = false);
    bool switch_on(switch_setting setting, const interned_scope* scope);

    // The syntax-change hook: the scopes given from now on are interned in `syntax`. When it is
    // another syntax than before, the per-scope arrays are emptied. The rules hold the syntax, so
    // that a new syntax never takes the place (and address) of the old one unnoticed.
    void set_syntax(const SP<SyntaxLexer>& syntax);
    // Empties the eleven per-scope arrays, keeping their storage and the compiled patterns.
    void clear_scope_caches();

    const indent_pattern_cache& patterns() const { return m_patterns; }

private:
    MetaInfoSource* m_source;
    observer m_observer;
    SP<SyntaxLexer> m_syntax;
    indent_pattern_cache m_patterns;
    std::vector<const SP<onig_pattern>*> m_pattern_caches[pattern_setting_count];
    std::vector<uint8_t> m_switch_caches[switch_setting_count];
};
