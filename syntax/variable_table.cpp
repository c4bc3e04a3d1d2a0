#include "variable_table.h"

#include <vector>

#include "char_buffer.h"
#include "parse_exception.h"

namespace {

constexpr int max_depth = 10;
constexpr int max_pattern_nesting = 256;

}  // namespace

variable_table::variable_table() {
    const bool compiled =
        m_finder.compile("\\{\\{([A-Za-z_][A-Za-z_0-9]*)\\}\\}", regex_program::direct);
    (void)compiled;
}

void variable_table::set(substring name, substring text) {
    m_values.find_or_insert(name) = text.view();
}

variable_table::result variable_table::expand(substring input, char_buffer& output,
                                              substring& missing, int depth) const {
    size_t budget = max_expansion;
    return expand_at(input, output, missing, depth, budget);
}

variable_table::result variable_table::expand_at(substring input, char_buffer& output,
                                                 substring& missing, int depth,
                                                 size_t& budget) const {
    result status = result::ok;
    std::vector<substring> groups;
    const char* cursor = input.begin;
    while (cursor != input.end) {
        substring found;
        if (!m_finder.search(substring(cursor, input.end), &found, &groups))
            break;
        if (budget-- == 0)
            return result::too_large;
        output.append_range(cursor, found.begin);
        const substring name = groups.at(0);
        const std::string_view* text = m_values.find_value(name);
        if (!text) {
            missing = name;
            output.append(found);
            if (status == result::ok)
                status = result::missing;
        } else if (depth + 1 < max_depth) {
            const result inner = expand_at(substring(text->data(), text->data() + text->size()),
                                           output, missing, depth + 1, budget);
            if (inner == result::too_large)
                return inner;
            if (inner != result::ok && status == result::ok)
                status = inner;
        } else {
            status = result::recursive;
        }
        if (output.size() > max_expansion)
            return result::too_large;
        cursor = found.end;
    }
    output.append_range(cursor, input.end);
    return output.size() > max_expansion ? result::too_large : status;
}

std::string expand_pattern_variables(const PositionedString& regex, const variable_table& table) {
    char_buffer out;
    substring missing;
    const variable_table::result status = table.expand(regex.text, out, missing, 0);
    if (status == variable_table::result::too_large)
        throw ParseException("variable expansion too large", regex.position());
    if (status != variable_table::result::ok) {
        if (!missing.empty())
            throw ParseException("missing variable " + missing.to_string(), regex.position());
        throw ParseException("recursive variable reference");
    }
    return out.to_string();
}

namespace {

void expand_patterns(std::vector<PatternDefinition>& patterns, const variable_table& table,
                     int depth) {
    if (depth > max_pattern_nesting)
        throw ParseException("nesting too deep");
    for (PatternDefinition& p : patterns) {
        if (p.kind != PatternDefinition::kind_match)
            continue;
        p.match.text = expand_pattern_variables(p.match, table);
        p.escape.text = expand_pattern_variables(p.escape, table);
        expand_patterns(p.with_prototype, table, depth + 1);
    }
}

}  // namespace

void expand_definition_variables(SyntaxDefinition& definition) {
    variable_table table;
    for (const auto& v : definition.variables)
        table.set(v.key, v.value.text);
    for (auto& c : definition.contexts) {
        expand_patterns(c.value.prefix_patterns, table, 0);
        expand_patterns(c.value.patterns, table, 0);
    }
}
