#pragma once
// The ".tmLanguage" reader: a TextMate grammar (an XML property list) read into a TmGrammar of
// shared rules, then converted into the same SyntaxDefinition a ".lumarin-syntax" file gives.
// A begin/end rule becomes a push into a generated context ("#anon_<n>") whose first pattern
// (last, with applyEndPatternLast) pops at the end regex; a repository entry becomes the context
// "." + its escaped key; includes become context names or "scope:" references.
//
// Every failure is a ParseException without a position.

#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "string_hash_map.h"
#include "substring.h"
#include "syntax_definition.h"

class plist_value;

struct TmRule;
using TmRuleRef = std::shared_ptr<const TmRule>;

// One rule; exactly one of the four kinds. Strings live in the grammar's arena.
struct TmRule {
    enum class kind { match, begin, patterns, include };

    kind type = kind::match;
    substring match; // match rules
    substring begin; // begin rules
    substring end;
    substring name;                  // match and begin rules
    substring content_name;          // begin rules
    std::vector<substring> captures; // match rules
    std::vector<substring> begin_captures;
    std::vector<substring> end_captures;
    bool apply_end_pattern_last = false;
    // A begin rule with a while pattern instead of an end pattern.
    bool has_while = false;
    substring while_pattern;
    std::vector<substring> while_captures;
    std::vector<TmRuleRef> patterns; // begin and patterns rules
    substring include;               // include rules
};

class TmGrammar {
public:
    TmGrammar() = default;
    TmGrammar(const TmGrammar&) = delete;
    TmGrammar& operator=(const TmGrammar&) = delete;

    std::string name;
    std::string scope_name;
    std::string first_line_match;
    std::vector<std::string> file_types;
    std::string folding_start_marker;
    std::string folding_stop_marker;
    bool hidden = false;
    std::vector<TmRuleRef> patterns;
    string_hash_map<TmRuleRef> repository;

    // Fills `grammar` from the root of a property list.
    static void read(const plist_value& root, TmGrammar& grammar);
    // Converts the grammar into `out` (replacing it).
    void to_definition(SyntaxDefinition& out) const;

    arena& strings() { return m_arena; }

private:
    arena m_arena;
};

// Parses the NUL-terminated property-list XML in `text` (in place) and converts the grammar into
// `out`; `path` names the file in messages. Throws ParseException.
void tm_language_to_definition(substring path, char* text, SyntaxDefinition& out);

// The context name of a repository key: "." + the key with "." as "..", ":" as ".c", "/" as
// ".s" and "#" as ".h", so it never collides with "main", "#anon_" names or another key.
std::string repository_context_name(substring key);
