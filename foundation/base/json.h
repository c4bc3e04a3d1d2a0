#pragma once
// JSON reading and writing over `value` trees.
//
// The reader is lenient in the ways hand-edited files need: "//" line comments and "/*" "*/" block
// comments between tokens, a comma before a closing bracket or brace, a duplicate key replaced by
// the later one. It nests at most 512 levels, never throws, and reports the first error with a
// zero-based line, a zero-based byte column and a fixed message. Every value it builds records
// where it began (see value::line, value::column).
//
// Two writers produce JSON again: the compact form (value::to_json: command strings, logs, plugin
// arguments) and the tab-indented form of files users read and edit (json_pretty_writer). Both
// write every real so that it reads back as a real (1.0, not 1); a real that is not finite has no
// JSON text, so +-infinity is written as the largest finite double of that sign and NaN as null.
//
// Thread-safety: no state outside the call; any thread.

#include <cstdint>
#include <string>
#include <vector>

#include "substring.h"

class char_buffer;
class value;

// Reads `text` as one JSON value into `out`. Empty text, or text holding only space and comments,
// reads as null. On failure `out` is null, the given out-parameters receive the zero-based line,
// the zero-based byte column and a static message, and the result is false.
bool parse_json(substring text, value& out, int32_t* line = nullptr, int32_t* column = nullptr,
                const char** message = nullptr);

// String literals kept as they stand: the value of an object member named `key` that is a literal
// whose body (the bytes between its quotes) is longer than `over` bytes is checked as any literal
// is, but not unescaped. Its value is `mark` followed by the decimal index of its body in
// `bodies`, a range of the parsed text. The caller chooses a
// mark no string of the text can hold (one with a random part) and keeps the text alive while it
// uses the ranges; json_unescape_some turns a body into its text.
struct json_kept_strings {
    std::string key;
    size_t over = 0;
    std::string mark;
    std::vector<substring> bodies;
};

// parse_json, keeping long string literals escaped as `kept` says.
bool parse_json(substring text, value& out, json_kept_strings& kept, int32_t* line = nullptr,
                int32_t* column = nullptr, const char** message = nullptr);

// Appends the text of a kept body (json_kept_strings) from `p` on, up to `end`, and stops once
// at least `max_bytes` were appended, never inside an escape; returns where it stopped. The text
// is what the parser makes of the literal: UTF-8 of every escape, other bytes as they are.
const char* json_unescape_some(const char* p, const char* end, size_t max_bytes, std::string& out);
// The code points of a kept body's text when the body's bytes are valid UTF-8, else -1.
int64_t json_kept_body_code_points(substring body);

// The state of one parse. parse_json is the usual entry; the pieces are public for readers of
// JSON-like texts that need other comment delimiters.
struct json_reader {
    const char* cursor = nullptr;
    const char* end = nullptr;
    const char* line_start = nullptr;
    uint32_t line = 0;
    int32_t column = 0;
    // Null while no error; the first error wins.
    const char* message = nullptr;
    // Long literals kept escaped; null: every literal is unescaped.
    json_kept_strings* kept = nullptr;
    // The next value read is the member named kept->key.
    bool keep_next = false;
    substring line_comment = "//";
    substring block_open = "/*";
    substring block_close = "*/";

    json_reader(const char* begin, const char* end_)
        : cursor(begin), end(end_), line_start(begin) {}

    // Reads one value at nesting `depth` (the top level is 1) into `out`. At the end of the text
    // `out` is null and the step succeeds. False on failure, with or without a message of its own.
    bool parse_value(int depth, value& out);
    // Skips blanks, tabs, carriage returns, line feeds (counting lines) and comments. Text that
    // ends inside a block comment simply ends.
    void skip_space();
    // Reads a string literal at the cursor (which must be on its opening quote) into `out`. A
    // literal that reaches the end of the text fails without a message, with the cursor left on
    // its opening quote.
    bool parse_string(std::string& out);
    // With `kept`: a literal at the cursor whose body is long enough is checked and kept (`ok`
    // tells whether it passed); false when it is not one to keep (nothing read).
    bool keep_string(value& out, bool& ok);
    // Records the error (unless one is recorded already) at the cursor and moves the cursor to
    // the end, so that nothing more is read. Always false.
    bool fail(const char* error_message);
    // After an element or member: true when a comma says another item follows; false when the
    // closing bracket `close` ended the container or the text failed (then `ok` is false).
    bool separator_after_item(char close, bool& ok);
};

// Reads the number token at `cursor` (its first byte is '-' or a digit), moves `cursor` past it
// and stores it in `out`: an integer when the token holds no '.', 'e' or 'E' (saturating at the
// 64-bit limits), a real otherwise (1e400 reads as infinity). Never fails.
void json_parse_number(const char*& cursor, const char* end, value& out);

// Appends `s` as a JSON string literal: quotes, the escapes \b \t \n \f \r \" \\, other control
// bytes as \u00XX; every other byte (slash, 0x7F, all of 0x80-0xFF) unchanged.
void append_json_string(char_buffer& out, substring s);

// Appends a real as JSON: the %.12g text with ".0" added when it holds no '.', 'e' or 'E';
// +-infinity as +-1.7976931348623157e+308 and NaN as null.
void append_json_real(char_buffer& out, double d);

// The indented form: one element or member per line, nesting shown by tabs.
struct json_pretty_writer {
    // Appends the indented form of `v` and a final line feed.
    static void write(const value& v, char_buffer& out);
    // Appends `v` as if it stood at nesting `depth` (no final line feed).
    static void write_value(const value& v, int depth, char_buffer& out);
};
