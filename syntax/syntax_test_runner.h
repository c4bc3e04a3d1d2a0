#pragma once
// Syntax test files: a sample of source in the tested language, interleaved with comment lines
// that point at characters of the sample line above and name the scope those characters must
// have.
//
//   // SYNTAX TEST "Packages/C/C.tmLanguage"
//   int x;
//   // <- storage.type
//   //  ^ variable - string
//
// Line 1 names the syntax: the comment start marker, "SYNTAX TEST", the syntax path in double
// quotes, and the comment end marker (may be empty). An assertion line holds the comment start,
// then either a run of carets (one check per caret, at the carets' columns) or "<-" (one check at
// the column where the comment start begins), then a scope selector, ended by the comment end
// when there is one. Every other line is a sample line, line 1 included.
//
// Columns are 1-based positions in the assertion line; they address the sample line by code
// point (assertion lines are plain ASCII up to their carets).
//
// Thread-safety: parsing has no state; run_syntax_test lexes in a buffer of its own, on the
// calling thread.

#include <cstdint>
#include <string>
#include <vector>

#include "substring.h"

class StylerManager;
class SyntaxLoader;

struct syntax_test_assertion {
    std::string selector;
    // 1-based number of the sample line tested.
    int32_t line = 0;
    // 1-based column of the first tested character.
    int32_t column = 0;
    // Number of consecutive characters tested.
    int32_t length = 0;
};

struct syntax_test_result {
    // Character checks made, or 1 when the file did not parse.
    int32_t assertions = 0;
    // One message per failed check (or the parse error): the file name, then
    // ":line:column: [selector] does not match scope [scope]" or ":line: message".
    std::vector<std::string> failures;
};

struct syntax_test_header {
    std::string comment_start;
    std::string syntax_path;
    std::string comment_end;
};

struct syntax_test_file {
    std::string syntax_path;
    std::vector<syntax_test_assertion> assertions;
    // Set when parsing failed (then nothing else is valid): the message and its 1-based line.
    std::string error;
    int32_t error_line = 0;
};

// Parses the first line. False with `error` set ("unable to find SYNTAX TEST marker", "unable to
// determine comment start marker", "missing syntax marker", "unclosed quote").
bool parse_syntax_test_header(substring first_line, syntax_test_header& header, std::string& error);

// Parses a whole test file (lines end at LF, CR or CR LF). Stops at the first bad line: false,
// with the message and its line number in `out`.
bool parse_syntax_test(substring text, syntax_test_file& out);

// Parses `text` (the file's UTF-8 contents; `file_name` only labels the messages), lexes it in a
// fresh buffer with the syntax the header names (through `loader`; a path that names no
// definition lexes as plain text after the loader's report) and checks every asserted character.
syntax_test_result run_syntax_test(substring file_name, substring text, SyntaxLoader& loader,
                                   StylerManager& stylers);
