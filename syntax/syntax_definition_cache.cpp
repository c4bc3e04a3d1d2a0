/*
 * Writes a SyntaxDefinition as a plain sequence of bytes, reads it back, and compares two
 * definitions field by field. Fields carry no names, so the readers must take them in exactly the
 * order the writers put them; a change on one side needs the same change on the other, in the
 * minimum sizes and in the comparisons. Damaged input is tracked by the overrun state of the
 * byte_reader: the nested readers return nothing, and deserialize_syntax_definition gives the
 * verdict at the end. survives_definition_cache runs all three parts in memory.
 */
#include "syntax_definition_cache.h"

#include "byte_buffer.h"
#include "byte_reader.h"
#include "cache_file.h"

namespace {

// The fewest bytes each kind of record occupies, which caps what a count may promise.
constexpr size_t min_positioned_string = 4 + 2 + 2;
// An include is the shortest pattern: a 4-byte tag and one positioned string of 8 bytes, 12 in
// all.
constexpr size_t min_pattern = 4 + min_positioned_string;
// In writing order: key length, the two meta scopes, clear_scopes, prefix pattern count,
// meta_prototype length, the flag byte and the pattern count, which makes 4 + 16 + 4 + 4 + 4 + 1 +
// 4 = 37 bytes with every text and list empty.
constexpr size_t min_context = 4 + 2 * min_positioned_string + 4 + 4 + 4 + 1 + 4;
constexpr size_t min_variable = 4 + min_positioned_string;
// The tag of a match pattern read from a TextMate grammar.
constexpr uint32_t pattern_tag_textmate_match = 2;

// The count of a list whose entries take at least `min_bytes` each; a count the remaining bytes
// cannot hold overruns the reader.
uint32_t read_count(byte_reader& in, size_t min_bytes) {
    const uint32_t count = in.read_u32();
    // With 80 bytes left and entries of at least 8, a count of 10 passes and 11 does not. This
    // keeps a damaged count from making a caller resize a vector to billions of entries, and
    // dividing avoids the overflow a product could have.
    if (count > in.remaining() / min_bytes) {
        // Asking for one byte more than is left marks the reader as overrun, so the 0 returned is
        // not mistaken for a list that is really empty.
        in.skip(in.remaining() + 1);
        return 0;
    }
    return count;
}

bool same_list(const std::vector<PositionedString>& a, const std::vector<PositionedString>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_positioned_string(a[i], b[i]))
            return false;
    return true;
}

bool same_patterns(const std::vector<PatternDefinition>& a,
                   const std::vector<PatternDefinition>& b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (!same_pattern_definition(a[i], b[i]))
            return false;
    return true;
}

// Equal sizes and every key of `a` found in `b` are enough, because keys are unique within a map.
// The order of iteration plays no part.
template <class V, class Same>
bool same_map(const string_hash_map<V>& a, const string_hash_map<V>& b, Same same) {
    if (a.size() != b.size())
        return false;
    for (const auto& n : a) {
        const V* other = b.find_value(n.key);
        if (!other || !same(n.value, *other))
            return false;
    }
    return true;
}

} // namespace

std::string syntax_definition_cache_path(substring resource_path) {
    return resource_cache_path(resource_path, ".cache", cache_outside_packages::not_cached);
}

void write_positioned_string(byte_buffer& out, const PositionedString& s) {
    out.write_string(s.text);
    // Goes through uint16_t so that -1, meaning no position, becomes the bytes FF FF. The low byte
    // is written first whatever the byte order of the machine.
    const uint16_t line = static_cast<uint16_t>(s.line);
    const uint16_t column = static_cast<uint16_t>(s.column);
    const unsigned char bytes[4] = {
        static_cast<unsigned char>(line & 0xFF), static_cast<unsigned char>(line >> 8),
        static_cast<unsigned char>(column & 0xFF), static_cast<unsigned char>(column >> 8)};
    out.append(bytes, 4);
}

void write_positioned_string_list(byte_buffer& out, const std::vector<PositionedString>& list) {
    out.write_u32(static_cast<uint32_t>(list.size()));
    for (const PositionedString& s : list)
        write_positioned_string(out, s);
}

void write_pattern_list(byte_buffer& out, const std::vector<PatternDefinition>& patterns) {
    out.write_u32(static_cast<uint32_t>(patterns.size()));
    for (const PatternDefinition& p : patterns) {
        // The tag holds two facts in one number: 0 is a plain match, 1 an include and 2 a match
        // with textmate_rules set.
        out.write_u32(p.kind != PatternDefinition::kind_match ? p.kind
                      : p.textmate_rules                      ? pattern_tag_textmate_match
                                                              : 0);
        // An include is only its tag and its text. The other fields are not written, and
        // same_pattern_definition leaves them out as well.
        if (p.kind != PatternDefinition::kind_match) {
            write_positioned_string(out, p.include);
            continue;
        }
        write_positioned_string(out, p.match);
        write_positioned_string(out, p.scope);
        write_positioned_string_list(out, p.captures);
        out.write_u32(static_cast<uint32_t>(p.action));
        write_positioned_string_list(out, p.targets);
        // Recursive without a limit of its own; the limit is applied on reading, so patterns
        // nested too deeply are written but refused when read back.
        write_pattern_list(out, p.with_prototype);
        write_positioned_string(out, p.embed_scope);
        write_positioned_string(out, p.escape);
        write_positioned_string_list(out, p.escape_captures);
    }
}

void serialize_syntax_definition(byte_buffer& out, const SyntaxDefinition& d) {
    write_positioned_string(out, d.name);
    write_positioned_string(out, d.first_line_match);
    write_positioned_string(out, d.scope);
    write_positioned_string_list(out, d.file_extensions);
    out.write_u8(d.hidden ? 1 : 0);
    out.write_u32(static_cast<uint32_t>(d.contexts.size()));
    // Contexts are written in map order, which need not be the order of the file; the reader finds
    // them by key.
    for (const auto& n : d.contexts) {
        const ContextDefinition& c = n.value;
        out.write_string(n.key);
        write_positioned_string(out, c.meta_scope);
        write_positioned_string(out, c.meta_content_scope);
        out.write_i32(c.clear_scopes);
        write_pattern_list(out, c.prefix_patterns);
        out.write_string(c.meta_prototype);
        out.write_u8(c.meta_include_prototype ? 1 : 0);
        write_pattern_list(out, c.patterns);
    }
    out.write_u32(static_cast<uint32_t>(d.variables.size()));
    for (const auto& n : d.variables) {
        out.write_string(n.key);
        write_positioned_string(out, n.value);
    }
}

void read_positioned_string(byte_reader& in, PositionedString& out) {
    in.read_string(out.text);
    unsigned char bytes[4] = {0, 0, 0, 0};
    // Four bytes that cannot all be read give the position 0/0 instead of one put together from
    // half the data.
    if (in.read(bytes, 4) != 4) {
        out.line = 0;
        out.column = 0;
        return;
    }
    // Turns the bytes back through uint16_t, so FF FF is -1 again.
    out.line = static_cast<int16_t>(static_cast<uint16_t>(bytes[0] | bytes[1] << 8));
    out.column = static_cast<int16_t>(static_cast<uint16_t>(bytes[2] | bytes[3] << 8));
}

void read_positioned_string_list(byte_reader& in, std::vector<PositionedString>& out) {
    out.clear();
    out.resize(read_count(in, min_positioned_string));
    for (PositionedString& s : out)
        read_positioned_string(in, s);
}

// `depth` grows by one for each with_prototype list inside a pattern. It bounds the recursion,
// which the input would otherwise control.
void read_pattern_list(byte_reader& in, std::vector<PatternDefinition>& out, int depth) {
    out.clear();
    const uint32_t count = read_count(in, min_pattern);
    // An empty list is allowed one level past the limit: a pattern at the deepest permitted level
    // still has a with_prototype count to read, normally 0.
    if (count != 0 && depth > syntax_cache_max_nesting) {
        in.skip(in.remaining() + 1);
        return;
    }
    out.resize(count);
    for (PatternDefinition& p : out) {
        const uint32_t tag = in.read_u32();
        // Every tag other than 0 and 2 is read as an include, not just the 1 that the writer uses.
        p.kind = tag == 0 || tag == pattern_tag_textmate_match ? PatternDefinition::kind_match
                                                               : PatternDefinition::kind_include;
        p.textmate_rules = tag == pattern_tag_textmate_match;
        if (p.kind == PatternDefinition::kind_include) {
            read_positioned_string(in, p.include);
            continue;
        }
        read_positioned_string(in, p.match);
        read_positioned_string(in, p.scope);
        read_positioned_string_list(in, p.captures);
        p.action = static_cast<PatternAction>(in.read_u32());
        read_positioned_string_list(in, p.targets);
        read_pattern_list(in, p.with_prototype, depth + 1);
        read_positioned_string(in, p.embed_scope);
        read_positioned_string(in, p.escape);
        read_positioned_string_list(in, p.escape_captures);
        // Stops after the first pattern that ran out of input, instead of going through the rest
        // of a list already resized to its full count. What was read so far stays in `out`.
        if (in.overran())
            return;
    }
}

void read_context_map(byte_reader& in, string_hash_map<ContextDefinition>& out) {
    const uint32_t count = read_count(in, min_context);
    std::string name;
    for (uint32_t i = 0; i < count && !in.overran(); ++i) {
        in.read_string(name);
        ContextDefinition& c = out.find_or_insert(name);
        // A name that occurs twice finds the earlier entry, so it is reset first; the last one
        // wins and nothing of the first is mixed in.
        c = ContextDefinition();
        read_positioned_string(in, c.meta_scope);
        read_positioned_string(in, c.meta_content_scope);
        c.clear_scopes = in.read_i32();
        read_pattern_list(in, c.prefix_patterns);
        in.read_string(c.meta_prototype);
        c.meta_include_prototype = in.read_u8() != 0;
        read_pattern_list(in, c.patterns);
    }
}

// The context and variable maps are added to and not emptied, so `out` should start out fresh.
// After a false result it may be partly filled and is not to be used.
bool deserialize_syntax_definition(byte_reader& in, SyntaxDefinition& out) {
    read_positioned_string(in, out.name);
    read_positioned_string(in, out.first_line_match);
    read_positioned_string(in, out.scope);
    read_positioned_string_list(in, out.file_extensions);
    out.hidden = in.read_u8() != 0;
    read_context_map(in, out.contexts);
    const uint32_t variables = read_count(in, min_variable);
    std::string name;
    for (uint32_t i = 0; i < variables && !in.overran(); ++i) {
        in.read_string(name);
        read_positioned_string(in, out.variables.find_or_insert(name));
    }
    // Bytes left over are refused as well as missing ones, since either means that the data does
    // not match this layout.
    return !in.overran() && in.at_end();
}

bool same_positioned_string(const PositionedString& a, const PositionedString& b) {
    // Positions count as part of the value: the same text from another line is a difference.
    return a.text == b.text && a.line == b.line && a.column == b.column;
}

bool same_pattern_definition(const PatternDefinition& a, const PatternDefinition& b) {
    if (a.kind != b.kind)
        return false;
    // Compares just what the cache keeps of an include, so leftovers in the unused fields do not
    // make a round trip look lossy.
    if (a.kind != PatternDefinition::kind_match)
        return same_positioned_string(a.include, b.include);
    return a.textmate_rules == b.textmate_rules && same_positioned_string(a.match, b.match) &&
           same_positioned_string(a.scope, b.scope) && same_list(a.captures, b.captures) &&
           a.action == b.action && same_list(a.targets, b.targets) &&
           same_patterns(a.with_prototype, b.with_prototype) &&
           same_positioned_string(a.embed_scope, b.embed_scope) &&
           same_positioned_string(a.escape, b.escape) &&
           same_list(a.escape_captures, b.escape_captures);
}

bool same_context_definition(const ContextDefinition& a, const ContextDefinition& b) {
    return same_positioned_string(a.meta_scope, b.meta_scope) &&
           same_positioned_string(a.meta_content_scope, b.meta_content_scope) &&
           a.clear_scopes == b.clear_scopes &&
           same_patterns(a.prefix_patterns, b.prefix_patterns) &&
           a.meta_prototype == b.meta_prototype &&
           a.meta_include_prototype == b.meta_include_prototype &&
           same_patterns(a.patterns, b.patterns);
}

bool same_syntax_definition(const SyntaxDefinition& a, const SyntaxDefinition& b) {
    return same_positioned_string(a.name, b.name) &&
           same_positioned_string(a.first_line_match, b.first_line_match) &&
           same_positioned_string(a.scope, b.scope) &&
           same_list(a.file_extensions, b.file_extensions) && a.hidden == b.hidden &&
           same_map(a.contexts, b.contexts, same_context_definition) &&
           same_map(a.variables, b.variables, same_positioned_string);
}

// Finds out by doing it: writes the definition, reads it into a new one and compares the two. It
// is false, for example, when with_prototype lists nest deeper than syntax_cache_max_nesting,
// because the reader then gives up.
bool survives_definition_cache(const SyntaxDefinition& definition) {
    byte_buffer body;
    serialize_syntax_definition(body, definition);
    byte_reader in(body.str());
    SyntaxDefinition back;
    return deserialize_syntax_definition(in, back) && same_syntax_definition(definition, back);
}
