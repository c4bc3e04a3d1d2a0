#pragma once
// The definition cache: a SyntaxDefinition exactly as a reader made it (anonymous contexts
// extracted, prototype entries inserted; no variables substituted, no references followed), kept
// in "Cache/" + the source path without "Packages/" + ".cache" so that the next read of the
// unchanged source skips parsing. The same pattern-list encoding is what a with_prototype digest
// hashes.
//
// Body (little-endian): a string is a u32 byte count and the bytes; a positioned string (P) is a
// string, then line and column as i16 (-1 as 0xFFFF).
//   definition: P name, P first_line_match, P scope, u32 n + n P file_extensions, u8 hidden,
//               u32 n + n contexts, u32 n + n (string name, P value) variables
//   context:    string name, P meta_scope, P meta_content_scope, i32 clear_scopes,
//               pattern list prefix_patterns, string meta_prototype, u8 meta_include_prototype,
//               pattern list patterns
//   pattern list: u32 n + n patterns; pattern: u32 tag (0 match; 2 match read from a TextMate
//               grammar; anything else include), then
//               include: P include
//               match:   P match, P scope, u32 n + n P captures, u32 action, u32 n + n P targets,
//                        pattern list with_prototype, P embed_scope, P escape,
//                        u32 n + n P escape_captures
// Contexts and variables are written in map order; the reader does not depend on it.
//
// A cache body comes from disk and is trusted for nothing: counts are capped by the bytes left,
// with_prototype lists nest at most 256 deep, and a body that is inconsistent in any way (short,
// over-long, a count it cannot hold) is refused, which the caller treats as a cache miss.

#include <string>
#include <vector>

#include "substring.h"
#include "syntax_definition.h"

class byte_buffer;
class byte_reader;

constexpr uint32_t syntax_definition_cache_magic = 0x13e96230;
// The version of the definition readers and of this body behind a cache file: raise it whenever
// the YAML or property-list reader, or the encoding, would give another definition for the same
// source, so that caches made by the older code are read as misses. The definition cache tests
// check it against a digest of the readers' output for known sources.
constexpr uint32_t syntax_definition_reader_version = 2;
// Deepest with_prototype nesting a cache body may hold.
constexpr int syntax_cache_max_nesting = 256;

// "Cache/" + the path after "Packages/" + ".cache"; empty for a path outside "Packages/" (such a
// definition is not cached).
std::string syntax_definition_cache_path(substring resource_path);

void write_positioned_string(byte_buffer& out, const PositionedString& s);
void write_positioned_string_list(byte_buffer& out, const std::vector<PositionedString>& list);
void write_pattern_list(byte_buffer& out, const std::vector<PatternDefinition>& patterns);
void serialize_syntax_definition(byte_buffer& out, const SyntaxDefinition& definition);

// The readers never read past the end (missing bytes read as zero); a damaged body shows as
// in.overran().
void read_positioned_string(byte_reader& in, PositionedString& out);
void read_positioned_string_list(byte_reader& in, std::vector<PositionedString>& out);
// `depth` counts the enclosing with_prototype lists; a non-empty list deeper than the limit
// overruns.
void read_pattern_list(byte_reader& in, std::vector<PatternDefinition>& out, int depth = 0);
void read_context_map(byte_reader& in, string_hash_map<ContextDefinition>& out);

// Fills `out` from a whole body. False when the body is damaged (the reader overran, or bytes
// remain after the definition); `out` is then not to be used.
bool deserialize_syntax_definition(byte_reader& in, SyntaxDefinition& out);

// True when the definition written and read back is equal to it.
bool survives_definition_cache(const SyntaxDefinition& definition);

// Field-by-field equality, positions included, maps compared as sets.
bool same_positioned_string(const PositionedString& a, const PositionedString& b);
bool same_pattern_definition(const PatternDefinition& a, const PatternDefinition& b);
bool same_context_definition(const ContextDefinition& a, const ContextDefinition& b);
bool same_syntax_definition(const SyntaxDefinition& a, const SyntaxDefinition& b);
