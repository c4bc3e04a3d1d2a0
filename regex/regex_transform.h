#pragma once
// Regex transforms: rewriting text with a regular expression, a format and option letters, in the
// manner of a sed substitution. Two users: snippet field transforms (${1/regex/format/options})
// and the symbol transformations of metadata files (s/regex/format/options entries separated by
// ";" or line breaks, "#" starting a comment).
//
// Option letters (anywhere in the options; every other character is ignored):
//   i  ignore case
//   g  replace every match; without it only the first
//   m  "^" and "$" also match at line breaks; without it only at the ends of the text
// Formats always use boost's format_all syntax, so (?1yes:no) conditionals are available; snippet
// formats write them (?1:yes:no) and are rewritten by snippet_format_to_boost first.
//
// Errors: a regex that does not compile, or a match that exceeds boost's limits, throws
// std::runtime_error; the callers log "regex error: " with the message and go on.

#include <cstdint>
#include <vector>

#include "uregex.h"
#include "usubstring.h"

// One entry of a transformation list as written.
struct regex_transform_source {
    ustring regex;
    ustring format;
    ustring options;
};

// One compiled entry. Copies share the compiled expression.
struct regex_transform {
    uregex regex;
    ustring format;
    uregex_replace_options flags = uregex_replace_default;
};

// Compiles the regex, ignoring case when the options hold "i". Throws as uregex_compile does.
void snippet_transform_regex(uregex& out, const ustring& regex, const ustring& options);

// The replace options for the option letters: always uregex_format_all; uregex_single_line unless
// they hold "m"; uregex_format_first_only unless they hold "g".
uregex_replace_options snippet_transform_flags(const ustring& options);

// The format with every run of digits, optionally preceded by "(", that is followed by ":"
// written without that ":", turning (?1:yes:no) into boost's (?1yes:no). It applies to every such
// run, also outside conditionals. Writes into `out`.
void snippet_format_to_boost(ustring& out, const ustring& format);

// Parses a transformation list and compiles it into `out` (emptied first). An entry left
// unfinished at the end of the text is logged as "Malformed regex transform: " with the text from
// its opening "/" and dropped. Backslash escapes stay in the regex and format as written. Throws
// std::runtime_error at the first regex that does not compile; `out` then holds the entries
// compiled before it.
void parse_regex_transformations(usubstring text, std::vector<regex_transform>& out);

// The compile step of parse_regex_transformations on its own: regex and options through
// snippet_transform_regex and snippet_transform_flags, the format unchanged.
void compile_regex_transformations(const std::vector<regex_transform_source>& sources,
                                   std::vector<regex_transform>& out);

// Applies a list in order, each entry replacing the result of the one before. An entry that
// throws is logged as "regex error: " with the message and leaves the text as it was.
void apply_regex_transformations(const std::vector<regex_transform>& transforms, ustring& text);

// A snippet field transform: compiles the regex with the options, rewrites the format with
// snippet_format_to_boost and replaces within `text`. An empty regex leaves the text unchanged;
// so does an error, which is logged as "regex error: " with the message.
void apply_snippet_transform(ustring& text, const ustring& regex, const ustring& format,
                             const ustring& options);
