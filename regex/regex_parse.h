#pragma once
// regex_parse: one UTF-8 pattern into a syntax tree (regex_node.h), with the character classes it
// uses added to the program's class table and its capture groups counted. The accepted language
// and every message are listed in regex_program.h.

#include <cstdint>
#include <string>
#include <vector>

#include "substring.h"

class arena;
struct char_class;
struct regex_node;

// Flags for pattern sets: the pattern must not match the empty string / must not match it at the
// search range start when the run passes run flag 2.
constexpr int regex_parse_no_empty = 1;
constexpr int regex_parse_no_empty_at_guard = 2;
// Capture limit meaning "number every group".
constexpr uint32_t regex_no_capture_limit = 0xFFFFFFFF;

// Groups numbered at or beyond `capture_limit` are parsed as groups without capture. The word
// class is added to `classes` first (entry 0 of an empty table); classes added stay in the table
// even when the parse fails. Nodes come from `nodes`.
//
// Returns the root, or null on an error: then *error_message (when given) holds the first error's
// message and *error_line / *error_column its position in code points from 0 (newlines before it;
// code points after the last of them). Never throws but for allocation failure.
regex_node* regex_parse(substring pattern, int flags, uint32_t capture_limit, int* capture_count,
                        std::vector<char_class>& classes, arena& nodes, std::string* error_message,
                        int* error_line, int* error_column);
