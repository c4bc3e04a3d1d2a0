#pragma once
// Which regexes of a ".lumarin-syntax" file the program's own regex engine cannot compile, and
// where each is written. Variables are replaced by runs of "_" as long as their references, so an
// error's column inside a regex still matches the text in the file. Nothing is resolved.

#include <cstdint>
#include <string>
#include <vector>

#include "substring.h"
#include "syntax_definition.h"
#include "syntax_resolution.h"

class resource_loader;

struct regex_check_error {
    // The YAML value holding the regex: its 0-based line, and its column minus 1.
    int32_t line = 0;
    int32_t column = 0;
    // Where inside the regex the compiler stopped, as it reports it.
    int32_t error_line = 0;
    int32_t error_column = 0;
    std::string message;
};

// Compiles `regex` with the automaton compiler and appends an error when it fails.
void check_pattern_regex(std::vector<regex_check_error>& out, const PositionedString& regex);

// True for a pop or set pattern whose match holds a backreference (a backslash, then a digit,
// outside an escaped backslash): it refers to the push match and is completed at run time.
bool skips_regex_check(const PatternDefinition& pattern);

// The failing regexes of the syntax at `path`; none for a path that is not a ".lumarin-syntax".
// Throws ParseException when the file cannot be read or a variable reference is missing.
std::vector<regex_check_error> check_syntax_regexes(resource_loader& loader, substring path,
                                                    const syntax_scope_table& scopes);
