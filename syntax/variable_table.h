#pragma once
// Variable substitution: a syntax file's regexes may use "{{name}}" for a named fragment of the
// same file. Substitution is plain text replacement (the value is not wrapped in a group),
// recursive up to ten levels, once per file with that file's own variables. Each variable is
// expanded once; one budget of bytes and references bounds everything a table expands.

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
    // Nor all the regexes of one table together (each variable's own expansion included, counted
    // once; each use of a variable counts its references again).
    static constexpr size_t max_total_bytes = 1 << 25;
    static constexpr size_t max_total_references = 1 << 22;

    variable_table();

    // Adds the pair, or replaces the value of an existing name. The texts must outlive the table.
    void set(substring name, substring text);

    enum class result { ok, missing, recursive, too_large };

    // Appends the expansion of `input` to `output`. A name without a value is copied as written
    // and recorded in `missing` (the last one met wins); a reference ten levels down is dropped.
    result expand(substring input, char_buffer& output, substring& missing, int depth) const;

private:
    // A variable's value with its references expanded, made once.
    struct expansion {
        std::string text;
        result status = result::ok;
        substring missing;
        // Levels of references it holds (1: none), and references counted in expanding it.
        int height = 1;
        size_t references = 0;
        bool in_progress = false;
        bool done = false;
    };

    result expand_at(substring input, char_buffer& output, substring& missing, int depth,
                     size_t& references, int& height) const;
    const expansion& expanded(substring name, std::string_view value) const;

    regex_program m_finder;
    string_hash_map<std::string_view> m_values;
    mutable string_hash_map<expansion> m_expanded;
    mutable size_t m_bytes_left = max_total_bytes;
    mutable size_t m_references_left = max_total_references;
};

// The expanded text of `regex`, or ParseException "missing variable NAME" at the regex's
// position, "recursive variable reference" (no position) or "variable expansion too large" at
// its position.
std::string expand_pattern_variables(const PositionedString& regex, const variable_table& table);

// Substitutes the definition's own variables in every match and escape regex of every context,
// with_prototype patterns included. Throws as expand_pattern_variables.
void expand_definition_variables(SyntaxDefinition& definition);
