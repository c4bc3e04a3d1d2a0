/*
 * Tests the conversions between UTF-8, UTF-16 and UTF-32 in three ways. Hand-written tables pin
 * the examples, the failure results and the points where the streaming converters stop. A
 * differential test then generates random inputs for three kinds of codec, sends them in one batch
 * to a Python script and compares each reply with the results here. Finally a long text goes
 * through the conversions and back. The random generators use fixed seeds, so a failing input
 * comes up again on the next run.
 */
#include "unicode.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "char_buffer.h"
#include "digest_test_support.h"

namespace {

// Takes ints because a list of char would reject values such as 0xC3 as narrowing where char is
// signed.
std::string utf8_bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back(static_cast<char>(b));
    return s;
}

TEST(Unicode, DecodesTheDocumentedExamples) {
    std::string e_acute = utf8_bytes({0x68, 0xC3, 0xA9});
    EXPECT_EQ(utf8_to_u32string(e_acute), U"h\u00E9");
    char_buffer buffer;
    usubstring r = utf8_to_utf32_buffer(e_acute, buffer);
    EXPECT_EQ(r.to_ustring(), U"h\u00E9");
    // The buffer's size counts bytes: two code points of four bytes each.
    EXPECT_EQ(buffer.size(), 8u);

    // U+1F600 less 0x10000 is 0xF600; its upper bits, 0x3D, give D83D and its low ten bits, 0x200,
    // give DE00. The next case is U+10FFFF, the highest code point, which gives the last unit of
    // each surrogate range.
    EXPECT_EQ(utf8_to_wstring(utf8_bytes({0xF0, 0x9F, 0x98, 0x80})),
              std::u16string(u"\xD83D\xDE00"));
    EXPECT_EQ(utf8_to_wstring(utf8_bytes({0xF4, 0x8F, 0xBF, 0xBF})),
              std::u16string(u"\xDBFF\xDFFF"));
    const char16_t pair[] = {0xD83D, 0xDE00};
    EXPECT_EQ(utf16_to_utf8_string(pair, 2), utf8_bytes({0xF0, 0x9F, 0x98, 0x80}));
}

// Every whole-text conversion fails on the same inputs, and fails completely.
TEST(Unicode, InvalidInputEmptiesEveryConversion) {
    const std::string cases[] = {
        utf8_bytes({0xC3}),             // open sequence at the end
        utf8_bytes({0x61, 0xC3}),       // ... after valid text
        utf8_bytes({0xC0, 0x80}),       // overlong
        utf8_bytes({0xED, 0xA0, 0x80}), // encoded surrogate
        utf8_bytes({0xF4, 0x90, 0x80, 0x80}),
        utf8_bytes({0x80}),
        utf8_bytes({0xFF}),
    };
    for (const std::string& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c));
        char_buffer buffer;
        // Old contents are put in first, so a length of 0 afterwards proves that the failure path
        // cleared them.
        buffer.assign("stale");
        EXPECT_TRUE(utf8_to_utf32_buffer(c, buffer).empty());
        EXPECT_EQ(buffer.size(), 0u);
        buffer.assign("stale");
        EXPECT_TRUE(utf8_to_utf16_buffer(c, buffer).empty());
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_TRUE(utf8_to_u32string(c).empty());
        EXPECT_TRUE(utf8_to_wstring(c).empty());
        EXPECT_EQ(utf8_count_code_points(c), 0u);
        // Starts non-zero, so the check of out[0] shows that the call wrote the 0.
        char16_t out[8] = {1, 1};
        EXPECT_EQ(utf8_to_utf16_into(c.data(), c.size(), out, 8), 0u);
        EXPECT_EQ(out[0], 0);
    }
}

TEST(Unicode, Utf16IntoReportsAnArrayTooSmall) {
    char16_t out[2] = {7, 7};
    // An exact fit succeeds, since no terminator is added; one more character fails the whole call
    // instead of cutting the text short.
    EXPECT_EQ(utf8_to_utf16_into("ab", 2, out, 2), 2u);
    EXPECT_EQ(out[1], u'b');
    EXPECT_EQ(utf8_to_utf16_into("abc", 3, out, 2), 0u);
    EXPECT_EQ(out[0], 0);
    std::string emoji = utf8_bytes({0x61, 0xF0, 0x9F, 0x98, 0x80}); // needs three units
    EXPECT_EQ(utf8_to_utf16_into(emoji.data(), emoji.size(), out, 2), 0u);
}

TEST(Unicode, LoneSurrogatesEmptyUtf16Conversion) {
    // A low half alone, a high half at the end, a high half before a letter, and a pair in the
    // wrong order. The third literal is split because "a" is a hex digit and would otherwise be
    // read as part of the escape.
    const std::u16string cases[] = {u"\xDE00", u"a\xD83D",
                                    u"\xD83D"
                                    "a",
                                    u"\xDE00\xD83D"};
    for (const std::u16string& c : cases) {
        char_buffer buffer;
        EXPECT_TRUE(utf16_to_utf8_buffer(c.data(), c.size(), buffer).empty());
        EXPECT_EQ(buffer.size(), 0u);
        EXPECT_EQ(wstring_to_utf8(c), "");
    }
}

TEST(Unicode, EncodesCodePointsAndFlagsTheUnencodable) {
    struct {
        char32_t cp;
        std::string utf8;
        bool error;
    } cases[] = {
        {0x41, "A", false},
        {0x7FF, utf8_bytes({0xDF, 0xBF}), false},
        {0xFFFF, utf8_bytes({0xEF, 0xBF, 0xBF}), false},
        {0xD800, utf8_bytes({0xED, 0xA0, 0x80}), true},
        {0x10FFFF, utf8_bytes({0xF4, 0x8F, 0xBF, 0xBF}), false},
        {0x110000, utf8_bytes({0xEF, 0xBF, 0xBD}), true},
        {0xFFFFFFFF, utf8_bytes({0xEF, 0xBF, 0xBD}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<uint32_t>(c.cp));
        char out[4];
        // Reset for each case, because the encoder sets the flag and does not clear it.
        bool error = false;
        int n = encode_utf8_code_point(c.cp, out, error);
        // The encoder adds no terminator, so the string is built from the returned count.
        EXPECT_EQ(std::string(out, static_cast<size_t>(n)), c.utf8);
        EXPECT_EQ(error, c.error);
        // The length rule has to agree even for unencodable values: a surrogate takes three bytes,
        // and so does the U+FFFD written for a value above U+10FFFF.
        EXPECT_EQ(utf32_utf8_length(c.cp), c.utf8.size());
        // Filled with other characters so that a missing terminator or an output left untouched
        // would show.
        char cstr[5] = "xxxx";
        EXPECT_EQ(utf8_encode_cstring(c.cp, cstr), !c.error);
        EXPECT_EQ(std::string(cstr), c.error ? "" : c.utf8);
        // The valid "ok" in front shows that one bad code point empties the whole string, not just
        // its own part.
        ustring text = U"ok";
        text.push_back(c.cp);
        EXPECT_EQ(utf32_to_string(text), c.error ? "" : "ok" + c.utf8);
    }
}

// An incomplete sequence leaves the cursor on its first byte, so a caller can resume there with
// more input. In the E2 41 case the cursor ends at 3, on the byte that broke the sequence, while a
// stray 80 is reported at its own position. With room for three units after "ab", the surrogate
// pair does not fit and neither half is written.
TEST(Unicode, StreamingDecoderStopsWhereTheStatusSays) {
    struct {
        std::string in;
        size_t room;
        int status;
        size_t consumed;
        size_t written;
    } cases[] = {
        {"abc", 8, utf_ok, 3, 3},
        {"ab" + utf8_bytes({0xE2, 0x82}), 8, utf_incomplete, 2, 2},
        {"ab" + utf8_bytes({0xE2, 0x41}), 8, utf_invalid, 3, 2},
        {"a" + utf8_bytes({0x80}), 8, utf_invalid, 1, 1},
        {"ab" + utf8_bytes({0xF0, 0x9F, 0x98, 0x80}), 3, utf_no_room, 2, 2},
        {"ab" + utf8_bytes({0xF0, 0x9F, 0x98, 0x80}), 4, utf_ok, 6, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.in));
        std::vector<char16_t> out(c.room);
        const char* in = c.in.data();
        char16_t* o = out.data();
        EXPECT_EQ(utf8_to_utf16_units(in, c.in.data() + c.in.size(), o, out.data() + c.room),
                  c.status);
        EXPECT_EQ(static_cast<size_t>(in - c.in.data()), c.consumed);
        EXPECT_EQ(static_cast<size_t>(o - out.data()), c.written);
    }
}

TEST(Unicode, StreamingEncodersStopWhereTheStatusSays) {
    const char16_t units[] = {u'a', 0xD83D, 0xDE00, 0xD83D};
    const char16_t* in = units;
    char out[16];
    char* o = out;
    EXPECT_EQ(utf16_to_utf8_units(in, units + 4, o, out + 16), utf_incomplete);
    EXPECT_EQ(in, units + 3);
    // One byte for "a" and four for the pair; the high half at the end is left unread.
    EXPECT_EQ(o - out, 5);
    in = units;
    o = out;
    // After "a" three bytes remain and the pair needs four, so the cursor stays on the pair's
    // first unit.
    EXPECT_EQ(utf16_to_utf8_units(in, units + 4, o, out + 4), utf_no_room);
    EXPECT_EQ(in, units + 1);

    const char32_t cps[] = {U'a', 0xD800, 0x110000, U'b'};
    const char32_t* ci = cps;
    o = out;
    // The surrogate is written in its three-byte form and 0x110000 becomes EF BF BD. Conversion
    // carries on to "b", and the invalid status comes at the end.
    EXPECT_EQ(utf32_to_utf8_buffer(ci, cps + 4, o, out + 16), utf_invalid);
    EXPECT_EQ(std::string(out, static_cast<size_t>(o - out)),
              "a" + utf8_bytes({0xED, 0xA0, 0x80, 0xEF, 0xBF, 0xBD}) + "b");
    ci = cps;
    o = out;
    // Two bytes are left after "a" and the surrogate needs three, so lack of room is reported
    // before the bad value further on is reached.
    EXPECT_EQ(utf32_to_utf8_buffer(ci, cps + 4, o, out + 3), utf_no_room);
    EXPECT_EQ(ci, cps + 1);
}

// ---- Differential test against Python's strict codecs ---------------------------------------

struct oracle_result {
    bool ok = false;
    std::string body; // UTF-32-LE text (kinds 0 and 1) or UTF-8 (kind 2)
    // Error positions are byte offsets into the input, also for UTF-16, where the cursor has to be
    // doubled before comparing.
    uint32_t err_start = 0;
    uint32_t err_end = 0;
    // Set when the input ended inside a sequence, as opposed to holding a wrong one; it decides
    // between utf_incomplete and utf_invalid below.
    bool truncated = false;
};

// Writes the low byte first by shifting, so the format does not depend on the host's byte order.
void put_u32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        s.push_back(static_cast<char>(v >> (8 * i)));
}

// Reads what put_u32 writes and moves pos past it. Four bytes must remain, as there is no bounds
// check. The cast to unsigned char prevents sign extension: a byte of 0x80 would otherwise become
// 0xFFFFFF80 and spoil the upper bits.
uint32_t get_u32(const std::string& s, size_t& pos) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(s[pos + i])) << (8 * i);
    pos += 4;
    return v;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs the Python oracle over (kind, bytes) inputs.
std::vector<oracle_result> ask_python(const std::vector<std::pair<int, std::string>>& inputs) {
    digest_test::temp_folder dir;
    std::string in_path = (dir.path() / "in").string(), out_path = (dir.path() / "out").string();
    std::string blob;
    for (const auto& [kind, raw] : inputs) {
        // A request is one byte of kind, a four-byte length and the raw bytes, with nothing
        // between requests.
        blob.push_back(static_cast<char>(kind));
        put_u32(blob, static_cast<uint32_t>(raw.size()));
        blob += raw;
    }
    // The temporary stream is closed at the end of this statement, so the data is on file before
    // the script starts.
    std::ofstream(in_path, std::ios::binary) << blob;
    std::string cmd = "python3 " LUMARIN_SOURCE_DIR "/foundation/testdata/codec_oracle.py " +
                      in_path + " " + out_path;
    std::vector<oracle_result> results;
    // If the script fails, the results stay empty and the caller's comparison of counts reports
    // it.
    if (std::system(cmd.c_str()) == 0) {
        std::string out = read_file(out_path);
        size_t pos = 0;
        while (pos < out.size()) {
            oracle_result r;
            // A reply starts with a success byte. Then comes either a length and the converted
            // text, or the error's start, its end and the truncated byte.
            r.ok = out[pos++] != 0;
            if (r.ok) {
                uint32_t n = get_u32(out, pos);
                r.body = out.substr(pos, n);
                pos += n;
            } else {
                r.err_start = get_u32(out, pos);
                r.err_end = get_u32(out, pos);
                r.truncated = out[pos++] != 0;
            }
            results.push_back(std::move(r));
        }
    }
    return results;
}

// The body must be a whole number of four-byte units, since get_u32 would read past the end of a
// partial one.
ustring from_utf32le(const std::string& body) {
    ustring s;
    size_t pos = 0;
    while (pos < body.size())
        s.push_back(get_u32(body, pos));
    return s;
}

// A separate, simple UTF-16 encoder to compare the table-driven one against. It expects valid code
// points; the text here comes from Python's decoder.
std::u16string to_utf16(const ustring& s) {
    std::u16string w;
    for (char32_t cp : s) {
        if (cp < 0x10000) {
            w.push_back(static_cast<char16_t>(cp));
        } else {
            w.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
            // Subtracting 0x10000 is not needed here, as it leaves the low ten bits unchanged.
            w.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        }
    }
    return w;
}

// Random UTF-8-ish bytes: mostly well-formed sequences of every length, salted with the byte
// patterns decoders get wrong (overlongs, surrogates, values past U+10FFFF, stray and missing
// continuation bytes) and cut at random points.
std::string random_utf8(std::mt19937& rng) {
    // Some of these are valid and sit just inside a limit, such as ED 9F BF (U+D7FF) and F4 8F BF
    // BF (U+10FFFF), so a decoder that rejects too much is caught too.
    static const std::string traps[] = {
        utf8_bytes({0xC0, 0x80}),
        utf8_bytes({0xC1, 0xBF}),
        utf8_bytes({0xE0, 0x80, 0x80}),
        utf8_bytes({0xE0, 0x9F, 0xBF}),
        utf8_bytes({0xED, 0xA0, 0x80}),
        utf8_bytes({0xED, 0xBF, 0xBF}),
        utf8_bytes({0xED, 0x9F, 0xBF}),
        utf8_bytes({0xF0, 0x80, 0x80, 0x80}),
        utf8_bytes({0xF0, 0x8F, 0xBF, 0xBF}),
        utf8_bytes({0xF4, 0x90, 0x80, 0x80}),
        utf8_bytes({0xF4, 0x8F, 0xBF, 0xBF}),
        utf8_bytes({0xF5, 0x80}),
        utf8_bytes({0xFF}),
        utf8_bytes({0x80}),
        utf8_bytes({0xBF}),
        utf8_bytes({0xEF, 0xBB, 0xBF}),
        utf8_bytes({0x00}),
    };
    std::string s;
    int pieces = static_cast<int>(rng() % 12);
    for (int i = 0; i < pieces; ++i) {
        // Out of 100: 40 give an ASCII byte, 40 an encoded code point, 12 a trap and 8 a random
        // byte.
        uint32_t kind = rng() % 100;
        if (kind < 40) {
            s.push_back(static_cast<char>(rng() % 0x80));
        } else if (kind < 80) {
            char32_t cp;
            switch (rng() % 3) {
            case 0:
                // The three ranges match the sequence lengths: U+0080 to U+07FF takes two bytes,
                // U+0800 to U+FFFF three and U+10000 to U+10FFFF four. The middle one includes the
                // surrogates.
                cp = 0x80 + rng() % 0x780;
                break;
            case 1:
                cp = 0x800 + rng() % 0xF800;
                break;
            default:
                cp = 0x10000 + rng() % 0x100000;
                break;
            }
            char out[4];
            // The flag is ignored on purpose: a surrogate's three-byte form goes into the text as
            // one more invalid input.
            bool error = false;
            s.append(out, static_cast<size_t>(encode_utf8_code_point(cp, out, error)));
        } else if (kind < 92) {
            s += traps[rng() % std::size(traps)];
        } else {
            s.push_back(static_cast<char>(rng() & 0xFF));
        }
    }
    // The test for empty also guards the modulo against zero. The new length is below the old one,
    // so at least one byte is cut, often in the middle of a sequence.
    if (!s.empty() && rng() % 5 == 0)
        s.resize(rng() % s.size());
    return s;
}

std::u16string random_utf16(std::mt19937& rng) {
    std::u16string s;
    int n = static_cast<int>(rng() % 10);
    for (int i = 0; i < n; ++i) {
        // Four in ten are ASCII, two any unit at all, two a proper pair and two a surrogate unit
        // on its own.
        uint32_t kind = rng() % 10;
        if (kind < 4)
            s.push_back(static_cast<char16_t>(rng() % 0x80));
        else if (kind < 6)
            s.push_back(static_cast<char16_t>(rng() & 0xFFFF));
        else if (kind < 8)
            s += {static_cast<char16_t>(0xD800 + rng() % 0x400),
                  static_cast<char16_t>(0xDC00 + rng() % 0x400)};
        else
            s.push_back(static_cast<char16_t>(0xD800 + rng() % 0x800)); // lone half
    }
    return s;
}

ustring random_utf32(std::mt19937& rng) {
    ustring s;
    int n = static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
        switch (rng() % 6) {
        case 0:
            s.push_back(rng() % 0x80);
            break;
        case 1:
            s.push_back(rng() % 0x110000);
            break;
        case 2:
            s.push_back(0xD800 + rng() % 0x800);
            break;
        case 3:
            s.push_back(0x110000 + rng() % 0x1000);
            break;
        case 4:
            // Any 32-bit value, nearly all of them far above U+10FFFF.
            s.push_back(rng());
            break;
        default:
            s.push_back(0x10000 + rng() % 0x100000);
            break;
        }
        // Three in four of the unencodable values are replaced.
        if (rng() % 4 != 0 && (s.back() >= 0x110000 || (s.back() >= 0xD800 && s.back() < 0xE000)))
            s.back() = U'x'; // keep most strings valid so both outcomes are common
    }
    return s;
}

TEST(Unicode, AgreesWithPythonsStrictCodecs) {
    std::mt19937 rng(20240607);
    // The kinds are added in blocks of per_kind, and the checks below rely on that order: input i
    // of kind 1 is utf16[i - per_kind], and input i of kind 2 is utf32[i - 2 * per_kind].
    std::vector<std::pair<int, std::string>> inputs;
    std::vector<std::u16string> utf16;
    std::vector<ustring> utf32;
    constexpr int per_kind = 20000;
    for (int i = 0; i < per_kind; ++i)
        inputs.emplace_back(0, random_utf8(rng));
    for (int i = 0; i < per_kind; ++i) {
        utf16.push_back(random_utf16(rng));
        inputs.emplace_back(1, std::string(reinterpret_cast<const char*>(utf16.back().data()),
                                           utf16.back().size() * 2));
    }
    for (int i = 0; i < per_kind; ++i) {
        utf32.push_back(random_utf32(rng));
        inputs.emplace_back(2, std::string(reinterpret_cast<const char*>(utf32.back().data()),
                                           utf32.back().size() * 4));
    }
    std::vector<oracle_result> expected = ask_python(inputs);
    // Must stop the test, because the loop below indexes expected by input number.
    ASSERT_EQ(expected.size(), inputs.size()) << "python3 oracle did not run";

    int failures_seen[3] = {0, 0, 0};
    for (size_t i = 0; i < inputs.size(); ++i) {
        const auto& [kind, raw] = inputs[i];
        const oracle_result& want = expected[i];
        SCOPED_TRACE(testing::Message()
                     << "kind " << kind << " input " << testing::PrintToString(raw));
        failures_seen[kind] += !want.ok;
        if (kind == 0) {
            // A rejected input is expected to give empty text, so the same comparisons serve both
            // outcomes.
            ustring text = want.ok ? from_utf32le(want.body) : ustring();
            EXPECT_EQ(utf8_to_u32string(raw), text);
            EXPECT_EQ(utf8_to_wstring(raw), to_utf16(text));
            EXPECT_EQ(utf8_count_code_points(raw), text.size());
            char_buffer b32, b16;
            EXPECT_EQ(utf8_to_utf32_buffer(raw, b32).to_ustring(), text);
            utf16_range r16 = utf8_to_utf16_buffer(raw, b16);
            EXPECT_EQ(std::u16string(r16.begin, r16.end), to_utf16(text));

            // The streaming decoder stops where Python's error says, having decoded what came
            // before it.
            std::vector<char32_t> out(raw.size());
            // Each code point takes at least one byte, so an array of raw.size() elements cannot
            // run out of room.
            const char* in = raw.data();
            char32_t* o = out.data();
            int status =
                utf8_decode_to_u32_buffer(in, raw.data() + raw.size(), o, out.data() + out.size());
            size_t at = static_cast<size_t>(in - raw.data());
            if (want.ok) {
                EXPECT_EQ(status, utf_ok);
            } else if (want.truncated) {
                EXPECT_EQ(status, utf_incomplete);
                EXPECT_EQ(at, want.err_start);
            } else {
                EXPECT_EQ(status, utf_invalid);
                // Both ends are accepted because the decoder may stop on a bad first byte or on
                // the later byte that breaks a sequence. For "ab" followed by E2 41, Python
                // reports 2 to 3 and the decoder stops at 3.
                EXPECT_TRUE(at == want.err_start || at == want.err_end) << at;
                EXPECT_EQ(ustring(out.data(), o), utf8_to_u32string(raw.substr(0, want.err_start)));
            }
        } else if (kind == 1) {
            const std::u16string& w = utf16[i - per_kind];
            std::string utf8 = want.ok ? utf32_to_string(from_utf32le(want.body)) : std::string();
            EXPECT_EQ(wstring_to_utf8(w), utf8);
            // Three bytes per unit are enough: a single unit takes at most three, and a pair takes
            // four for two units. The extra byte keeps the array non-empty for empty input.
            std::vector<char> out(w.size() * 3 + 1);
            const char16_t* in = w.data();
            char* o = out.data();
            int status = utf16_to_utf8_units(in, w.data() + w.size(), o, out.data() + out.size());
            if (want.ok) {
                EXPECT_EQ(status, utf_ok);
            } else {
                EXPECT_EQ(status, want.truncated ? utf_incomplete : utf_invalid);
                // The cursor counts units of two bytes, while Python reports bytes.
                EXPECT_EQ(static_cast<size_t>(in - w.data()) * 2, want.err_start);
            }
        } else {
            const ustring& s = utf32[i - 2 * per_kind];
            std::string utf8 = want.ok ? want.body : std::string();
            EXPECT_EQ(utf32_to_string(s), utf8);
            char_buffer b;
            EXPECT_EQ(utf32_to_char_buffer(s, b).to_string(), utf8);
        }
    }
    // The generators must exercise both outcomes of every codec.
    for (int kind = 0; kind < 3; ++kind) {
        // With 20000 inputs of a kind, more than 2000 and fewer than 18000 have to fail.
        EXPECT_GT(failures_seen[kind], per_kind / 10) << kind;
        EXPECT_LT(failures_seen[kind], per_kind * 9 / 10) << kind;
    }
}

TEST(Unicode, LongMixedTextRoundTrips) {
    std::mt19937 rng(7);
    ustring text;
    for (int i = 0; i < 100000; ++i) {
        // About one in ten is outside ASCII, drawn from U+0080 to U+10FFFE.
        char32_t cp = rng() % 10 ? rng() % 0x80 : 0x80 + rng() % 0x10FF7F;
        // A surrogate would make utf32_to_string return an empty string, so the whole range is
        // mapped to the first code point after it.
        if (cp >= 0xD800 && cp < 0xE000)
            cp = 0xE000;
        text.push_back(cp);
    }
    std::string utf8 = utf32_to_string(text);
    // The length computed in advance must equal what the encoder wrote; going on after a mismatch
    // would only repeat the failure.
    ASSERT_EQ(utf8.size(), utf32_utf8_length(text));
    EXPECT_EQ(utf8_to_u32string(utf8), text);
    EXPECT_EQ(wstring_to_utf8(utf8_to_wstring(utf8)), utf8);
    char_buffer buffer;
    EXPECT_EQ(utf8_to_utf32_buffer(utf8, buffer).to_ustring(), text);
    // 100000 code points need 400000 bytes, which the buffer is expected to hold on the heap.
    EXPECT_TRUE(buffer.on_heap());
}

} // namespace
