#pragma once
// The in-memory forms of a syntax definition between its file and the compiled syntax:
//
//   SyntaxDefinition   what one file states (both readers and the definition cache give it);
//   ResolvedSyntax     every context with includes inlined and references fully named;
//   FlatContext        the records the compiled-syntax builder consumes.
//
// Context names. A file's own contexts have plain names ("main"; never ":", "#" or "$"). The
// readers generate "#anon_<context>_<n>" (inline contexts of a .lumarin-syntax file),
// "#anon_<n>" (begin/end rules of a .tmLanguage grammar) and "." + escaped key (tmLanguage
// repository entries). References to other syntaxes are "scope:<scope>", "$top_level_main", or a
// path containing ".lumarin-syntax" or ".tmLanguage" (optionally "#" and a context name).

#include <cstdint>
#include <string>
#include <vector>

#include "arena.h"
#include "parse_exception.h"
#include "string_hash_map.h"
#include "substring.h"

class value;

// A text and where in the source file it was written (-1 when it has no place: generated, or
// read from a property list).
struct PositionedString {
    std::string text;
    int16_t line = -1;
    int16_t column = -1;

    PositionedString() = default;
    PositionedString(std::string t, int16_t l = -1, int16_t c = -1)
        : text(std::move(t)), line(l), column(c) {}

    bool empty() const { return text.empty(); }
    // The packed position for ParseException: line low, column high; -1/-1 is no position.
    source_position position() const {
        return static_cast<source_position>(
            static_cast<uint16_t>(line) |
            (static_cast<uint32_t>(static_cast<uint16_t>(column)) << 16));
    }
};

// textmate_while: a TextMate while condition, tried only at the start of each line after the
// one that pushed its context.
enum class PatternAction : uint32_t {
    none = 0,
    push = 1,
    pop = 2,
    set = 3,
    embed = 4,
    textmate_while = 5
};

struct PatternDefinition {
    static constexpr uint32_t kind_match = 0;
    static constexpr uint32_t kind_include = 1;

    uint32_t kind = kind_match;
    PositionedString match;
    PositionedString scope;
    // Scope per capture group by group number (0 the whole match); empty text for a group that
    // names none.
    std::vector<PositionedString> captures;
    PatternAction action = PatternAction::none;
    // Context names or syntax references in stack order; embed has exactly one.
    std::vector<PositionedString> targets;
    // Patterns put in front of every context reached through the last target.
    std::vector<PatternDefinition> with_prototype;
    PositionedString embed_scope;
    PositionedString escape;
    std::vector<PositionedString> escape_captures;
    PositionedString include;
    // Read from a TextMate grammar: \G matches only where the begin match of the rule that pushed
    // the current context ended (on that line), and "$n" in a scope name is group n's text.
    bool textmate_rules = false;
};

struct ContextDefinition {
    PositionedString meta_scope;
    PositionedString meta_content_scope;
    // 0 nothing is cleared, -1 everything, n >= 1 that many scopes.
    int32_t clear_scopes = 0;
    // Patterns matched before everything else (with_prototype patterns added by resolution).
    std::vector<PatternDefinition> prefix_patterns;
    // The context whose patterns are inlined after prefix_patterns (normally "prototype").
    std::string meta_prototype;
    bool meta_include_prototype = true;
    std::vector<PatternDefinition> patterns;
};

struct SyntaxDefinition {
    PositionedString name;
    PositionedString first_line_match;
    PositionedString scope;
    std::vector<PositionedString> file_extensions;
    bool hidden = false;
    string_hash_map<ContextDefinition> contexts;
    string_hash_map<PositionedString> variables;
};

// The resolved form (filled by the resolution; positions are not kept).
struct ResolvedPattern {
    std::string regex;
    std::string scope;
    std::vector<std::string> captures;
    PatternAction action = PatternAction::none;
    std::vector<std::string> targets;
    std::string embed_scope;
    std::string escape;
    std::vector<std::string> escape_captures;
    bool textmate_rules = false;
};

struct ResolvedContext {
    std::string meta_scope;
    std::string meta_content_scope;
    int32_t clear_scopes = 0;
    std::vector<ResolvedPattern> patterns;
};

struct ResolvedSyntax {
    std::string name;
    std::string first_line_match;
    std::string scope;
    std::vector<std::string> file_extensions;
    bool hidden = false;
    string_hash_map<ResolvedContext> contexts;
};

// Equal texts get the same NUL-terminated copy, so pooled scopes and regexes compare by pointer.
// The copies live in the arena given at construction.
class text_pool {
public:
    explicit text_pool(arena& storage) : m_storage(&storage) {}
    const char* intern(substring text);

private:
    arena* m_storage;
    string_hash_map<const char*> m_texts;
};

struct FlatContext;

struct FlatPattern {
    uint8_t action = 0;
    std::vector<FlatContext*> targets;
    const char* regex = nullptr;
    const char* scope = nullptr;
    std::vector<const char*> captures;
    const char* embed_scope = nullptr;
    const char* escape = nullptr;
    std::vector<const char*> escape_captures;
    bool textmate_rules = false;
};

struct FlatContext {
    std::vector<FlatPattern> patterns;
    const char* meta_scope = nullptr;
    const char* meta_content_scope = nullptr;
    const char* syntax_scope = nullptr;
    int32_t clear_scopes = 0;
    uint32_t index = 0;
};

// The global context map of one compilation, and its worklist of (name, context) pairs in
// insertion order. Contexts are never removed while a compilation runs.
using context_map = string_hash_map<ContextDefinition>;
using context_worklist = std::vector<std::pair<std::string, ContextDefinition*>>;

// Inserts a copy of `context` under `name` (which must not be present yet) and appends the pair
// to the worklist; returns the inserted context.
ContextDefinition* context_map_insert(context_map& map, context_worklist& worklist, substring name,
                                      const ContextDefinition& context);
