/*
 * Reads one syntax definition and compiles its regexes one by one, collecting the failures instead
 * of stopping at the first. Variables are checked before patterns, and both go through the same
 * placeholder table, so a variable that refers to another is handled like a pattern.
 */
#include "syntax_regex_check.h"

#include "regex_program.h"
#include "variable_table.h"

namespace {

bool has_lumarin_syntax_extension(substring path) {
    const substring extension(".lumarin-syntax");
    return path.size() >= extension.size() &&
           substring(path.end - extension.size(), path.end) == extension;
}

// The expanded text keeps the position of the original value, so errors point into the file.
void expand_and_check(std::vector<regex_check_error>& out, const PositionedString& regex,
                      const variable_table& placeholders) {
    check_pattern_regex(out, PositionedString(expand_pattern_variables(regex, placeholders),
                                              regex.line, regex.column));
}

} // namespace

void check_pattern_regex(std::vector<regex_check_error>& out, const PositionedString& regex) {
    regex_program program;
    std::string message;
    int error_line = 0;
    int error_column = 0;
    if (program.compile(regex.text, 0, &message, &error_line, &error_column))
        return;
    regex_check_error e;
    e.line = regex.line;
    e.column = regex.column - 1;
    e.error_line = error_line;
    e.error_column = error_column;
    e.message = std::move(message);
    out.push_back(std::move(e));
}

bool skips_regex_check(const PatternDefinition& pattern) {
    if (pattern.action != PatternAction::pop && pattern.action != PatternAction::set)
        return false;
    // An escaped character is consumed together with its backslash: in `\\1` the second backslash
    // ends the escape and the digit is plain, while `\\\1` holds a real backreference.
    bool escaped = false;
    for (const char c : pattern.match.text) {
        if (escaped) {
            if (c >= '0' && c <= '9')
                return true;
            escaped = false;
        } else if (c == '\\') {
            escaped = true;
        }
    }
    return false;
}

std::vector<regex_check_error> check_syntax_regexes(resource_loader& loader, substring path,
                                                    const syntax_scope_table& scopes) {
    std::vector<regex_check_error> errors;
    if (!has_lumarin_syntax_extension(path))
        return errors;
    std::string reference = path.to_string();
    SyntaxDefinition definition;
    read_syntax_definition(loader, reference, scopes, nullptr, definition);

    // Reserved in full so that no string moves while the table is filled, and declared before the
    // table so as to outlive it.
    std::vector<std::string> runs;
    runs.reserve(static_cast<size_t>(definition.variables.size()));
    variable_table placeholders;
    for (const auto& n : definition.variables) {
        // The 4 is for the braces: "{{ident}}" takes 9 columns, 5 + 4.
        runs.emplace_back(n.key.size() + 4, '_');
        placeholders.set(n.key, runs.back());
    }
    for (const auto& n : definition.variables)
        expand_and_check(errors, n.value, placeholders);
    for (const auto& n : definition.contexts) {
        for (const PatternDefinition& p : n.value.patterns) {
            if (p.kind != PatternDefinition::kind_match)
                continue;
            if (!skips_regex_check(p))
                expand_and_check(errors, p.match, placeholders);
            // One level only: lists nested inside these patterns are not visited.
            for (const PatternDefinition& w : p.with_prototype)
                if (w.kind == PatternDefinition::kind_match && !skips_regex_check(w))
                    expand_and_check(errors, w.match, placeholders);
        }
    }
    return errors;
}
