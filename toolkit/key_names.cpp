/*
 * Translates between key codes and their names, and writes key chords as text for display.
 * Positive codes are characters; named keys carry a number that indexes one fixed table, and the
 * reverse map is built from that same table, so both directions agree.
 * install_key_name_functions() hands the two lookups to the hooks.
 */
#include "key_names.h"

#include <array>
#include <cctype>
#include <string_view>
#include <unordered_map>

#include "key_code_hooks.h"
#include "px_event.h"
#include "unicode.h"

namespace {

constexpr int32_t last_named_number = 331;

using name_table = std::array<const char*, last_named_number + 1>;

// Starts with every entry null, and numbers without a name stay null; both lookups rely on that.
// Digits and function keys are filled by offset: keypad3 is 256 + 3 = 259 and f20 is 282 + 19 =
// 301.
name_table build_names() {
    name_table t{};
    t[8] = "backspace";
    t[9] = "tab";
    t[12] = "clear";
    t[13] = "enter";
    t[19] = "pause";
    t[27] = "escape";
    t[32] = "space";
    t[127] = "delete";
    static const char* const keypad_digits[] = {"keypad0", "keypad1", "keypad2", "keypad3",
                                                "keypad4", "keypad5", "keypad6", "keypad7",
                                                "keypad8", "keypad9"};
    for (int d = 0; d < 10; ++d)
        t[256 + d] = keypad_digits[d];
    t[266] = "keypad_period";
    t[267] = "keypad_divide";
    t[268] = "keypad_multiply";
    t[269] = "keypad_minus";
    t[270] = "keypad_plus";
    t[271] = "keypad_enter";
    t[273] = "up";
    t[274] = "down";
    t[275] = "right";
    t[276] = "left";
    t[277] = "insert";
    t[278] = "home";
    t[279] = "end";
    t[280] = "pageup";
    t[281] = "pagedown";
    static const char* const function_keys[] = {"f1",  "f2",  "f3",  "f4",  "f5",  "f6",  "f7",
                                                "f8",  "f9",  "f10", "f11", "f12", "f13", "f14",
                                                "f15", "f16", "f17", "f18", "f19", "f20"};
    for (int i = 0; i < 20; ++i)
        t[282 + i] = function_keys[i];
    t[318] = "sysreq";
    t[319] = "break";
    t[320] = "context_menu";
    t[325] = "browser_back";
    t[326] = "browser_forward";
    t[327] = "browser_refresh";
    t[328] = "browser_stop";
    t[329] = "browser_search";
    t[330] = "browser_favorites";
    t[331] = "browser_home";
    return t;
}

const name_table& names() {
    static const name_table table = build_names();
    return table;
}

// The name of a named key, or null.
const char* named_key_name(int32_t code) {
    // Drops the top bit to get the table index: 0x8000000d becomes 13, "enter". The bound check
    // covers numbers past the table.
    uint32_t n = static_cast<uint32_t>(code) & 0x7fffffffu;
    return n <= last_named_number ? names()[n] : nullptr;
}

// Used only from name to code. In the other direction ',' comes back as the character itself, not
// as "comma".
struct extra_name {
    const char* name;
    int32_t character;
};
constexpr extra_name extra_names[] = {
    {"comma", ','},     {"period", '.'}, {"back_slash", '\\'},  {"forward_slash", '/'},
    {"semicolon", ';'}, {"quote", '\''}, {"backquote", '`'},    {"plus", '+'},
    {"minus", '-'},     {"equals", '='}, {"left_bracket", '['}, {"right_bracket", ']'},
};

// The keys are views of string literals, so they stay valid for the whole run.
const std::unordered_map<std::string_view, int32_t>& name_map() {
    static const auto map = [] {
        std::unordered_map<std::string_view, int32_t> m;
        for (int32_t n = 0; n <= last_named_number; ++n)
            if (const char* name = names()[n])
                m.emplace(name, make_named_key(n));
        for (const extra_name& e : extra_names)
            m.emplace(e.name, e.character);
        return m;
    }();
    return map;
}

} // namespace

// For a character the result points into the caller's buffer and lasts only as long as it does;
// five bytes hold the longest UTF-8 sequence and its NUL. Other results are literals. Code 0 gives
// "unknown".
const char* key_code_name(int32_t code, char (&buffer)[5]) {
    if (code > 0)
        return utf8_encode_cstring(static_cast<char32_t>(code), buffer) ? buffer : "<invalid char>";
    if (is_named_key(code)) {
        if (const char* name = named_key_name(code))
            return name;
    }
    return "unknown";
}

// Names are tried before single characters, so "space" is named key 32 while " " is the character
// 32. Returns 0 for an empty name, malformed UTF-8 or more than one character.
int32_t key_code_from_name(substring name) {
    const auto& map = name_map();
    auto it = map.find(name.view());
    if (it != map.end())
        return it->second;
    // One well-formed character and nothing else.
    char32_t cp = 0;
    const char* in = name.begin;
    char32_t* out = &cp;
    // There is room for one character only, so a longer name leaves input unread and fails the
    // check below.
    int status = utf8_decode_to_u32_buffer(in, name.end, out, &cp + 1);
    if (status != utf_ok || out != &cp + 1 || in != name.end)
        return 0;
    return static_cast<int32_t>(cp);
}

// Modifiers come out in a fixed order and chords are joined by a comma: Ctrl with keypad_enter
// reads "Ctrl+Keypad Enter". One chord that cannot be named makes the whole text empty, so no
// partial shortcut is shown.
std::string key_chords_to_display_text(std::span<const key_chord> chords) {
    std::string text;
    for (size_t i = 0; i < chords.size(); ++i) {
        const key_chord& chord = chords[i];
        if (i > 0)
            text += ", ";
        if (chord.modifiers & px_mod_super)
            text += "Super+";
        if (chord.modifiers & px_mod_ctrl)
            text += "Ctrl+";
        if (chord.modifiers & px_mod_alt)
            text += "Alt+";
        if (chord.modifiers & px_mod_shift)
            text += "Shift+";
        // Marks where the key's name begins, so that the capitals below leave the modifiers and
        // earlier chords alone.
        size_t key_start = text.size();
        char buffer[5];
        if (chord.key != 0) {
            std::string_view name = key_code_name(chord.key, buffer);
            if (name.empty() || name == "unknown" || name == "<invalid char>")
                return {};
            text += name;
        } else if (chord.character > 0 &&
                   utf8_encode_cstring(static_cast<char32_t>(chord.character), buffer)) {
            text += buffer;
        } else {
            return {};
        }
        // A chord with a character keeps its case, since "a" and "A" differ there.
        if (chord.character != 0)
            continue;
        // Underscores join the words of a key's name (keypad_enter); the underscore key itself
        // is a character and shows as one.
        const bool words = is_named_key(chord.key);
        bool upper_next = true;
        for (size_t k = key_start; k < text.size(); ++k) {
            char& c = text[k];
            if (c == '_' && words) {
                c = ' ';
                upper_next = true;
            } else if (upper_next) {
                // toupper() is undefined for negative values other than EOF, which a plain char
                // from UTF-8 can be, hence the cast.
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                upper_next = false;
            }
        }
    }
    return text;
}

void install_key_name_functions() {
    set_key_code_name_functions(key_code_from_name, key_code_name);
}
