#pragma once
// Key bindings: key sequences mapped to command strings, optionally only in a context. They come
// from ".lumarin-keymap" files (every package's "Default.lumarin-keymap" and its platform variant,
// in layering order, the user's last), whose arrays are joined and parsed into a key_binding_set.
//
// The matcher (the window's input aspect) relies on: bindings keep load order and later ones take
// precedence (it walks from the last); keys compare as (key code, modifiers, character) triples;
// every context condition must hold for the focused control.
//
// File format: an array of {"keys": [1 to 16 key texts], "command": name, "args": any,
// "context": [{"key", "operator", "operand", "match_all"}]}. Bad bindings are logged and skipped.
//
// UI thread only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "arena.h"
#include "substring.h"
#include "value.h"

// The toolkit's modifier bits (px_event.h).
constexpr int32_t key_mod_shift = 0x20;
constexpr int32_t key_mod_ctrl = 0x40;
constexpr int32_t key_mod_alt = 0x80;
constexpr int32_t key_mod_super = 0x400;

struct binding_key {
    // 0 for a character key, else the named key's or character's code.
    int32_t key_code = 0;
    int32_t modifiers = 0;
    // A character key's code point, -1 for any character, 0 for a key-code key.
    int32_t character = 0;

    friend bool operator==(const binding_key&, const binding_key&) = default;
};

enum context_operator : int32_t {
    context_equal = 0,
    context_not_equal = 1,
    context_regex_match = 2,
    context_not_regex_match = 3,
    context_regex_contains = 4,
    context_not_regex_contains = 5,
};

struct context_condition {
    substring key; // in the set's arena
    int32_t op = context_equal;
    value operand = value::construct_from_bool(true);
    bool match_all = false;
};

struct key_binding {
    static constexpr int max_keys = 16;
    int32_t key_count = 0;
    binding_key keys[max_keys];
    // Name, or name, blank and compact JSON arguments; NUL-terminated, in the set's arena.
    const char* command = nullptr;
    std::vector<context_condition> context;
};

// Parses one key text ("ctrl+shift+p", "a", "<character>", "ctrl++"); false (with "Unknown key"
// logged) when the key name is not known.
bool parse_key(substring text, binding_key& out);
// Parses one binding object; strings go to `strings`.
bool parse_key_binding(const value& binding, key_binding& out, arena& strings);

class key_binding_set {
public:
    key_binding_set() = default;
    key_binding_set(const key_binding_set&) = delete;
    key_binding_set& operator=(const key_binding_set&) = delete;

    // Parses every element of an array and adds the good ones; a non-array changes nothing.
    void add_from_value(const value& array);
    // Adds one binding: a binding with the same keys and the same conditions is removed first, so
    // the new one goes to the end.
    void add(key_binding binding);
    // Adds every binding of `other`, whose strings stay in `other`'s arena: it must outlive this.
    void append(const key_binding_set& other);
    void clear();
    // The binding to show beside a command: the last context-free binding of exactly that command
    // string, else the last conditional one; null when there is none.
    const key_binding* find_binding_for_command(substring command);

    const std::vector<key_binding>& bindings() const { return m_bindings; }

private:
    std::vector<key_binding> m_bindings;
    std::unordered_map<std::string, size_t> m_command_cache;
    arena m_arena{4096};
};
