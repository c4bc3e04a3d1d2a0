/*
 * Turns JSON key bindings into key_binding records and keeps them in an ordered list where later
 * entries win. Each element passes through parse_key_binding, which uses parse_key for its keys,
 * and then through add, which drops an older binding with the same keys and context. Condition
 * keys and command texts live in the arena passed to the parser, so bindings must not outlive it.
 * The command lookup caches list indexes, so every change to the list must also clear that cache.
 */
#include "key_bindings.h"

#include <sstream>

#include "binding_command.h"
#include "key_code_hooks.h"
#include "log.h"
#include "unicode.h"

namespace {

struct operator_name {
    const char* text;
    int32_t op;
};
constexpr operator_name operator_names[] = {
    {"equal", context_equal},
    {"not_equal", context_not_equal},
    {"regex_match", context_regex_match},
    {"not_regex_match", context_not_regex_match},
    {"regex_contains", context_regex_contains},
    {"not_regex_contains", context_not_regex_contains},
};

struct modifier_piece {
    const char* text;
    int32_t bit;
};
// The trailing '+' is part of each spelling, so a bare key name such as "shift" sets no modifier.
// Several spellings share a bit, and repeating one is harmless because the bits are ORed.
constexpr modifier_piece modifier_pieces[] = {
    {"ctrl+", key_mod_ctrl},     {"control+", key_mod_ctrl}, {"shift+", key_mod_shift},
    {"alt+", key_mod_alt},       {"option+", key_mod_alt},   {"super+", key_mod_super},
    {"command+", key_mod_super}, {"primary+", key_mod_ctrl},
};

// Length of the UTF-8 sequence that starts `text`, when the text is exactly one character.
bool single_character(substring text, char32_t& cp) {
    if (text.empty())
        return false;
    unsigned char b = text[0];
    // The lead byte's high bits give the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte
    // such as 0x80 fits no pattern and gives 0. The unsigned type matters, since a negative char
    // would shift to other values.
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || n != text.size())
        return false;
    auto decoded = utf8_to_u32string(text);
    // The lead byte only promises a length, so the decoded text must also come out as exactly one
    // code point.
    if (decoded.size() != 1)
        return false;
    cp = decoded[0];
    return true;
}

std::string printed(const value& v) {
    std::ostringstream out;
    v.print(out);
    return out.str();
}

// The command is not compared, so a new command on the same keys counts as the same binding.
// Conditions are compared pairwise in order; the same conditions listed in another order make a
// different context.
bool same_keys_and_context(const key_binding& a, const key_binding& b) {
    if (a.key_count != b.key_count || a.context.size() != b.context.size())
        return false;
    for (int i = 0; i < a.key_count; ++i) {
        if (!(a.keys[i] == b.keys[i]))
            return false;
    }
    for (size_t i = 0; i < a.context.size(); ++i) {
        const context_condition& x = a.context[i];
        const context_condition& y = b.context[i];
        if (!(x.key == y.key) || x.oper != y.oper || x.match_all != y.match_all ||
            !(x.operand == y.operand))
            return false;
    }
    return true;
}

} // namespace

bool parse_key(substring text, binding_key& out) {
    char32_t cp = 0;
    // This test comes first, so a lone "a" becomes the character 97 with no key code, and a lone
    // "+" is a character rather than a separator.
    if (single_character(text, cp)) {
        out = {0, 0, static_cast<int32_t>(cp)};
        return true;
    }
    if (text == substring("<character>")) {
        out = {0, 0, -1};
        return true;
    }
    int32_t modifiers = 0;
    // Modifiers are found anywhere in the text and in any letter case, so their order does not
    // matter: "shift+ctrl+p" and "ctrl+shift+p" give the same bits.
    for (const modifier_piece& m : modifier_pieces) {
        if (text.find_nocase(m.text))
            modifiers |= m.bit;
    }
    substring name = text;
    // A final '+' is the key itself, as in "ctrl++", where cutting after the last '+' would leave
    // an empty name. Otherwise the name is what follows the last '+', or the whole text when there
    // is none.
    if (!text.empty() && text.end[-1] == '+') {
        name = substring(text.end - 1, text.end);
    } else {
        for (const char* p = text.end; p > text.begin; --p) {
            if (p[-1] == '+') {
                name = substring(p, text.end);
                break;
            }
        }
    }
    int32_t code = lookup_key_code(name);
    if (code == 0) {
        log_line() << "Unknown key " << name.view();
        return false;
    }
    out = {code, modifiers, 0};
    return true;
}

bool parse_key_binding(const value& binding, key_binding& out, arena& strings) {
    if (!binding.is_object())
        return false;
    const std::vector<value>* keys = nullptr;
    // The upper bound keeps the loop below from indexing past result.keys.
    if (!binding.get_array("keys", keys) || keys->empty() ||
        keys->size() > static_cast<size_t>(key_binding::max_keys))
        return false;
    // Parsing fills a local record that is moved to out only at the end, so a failure leaves out
    // as it was.
    key_binding result;
    for (const value& k : *keys) {
        if (!k.is_string() || !parse_key(k.str(), result.keys[result.key_count]))
            return false;
        ++result.key_count;
    }
    if (const value* context = binding.find_key("context")) {
        // A context of another type is logged and the binding is kept without conditions, whereas
        // a malformed condition inside an array rejects the whole binding.
        if (!context->is_array()) {
            log_line() << "context must be an array";
        } else {
            for (const value& c : context->as_array()) {
                substring key;
                if (!c.is_object() || !c.get_string("key", key))
                    return false;
                context_condition condition;
                condition.key = arena_copy_substring(key, strings);
                if (const value* operand = c.find_key("operand"))
                    condition.operand = *operand;
                c.get_bool("match_all", condition.match_all);
                substring op;
                if (c.get_string("operator", op)) {
                    bool known = false;
                    for (const operator_name& o : operator_names) {
                        if (op == substring(o.text)) {
                            condition.oper = o.op;
                            known = true;
                        }
                    }
                    if (!known)
                        return false;
                } else if (c.find_key("operator")) {
                    // An operator that is present but not a string is refused; only a missing one
                    // keeps the default, equal.
                    return false;
                }
                result.context.push_back(std::move(condition));
            }
        }
    }
    result.command = binding_command_text(binding, "command", "args", true, strings);
    if (!result.command)
        return false;
    out = std::move(result);
    return true;
}

void key_binding_set::add_from_value(const value& array) {
    if (!array.is_array())
        return;
    for (const value& element : array.as_array()) {
        key_binding binding;
        // A binding that fails to parse is logged and skipped, and the remaining elements are
        // still added.
        if (parse_key_binding(element, binding, m_arena))
            add(std::move(binding));
        else
            log_line() << "Unable to parse binding " << printed(element);
    }
}

void key_binding_set::add(key_binding binding) {
    for (auto it = m_bindings.begin(); it != m_bindings.end(); ++it) {
        if (same_keys_and_context(*it, binding)) {
            // The new binding goes to the end instead of taking the old one's place, which gives
            // it precedence in lookups that search backwards. Erasing invalidates the iterator, so
            // the loop must stop here.
            m_bindings.erase(it);
            break;
        }
    }
    m_bindings.push_back(std::move(binding));
    m_command_cache.clear();
}

// Bindings are copied with their pointers, not the bytes behind them, so the other set's arena
// must stay alive while this set uses them. Going through add lets the other set's bindings
// replace equal ones here.
void key_binding_set::append(const key_binding_set& other) {
    if (m_bindings.empty()) {
        m_bindings = other.m_bindings;
    } else {
        for (const key_binding& b : other.m_bindings)
            add(b);
    }
    m_command_cache.clear();
}

void key_binding_set::clear() {
    m_bindings.clear();
    m_command_cache.clear();
    // The bindings point into the arena, so both are emptied together.
    m_arena.clear();
}

// The whole command text must match, arguments included: "move" does not find a binding stored as
// move {"by":1}. The result points into m_bindings and holds only until the list next changes. A
// miss returns null and is not cached, so it is searched again each time.
const key_binding* key_binding_set::find_binding_for_command(substring command) {
    auto cached = m_command_cache.find(command.to_string());
    if (cached != m_command_cache.end())
        return &m_bindings[cached->second];
    size_t found = m_bindings.size();
    // The search runs from the newest binding back and first accepts only those without a context;
    // the second pass takes any match. The test reads i before decrementing it, so the unsigned
    // index ends cleanly after 0.
    for (size_t i = m_bindings.size(); i-- > 0;) {
        if (substring(m_bindings[i].command) == command && m_bindings[i].context.empty()) {
            found = i;
            break;
        }
    }
    if (found == m_bindings.size()) {
        for (size_t i = m_bindings.size(); i-- > 0;) {
            if (substring(m_bindings[i].command) == command) {
                found = i;
                break;
            }
        }
    }
    if (found == m_bindings.size())
        return nullptr;
    m_command_cache.emplace(command.to_string(), found);
    return &m_bindings[found];
}
