#pragma once
// File-name patterns of the settings "file_exclude_patterns", "folder_exclude_patterns",
// "file_include_patterns", "folder_include_patterns", "binary_file_patterns" and the index
// patterns, with the include/exclude filter built from them.
//
// Matching ignores ASCII case, because that is what users' settings expect; it decides only
// whether a pattern matches and never whether two paths name the same file (they are compared
// case-sensitively).

#include <cstdint>
#include <string>
#include <vector>

#include "substring.h"

class value;

enum file_pattern_kind : int32_t {
    file_pattern_suffix = 0, // "*" followed by a literal without "*" or "?": "*.txt"
    file_pattern_name = 1,   // any other pattern without '/': "*.t?t", "test_*", "*"
    file_pattern_path = 2,   // contains '/': "build/", "/home/me/proj/out/*"
};

struct file_pattern {
    std::string text;
    int32_t kind = file_pattern_name;

    friend bool operator==(const file_pattern&, const file_pattern&) = default;
};

file_pattern make_file_pattern(substring text);

// Whole-text wildcard match: "*" matches any run of bytes, "?" one UTF-8 character, and every
// other byte itself with ASCII letters folded. An empty pattern matches every text. Linear
// memory, no recursion; worst-case time is pattern length times text length.
bool glob_match_nocase(substring pattern, substring text);

// Matching when only the name is known: kind 0 by suffix, other kinds by glob on the name.
bool file_pattern_matches(substring pattern, bool not_suffix, substring name);
bool any_file_pattern_matches(const std::vector<file_pattern>& patterns, substring name);

// Matching an entry `name` inside the folder `folder_path`. A path pattern is matched against
// folder_path + "/" + name; one that starts with neither '/' nor "*" may match anywhere in the
// path ('node_modules/x' matches any entry whose path contains "/node_modules/x").
bool file_pattern_matches_path(const file_pattern& pattern, substring name, substring folder_path);
bool any_file_pattern_matches_path(const std::vector<file_pattern>& patterns, substring name,
                                   substring folder_path);

struct include_exclude_filter {
    std::vector<file_pattern> include;
    std::vector<file_pattern> exclude;

    // Rejected when there are include patterns and none matches; otherwise accepted exactly when
    // no exclude pattern matches.
    bool accepts(substring name, substring folder_path) const;

    friend bool operator==(const include_exclude_filter&, const include_exclude_filter&) = default;
};

// Patterns from a settings value. The value must be an array of strings: `out` is cleared and
// filled in order; a non-array gives false and an empty vector; the first element that is not a
// string stops the conversion with false, keeping the patterns before it. Callers use `out`
// whatever the result.
bool value_to_file_patterns(const value& array, std::vector<file_pattern>& out);
