/*
 * Replaces "{{name}}" references in a definition's regexes with the text of its variables.
 * expand_definition_variables fills one table and walks the patterns; each regex goes through
 * expand to expand_at, which asks expanded for a variable's record, and expanded runs expand_at on
 * that variable's value the first time. Values must be set before the first expansion, since set
 * does not clear records already made. The byte and reference budgets are shared by these const
 * calls and only shrink.
 */
#include "variable_table.h"

#include <algorithm>
#include <vector>

#include "char_buffer.h"
#include "parse_exception.h"

namespace {

constexpr int max_depth = 10;
constexpr int max_pattern_nesting = 256;

} // namespace

variable_table::variable_table() {
    // A name starts with a letter or underscore, so "{{2}}" stays plain text. The pattern's single
    // capture is what expand_at reads as groups.at(0).
    const bool compiled =
        m_finder.compile("\\{\\{([A-Za-z_][A-Za-z_0-9]*)\\}\\}", regex_program::direct);
    (void)compiled;
}

void variable_table::set(substring name, substring text) {
    m_values.find_or_insert(name) = text.view();
}

variable_table::result variable_table::expand(substring input, char_buffer& output,
                                              substring& missing, int depth) const {
    size_t references = 0;
    int height = 0;
    const size_t before = output.size();
    result status = expand_at(input, output, missing, depth, references, height);
    const size_t bytes = output.size() - before;
    if (status != result::too_large && bytes > m_bytes_left)
        status = result::too_large;
    // The subtraction is capped because the budget is unsigned: taking more than is left would
    // wrap to a huge allowance.
    m_bytes_left -= std::min(bytes, m_bytes_left);
    return status;
}

const variable_table::expansion& variable_table::expanded(substring name,
                                                          std::string_view value) const {
    expansion& e = m_expanded.find_or_insert(name);
    if (e.done)
        return e;
    if (e.in_progress) {
        // A reference back to a variable being expanded: as deep as references go.
        static const expansion cycle = [] {
            expansion c;
            c.status = result::recursive;
            // This height makes depth + e.height >= max_depth true at any depth from 0 up, so
            // expand_at drops the reference and reports recursion.
            c.height = max_depth;
            return c;
        }();
        return cycle;
    }
    e.in_progress = true;
    char_buffer out;
    substring missing;
    size_t references = 0;
    int height = 0;
    // Expanded as if at depth 0, so the record fits any place of use; the caller adds its own
    // depth to the height.
    result status = expand_at(substring(value.data(), value.data() + value.size()), out, missing, 0,
                              references, height);
    // The table may have grown: look the record up again.
    expansion& made = m_expanded.find_or_insert(name);
    made.in_progress = false;
    made.done = true;
    made.status = status;
    made.missing = missing;
    made.height = height + 1;
    made.references = references;
    if (status != result::too_large && out.size() > m_bytes_left)
        made.status = result::too_large;
    // The record is charged here and its copy again in expand: with a = "abc", the first "{{a}}"
    // costs 3 + 3 bytes, later ones 3.
    m_bytes_left -= std::min(out.size(), m_bytes_left);
    if (made.status != result::too_large)
        made.text = out.to_string();
    return made;
}

variable_table::result variable_table::expand_at(substring input, char_buffer& output,
                                                 substring& missing, int depth, size_t& references,
                                                 int& height) const {
    result status = result::ok;
    std::vector<substring> groups;
    const char* cursor = input.begin;
    while (cursor != input.end) {
        substring found;
        if (!m_finder.search(substring(cursor, input.end), &found, &groups))
            break;
        if (++references > max_expansion || m_references_left == 0)
            return result::too_large;
        --m_references_left;
        output.append_range(cursor, found.begin);
        const substring name = groups.at(0);
        const std::string_view* text = m_values.find_value(name);
        if (!text) {
            missing = name;
            output.append(found);
            if (status == result::ok)
                status = result::missing;
        } else {
            const expansion& e = expanded(name, *text);
            if (e.status == result::too_large)
                return result::too_large;
            // The references inside count at every use.
            references += e.references;
            // Tested before subtracting, so the budget cannot wrap. With a = "{{b}}{{b}}" and b =
            // "x", a regex "{{a}}" counts 1 + 2 = 3 references.
            if (references > max_expansion || e.references > m_references_left)
                return result::too_large;
            m_references_left -= e.references;
            // A value without references has height 1, and one that refers to it has 2. From depth
            // 0 a chain of nine variables is inserted; a tenth gives 0 + 10 and is dropped.
            if (depth + e.height >= max_depth) {
                if (status == result::ok)
                    status = result::recursive;
            } else {
                output.append(substring(e.text));
                height = std::max(height, e.height);
                if (e.status == result::missing) {
                    missing = e.missing;
                    if (status == result::ok)
                        status = result::missing;
                } else if (e.status != result::ok && status == result::ok) {
                    status = e.status;
                }
            }
        }
        if (output.size() > max_expansion)
            return result::too_large;
        // Inserted text is not searched again: with a = "{{", the input "{{a}}b}}" yields a
        // literal "{{b}}".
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
        // A missing name is reported ahead of recursion: status keeps the first problem met, but
        // missing is filled in even after a recursive reference.
        if (!missing.empty())
            throw ParseException("missing variable " + missing.to_string(), regex.position());
        throw ParseException("recursive variable reference");
    }
    return out.to_string();
}

namespace {

void expand_patterns(std::vector<PatternDefinition>& patterns, const variable_table& table,
                     int depth) {
    // Tested before the loop, so a match pattern at depth 256 throws even if its own
    // with_prototype is empty.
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

} // namespace

void expand_definition_variables(SyntaxDefinition& definition) {
    variable_table table;
    for (const auto& v : definition.variables)
        table.set(v.key, v.value.text);
    for (auto& c : definition.contexts) {
        expand_patterns(c.value.prefix_patterns, table, 0);
        expand_patterns(c.value.patterns, table, 0);
    }
}
