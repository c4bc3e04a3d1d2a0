/*
 * Checks the JSON reader and both writers. Table tests parse a text into a value, write that value
 * in compact form and compare the result with the expected text, so one row exercises reading and
 * writing together; failure tables compare message, line and column instead. Literals kept escaped
 * are measured against the ordinary parse of the same document, which serves as the reference for
 * their text, their code point count and their errors. The locale test alters a process-wide
 * setting and restores it before any assertion that can return early.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "char_buffer.h"
#include "unicode.h"
#include "value.h"

namespace {

std::string compact(const value& v) {
    char_buffer out;
    v.to_json(out);
    return out.to_string();
}

std::string pretty(const value& v) {
    char_buffer out;
    json_pretty_writer::write(v, out);
    return out.to_string();
}

// A depth of 3 gives [[[]]]: the innermost array is empty and the text is twice `depth` bytes
// long.
std::string nested(int depth) {
    return std::string(static_cast<size_t>(depth), '[') +
           std::string(static_cast<size_t>(depth), ']');
}

} // namespace

TEST(Json, ReadsLenientDocuments) {
    struct row {
        std::string text;
        std::string expected; // compact form of what was read
    };
    // The spelling of a number decides its kind: 007 has no '.', 'e' or 'E' and reads as the
    // integer 7, while "1." and "1e" read as the real 1.0. An integer beyond 64 bits stops at the
    // nearer limit, so 9223372036854775808 comes back as 9223372036854775807. A lone '-' reads as
    // 0. Members are written in key order, not text order: "b", "a" and the empty key come out as
    // the empty key, "a", "b".
    const row rows[] = {
        {"", "null"},
        {"  // only a comment\n", "null"},
        {"/* never closed", "null"},
        {"[1, 2,]", "[1, 2]"},
        {"{\"a\": 1,}", "{\"a\": 1}"},
        {"{\"a\": 1, \"a\": 2}", "{\"a\": 2}"},
        {"/* a */ [1 /* b\n */, // c\n 2]", "[1, 2]"},
        {"{\"b\": null, \"a\": [true, false], \"\": {}}",
         "{\"\": {}, \"a\": [true, false], \"b\": null}"},
        {"007", "7"},
        {"-", "0"},
        {"-0", "0"},
        {"1.", "1.0"},
        {"1e", "1.0"},
        {"1E2", "100.0"},
        {"-.5", "-0.5"},
        {"9223372036854775807", "9223372036854775807"},
        {"9223372036854775808", "9223372036854775807"},
        {"-9223372036854775808", "-9223372036854775808"},
        {"-9223372036854775809", "-9223372036854775808"},
        {"123456789012345678901234567890", "9223372036854775807"},
        // A long token is converted whole, not cut to a prefix.
        {"1" + std::string(70, '0') + ".0", "1e+70"},
        {"0." + std::string(70, '0') + "1", "1e-71"},
        {"\"" + std::string(70, '0') + "\"", "\"" + std::string(70, '0') + "\""},
        {"1e400", "1.7976931348623157e+308"},
        {"-1e400", "-1.7976931348623157e+308"},
        {"1e-400", "0.0"},
        {"\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"", "\"\\\" \\\\ / \\b \\f \\n \\r \\t\""},
        {"\"\\u00e9\\u00E9\"", "\"\xc3\xa9\xc3\xa9\""},
        {"\"\\ud83d\\ude00\"", "\"\xf0\x9f\x98\x80\""},
        {"\"\\uDBFF\\uDFFF\"", "\"\xf4\x8f\xbf\xbf\""},
        {"\"\\u0000x\"", "\"\\u0000x\""},
        {"\"raw\ttab and \x01 byte\"", "\"raw\\ttab and \\u0001 byte\""},
        {"\"\xff\xfe not UTF-8\"", "\"\xff\xfe not UTF-8\""},
        // Backslash runs beside quotes: an odd run escapes the quote, an even one does not.
        {"[\"a\\\\\", \"\\\\\\\"b\"]", "[\"a\\\\\", \"\\\\\\\"b\"]"},
        {"[\"\\\"\\\"\", \"\\\\\\\\\"]", "[\"\\\"\\\"\", \"\\\\\\\\\"]"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text.substr(0, 80));
        // Starts as 99 so that the rows expecting null prove that the parse replaced the old
        // content.
        value v = value::construct_int(99);
        int32_t line = -1, column = -1;
        const char* message = nullptr;
        ASSERT_TRUE(parse_json(r.text, v, &line, &column, &message)) << message;
        EXPECT_EQ(compact(v), r.expected);
    }
    value deep;
    // 512 is the deepest nesting the reader accepts; the error table holds the matching failure at
    // 513.
    ASSERT_TRUE(parse_json(nested(512), deep));
    int depth = 1;
    // Each array except the innermost holds one element, so the walk takes 511 steps from a count
    // of 1 and ends at 512.
    for (const value* p = &deep; !p->as_array().empty(); p = &p->as_array()[0])
        ++depth;
    EXPECT_EQ(depth, 512);
}

TEST(Json, LongEscapedStringsAreReadIntoOneReservation) {
    // A text with an escape at every line end (a session's unsaved text) is read whole, into
    // storage no larger than its bytes in the document rather than regrown by doubling.
    std::string text, document = "{\"contents\": \"";
    // Each line ends in a quote, a backslash, a tab and a line feed: 4 bytes in `text`, 8 bytes
    // escaped in `document`. Over 12500 lines the literal's body is therefore 50000 bytes longer
    // than the text it stands for.
    for (int i = 0; i < 12500; ++i) {
        std::string line = std::to_string(i) + std::string(70, 'x') + "\"\\\t";
        text += line + "\n";
        document += std::to_string(i) + std::string(70, 'x') + "\\\"\\\\\\t\\n";
    }
    // The 14 bytes taken off are the document's opening up to and including the quote that begins
    // the literal, which leaves the length of the escaped body. It has to be computed before the
    // rest of the document is appended.
    size_t escaped = document.size() - 14;
    // The second member, itself an escaped quote, shows that reading resumes at the right byte
    // after the long literal.
    document += "\", \"after\": \"\\\"\"}";
    value v;
    ASSERT_TRUE(parse_json(document, v));
    const std::string& read = value_object_find(v.as_object(), "contents")->as_string();
    EXPECT_EQ(read, text);
    // Each two-byte escape shrinks to one byte, so storage of the escaped length holds the whole
    // text with 50000 bytes to spare.
    EXPECT_LE(read.capacity(), escaped);
    EXPECT_EQ(value_object_find(v.as_object(), "after")->as_string(), "\"");
}

TEST(Json, KeptLiteralsUnescapeToWhatTheParserMakesOfThem) {
    // Bodies with every escape, surrogate pairs and raw UTF-8, each placed at every offset of a
    // short run, kept (over 8 bytes) and unescaped in parts of every size up to 17 bytes: the text
    // equals the plain parse's, and the code point count is the text's.
    const std::string pieces[] = {
        "\\n",     "\\\"",           "\\\\",    "\\/",      "\\b\\f\\r\\t",     "\\u00e9",
        "\\u0000", "\\ud83d\\ude00", "\\uFFFF", "\xc3\xa9", "\xf0\x9f\x98\x80", "x"};
    for (const std::string& piece : pieces) {
        for (size_t at = 0; at < 12; ++at) {
            // The nine trailing bytes keep every body above the limit of 8: the shortest, with
            // `at` 0 and the piece "x", has 1 + 2 + 1 + 9 = 13 bytes. Varying `at` moves the
            // escapes across the points where the parts below end.
            std::string body = std::string(at, 'a') + piece + "bc" + piece + std::string(9, 'z');
            std::string document = "{\"contents\": \"" + body + "\", \"other\": \"" + body + "\"}";
            SCOPED_TRACE(document);
            value plain, kept_value;
            ASSERT_TRUE(parse_json(document, plain));
            json_kept_strings kept;
            kept.key = "contents";
            kept.over = 8;
            // No piece contains the byte 0x01, so the mark cannot be confused with text of the
            // document.
            kept.mark = "\x01mark.";
            ASSERT_TRUE(parse_json(document, kept_value, kept));
            ASSERT_EQ(kept.bodies.size(), 1u);
            EXPECT_EQ(kept.bodies[0].to_string(), body);
            EXPECT_EQ(value_object_find(kept_value.as_object(), "contents")->as_string(),
                      "\x01mark.0");
            EXPECT_EQ(value_object_find(kept_value.as_object(), "other")->as_string(),
                      value_object_find(plain.as_object(), "other")->as_string())
                << "only the named member is kept";
            const std::string& text = value_object_find(plain.as_object(), "contents")->as_string();
            EXPECT_EQ(json_kept_body_code_points(kept.bodies[0]),
                      int64_t(utf8_count_code_points(substring(text))));
            for (size_t part = 1; part <= 17; ++part) {
                std::string out;
                const char* p = kept.bodies[0].begin;
                while (p != kept.bodies[0].end) {
                    size_t before = out.size();
                    p = json_unescape_some(p, kept.bodies[0].end, part, out);
                    // Fatal on purpose, since a call that made no progress would keep this loop
                    // running forever.
                    ASSERT_GT(out.size(), before);
                }
                EXPECT_EQ(out, text) << "parts of " << part;
            }
        }
    }
    // Short literals, values of other members and nested values are read as usual.
    json_kept_strings kept;
    kept.key = "contents";
    kept.over = 3;
    kept.mark = "\x01mark.";
    value v;
    // With a limit of 3, "abc" is read as usual because its body is not longer than 3 bytes. The
    // member in "x" holds an array, so the string inside it is not the member's own value and is
    // not kept either. The member in "y" is kept, although it is nested and a line break separates
    // it from its key; its body is the 11 escaped bytes, not the 6 of its text.
    ASSERT_TRUE(parse_json(R"({"contents": "abc", "x": {"contents": ["abcdef"]}, "y": {"contents":
        "\u0041bcdef"}})",
                           v, kept));
    ASSERT_EQ(kept.bodies.size(), 1u);
    EXPECT_EQ(kept.bodies[0].to_string(), "\\u0041bcdef");
    EXPECT_EQ(value_object_find(v.as_object(), "contents")->as_string(), "abc");
    // Bad bytes are counted as such.
    EXPECT_EQ(json_kept_body_code_points(substring("ab\xff")), -1);
    EXPECT_EQ(json_kept_body_code_points(substring("")), 0);
}

TEST(Json, KeptLiteralsFailAsThePlainParseDoes) {
    // Every faulty literal of a kept member, and a document cut at every byte: the same result,
    // line, column and message as without keeping.
    std::string bodies[] = {
        "abcdefgh\nij",           "abcdefgh\\qij",          "abcdefgh\\u12",
        "abcdefgh\\u12G4ij",      "abcdefgh\\ud83dij",      "abcdefgh\\ude00ij",
        "abcdefgh\\ud83d\\u0041", "abcdefgh\\ud83d\\ud83d", "abcdefgh\\ud83d\\ude00\\\"\\n\\u00e9"};
    for (const std::string& body : bodies) {
        std::string document = "{\"a\": 1,\n \"contents\": \"" + body + "\"}";
        // Both ends are included: a cut of 0 gives the empty text, which reads as null, and the
        // last cut gives the whole document.
        for (size_t cut = 0; cut <= document.size(); ++cut) {
            std::string text = document.substr(0, cut);
            SCOPED_TRACE(text);
            value plain, kept_value;
            // Both sets start alike, so the comparisons below also hold for texts that parse and
            // report no error.
            int32_t line = -1, column = -1, kept_line = -1, kept_column = -1;
            const char *message = nullptr, *kept_message = nullptr;
            json_kept_strings kept;
            kept.key = "contents";
            // Every body opens with 8 plain bytes, so each literal is past this limit before its
            // first escape or fault.
            kept.over = 4;
            kept.mark = "\x01mark.";
            bool ok = parse_json(text, plain, &line, &column, &message);
            EXPECT_EQ(parse_json(text, kept_value, kept, &kept_line, &kept_column, &kept_message),
                      ok);
            EXPECT_EQ(kept_line, line);
            EXPECT_EQ(kept_column, column);
            EXPECT_STREQ(kept_message ? kept_message : "", message ? message : "");
        }
    }
}

TEST(Json, ReportsTheFirstErrorWithItsPosition) {
    struct row {
        std::string text;
        const char* message;
        int32_t line, column;
    };
    const row rows[] = {
        {"[, 1]", "Expected value", 0, 1},
        {"[1 2]", "Unexpected character, expected a comma or closing bracket", 0, 3},
        {"{\"a\": 1 \"b\": 2}", "Unexpected character, expected a comma or closing bracket", 0, 8},
        {nested(513), "Maximum stack depth exceeded", 0, 512},
        {"{a: 1}", "Expected value", 0, 1},
        {"\xef\xbb\xbf{}", "Expected value", 0, 0},
        {"1 2", "Unexpected trailing characters", 0, 2},
        {"nullx", "Unexpected trailing characters", 0, 4},
        {"0x10", "Unexpected trailing characters", 0, 1},
        {"  \"never closed", "Expected value", 0, 2},
        {"[\"ok\",\n  \"never closed\\", "Expected value", 1, 2},
        {"\"a\nb\"", "Unexpected newline", 0, 0},
        {"\"\\q\"", "Invalid escape", 0, 0},
        {"[1, \"\\u12\"]", "\\u requires exactly 4 hex digits to follow", 0, 4},
        {"\"\\u12", "\\u requires exactly 4 hex digits to follow", 0, 0},
        {"\"\\u12G4\"", "\\u requires exactly 4 hex digits to follow", 0, 0},
        {"\"\\ud83d\"", "Invalid codepoint", 0, 0},
        {"\"\\ude00\\ud83d\"", "Invalid codepoint", 0, 0},
        {"\"\\ud83d\\u0041\"", "Invalid codepoint", 0, 0},
        {"\"\\ud83dx\\ude00\"", "Invalid codepoint", 0, 0},
        {"\"\\ud83d\\ud83d\"", "Invalid codepoint", 0, 0},
        {"[", "Expected character", 0, 1},
        {"[1,", "Expected character", 0, 3},
        {"{", "Expected string", 0, 1},
        {"{\"a\": 1,", "Expected string", 0, 8},
        {"{\"a\" 1}", "Expected ':'", 0, 5},
        {"{\"a\"", "Expected ':'", 0, 4},
        {"{\"a\":", "Expected character", 0, 5},
        {"nul", "Expected value", 0, 0},
        {".5", "Expected value", 0, 0},
        {"+1", "Expected value", 0, 0},
        {"NaN", "Expected value", 0, 0},
        {"\n// c\n\t [x]", "Expected value", 2, 3},
        {"/* one\n two */ ]", "Expected value", 1, 8},
    };
    for (const row& r : rows) {
        // Shortens the trace, as the deepest row alone is 1026 bytes long.
        SCOPED_TRACE(r.text.substr(0, 80));
        // A non-null start makes the null check below prove that a failed parse clears the value.
        value v = value::construct_int(1);
        // No position is negative, so a row expecting 0, 0 still shows that both parameters were
        // written.
        int32_t line = -1, column = -1;
        const char* message = nullptr;
        EXPECT_FALSE(parse_json(r.text, v, &line, &column, &message));
        EXPECT_TRUE(v.is_null());
        ASSERT_NE(message, nullptr);
        EXPECT_STREQ(message, r.message);
        EXPECT_EQ(line, r.line);
        EXPECT_EQ(column, r.column);
    }
    value v;
    EXPECT_FALSE(parse_json("[1 2]", v)); // the out-parameters are optional
}

TEST(Json, ValuesRecordWhereTheyBegan) {
    value v;
    ASSERT_TRUE(parse_json("{\n  \"k\": [true]}", v));
    EXPECT_EQ(v.line(), 0);
    EXPECT_EQ(v.column(), 0);
    const value* array = v.find_key("k");
    ASSERT_NE(array, nullptr);
    // The position is that of the value, not of its key: on the second line the key's quote is at
    // column 2, the bracket at 7 and its first element at 8.
    EXPECT_EQ(array->line(), 1);
    EXPECT_EQ(array->column(), 7);
    EXPECT_EQ(array->as_array()[0].line(), 1);
    EXPECT_EQ(array->as_array()[0].column(), 8);
}

TEST(Json, CompactWriter) {
    struct row {
        value v;
        std::string expected;
    };
    // 2.0 formats as "2" and needs ".0" to stay a real, while 1e+20 already has an 'e' and gets
    // nothing added. One third keeps only 12 significant digits, so the compact form does not
    // preserve every double exactly. The string of control bytes is given with its length, 8,
    // because its first byte is a NUL.
    const row rows[] = {
        {value::construct_int(-5), "-5"},
        {value::construct_int(std::numeric_limits<int64_t>::min()), "-9223372036854775808"},
        {value::construct_double(2.0), "2.0"},
        {value::construct_double(0.1), "0.1"},
        {value::construct_double(1e20), "1e+20"},
        {value::construct_double(1.0 / 3), "0.333333333333"},
        {value::construct_double(-0.0), "-0.0"},
        {value::construct_double(INFINITY), "1.7976931348623157e+308"},
        {value::construct_double(-INFINITY), "-1.7976931348623157e+308"},
        {value::construct_double(NAN), "null"},
        {value::construct_from_cstring("\t\xc3\xa9"), "\"\\t\xc3\xa9\""},
        {value::construct_from_substring(std::string_view("\0\x07\x0b\x1f\x7f/\"\\", 8)),
         "\"\\u0000\\u0007\\u000b\\u001f\x7f/\\\"\\\\\""},
        {value::construct_empty(value_kind::array), "[]"},
        {value::construct_empty(value_kind::object), "{}"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        EXPECT_EQ(compact(r.v), r.expected);
    }
}

TEST(Json, NonFiniteRealsAreWrittenAsJsonThatReadsAgain) {
    value array = value::construct_array_move({value::construct_double(INFINITY),
                                               value::construct_double(-INFINITY),
                                               value::construct_double(NAN)});
    for (const std::string& text : {compact(array), pretty(array)}) {
        SCOPED_TRACE(text);
        value back;
        ASSERT_TRUE(parse_json(text, back));
        ASSERT_EQ(back.as_array().size(), 3u);
        // Exact equality needs the 17-digit text: the usual 12 digits, 1.79769313486e+308, would
        // read back as a smaller number than DBL_MAX.
        EXPECT_EQ(back.as_array()[0].as_double(), DBL_MAX);
        EXPECT_EQ(back.as_array()[1].as_double(), -DBL_MAX);
        EXPECT_TRUE(back.as_array()[2].is_null());
    }
}

TEST(Json, PrettyWriter) {
    value v;
    ASSERT_TRUE(parse_json("{\"b\": 2, \"a\": [1]}", v));
    // A container stands on the line after its key, at the key's own depth, while a scalar stays
    // on the key's line.
    EXPECT_EQ(pretty(v), "{\n\t\"a\":\n\t[\n\t\t1\n\t],\n\t\"b\": 2\n}\n");

    // Empty containers still take two lines, with the closing bracket at the depth of the opening
    // one.
    ASSERT_TRUE(parse_json("[[], {}, {\"o\": {\"x\": \"y\"}}, 1.0]", v));
    EXPECT_EQ(pretty(v),
              "[\n\t[\n\t],\n\t{\n\t},\n\t{\n\t\t\"o\":\n\t\t{\n\t\t\t\"x\": \"y\"\n\t\t}\n\t},"
              "\n\t1.0\n]\n");
    EXPECT_EQ(pretty(value::construct_from_cstring("s")), "\"s\"\n");

    value back;
    ASSERT_TRUE(parse_json(pretty(v), back));
    // The trees were read from different layouts, so they can be equal only if recorded lines and
    // columns play no part in the comparison.
    EXPECT_EQ(back, v);
}

TEST(Json, NumbersIgnoreTheProcessLocale) {
    // A GUI program sets the user's locale; in many of them the decimal point is a comma.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale call may overwrite the string that was returned.
    std::string saved = old ? old : "C";
    bool switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!switched && std::system("test -f /usr/share/i18n/locales/de_DE") == 0) {
        // Not generated on this machine: compile it into a private folder.
        std::string folder = testing::TempDir() + "json_test_locales";
        std::string command = "mkdir -p '" + folder + "' && localedef -i de_DE -f UTF-8 '" +
                              folder + "/de_DE.UTF-8' >/dev/null 2>&1";
        if (std::system(command.c_str()) == 0) {
            // The C library consults LOCPATH while setlocale runs, so the variable is set just for
            // that call and removed again, leaving later lookups to the system's folders.
            setenv("LOCPATH", folder.c_str(), 1);
            switched = std::setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
            unsetenv("LOCPATH");
        }
    }
    if (!switched)
        GTEST_SKIP() << "no locale with a decimal comma is available";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    EXPECT_STREQ(probe, "1,5"); // the locale is in force
    value v;
    // With a decimal comma, a locale-dependent conversion would stop at the '.' and read 1.5 as 1,
    // and a locale-dependent writer would print 1,5, which is two array elements. The results are
    // only stored here; they are asserted after the locale is restored, because a failing ASSERT
    // leaves the test at once and would pass the comma on to later tests.
    bool ok = parse_json("[1.5, 1e400]", v);
    std::string written = ok ? compact(v) : "";
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(ok);
    EXPECT_EQ(written, "[1.5, 1.7976931348623157e+308]");
}

TEST(Json, ReadsTextOwnedByTheOutputValue) {
    value v = value::construct_from_cstring("{\"k\": [\"a long enough string for the heap\"]}");
    // The text being read belongs to the value being written, so the old string must stay alive
    // until reading is finished. The string is long so that it lives on the heap, where releasing
    // it early would leave the reader on freed memory.
    ASSERT_TRUE(parse_json(v.str(), v));
    EXPECT_EQ(compact(v), "{\"k\": [\"a long enough string for the heap\"]}");
}

TEST(Json, CustomCommentDelimiters) {
    std::string text = "# note\n[1, ## x ##\n 2]";
    // The reader holds plain pointers into `text`, which therefore has to outlive it.
    json_reader reader(text.data(), text.data() + text.size());
    // Both delimiters begin with '#'; the space in the line form tells them apart, so "## x" opens
    // a block and not a line comment.
    reader.line_comment = "# ";
    reader.block_open = "##";
    reader.block_close = "##";
    value v;
    // The text begins with a comment and nothing skips it first, so parse_value has to pass over
    // leading comments itself. The top level is depth 1.
    ASSERT_TRUE(reader.parse_value(1, v));
    EXPECT_EQ(compact(v), "[1, 2]");
    EXPECT_EQ(reader.message, nullptr);
}
