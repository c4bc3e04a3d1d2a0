#pragma once
// Variable substitution: a syntax file's regexes may use "{{name}}" for a named fragment of the
// same file. Substitution is plain text replacement (the value is not wrapped in a group),
// recursive up to ten levels, once per file with that file's own variables.

#include <string>
#include <string_view>

#include "regex_program.h"
#include "string_hash_map.h"
#include "substring.h"
#include "syntax_definition.h"

class char_buffer;

class variable_table {
public:
    // No regex expands past this many bytes, or this many references (values may be empty).
    static constexpr size_t max_expansion = 1 << 20;

    variable_table();

    // Adds the pair, or replaces the value of an existing name. The texts must outlive the table.
    void set(substring name, substring text);

    enum class result { ok, missing, recursive, too_large };

    // Appends the expansion of `input` to `output`. A name without a value is copied as written
    // and recorded in `missing` (the last one met wins); a reference ten levels down is dropped.
    result expand(substring input, char_buffer& output, substring& missing, int depth) const;

private:
    result expand_at(substring input, char_buffer& output, substring& missing, int depth,
                     size_t& budget) const;

    regex_program m_finder;
    string_hash_map<std::string_view> m_values;
};

// The expanded text of `regex`, or ParseException "missing variable NAME" at the regex's
// position, "recursive variable reference" (no position) or "variable expansion too large" at
// its position.
std::string expand_pattern_variables(const PositionedString& regex, const variable_table& table);

// Substitutes the definition's own variables in every match and escape regex of every context,
// with_prototype patterns included. Throws as expand_pattern_variables.
void expand_definition_variables(SyntaxDefinition& definition);
