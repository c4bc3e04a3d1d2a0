#pragma once
// The ".lumarin-syntax" reader: a YAML document naming the syntax and listing its contexts, each a
// list of patterns, read into a SyntaxDefinition. Inline contexts written under push or set
// become named contexts ("#anon_<context>_<n>"), and when a "prototype" context exists every
// context that does not opt out (and is not reachable from the prototype) gets a leading
// {meta_prototype: prototype} entry. References to other files, variables and includes are left
// for the resolution.
//
// Every failure throws ParseException with a fixed message and, where the value is known, its
// line and column; the definition given is only written on success.

#include <string>
#include <vector>

#include "substring.h"
#include "syntax_definition.h"

class value;

// Reads `text` (a whole file; `path` names it in messages) into `out`.
void parse_syntax_yaml(const std::string& text, substring path, SyntaxDefinition& out);

// Reading helpers over the value tree, exposed for the other readers of YAML syntax data.
// True for a string value: its text and position.
bool value_get_positioned_string(const value& v, PositionedString& out);
// False when `object` has no string member `key`.
bool value_object_get_positioned_string(const value& object, substring key, PositionedString& out);
// Appends the strings of a list value; false at the first member that is not a string (the
// strings before it are kept).
bool value_get_positioned_string_list(const value& list, std::vector<PositionedString>& out);
