#pragma once
// Key names: the text names of key codes that key-binding files use ("f12", "keypad_enter",
// "comma"), and the display text of a key sequence that menus, tool tips and the command palette
// show ("Ctrl+K, Ctrl+B").
//
// Every named key (key_code_named | n, foundation/config/px_event.h) has one lower-case name;
// twelve extra names are accepted when reading and stand for punctuation characters. Any other text
// that is exactly one UTF-8 character names that character.
//
// Thread-safety: pure functions over tables built once on first use (thread-safe statics).

#include <cstdint>
#include <span>
#include <string>

#include "substring.h"

// One step of a key sequence: a key with modifiers, or a typed character.
struct key_chord {
    int32_t key = 0;       // key_code; 0 when the chord is a typed character
    int32_t modifiers = 0; // px_mod_* bits
    int32_t character = 0; // code point; 0 when the chord is a key

    friend bool operator==(const key_chord&, const key_chord&) = default;
};

// The name of a key code: for a positive code, its UTF-8 form written into `buffer` (and
// "<invalid char>" when the code is no Unicode scalar value); for a named key, its constant name;
// for anything else "unknown". The result is `buffer` or a static text.
const char* key_code_name(int32_t code, char (&buffer)[5]);

// The key code a name stands for: a named key's code, the character of an extra name, the code
// point of a name that is exactly one well-formed UTF-8 character, else 0. Any bytes are safe.
int32_t key_code_from_name(substring name);

// The display text of a key sequence: chords joined by ", ", each with its modifiers in the order
// "Super+", "Ctrl+", "Alt+", "Shift+", then the key's name with its first letter and every letter
// after an "_" upper-cased ("_" becomes a blank), or the typed character as it is. A chord whose
// key has no name, or with neither key nor character, makes the whole text empty (no shortcut is
// shown).
std::string key_chords_to_display_text(std::span<const key_chord> chords);

// Installs key_code_from_name and key_code_name as the foundation's key-name functions
// (foundation/config/key_code_hooks.h). Called once at start-up.
void install_key_name_functions();
