#pragma once
// The words of the "font_options" setting and their flag bits: the one table that the text view's
// fonts and the HTML phantoms of a view read. Words compare ignoring ASCII case ("BOLD" is
// "bold"); an unknown word has no bit. The bits are those of a text view's font request; the font
// registry translates them into its own open flags (render/font.h, open_font_flags).

#include <cstdint>

#include "substring.h"

constexpr uint32_t font_option_bold = 0x1;
constexpr uint32_t font_option_no_antialias = 0x2;
constexpr uint32_t font_option_gray_antialias = 0x4;
constexpr uint32_t font_option_subpixel_antialias = 0x8;
constexpr uint32_t font_option_italic = 0x10;
constexpr uint32_t font_option_directwrite = 0x20;
constexpr uint32_t font_option_gdi = 0x40;
constexpr uint32_t font_option_no_round = 0x80;
constexpr uint32_t font_option_dwrite_cleartype_classic = 0x200;
constexpr uint32_t font_option_dwrite_cleartype_natural = 0x400;
constexpr uint32_t font_option_no_liga = 0x800;
constexpr uint32_t font_option_no_clig = 0x1000;
constexpr uint32_t font_option_no_calt = 0x2000;
constexpr uint32_t font_option_dlig = 0x4000;
// "ss01" .. "ss10": ten consecutive bits from here up to 0x1000000.
constexpr uint32_t font_option_ss01 = 0x8000;
// Not a word: a view asks for a font that shows every character as a bullet.
constexpr uint32_t font_option_password = 0x2000000;

// The bit of one word of "font_options"; 0 for a word that is not in the table.
uint32_t font_option_flag(substring word);
