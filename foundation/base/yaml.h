#pragma once
// YAML into values: the system's own syntax definitions are YAML documents, read into the same
// value trees as JSON and handled like JSON from then on.
//
// The text must begin with a "%YAML" directive. Only the first document is read. Plain scalars
// are typed with JSON's rules: "true", "false", numbers whose whole text is a JSON number token
// ("007" is 7, "1e" is 1.0); a plain "null" and an empty node are null; everything else,
// including "~", "Null", "NULL", "yes" and every quoted scalar, is a string. Mapping keys are
// always strings. Aliases produce no value: in a sequence they are left out, as a mapping value
// they are null, and as a key they are an error. Nesting is limited to 64 levels.
//
// Thread-safety: no state outside the call.

#include <cstdint>
#include <string>

class value;

// Reads the first document of `text` into `out` (null when there is none or it is empty) and
// returns true. Without the "%YAML" directive it returns false, with line and column 0 and
// "%YAML indicator is required" appended to `message`. Syntax errors and the values a `value`
// cannot hold ("nesting too deep", "Non-string key used in mapping", "Duplicate key in mapping")
// throw YAML::Exception with the zero-based mark; `out` is then untouched.
bool parse_yaml(const std::string& text, value& out, int32_t* line = nullptr,
                int32_t* column = nullptr, std::string* message = nullptr);
