#pragma once
// Line endings. Inside the text model every line ends with a single LF; a file's own endings are
// detected when it is read, turned into LF, and written back on save from the remembered kind.

#include <cstdint>

#include "substring.h"
#include "usubstring.h"

// The kinds by value; settings, commands and the plugin API name them with line_ending_name.
enum line_ending_kind : int32_t {
    line_ending_windows = 0, // "Windows": CR LF
    line_ending_lfcr = 1,    // "LFCR": LF CR
    line_ending_unix = 2,    // "Unix": LF
    line_ending_cr = 3,      // "CR": CR
};

// The kind most endings in `text` have (CR LF, LF CR, lone LF and lone CR each counted once; a
// pair wins over two singles). Ties go to LF, then CR LF, then CR, then LF CR. Text without any
// ending gives `fallback`.
line_ending_kind detect_line_endings(usubstring text, line_ending_kind fallback);

// Carry state of normalize_line_endings_to_lf between pieces of one text.
enum : int32_t {
    line_carry_none = 0,
    line_carry_after_cr = 1,
    line_carry_after_lf = 2,
};

// Rewrites [begin, end) in place so that every CR LF, LF CR, CR and LF becomes one LF, and
// returns the new end (the text never grows). `carry` (start with line_carry_none) remembers the
// last code point of the previous piece, so a pair split between two pieces still counts once.
// CR CR gives two LFs; LF CR LF gives two. Linear; text before the first CR is not moved.
char32_t* normalize_line_endings_to_lf(char32_t* begin, char32_t* end, int32_t& carry);

// Normalises a whole string (carry starting at none) and shortens it to the new length.
void ustring_normalize_line_endings(ustring& text);

// The kind whose name equals `name` in ASCII case; false (kind untouched) when none does.
bool line_ending_from_name(substring name, line_ending_kind& kind);

// "Windows", "LFCR", "Unix" or "CR"; a kind outside 0-3 is named like CR LF, as it is written.
const char* line_ending_name(line_ending_kind kind);

// The code points a line ending of `kind` is written as (static storage); CR LF for a kind
// outside 0-3.
usubstring line_ending_text(line_ending_kind kind);
