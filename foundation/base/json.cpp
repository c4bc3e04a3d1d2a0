#include "json.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <utility>

#include "char_buffer.h"
#include "unicode.h"
#include "value.h"

// The reader is a recursive descent over the bytes, one pass, building values in place (array
// elements and object members are parsed straight into their slots, never moved afterwards).
// Runs of plain string bytes are copied in one piece. Time is linear in the text; stack depth is
// bounded by the 512-level nesting limit.

namespace {

constexpr int max_depth = 513;

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Four hex digits at p (the caller checked there are four bytes), or -1.
int read_hex4(const char* p) {
    int v = 0;
    for (int i = 0; i < 4; ++i) {
        int d = hex_digit_value(static_cast<unsigned char>(p[i]));
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

bool starts_with_bytes(const char* p, const char* end, substring s) {
    // The first byte is compared inline: this runs before every token.
    return !s.empty() && static_cast<size_t>(end - p) >= s.size() && *p == *s.begin &&
           std::memcmp(p, s.begin, s.size()) == 0;
}

// strtod in the C locale, whatever the process locale is; only for the rare tokens from_chars
// reports out of range (so that overflow gives infinity and underflow what strtod gives).
double strtod_c_locale(const char* begin, const char* end) {
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    std::string token(begin, end);
    return strtod_l(token.c_str(), nullptr, c_locale);
}

void append_int64(char_buffer& out, int64_t i) {
    char piece[24];
    auto result = std::to_chars(piece, piece + sizeof piece, i);
    out.append_range(piece, result.ptr);
}

void append_literal(char_buffer& out, const char* text) {
    out.append_range(text, text + std::strlen(text));
}

// Bytes that cannot stand as they are inside a string literal: 0 none, 1 escaped by letter or
// backslash, 2 as \u00XX.
struct escape_table {
    unsigned char kind[256] = {};
    char letter[256] = {};
    constexpr escape_table() {
        for (int c = 0; c < 0x20; ++c)
            kind[c] = 2;
        const char* pairs = "\bb\tt\nn\ff\rr\"\"\\\\";
        for (int i = 0; pairs[i]; i += 2) {
            auto c = static_cast<unsigned char>(pairs[i]);
            kind[c] = 1;
            letter[c] = pairs[i + 1];
        }
    }
};
constexpr escape_table escapes;

// Bytes that end a run of plain bytes inside a string literal.
struct string_stop_table {
    bool stop[256] = {};
    constexpr string_stop_table() {
        stop[static_cast<unsigned char>('"')] = true;
        stop[static_cast<unsigned char>('\\')] = true;
        stop[static_cast<unsigned char>('\n')] = true;
    }
};
constexpr string_stop_table string_stops;

void write_compact(const value& v, char_buffer& out) {
    switch (v.kind()) {
    case value_kind::null:
        append_literal(out, "null");
        break;
    case value_kind::integer:
        append_int64(out, v.as_int64());
        break;
    case value_kind::boolean:
        append_literal(out, v.as_bool() ? "true" : "false");
        break;
    case value_kind::real:
        append_json_real(out, v.as_double());
        break;
    case value_kind::string:
        append_json_string(out, v.str());
        break;
    case value_kind::array: {
        out.push_back('[');
        bool first = true;
        for (const value& e : v.as_array()) {
            if (!first)
                append_literal(out, ", ");
            first = false;
            write_compact(e, out);
        }
        out.push_back(']');
        break;
    }
    case value_kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : v.as_object()) {
            if (!first)
                append_literal(out, ", ");
            first = false;
            append_json_string(out, substring(key));
            append_literal(out, ": ");
            write_compact(member, out);
        }
        out.push_back('}');
        break;
    }
    }
}

} // namespace

// ---- reading ----

bool json_reader::fail(const char* error_message) {
    if (!message) {
        message = error_message;
        column = static_cast<int32_t>(cursor - line_start);
    }
    cursor = end;
    return false;
}

void json_reader::skip_space() {
    // Works on a local cursor: stores through `this` inside the byte loop would be reloaded after
    // every access, since char pointers may alias anything.
    const char* p = cursor;
    const char* const stop = end;
    if (p == stop)
        return;
    // Most calls stand on a token already.
    if (static_cast<unsigned char>(*p) > ' ' && !starts_with_bytes(p, stop, line_comment) &&
        !starts_with_bytes(p, stop, block_open))
        return;
    for (;;) {
        while (p != stop && (*p == ' ' || *p == '\t' || *p == '\r'))
            ++p;
        if (p == stop)
            break;
        if (*p == '\n') {
            ++p;
            ++line;
            line_start = p;
        } else if (starts_with_bytes(p, stop, line_comment)) {
            p += line_comment.size();
            while (p != stop && *p != '\n')
                ++p;
        } else if (starts_with_bytes(p, stop, block_open)) {
            p += block_open.size();
            for (;;) {
                if (p == stop)
                    break;
                if (starts_with_bytes(p, stop, block_close)) {
                    p += block_close.size();
                    break;
                }
                if (*p == '\n') {
                    ++line;
                    line_start = p + 1;
                }
                ++p;
            }
        } else {
            break;
        }
    }
    cursor = p;
}

bool json_reader::parse_string(std::string& out) {
    const char* quote = cursor;
    if (cursor == end || *cursor != '"')
        return false;
    const char* p = cursor + 1;
    const char* run = p;
    while (p != end && !string_stops.stop[static_cast<unsigned char>(*p)])
        ++p;
    if (p != end && *p == '"') {
        out.assign(run, p);
        cursor = p + 1;
        return true;
    }
    // The literal holds escapes. Its text is at most as long as its bytes up to the closing quote,
    // so one reservation spares the copies of regrowing: a long text (a session's unsaved text is
    // tens of megabytes, an escape at every line end) would otherwise be copied and faulted in
    // again at each doubling. The closing quote is the first one after an even run of
    // backslashes; an unterminated literal reserves at most the rest of the input.
    const char* close = p;
    for (;;) {
        close = static_cast<const char*>(std::memchr(close, '"', static_cast<size_t>(end - close)));
        if (!close) {
            close = end;
            break;
        }
        const char* b = close;
        while (b != run && b[-1] == '\\')
            --b;
        if ((close - b) % 2 == 0)
            break;
        ++close;
    }
    out.reserve(static_cast<size_t>(close - run));
    out.assign(run, p);
    // Errors of a literal are reported at its opening quote.
    auto fail_at_quote = [&](const char* error_message) {
        cursor = quote;
        return fail(error_message);
    };
    for (;;) {
        if (p == end) {
            cursor = quote;
            return false;
        }
        char c = *p;
        if (c == '"') {
            cursor = p + 1;
            return true;
        }
        if (c == '\n')
            return fail_at_quote("Unexpected newline");
        if (c != '\\') {
            run = p;
            while (p != end && !string_stops.stop[static_cast<unsigned char>(*p)])
                ++p;
            out.append(run, p);
            continue;
        }
        ++p;
        if (p == end) {
            cursor = quote;
            return false;
        }
        char e = *p++;
        switch (e) {
        case '"':
        case '\\':
        case '/':
            out.push_back(e);
            break;
        case 'b':
            out.push_back('\b');
            break;
        case 'f':
            out.push_back('\f');
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'u': {
            if (end - p < 4)
                return fail_at_quote("\\u requires exactly 4 hex digits to follow");
            int unit = read_hex4(p);
            if (unit < 0)
                return fail_at_quote("\\u requires exactly 4 hex digits to follow");
            p += 4;
            char32_t cp = static_cast<char32_t>(unit);
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return fail_at_quote("Invalid codepoint");
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                // Only a high surrogate directly followed by an escaped low surrogate is a
                // character (the form other tools write for everything beyond the BMP).
                int low = (end - p >= 6 && p[0] == '\\' && p[1] == 'u') ? read_hex4(p + 2) : -1;
                if (low < 0xDC00 || low > 0xDFFF)
                    return fail_at_quote("Invalid codepoint");
                p += 6;
                cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) +
                     (static_cast<char32_t>(low) - 0xDC00);
            }
            if (cp == 0) {
                out.push_back('\0');
            } else {
                char bytes[5];
                if (!utf8_encode_cstring(cp, bytes))
                    return fail_at_quote("Invalid codepoint");
                out.append(bytes, utf32_utf8_length(cp));
            }
            break;
        }
        default:
            return fail_at_quote("Invalid escape");
        }
    }
}

namespace {

// The closing quote of the literal whose body starts at `body`: the first quote after an even run
// of backslashes; `end` when the literal is not closed.
const char* closing_quote(const char* body, const char* end) {
    const char* close = body;
    for (;;) {
        close = static_cast<const char*>(std::memchr(close, '"', static_cast<size_t>(end - close)));
        if (!close)
            return end;
        const char* b = close;
        while (b != body && b[-1] == '\\')
            --b;
        if ((close - b) % 2 == 0)
            return close;
        ++close;
    }
}

// The code point of the \u escape at `p` (on its 'u'), and its length after the backslash (5, or
// 11 for a surrogate pair); -1 when parse_string refuses it, with its message.
int32_t unicode_escape(const char* p, const char* end, size_t& length, const char*& error) {
    ++p;
    if (end - p < 4 || read_hex4(p) < 0) {
        error = "\\u requires exactly 4 hex digits to follow";
        return -1;
    }
    int unit = read_hex4(p);
    length = 5;
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        error = "Invalid codepoint";
        return -1;
    }
    if (unit < 0xD800 || unit > 0xDBFF)
        return unit;
    p += 4;
    int low = (end - p >= 6 && p[0] == '\\' && p[1] == 'u') ? read_hex4(p + 2) : -1;
    if (low < 0xDC00 || low > 0xDFFF) {
        error = "Invalid codepoint";
        return -1;
    }
    length = 11;
    return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
}

} // namespace

bool json_reader::keep_string(value& out, bool& ok) {
    const char* quote = cursor;
    const char* body = cursor + 1;
    const char* close = closing_quote(body, end);
    // An unclosed literal is parse_string's to report.
    if (close == end || static_cast<size_t>(close - body) <= kept->over)
        return false;
    // The checks of parse_string, in its order, without making the text.
    auto fail_at_quote = [&](const char* error_message) {
        cursor = quote;
        ok = fail(error_message);
        return true;
    };
    const char* p = body;
    for (;;) {
        const char* backslash =
            static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(close - p)));
        const char* stop = backslash ? backslash : close;
        if (std::memchr(p, '\n', static_cast<size_t>(stop - p)))
            return fail_at_quote("Unexpected newline");
        if (!backslash)
            break;
        // A backslash before the closing quote is never its last byte: that quote would be
        // escaped.
        const char* e = backslash + 1;
        switch (*e) {
        case '"':
        case '\\':
        case '/':
        case 'b':
        case 'f':
        case 'n':
        case 'r':
        case 't':
            p = e + 1;
            break;
        case 'u': {
            size_t length = 0;
            const char* error = nullptr;
            if (unicode_escape(e, end, length, error) < 0)
                return fail_at_quote(error);
            p = e + length;
            break;
        }
        default:
            return fail_at_quote("Invalid escape");
        }
    }
    out = value::construct_from_string(kept->mark + std::to_string(kept->bodies.size()));
    kept->bodies.push_back(substring(body, close));
    cursor = close + 1;
    ok = true;
    return true;
}

const char* json_unescape_some(const char* p, const char* end, size_t max_bytes, std::string& out) {
    const size_t start = out.size();
    while (p != end && out.size() - start < max_bytes) {
        if (*p != '\\') {
            size_t room = max_bytes - (out.size() - start);
            const char* stop = p + std::min(room, static_cast<size_t>(end - p));
            const char* backslash =
                static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(stop - p)));
            if (!backslash)
                backslash = stop;
            out.append(p, backslash);
            p = backslash;
            continue;
        }
        // A body the parser checked never ends in a backslash, nor holds a bad escape; one that
        // does is cut there.
        if (end - p < 2)
            return end;
        const char e = p[1];
        const char letter = e == 'b'   ? '\b'
                            : e == 'f' ? '\f'
                            : e == 'n' ? '\n'
                            : e == 'r' ? '\r'
                            : e == 't' ? '\t'
                                       : e;
        if (e != 'u') {
            out.push_back(letter);
            p += 2;
            continue;
        }
        size_t length = 0;
        const char* error = nullptr;
        int32_t cp = unicode_escape(p + 1, end, length, error);
        if (cp < 0)
            return end;
        if (cp == 0) {
            out.push_back('\0');
        } else {
            char bytes[5];
            if (utf8_encode_cstring(static_cast<char32_t>(cp), bytes))
                out.append(bytes, utf32_utf8_length(static_cast<char32_t>(cp)));
        }
        p += 1 + length;
    }
    return p;
}

int64_t json_kept_body_code_points(substring body) {
    if (body.empty())
        return 0;
    size_t count = utf8_count_code_points(body);
    if (count == 0)
        return -1;
    // Each escape is one code point of the text.
    int64_t n = static_cast<int64_t>(count);
    for (const char* p = body.begin; p != body.end;) {
        const char* backslash =
            static_cast<const char*>(std::memchr(p, '\\', static_cast<size_t>(body.end - p)));
        if (!backslash || backslash + 1 == body.end)
            break;
        size_t length = 1;
        if (backslash[1] == 'u') {
            const char* error = nullptr;
            if (unicode_escape(backslash + 1, body.end, length, error) < 0)
                length = 1;
        }
        n -= static_cast<int64_t>(length);
        p = backslash + 1 + length;
    }
    return n;
}

void json_parse_number(const char*& cursor, const char* end, value& out) {
    const char* start = cursor;
    const char* p = cursor + 1;
    while (p != end && is_digit(*p))
        ++p;
    bool real = false;
    if (p != end && *p == '.') {
        real = true;
        ++p;
        while (p != end && is_digit(*p))
            ++p;
    }
    if (p != end && (*p == 'e' || *p == 'E')) {
        real = true;
        ++p;
        if (p != end && (is_digit(*p) || *p == '+' || *p == '-')) {
            ++p;
            while (p != end && is_digit(*p))
                ++p;
        }
    }
    cursor = p;

    if (!real) {
        // Decimal with saturation at the 64-bit limits; "-" alone is 0.
        bool negative = *start == '-';
        uint64_t magnitude = 0;
        bool overflow = false;
        for (const char* d = negative ? start + 1 : start; d != p; ++d) {
            auto digit = static_cast<uint64_t>(*d - '0');
            if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
                overflow = true;
            else
                magnitude = magnitude * 10 + digit;
        }
        constexpr uint64_t int64_max = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
        int64_t i;
        if (negative) {
            i = (overflow || magnitude > int64_max) ? std::numeric_limits<int64_t>::min()
                                                    : -static_cast<int64_t>(magnitude);
        } else {
            i = (overflow || magnitude > int64_max) ? std::numeric_limits<int64_t>::max()
                                                    : static_cast<int64_t>(magnitude);
        }
        out = value::construct_int(i);
        return;
    }

    // A token such as "1e" or "-." converts its longest valid prefix, or to 0.
    double d = 0.0;
    auto result = std::from_chars(start, p, d, std::chars_format::general);
    if (result.ec == std::errc::result_out_of_range)
        d = strtod_c_locale(start, p);
    else if (result.ec != std::errc())
        d = 0.0;
    out = value::construct_double(d);
}

// After an element or member: skips space, then a comma means another item follows (true), the
// closing bracket ends the container (false, ok untouched), anything else fails (false, ok false).
bool json_reader::separator_after_item(char close, bool& ok) {
    skip_space();
    if (cursor == end) {
        ok = fail("Expected character");
        return false;
    }
    if (*cursor == ',') {
        ++cursor;
        return true;
    }
    if (*cursor == close) {
        ++cursor;
        return false;
    }
    ok = fail("Unexpected character, expected a comma or closing bracket");
    return false;
}

bool json_reader::parse_value(int depth, value& out) {
    // Only the member value itself may be kept, not what it holds.
    const bool keep_this = std::exchange(keep_next, false);
    if (depth >= max_depth)
        return fail("Maximum stack depth exceeded");
    skip_space();
    if (cursor == end) {
        out = value();
        return true;
    }
    uint32_t start_line = line;
    auto start_column = static_cast<uint32_t>(cursor - line_start);
    bool ok = true;
    switch (*cursor) {
    case '{': {
        out = value::construct_empty(value_kind::object);
        value_object& members = out.as_object();
        ++cursor;
        skip_space();
        if (cursor != end && *cursor == '}') {
            ++cursor;
            break;
        }
        std::string key;
        for (;;) {
            skip_space();
            if (cursor == end) {
                ok = fail("Expected string");
                break;
            }
            if (*cursor == '}') {
                ++cursor;
                break;
            }
            if (!parse_string(key)) {
                ok = false;
                break;
            }
            skip_space();
            if (cursor == end || *cursor != ':') {
                ok = fail("Expected ':'");
                break;
            }
            ++cursor;
            keep_next = kept && key == kept->key;
            auto [it, inserted] = members.try_emplace(std::move(key));
            key.clear();
            if (!parse_value(depth + 1, it->second)) {
                ok = message ? false : fail("Expected value");
                break;
            }
            if (separator_after_item('}', ok))
                continue;
            break;
        }
        break;
    }
    case '[': {
        out = value::construct_empty(value_kind::array);
        std::vector<value>& elements = out.as_array();
        ++cursor;
        skip_space();
        if (cursor != end && *cursor == ']') {
            ++cursor;
            break;
        }
        for (;;) {
            skip_space();
            if (cursor != end && *cursor == ']') {
                ++cursor;
                break;
            }
            elements.emplace_back();
            if (!parse_value(depth + 1, elements.back())) {
                ok = message ? false : fail("Expected value");
                break;
            }
            if (separator_after_item(']', ok))
                continue;
            break;
        }
        break;
    }
    case '"': {
        if (keep_this && keep_string(out, ok))
            break;
        std::string s;
        ok = parse_string(s);
        out = value::construct_from_string_move(std::move(s));
        break;
    }
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        json_parse_number(cursor, end, out);
        break;
    default:
        if (starts_with_bytes(cursor, end, "null")) {
            cursor += 4;
            out = value();
        } else if (starts_with_bytes(cursor, end, "true")) {
            cursor += 4;
            out = value::construct_from_bool(true);
        } else if (starts_with_bytes(cursor, end, "false")) {
            cursor += 5;
            out = value::construct_from_bool(false);
        } else {
            return fail("Expected value");
        }
        break;
    }
    out.set_position(start_line, start_column);
    return ok;
}

namespace {

bool parse_json_with(substring text, value& out, json_kept_strings* kept, int32_t* line,
                     int32_t* column, const char** message) {
    json_reader reader(text.begin, text.end);
    reader.kept = kept;
    // Parsed aside and moved in at the end: the text may be bytes that `out` owns.
    value parsed;
    bool ok = reader.parse_value(1, parsed);
    if (!ok && !reader.message)
        reader.fail("Expected value");
    if (!reader.message) {
        reader.skip_space();
        if (reader.cursor != reader.end)
            reader.fail("Unexpected trailing characters");
    }
    if (reader.message) {
        out = value();
        if (line)
            *line = static_cast<int32_t>(reader.line);
        if (column)
            *column = reader.column;
        if (message)
            *message = reader.message;
        return false;
    }
    out = std::move(parsed);
    return true;
}

} // namespace

bool parse_json(substring text, value& out, int32_t* line, int32_t* column, const char** message) {
    return parse_json_with(text, out, nullptr, line, column, message);
}

bool parse_json(substring text, value& out, json_kept_strings& kept, int32_t* line, int32_t* column,
                const char** message) {
    return parse_json_with(text, out, &kept, line, column, message);
}

// ---- writing ----

void append_json_string(char_buffer& out, substring s) {
    out.push_back('"');
    const char* p = s.begin;
    const char* run = p;
    while (p != s.end) {
        auto c = static_cast<unsigned char>(*p);
        if (escapes.kind[c] == 0) {
            ++p;
            continue;
        }
        out.append_range(run, p);
        if (escapes.kind[c] == 1) {
            char pair[2] = {'\\', escapes.letter[c]};
            out.append_range(pair, pair + 2);
        } else {
            static const char hex[] = "0123456789abcdef";
            char code[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 15]};
            out.append_range(code, code + 6);
        }
        run = ++p;
    }
    out.append_range(run, p);
    out.push_back('"');
}

void append_json_real(char_buffer& out, double d) {
    if (std::isnan(d)) {
        append_literal(out, "null");
    } else if (std::isinf(d)) {
        // Reads back as the nearest finite double of the same sign.
        append_literal(out, d < 0 ? "-1.7976931348623157e+308" : "1.7976931348623157e+308");
    } else {
        out.append_real(d);
    }
}

void value::to_json(char_buffer& out) const {
    write_compact(*this, out);
}

void json_pretty_writer::write(const value& v, char_buffer& out) {
    write_value(v, 0, out);
    out.push_back('\n');
}

void json_pretty_writer::write_value(const value& v, int depth, char_buffer& out) {
    if (v.is_array()) {
        out.push_back('[');
        bool first = true;
        for (const value& e : v.as_array()) {
            if (!first)
                out.push_back(',');
            first = false;
            out.newline_indent(depth + 1);
            write_value(e, depth + 1, out);
        }
        out.newline_indent(depth);
        out.push_back(']');
    } else if (v.is_object()) {
        out.push_back('{');
        bool first = true;
        for (const auto& [key, member] : v.as_object()) {
            if (!first)
                out.push_back(',');
            first = false;
            out.newline_indent(depth + 1);
            append_json_string(out, substring(key));
            if (member.is_array() || member.is_object()) {
                out.push_back(':');
                out.newline_indent(depth + 1);
                write_value(member, depth + 1, out);
            } else {
                append_literal(out, ": ");
                write_compact(member, out);
            }
        }
        out.newline_indent(depth);
        out.push_back('}');
    } else {
        write_compact(v, out);
    }
}
