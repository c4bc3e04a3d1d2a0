/*
 * Turns the typed location text into positions and searches by scanning it in place, without
 * throwing on malformed input: missing or odd digits simply read as 0. A line query runs through
 * the number reader, then a shift to 0-based, then a clamp against the buffer. A word query is cut
 * into prefix, word and suffix, which are later joined again and searched in the view. The
 * separators used for the cut and for the whole-word test should come from the same buffer, or the
 * two steps disagree on where a word ends.
 */
#include "goto_anything_query.h"

#include <algorithm>
#include <climits>

#include "text_buffer.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "view_find.h"

namespace {

bool goto_query_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool goto_word_blank(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\n';
}

// A linear scan, so an empty separator list makes every character part of a word.
bool goto_word_separator(char32_t c, usubstring separators) {
    for (const char32_t* s = separators.begin; s < separators.end; ++s)
        if (*s == c)
            return true;
    return false;
}

// A code point written so that the regex engine reads it literally wherever it stands.
void goto_regex_literal(ustring& out, char32_t c) {
    if ((c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z') || (c >= U'0' && c <= U'9') ||
        c == U'_') {
        out += c;
        return;
    }
    static const char hex[] = "0123456789abcdef";
    out += U"\\x{";
    bool started = false;
    for (int shift = 28; shift >= 0; shift -= 4) {
        const unsigned digit = (static_cast<uint32_t>(c) >> shift) & 0xF;
        // Leading zeros are skipped, but the last digit is written even when zero, so the braces
        // are never empty. For example '.' becomes \x{2e}.
        if (digit || started || shift == 0) {
            out += static_cast<char32_t>(hex[digit]);
            started = true;
        }
    }
    out += U'}';
}

} // namespace

goto_query_parts split_goto_query(substring text) {
    // The first trigger wins and stays at the front of the location, so "foo@bar#x" gives "foo"
    // and "@bar#x". Both parts point into the caller's text and must not outlive it.
    for (const char* p = text.begin; p < text.end; ++p)
        if (*p == ':' || *p == '@' || *p == '#')
            return {substring(text.begin, p), substring(p, text.end)};
    return {text, substring(text.end, text.end)};
}

int32_t read_goto_number(substring text) {
    const char* p = text.begin;
    while (p < text.end && goto_query_blank(*p))
        ++p;
    bool negative = false;
    if (p < text.end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    // The magnitude stops growing just past the largest one that fits, so that any number of
    // digits reads in constant space and saturates.
    constexpr int64_t cap = int64_t(INT32_MAX) + 2;
    int64_t magnitude = 0;
    for (; p < text.end && *p >= '0' && *p <= '9'; ++p)
        magnitude = std::min(magnitude * 10 + (*p - '0'), cap);
    // The cap is one above 2147483648, the magnitude of INT32_MIN, so that exact value still
    // converts normally and anything larger is told apart from it.
    if (negative)
        return magnitude > -int64_t(INT32_MIN) ? INT32_MIN : static_cast<int32_t>(-magnitude);
    return magnitude > INT32_MAX ? INT32_MAX : static_cast<int32_t>(magnitude);
}

goto_line_target read_goto_line_query(substring query) {
    substring row = query;
    substring column(query.end, query.end);
    for (const char* p = query.begin; p < query.end; ++p)
        if (*p == ':') {
            row = substring(query.begin, p);
            column = substring(p + 1, query.end);
            break;
        }
    // Testing before subtracting keeps INT32_MIN from overflowing. "5:3" gives row 4, column 2.
    auto from_one = [](int32_t n) { return n <= 0 ? 0 : n - 1; };
    goto_line_target out;
    out.row = from_one(read_goto_number(row));
    out.column = column.empty() ? 0 : from_one(read_goto_number(column));
    return out;
}

goto_line_target clamp_goto_line_target(const TextBuffer& buffer, goto_line_target target) {
    int32_t last_row = 0, last_column = 0;
    // The position at the buffer's size lies on the last row, which gives the limit without
    // counting lines.
    buffer.storage().rowcol(buffer.size(), last_row, last_column);
    if (target.row > last_row)
        target.row = last_row;
    return target;
}

goto_word_parts split_goto_word_query(usubstring query, usubstring separators) {
    const char32_t* begin = query.begin;
    const char32_t* end = query.end;
    while (begin < end && goto_word_blank(*begin))
        ++begin;
    while (end > begin && goto_word_blank(end[-1]))
        --end;
    const char32_t* word_begin = begin;
    while (word_begin < end && goto_word_separator(*word_begin, separators))
        ++word_begin;
    const char32_t* word_end = end;
    // Stopping at word_begin leaves a query made only of separators wholly in the prefix: ".."
    // gives prefix "..", with word and suffix empty.
    while (word_end > word_begin && goto_word_separator(word_end[-1], separators))
        --word_end;
    goto_word_parts out;
    out.prefix.assign(begin, word_begin);
    out.word.assign(word_begin, word_end);
    out.suffix.assign(word_end, end);
    return out;
}

ustring goto_word_separators(const TextBuffer& buffer) {
    return buffer.word_separators() + U" \n\t";
}

ustring goto_word_select(TextBufferView& view, const goto_word_parts& parts) {
    const ustring text = parts.prefix + parts.word + parts.suffix;
    if (text.empty())
        return text;
    const uint32_t options = find_case_sensitive | find_wrap;
    if (!parts.prefix.empty() || !parts.suffix.empty()) {
        view_find_at_and_select(view, RegionSet(), usubstring(text), 0, true, options);
        return text;
    }
    // A whole word is bounded by the buffer's own separators, not by the regex engine's idea of
    // word characters, so that "foo" is not found inside "foo£" nor missed in "foo+bar".
    ustring boundary = U"[^";
    for (char32_t c : goto_word_separators(*view.buffer))
        goto_regex_literal(boundary, c);
    boundary += U']';
    // Both lookarounds are double negatives, "no non-separator here", so they also hold at the
    // start and end of the text, where a lookaround demanding a separator would fail.
    ustring pattern = U"(?<!" + boundary + U")";
    for (char32_t c : text)
        goto_regex_literal(pattern, c);
    pattern += U"(?!" + boundary + U")";
    view_find_at_and_select(view, RegionSet(), usubstring(pattern), 0, true, options | find_regex);
    return text;
}
