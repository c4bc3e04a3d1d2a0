/*
 * Checks the translation between key codes and text names in both directions, and the display text
 * built from chords. Most tests walk a table of expected pairs and put the row into the failure
 * trace; one loops over a code range and feeds each name back into the reverse lookup. The last
 * test changes the functions installed in the foundation and clears them again before it ends.
 */
#include "key_names.h"

#include <gtest/gtest.h>

#include <vector>

#include "key_code_hooks.h"
#include "px_event.h"

namespace {

// Copies the name into a std::string before the local buffer dies, because key_code_name may
// return that buffer. Its five bytes hold the longest UTF-8 form, four bytes, and a closing NUL.
std::string name_of(int32_t code) {
    char buffer[5];
    return key_code_name(code, buffer);
}

TEST(KeyNames, EveryNamedCodeRoundTripsThroughItsName) {
    int named = 0;
    for (int32_t n = 0; n <= 0x14B; ++n) {
        int32_t code = make_named_key(n);
        std::string name = name_of(code);
        // Numbers without a name are skipped, so a name that went missing would pass unseen but
        // for the total checked after the loop.
        if (name == "unknown")
            continue;
        ++named;
        SCOPED_TRACE(name);
        EXPECT_EQ(key_code_from_name(name), code);
    }
    // 8 single keys, 16 keypad, 4 arrows, 5 navigation, 20 function keys, 3 system, 7 browser.
    EXPECT_EQ(named, 63);
}

TEST(KeyNames, NamesOfCodes) {
    struct row {
        int32_t code;
        const char* name;
    } rows[] = {
        {make_named_key(0x11B), "f2"},
        {make_named_key(272), "unknown"},
        {0x61, "a"},
        {px_key_keypad_enter, "keypad_enter"},
        {px_key_pageup, "pageup"},
        {px_key_browser_home, "browser_home"},
        {make_named_key(332), "unknown"},
        {make_named_key(0x7fffffff), "unknown"},
        {0, "unknown"},
        {0xE9, "\xC3\xA9"},
        {0x1F600, "\xF0\x9F\x98\x80"},
        {0xD800, "<invalid char>"},
        {0x110000, "<invalid char>"},
        {px_key_space, "space"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.code);
        EXPECT_EQ(name_of(r.code), r.name);
    }
}

// Among the malformed rows, C0 AF is an overlong slash, ED A0 80 encodes the surrogate 0xD800 and
// F4 90 80 80 comes to 0x110000, one past the last code point.
TEST(KeyNames, CodesOfNames) {
    struct row {
        const char* name;
        int32_t code;
    } rows[] = {
        {"comma", 44},
        {"period", 46},
        {"back_slash", 92},
        {"forward_slash", 47},
        {"semicolon", 59},
        {"quote", 39},
        {"backquote", 96},
        {"plus", 43},
        {"minus", 45},
        {"equals", 61},
        {"left_bracket", 91},
        {"right_bracket", 93},
        {"pageup", static_cast<int32_t>(0x80000118u)},
        {"\xC3\xA9", 0xE9},
        {"x", 'x'},
        {"ab", 0},
        {"", 0},
        {"unknown", 0},
        {"F2", 0},
        {"\xC3", 0},
        {"\xC0\xAF", 0},
        {"\xED\xA0\x80", 0},
        {"\xF4\x90\x80\x80", 0},
        {"\xE9\x61", 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(key_code_from_name(r.name), r.code);
    }
    // An embedded NUL is a character like any other: "a\0" is two characters.
    EXPECT_EQ(key_code_from_name(substring(std::string_view("a\0", 2))), 0);
    // A lone NUL has code point 0, which is also the answer for no key. The explicit length is
    // needed, as a plain C string would end at the NUL.
    EXPECT_EQ(key_code_from_name(substring(std::string_view("\0", 1))), 0);
}

// A key chord shows 'k' as K, while a typed 'q' keeps its case. One chord that cannot be shown
// empties the whole text, even after a good ctrl+k.
TEST(KeyNames, DisplayText) {
    struct row {
        std::vector<key_chord> chords;
        const char* text;
    } rows[] = {
        {{{'p', px_mod_ctrl | px_mod_shift, 0}}, "Ctrl+Shift+P"},
        {{{'k', px_mod_ctrl, 0}, {'b', px_mod_ctrl, 0}}, "Ctrl+K, Ctrl+B"},
        {{{px_key_keypad_enter, 0, 0}}, "Keypad Enter"},
        {{{px_key_tab, px_mod_shift | px_mod_alt | px_mod_ctrl | px_mod_super, 0}},
         "Super+Ctrl+Alt+Shift+Tab"},
        {{{px_key_f1 + 11, px_mod_alt, 0}}, "Alt+F12"},
        {{{px_key_browser_favorites, 0, 0}}, "Browser Favorites"},
        {{{'_', px_mod_ctrl, 0}}, "Ctrl+_"},
        {{{'_', px_mod_ctrl | px_mod_shift, 0}, {'-', px_mod_ctrl, 0}}, "Ctrl+Shift+_, Ctrl+-"},
        {{{0, px_mod_ctrl, 'q'}}, "Ctrl+q"},
        {{{0, 0, 'Q'}}, "Q"},
        {{{'k', px_mod_ctrl, 0}, {make_named_key(272), 0, 0}}, ""},
        {{{'k', px_mod_ctrl, 0}, {0, px_mod_ctrl, 0}}, ""},
        {{{0xD800, 0, 0}}, ""},
        {{}, ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        EXPECT_EQ(key_chords_to_display_text(r.chords), r.text);
    }
}

TEST(KeyNames, FoundationReachesThemThroughTheInstalledFunctions) {
    install_key_name_functions();
    char buffer[5];
    EXPECT_EQ(lookup_key_code("keypad_enter"), px_key_keypad_enter);
    EXPECT_STREQ(lookup_key_code_name(px_key_f20, buffer), "f20");
    // Null functions bring the lookups back to 0 and "unknown", so later tests in this process do
    // not inherit the installation.
    set_key_code_name_functions(nullptr, nullptr);
    EXPECT_EQ(lookup_key_code("keypad_enter"), 0);
    EXPECT_STREQ(lookup_key_code_name(px_key_f20, buffer), "unknown");
}

} // namespace
