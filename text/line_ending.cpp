/*
 * Counts, converts and names the line endings of UTF-32 text. Detection makes one pass and picks
 * the most frequent kind. Normalisation compacts the buffer in place with a write pointer that
 * never passes the read pointer, and carries one small state from piece to piece. Its wmemchr scan
 * relies on wchar_t being as wide as char32_t.
 */
#include "line_ending.h"

#include <wchar.h>

#include <algorithm>
#include <cstring>

namespace {

constexpr char32_t cr = U'\r';
constexpr char32_t lf = U'\n';

// Indexed by the enum's values, and line_ending_from_name casts an index back to a kind, so the
// order has to match the enum.
constexpr const char* kind_names[4] = {"Windows", "LFCR", "Unix", "CR"};

// line_ending_text returns views of these arrays; they have no terminator, hence the explicit
// lengths there.
constexpr char32_t crlf_text[] = {cr, lf};
constexpr char32_t lfcr_text[] = {lf, cr};
constexpr char32_t lf_text[] = {lf};
constexpr char32_t cr_text[] = {cr};

bool valid_kind(line_ending_kind kind) {
    return kind >= 0 && kind <= 3;
}

} // namespace

line_ending_kind detect_line_endings(usubstring text, line_ending_kind fallback) {
    size_t crlf = 0, lfcr = 0, lone_lf = 0, lone_cr = 0;
    for (const char32_t* p = text.begin; p < text.end; ++p) {
        char32_t c = *p;
        if (c == lf) {
            if (p + 1 < text.end && p[1] == cr) {
                ++lfcr;
                // Skips the partner, so LF CR LF counts as one LF CR and one lone LF.
                ++p;
            } else {
                ++lone_lf;
            }
        } else if (c == cr) {
            if (p + 1 < text.end && p[1] == lf) {
                ++crlf;
                ++p;
            } else {
                ++lone_cr;
            }
        }
    }
    // Without this, four zero counts would tie and give line_ending_unix.
    if (crlf + lfcr + lone_lf + lone_cr == 0)
        return fallback;
    // In order of precedence, so that the first of equal counts wins.
    const struct {
        size_t count;
        line_ending_kind kind;
    } order[] = {{lone_lf, line_ending_unix},
                 {crlf, line_ending_windows},
                 {lone_cr, line_ending_cr},
                 {lfcr, line_ending_lfcr}};
    size_t best = 0;
    for (size_t i = 1; i < 4; ++i) {
        if (order[i].count > order[best].count)
            best = i;
    }
    return order[best].kind;
}

char32_t* normalize_line_endings_to_lf(char32_t* begin, char32_t* end, int32_t& carry) {
    int32_t state = carry;
    char32_t* out = begin;
    char32_t* in = begin;
    while (in < end) {
        // A pending carry has to go through the pair check below first: after a piece that ended
        // in CR, this scan would keep a leading LF as a second ending.
        if (state == line_carry_none && out == in) {
            // Nothing has moved yet: everything up to the next CR stays where it is.
            // wmemchr is the library's vectorised scan (wide characters are code points here).
            auto* found = reinterpret_cast<char32_t*>(wmemchr(reinterpret_cast<wchar_t*>(in),
                                                              static_cast<wchar_t>(cr),
                                                              static_cast<size_t>(end - in)));
            char32_t* next_cr = found ? found : end;
            // A CR right at `in` must fall through, or the loop would never advance.
            if (next_cr != in) {
                // The skipped text may end in a LF whose partner comes next: in 'a', LF, CR the CR
                // is then dropped.
                state = next_cr[-1] == lf ? line_carry_after_lf : line_carry_none;
                in = out = next_cr;
                continue;
            }
        }
        // A run without CR or LF moves in one piece and ends any pending pair.
        char32_t* run = in;
        while (run < end && *run != cr && *run != lf)
            ++run;
        if (run != in) {
            size_t n = static_cast<size_t>(run - in);
            // The ranges can overlap: after one dropped partner the text moves by a single
            // position.
            if (out != in)
                std::memmove(out, in, n * sizeof(char32_t));
            out += n;
            in = run;
            state = line_carry_none;
            continue;
        }
        char32_t c = *in++;
        if (state == line_carry_after_cr && c == lf) {
            state = line_carry_none; // the LF of CR LF
        } else if (state == line_carry_after_lf && c == cr) {
            state = line_carry_none; // the CR of LF CR
        } else {
            *out++ = lf;
            // Remembers the code point read, not the LF written. That LF is already out, so
            // nothing needs flushing when the text ends in CR.
            state = c == cr ? line_carry_after_cr : line_carry_after_lf;
        }
    }
    carry = state;
    return out;
}

void ustring_normalize_line_endings(ustring& text) {
    int32_t carry = line_carry_none;
    char32_t* end = normalize_line_endings_to_lf(text.data(), text.data() + text.size(), carry);
    text.resize(static_cast<size_t>(end - text.data()));
}

bool line_ending_from_name(substring name, line_ending_kind& kind) {
    for (int32_t i = 0; i < 4; ++i) {
        if (name.compare_nocase(substring(kind_names[i])) == 0) {
            kind = static_cast<line_ending_kind>(i);
            return true;
        }
    }
    return false;
}

const char* line_ending_name(line_ending_kind kind) {
    // The fallback has to agree with the default case of line_ending_text.
    return kind_names[valid_kind(kind) ? kind : line_ending_windows];
}

usubstring line_ending_text(line_ending_kind kind) {
    switch (kind) {
    case line_ending_lfcr:
        return usubstring(lfcr_text, lfcr_text + 2);
    case line_ending_unix:
        return usubstring(lf_text, lf_text + 1);
    case line_ending_cr:
        return usubstring(cr_text, cr_text + 1);
    default:
        return usubstring(crlf_text, crlf_text + 2);
    }
}
