#pragma once
// Snippet content: text with tab-stop fields ($1, ${1:default}), mirrors (a field written again),
// variables ($NAME, ${NAME:default}) and transformations (${1/regex/format/options}). The content
// is parsed into a node tree, defaults of repeated fields are shared, and the tree is expanded
// against variable values into plain text plus the fields the insertion turns into live fields.
//
// The tree is held in one vector with links by index, and parsing, sharing, expansion and freeing
// walk it with explicit stacks, so deeply nested content cannot overflow the call stack. Content
// whose tree or expansion would grow past fixed limits fails with a message instead of eating
// memory (defaults copied into nested fields can double per nesting level).

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "regex_transform.h"
#include "substring.h"
#include "uregex.h"
#include "usubstring.h"

// Result codes of parse_snippet_content and expand_snippet; snippet_error_message gives the text.
enum snippet_parse_result : int32_t {
    snippet_parse_ok = 0,
    snippet_parse_empty_key = 1,
    snippet_parse_missing_brace = 2,
    snippet_parse_bad_escape = 3, // never produced; kept so that codes keep their messages
    snippet_parse_malformed_regex = 4,
    snippet_parse_too_large = 5,
    snippet_parse_too_deep = 6,
};
const char* snippet_error_message(int32_t code);

// Limits that bound parsing and expansion.
constexpr size_t snippet_max_nodes = 1 << 16;
constexpr size_t snippet_max_tree_text = 1 << 20; // code points held by all nodes
constexpr size_t snippet_max_depth = 256;         // nested braced forms
constexpr size_t snippet_max_expanded = 1 << 20;  // code points of expanded text

struct snippet_node {
    enum node_kind : uint8_t { text_node, field_or_variable };
    node_kind kind = text_node;
    // Text node: its characters; field or variable: its name.
    ustring text;
    ustring regex, format, options;
    int32_t parent = -1, first_child = -1, next = -1;
};

// A parsed content: nodes[0] is the root, a text node starting the top-level chain.
struct snippet_tree {
    std::vector<snippet_node> nodes;
    size_t text_size = 0;
};

// True when the name is made only of ASCII digits (a field rather than a variable).
bool snippet_name_is_field(const ustring& name);
// The field number of a digit name: decimal, saturating at 2147483647; 0 counts as 2147483647.
int32_t snippet_field_number(const ustring& name);

// Parses and shares defaults. On an error `tree` holds the partial tree, to be discarded.
int32_t parse_snippet_content(usubstring content, snippet_tree& tree);

struct snippet_expansion_mirror {
    std::pair<int32_t, int32_t> source; // position indexes of the region copied from
    std::pair<int32_t, int32_t> region; // position indexes of where the transformed text goes
    uregex regex;
    ustring format; // already converted by snippet_format_to_boost
    uregex_replace_options options = uregex_replace_default;
};

struct snippet_expansion_field {
    int32_t number = 0; // 2147483647 for the final field
    std::vector<std::pair<int32_t, int32_t>> regions;
    std::vector<snippet_expansion_mirror> mirrors;
};

struct snippet_expansion {
    ustring text;
    std::vector<int64_t> positions;
    // Ascending field number, the final field (field 0) last; never empty after an expansion.
    std::vector<snippet_expansion_field> fields;
};

using snippet_variables = std::map<ustring, ustring>;

// Parses, expands and builds the fields. False on a parse error or when the expansion passes the
// limits; `error` (may be null) then receives the code and `out` is left empty.
bool expand_snippet(usubstring content, const snippet_variables& variables, snippet_expansion& out,
                    int32_t* error = nullptr);

// The expanded text alone; an unparsable content gives an empty text.
std::string snippet_to_text(substring content, const std::map<std::string, std::string>& variables);
// Snippet-style variables in a plain string, for build systems, window commands and plugins.
void expand_variables(std::string& out, const std::map<std::string, std::string>& variables,
                      substring text);
