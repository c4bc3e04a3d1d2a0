#pragma once
// value: the one dynamic data type of the system, a tagged union with JSON's shape. Settings, key
// bindings, menus, command arguments, sessions and everything crossing the plugin channels are
// trees of values. A value owns its payload exclusively (copies are deep, nothing is shared).
//
// A value read from a text remembers the zero-based line and byte column where it began, each a
// 16-bit number (0xFFFF when it does not fit); a value built in code has 0xFFFF for both. The
// position travels with copies and moves and takes no part in comparisons.
//
// Thread-safety: none of its own; a value is used by one thread at a time, or read-only by many.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "substring.h"

class char_buffer;
class value;
struct file_pattern;

// The order of every value_object: unsigned bytes, a prefix before its extensions (the order of
// substring::compare). Transparent, so members can be looked up by substring without a copy.
struct value_key_less {
    using is_transparent = void;
    bool operator()(const std::string& a, const std::string& b) const {
        return std::string_view(a) < std::string_view(b);
    }
    bool operator()(substring a, const std::string& b) const {
        return a.view() < std::string_view(b);
    }
    bool operator()(const std::string& a, substring b) const {
        return std::string_view(a) < b.view();
    }
};

// An ordered map from key bytes to value; iteration, output and serialisation follow key order.
using value_object = std::map<std::string, value, value_key_less>;

enum class value_kind : uint32_t {
    null = 0,
    integer = 1, // signed 64-bit
    boolean = 2,
    real = 3,   // IEEE-754 double
    string = 4, // UTF-8 bytes, 0 bytes allowed
    array = 5,
    object = 6,
};

class value {
public:
    static constexpr uint16_t no_position = 0xFFFF;

    // ---- construction (every constructor sets line and column to no_position) ----
    value() noexcept : m_kind(value_kind::null), m_int(0) {}
    value(const value& other);
    value(value&& other) noexcept;
    value& operator=(const value& other);
    value& operator=(value&& other) noexcept;
    ~value() { release(); }

    static value construct_from_int(int32_t i);
    static value construct_int(int64_t i);
    static value construct_from_bool(bool b);
    static value construct_double(double d);
    static value construct_float(float f);
    static value construct_from_string(const std::string& s);
    static value construct_from_cstring(const char* s);
    static value construct_from_substring(substring s);
    static value construct_from_substring_by_value(substring s);
    // Takes over the string's storage.
    static value construct_from_string_move(std::string&& s);
    // Takes over the vector; it is left empty.
    static value construct_array_move(std::vector<value>&& elements);
    static value construct_object_copy(const value_object& members);
    static value construct_object_copy_twin(const value_object& members);
    // Takes over the map; it is left empty.
    static value construct_object_move(value_object&& members);
    // An empty payload of the kind: 0, false, 0.0, "", [] or {}.
    static value construct_empty(value_kind kind);
    static value from_cstring(const char* s) { return construct_from_cstring(s); }
    static value copy_of(const value& v) { return value(v); }
    static value from_string_list(const std::vector<std::string>& strings);

    // Named forms of the special members, for callers that spell them out.
    void copy_construct(const value& other) { *this = other; }
    void move_construct(value&& other) { *this = std::move(other); }
    void copy_assign(const value& other) { *this = other; }
    void move_assign(value&& other) { *this = std::move(other); }

    // ---- kind, position and payload ----
    value_kind kind() const { return m_kind; }
    bool is_null() const { return m_kind == value_kind::null; }
    bool is_integer() const { return m_kind == value_kind::integer; }
    bool is_bool() const { return m_kind == value_kind::boolean; }
    bool is_real() const { return m_kind == value_kind::real; }
    bool is_number() const { return is_integer() || is_real(); }
    bool is_string() const { return m_kind == value_kind::string; }
    bool is_array() const { return m_kind == value_kind::array; }
    bool is_object() const { return m_kind == value_kind::object; }

    uint16_t line() const { return m_line; }
    uint16_t column() const { return m_column; }
    // Stores a source position; a part that does not fit below no_position is stored as
    // no_position, so a far line never reads as a wrong one.
    void set_position(uint32_t line, uint32_t column) {
        m_line = line < no_position ? static_cast<uint16_t>(line) : no_position;
        m_column = column < no_position ? static_cast<uint16_t>(column) : no_position;
    }

    // Payload access; the caller must have checked the kind (asserted in debug builds).
    int64_t as_int64() const;
    bool as_bool() const;
    double as_double() const;
    const std::string& as_string() const;
    std::string& as_string();
    substring str() const { return substring(as_string()); }
    const std::vector<value>& as_array() const;
    std::vector<value>& as_array();
    const value_object& as_object() const;
    value_object& as_object();

    // ---- comparison ----
    // Same kind and equal payload; reals compare numerically, so NaN equals nothing.
    friend bool operator==(const value& a, const value& b);
    friend bool operator!=(const value& a, const value& b) { return !(a == b); }
    // Kinds by number first, then the payloads (strings by unsigned bytes, arrays and objects
    // lexicographically, objects as key/value pairs in key order).
    friend bool operator<(const value& a, const value& b);

    // Integers: trunc(a + (b - a) * t) in doubles; reals: a + (b - a) * t; otherwise a copy of a
    // when t < 0.5 and of b from 0.5 on.
    static value interpolate(const value& a, const value& b, double t);

    // A readable text for logs: strings raw (no quotes or escapes), containers as [a, b] and
    // {k: v}. Not JSON; use to_json for that.
    void print(std::ostream& out) const;

    // Appends the compact JSON form (defined with the JSON reader and writers, json.cpp).
    void to_json(char_buffer& out) const;

    // ---- typed accessors of an object value ----
    // Each looks one key up and fills the out-parameter; each returns false and leaves it
    // untouched when this value is not an object, the key is missing, or the member's kind is not
    // accepted. Returned pointers and substrings live as long as the member.
    const value* find_key(substring key) const;
    value* find_key(substring key);
    bool get(substring key, value& out) const;
    bool get_bool(substring key, bool& out) const;
    // An integer gives its low 32 bits as a signed number; a real is truncated toward zero.
    bool get_int(substring key, int32_t& out) const;
    // An integer gives its bits; a real is truncated and converted.
    bool get_uint64(substring key, uint64_t& out) const;
    bool get_string(substring key, substring& out) const;
    bool get_string_copy(substring key, std::string& out) const;
    bool get_array(substring key, const std::vector<value>*& out) const;
    bool get_object(substring key, const value_object*& out) const;
    // Copies the member's map into `out` (nothing happens when `out` is that very map).
    bool get_map_copy(substring key, value_object& out) const;
    bool get_object_into(substring key, value_object& out) const;

    // ---- readers of an array value ----
    // Both clear `out` first, give false for a non-array, and stop with false at the first element
    // of the wrong shape, keeping what was converted before it. The substrings live as long as
    // the elements.
    bool get_substring_list(std::vector<substring>& out) const;
    bool get_string_pair_list(std::vector<std::pair<std::string, std::string>>& out) const;
    // File-name patterns of a settings array (defined with the patterns, file_pattern.cpp):
    // to_file_patterns converts this array value; get_file_patterns converts the member `key` of
    // this object value, and gives false with `out` untouched when the key is missing.
    bool to_file_patterns(std::vector<file_pattern>& out) const;
    bool get_file_patterns(substring key, std::vector<file_pattern>& out) const;
    // The string value decoded to code points (an empty result for invalid UTF-8 still gives
    // true); false with `out` untouched for any other kind (defined in unicode.cpp).
    bool get_ustring(std::u32string& out) const;

private:
    void release() noexcept;
    void copy_payload_from(const value& other);
    void move_payload_from(value& other) noexcept;

    value_kind m_kind;
    uint16_t m_line = no_position;
    uint16_t m_column = no_position;
    union {
        int64_t m_int;
        bool m_bool;
        double m_real;
        std::string m_string;
        std::vector<value> m_array;
        value_object m_object;
    };
};

// ---- accessors and setters over a map ----
// Getters behave as the value:: ones. Setters store a freshly built value under the key, replacing
// any member of that name, and return true.
const value* value_object_find(const value_object& object, substring key);
value* value_object_find(value_object& object, substring key);
bool value_object_get_bool(const value_object& object, substring key, bool& out);
bool value_object_get_int(const value_object& object, substring key, int32_t& out);
bool value_object_get_double(const value_object& object, substring key, double& out);
bool value_object_get_string(const value_object& object, substring key, substring& out);
bool value_object_get_array(const value_object& object, substring key,
                            const std::vector<value>*& out);
bool value_object_get_object(const value_object& object, substring key, const value_object*& out);

bool value_object_set_bool(value_object& object, substring key, bool b);
bool value_object_set_int(value_object& object, substring key, int32_t i);
bool value_object_set_int64(value_object& object, substring key, int64_t i);
bool value_object_set_double(value_object& object, substring key, double d);
bool value_object_set_string(value_object& object, substring key, const std::string& s);
bool value_object_set_substring(value_object& object, substring key, substring s);
bool value_object_set_value(value_object& object, substring key, const value& v);
bool value_object_set_object(value_object& object, substring key, const value_object& members);
// Moves `v` in; a convenience beside the copying setter for values built in place.
bool value_object_set_value_move(value_object& object, substring key, value&& v);
