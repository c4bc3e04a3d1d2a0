#pragma once
// The classes that patterns name: the escapes \w \s \d \h and their complements, the POSIX names
// inside [: :], and the category and class names of \p{...}. Every function builds a fresh class.

#include <string_view>

#include "char_class.h"

// Letters, marks, decimal digits and connector punctuation (so '_' is a word character). Entry 0
// of every class table; the machine's word boundaries test it.
char_class word_class();

// The class of \w \W \s \S \d \D \h \H, selected by the letter after the backslash.
char_class escape_class(char letter);

// [:name:] (lower-case names only). With ignore_case, "lower" and "upper" mean every letter.
// False when the name is unknown.
bool posix_class(std::u32string_view name, bool ignore_case, char_class& out);

// \p{name}: a capitalised POSIX name, a two-letter category ("Lu"), a long category name
// ("Uppercase_Letter") or a group ("L", "Letter", "L&"); case-sensitive. With ignore_case the
// upper- and lower-case names mean every letter. False when the name is unknown.
bool property_class(std::u32string_view name, bool ignore_case, char_class& out);
