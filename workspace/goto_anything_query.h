#pragma once
// The text of a goto anything query and what its location part asks for: where the file part
// ends, which row and column ":row:col" names, which word "#word" searches and how. Pure
// functions over the query (and, for the word search, the target view), shared by the overlay
// and its location plugins.
//
// UI thread only (the word search edits the view's selection).

#include <cstdint>

#include "substring.h"
#include "ustring.h"
#include "usubstring.h"

class TextBuffer;
class TextBufferView;

// The query split at its first ':', '@' or '#': the file part before it (the whole text when there
// is none) and the location part from that character on (empty when there is none).
struct goto_query_parts {
    substring file;
    substring location;
    char trigger() const { return location.empty() ? '\0' : location.begin[0]; }
};
goto_query_parts split_goto_query(substring text);

// A decimal number read as C's atoi reads one (leading blanks, an optional sign, digits up to the
// first non-digit; no digits give 0), except that a value beyond the int32 range saturates at its
// bound instead of being undefined.
int32_t read_goto_number(substring text);

// The 0-based row and column of a line query (the text after ':'): "row" or "row:column", both
// counting from 1; a value below 1 gives 0.
struct goto_line_target {
    int32_t row = 0;
    int32_t column = 0;
};
goto_line_target read_goto_line_query(substring query);
// The target with its row limited to the buffer's last row, so that a row past the end lands on
// the last row rather than at the end of the text. The column is limited later, to its line.
goto_line_target clamp_goto_line_target(const TextBuffer& buffer, goto_line_target target);

// A word query split into the part the word list is filtered by and what was cut off its ends.
// Blanks around the query are dropped; other separator characters at its ends become the prefix
// and suffix, which the search keeps ("#.foo" searches ".foo").
struct goto_word_parts {
    ustring prefix;
    ustring word;
    ustring suffix;
};
goto_word_parts split_goto_word_query(usubstring query, usubstring separators);
// The buffer's word separators followed by the blanks " \n\t".
ustring goto_word_separators(const TextBuffer& buffer);

// Selects the first occurrence of prefix + word + suffix in the view (from the start, case
// sensitive, taken literally), shows it, and returns the search text. Without prefix and suffix
// only whole words count: the characters around the match must be separators (of
// goto_word_separators) or the ends of the text. An empty search text selects nothing.
ustring goto_word_select(TextBufferView& view, const goto_word_parts& parts);
