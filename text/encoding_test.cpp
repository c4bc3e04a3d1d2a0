#include "encoding.h"

#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "code_page_tables.h"
#include "unicode.h"

namespace {

// ---- helpers ----

std::string python_command(const std::string& arguments) {
    const char* python = access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
    return std::string(python) + " " LUMARIN_SOURCE_DIR "/text/testdata/encoding_reference.py " +
           arguments;
}

std::string run_python(const std::string& arguments) {
    std::string out;
    FILE* pipe = popen(python_command(arguments).c_str(), "r");
    if (!pipe)
        return out;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        out.append(buf, n);
    EXPECT_EQ(pclose(pipe), 0) << "python failed: " << arguments;
    return out;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

std::string to_hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

std::string from_hex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

ustring utf32_from_hex(const std::string& hex) {
    std::string bytes = from_hex(hex);
    ustring out;
    for (size_t i = 0; i + 3 < bytes.size(); i += 4) {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data() + i);
        out.push_back(char32_t(b[0]) | char32_t(b[1]) << 8 | char32_t(b[2]) << 16 |
                      char32_t(b[3]) << 24);
    }
    return out;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string printable(const ustring& text) {
    std::string out;
    for (char32_t c : text) {
        char buf[16];
        if (c >= 0x20 && c < 0x7F)
            out.push_back(static_cast<char>(c));
        else {
            std::snprintf(buf, sizeof buf, "<%X>", static_cast<unsigned>(c));
            out += buf;
        }
    }
    return out;
}

// Decodes all of `bytes` with a fixed encoding in one call (no detection).
ustring decode_at_once(encoding_id id, const std::string& bytes, int* result = nullptr) {
    decode_state state{id, 0};
    std::vector<char32_t> out(bytes.size() * 3 + 64);
    const char* in = bytes.data();
    char32_t* o = out.data();
    int r = decode_bytes(state, in, bytes.data() + bytes.size(), o, out.data() + out.size(), true);
    if (result)
        *result = r;
    EXPECT_EQ(in, bytes.data() + bytes.size());
    return ustring(out.data(), o);
}

// Decodes with a fixed encoding in pieces of random sizes into outputs of random sizes, carrying
// the bytes not consumed over to the next call as a reader does.
ustring decode_in_pieces(encoding_id id, const std::string& bytes, std::mt19937& rng) {
    decode_state state{id, 0};
    std::string pending;
    size_t next = 0;
    ustring text;
    std::vector<char32_t> out(200);
    for (int guard = 0; guard < 100000; ++guard) {
        bool last = next == bytes.size();
        if (!last) {
            size_t n = std::min<size_t>(rng() % 23, bytes.size() - next);
            pending.append(bytes, next, n);
            next += n;
        }
        size_t room = 40 + rng() % 160;
        const char* in = pending.data();
        char32_t* o = out.data();
        int r =
            decode_bytes(state, in, pending.data() + pending.size(), o, out.data() + room, last);
        text.append(out.data(), o);
        pending.erase(0, static_cast<size_t>(in - pending.data()));
        if (last && r != decode_output_full)
            break;
    }
    EXPECT_TRUE(pending.empty());
    return text;
}

// Encodes everything, through outputs of random sizes when a generator is given.
std::string encode_all(encoding_id id, const ustring& text, std::mt19937* rng = nullptr) {
    std::string bytes;
    const char32_t* in = text.data();
    const char32_t* end = text.data() + text.size();
    char buf[512];
    while (in < end) {
        size_t capacity = rng ? 4 + (*rng)() % 40 : sizeof buf;
        size_t n = encode_code_points(id, in, end, buf, capacity);
        if (n == 0 && capacity == sizeof buf)
            break; // nothing more can be consumed
        bytes.append(buf, n);
    }
    return bytes;
}

// Reads a file the way the loader does: a text_decoder fed pieces of at most `input_capacity`
// bytes (random sizes when a generator is given), then a flush.
ustring decode_like_a_reader(const std::string& bytes, encoding_id requested, encoding_id fallback,
                             size_t input_capacity, size_t output_capacity, encoding_id& found,
                             std::mt19937* rng = nullptr, int* fallback_results = nullptr) {
    text_decoder decoder(input_capacity, output_capacity, requested, fallback);
    ustring text;
    size_t next = 0;
    while (next < bytes.size()) {
        size_t n = std::min(decoder.input_room(), bytes.size() - next);
        if (rng)
            n = std::min<size_t>(n, 1 + (*rng)() % input_capacity);
        std::copy_n(bytes.data() + next, n, decoder.input_free());
        next += n;
        int r = decoder.decode(n, false);
        if (r == decode_fallback && fallback_results)
            ++*fallback_results;
        text.append(decoder.output().view());
        EXPECT_EQ(decoder.output().end[0], 0u);
    }
    for (int guard = 0; guard < 1000; ++guard) {
        int r = decoder.decode(0, true);
        if (r == decode_fallback && fallback_results)
            ++*fallback_results;
        text.append(decoder.output().view());
        if (r != decode_output_full)
            break;
    }
    EXPECT_EQ(decoder.leftover(), 0u);
    found = decoder.encoding();
    return text;
}

struct python_codec {
    encoding_id id;
    const char* name;
};

// Every encoding Python also has; the marks of the "with BOM" kinds are handled by detection, so
// their decoding and encoding equal the plain forms.
const python_codec python_codecs[] = {
    {1, "cp1252"},      {2, "latin_1"},    {3, "iso8859_3"},   {4, "iso8859_15"},
    {5, "mac_roman"},   {6, "cp437"},      {7, "cp1256"},      {8, "iso8859_6"},
    {9, "cp1257"},      {10, "iso8859_4"}, {11, "iso8859_14"}, {12, "cp1250"},
    {13, "iso8859_2"},  {14, "cp1251"},    {15, "cp866"},      {16, "iso8859_5"},
    {17, "koi8_r"},     {18, "koi8_u"},    {19, "iso8859_13"}, {20, "cp1253"},
    {21, "iso8859_7"},  {22, "cp1255"},    {23, "iso8859_8"},  {24, "iso8859_10"},
    {25, "iso8859_16"}, {26, "cp1254"},    {27, "iso8859_9"},  {28, "cp1258"},
    {30, "utf_16_be"},  {31, "utf_16_be"}, {32, "utf_16_le"},  {33, "utf_16_le"},
    {34, "utf_8"},      {35, "utf_8"},
};

bool is_utf16(encoding_id id) {
    return id >= 30 && id <= 33;
}
bool is_utf8(encoding_id id) {
    return id == 34 || id == 35;
}

char32_t random_code_point(std::mt19937& rng) {
    switch (rng() % 6) {
    case 0:
    case 1:
        return 0x20 + rng() % 0x5F;
    case 2:
        return rng() % 0x80;
    case 3:
        return 0x80 + rng() % 0x780;
    case 4: {
        char32_t cp = 0x800 + rng() % 0xF800;
        return (cp >= 0xD800 && cp <= 0xDFFF) ? cp - 0x1000 : cp;
    }
    default:
        return 0x10000 + rng() % 0x100000;
    }
}

void put_unit(std::string& out, char32_t unit, bool big_endian) {
    char hi = static_cast<char>(unit >> 8), lo = static_cast<char>(unit & 0xFF);
    out.push_back(big_endian ? hi : lo);
    out.push_back(big_endian ? lo : hi);
}

// Random bytes for one test case of the encoding, and the errors mode Python reads them with.
std::string random_case(encoding_id id, std::mt19937& rng, bool damaged, const char** errors) {
    size_t length = rng() % 400;
    std::string bytes;
    if (is_utf8(id)) {
        *errors = "lumarin";
        for (size_t i = 0; i < length; ++i) {
            char buf[4];
            bool flag = false;
            bytes.append(buf, static_cast<size_t>(
                                  encode_utf8_code_point(random_code_point(rng), buf, flag)));
        }
        if (damaged) {
            static const unsigned char nasty[] = {0x80, 0xBF, 0xC0, 0xC1, 0xC3, 0xE2, 0xED, 0xA0,
                                                  0xF0, 0xF4, 0x90, 0xF5, 0xF7, 0xF8, 0xFF};
            for (int k = 0, n = 1 + static_cast<int>(rng() % 12); k < n; ++k) {
                size_t at = bytes.empty() ? 0 : rng() % (bytes.size() + 1);
                bytes.insert(at, 1, static_cast<char>(nasty[rng() % sizeof nasty]));
            }
        }
    } else if (is_utf16(id)) {
        *errors = "ignore";
        bool big_endian = id <= 31;
        for (size_t i = 0; i < length; ++i) {
            char32_t cp = random_code_point(rng);
            if (damaged && rng() % 8 == 0)
                cp = 0xD800 + rng() % 0x800; // a lone surrogate of either half
            if (cp >= 0x10000) {
                put_unit(bytes, 0xD800 + ((cp - 0x10000) >> 10), big_endian);
                put_unit(bytes, 0xDC00 + (cp & 0x3FF), big_endian);
            } else {
                put_unit(bytes, cp, big_endian);
            }
        }
        if (damaged && rng() % 2)
            bytes.push_back(static_cast<char>(rng()));
    } else {
        *errors = "samebyte";
        for (size_t i = 0; i < length; ++i)
            bytes.push_back(static_cast<char>(rng()));
    }
    return bytes;
}

} // namespace

TEST(Encoding, Names) {
    EXPECT_STREQ(encoding_name(0), "Undefined");
    EXPECT_STREQ(encoding_name(1), "Western (Windows 1252)");
    EXPECT_STREQ(encoding_name(29), "Hexadecimal");
    EXPECT_STREQ(encoding_name(35), "UTF-8 with BOM");
    EXPECT_STREQ(encoding_name(36), "Bad File Encoding");
    EXPECT_STREQ(encoding_name(0xFFFFFFFF), "Bad File Encoding");
    EXPECT_EQ(encoding_from_name("utf-8"), 34u);
    EXPECT_EQ(encoding_from_name("cyrillic (koi8-u)"), 18u);
    EXPECT_EQ(encoding_from_name("UTF-8 "), 0u);
    EXPECT_EQ(encoding_from_name("Latin-1"), 0u);
    for (encoding_id id = 0; id < encoding_count; ++id)
        EXPECT_EQ(encoding_from_name(encoding_name(id)), id);
}

TEST(Encoding, CodePageTablesAgree) {
    for (int page = 0; page < code_page_count; ++page) {
        SCOPED_TRACE(page + 1);
        const uint32_t* encode = code_page_encode_tables[page];
        EXPECT_TRUE(std::is_sorted(encode, encode + 256));
        for (int b = 0; b < 256; ++b) {
            uint32_t entry = uint32_t(code_page_decode_tables[page][b]) << 8 | uint32_t(b);
            EXPECT_TRUE(std::binary_search(encode, encode + 256, entry)) << b;
            if (b < 0x80) {
                EXPECT_EQ(code_page_decode_tables[page][b], b);
            }
        }
    }
}

// Random bytes in every encoding Python has, decoded at once and in random pieces, equal
// Python's reading; encoding the text gives the bytes back.
TEST(Encoding, RandomTextMatchesPython) {
    std::mt19937 rng(104);
    struct test_case {
        encoding_id id;
        std::string bytes;
        bool round_trips;
    };
    std::vector<test_case> cases;
    std::string case_file = ::testing::TempDir() + "encoding_cases_" + std::to_string(getpid());
    {
        std::ofstream out(case_file);
        for (const python_codec& codec : python_codecs) {
            for (int k = 0; k < 40; ++k) {
                bool damaged = k >= 30 && codec.id > encoding_last_code_page;
                const char* errors = "strict";
                std::string bytes = random_case(codec.id, rng, damaged, &errors);
                // A byte that reads as U+0000 for lack of a code point of its own (only 0xD7
                // of ISO 8859-8) is written back as a zero byte.
                bool lossy =
                    codec.id <= encoding_last_code_page &&
                    std::any_of(bytes.begin(), bytes.end(), [&](char b) {
                        return b && !code_page_decode_tables[codec.id - 1][static_cast<uint8_t>(b)];
                    });
                cases.push_back({codec.id, bytes, !damaged && !lossy});
                out << codec.name << " " << errors << " " << to_hex(bytes) << "\n";
            }
        }
    }
    std::vector<std::string> expected = lines_of(run_python("decode " + case_file));
    std::remove(case_file.c_str());
    ASSERT_EQ(expected.size(), cases.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const test_case& c = cases[i];
        SCOPED_TRACE(std::string(encoding_name(c.id)) + " case " + std::to_string(i) + ": " +
                     to_hex(c.bytes));
        ASSERT_NE(expected[i], "!");
        ustring want = utf32_from_hex(expected[i]);
        ustring got = decode_at_once(c.id, c.bytes);
        ASSERT_EQ(printable(got), printable(want));
        EXPECT_EQ(decode_in_pieces(c.id, c.bytes, rng), want);
        if (c.round_trips) {
            EXPECT_EQ(to_hex(encode_all(c.id, got)), to_hex(c.bytes));
            EXPECT_EQ(encode_all(c.id, got, &rng), c.bytes);
        }
    }
}

// For every basic-plane code point, the code pages can write exactly what Python's codecs can,
// plus the bytes the code page leaves undefined (read and written as the same value).
TEST(Encoding, RepresentabilityMatchesPython) {
    std::string names;
    for (const python_codec& codec : python_codecs) {
        if (codec.id <= encoding_last_code_page)
            names += std::string(" ") + codec.name;
    }
    std::vector<std::string> bitmaps = lines_of(run_python("repertoire" + names));
    ASSERT_EQ(bitmaps.size(), 28u);
    for (encoding_id id = 1; id <= 28; ++id) {
        SCOPED_TRACE(encoding_name(id));
        std::string bits = from_hex(bitmaps[id - 1]);
        ASSERT_EQ(bits.size(), 0x2000u);
        int mismatches = 0;
        for (char32_t cp = 0; cp < 0x10000; ++cp) {
            if (cp >= 0xD800 && cp <= 0xDFFF)
                continue;
            bool python = (static_cast<unsigned char>(bits[cp / 8]) >> (cp % 8)) & 1;
            bool ours = encoding_can_represent(id, cp);
            if (ours && !python) {
                // Only a byte the code page leaves undefined, standing for itself.
                bool same_value = cp < 256 && code_page_decode_tables[id - 1][cp] == cp;
                if (!same_value && mismatches++ < 5)
                    ADD_FAILURE() << "U+" << std::hex << unsigned(cp)
                                  << " representable, Python says not";
            } else if (!ours && python && mismatches++ < 5) {
                ADD_FAILURE() << "U+" << std::hex << unsigned(cp)
                              << " not representable, Python says it is";
            }
            // What the code page can write comes back as its code point; the rest is a zero byte.
            char byte = 1;
            const char32_t* in = &cp;
            ASSERT_EQ(encode_code_points(id, in, &cp + 1, &byte, 1), 1u);
            if (ours)
                EXPECT_EQ(code_page_decode_tables[id - 1][static_cast<unsigned char>(byte)], cp);
            else
                EXPECT_EQ(byte, 0) << "U+" << std::hex << unsigned(cp);
        }
        for (char32_t cp : {char32_t(0x1F600), char32_t(0x10FFFF), char32_t(0x110000)}) {
            char byte = 1;
            const char32_t* in = &cp;
            ASSERT_EQ(encode_code_points(id, in, &cp + 1, &byte, 1), 1u);
            EXPECT_EQ(byte, 0);
        }
        EXPECT_EQ(mismatches, 0);
        EXPECT_FALSE(encoding_can_represent(id, 0x1F600));
        EXPECT_FALSE(encoding_can_represent(id, 0x110000));
    }
}

// Real text in every encoding (translations found on this machine, written by Python, and the
// machine's own legacy-encoded files), read like the file loader reads it.
TEST(Encoding, RealFilesMatchPython) {
    std::string dir = ::testing::TempDir() + "encoding_real_" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::vector<std::string> files = lines_of(run_python("realfiles " + dir));
    std::mt19937 rng(2104);
    int generated = 0;
    for (const std::string& line : files) {
        std::istringstream fields(line);
        encoding_id requested, expected_id;
        std::string path, hex;
        fields >> requested >> expected_id >> path >> hex;
        SCOPED_TRACE(path);
        if (path.rfind(dir, 0) == 0)
            ++generated;
        std::string bytes = read_file(path);
        ustring want = utf32_from_hex(hex);

        encoding_id found = 0;
        ustring got = decode_like_a_reader(bytes, requested, 0, 0x8000, 0x14000, found);
        EXPECT_EQ(found, expected_id);
        ASSERT_EQ(got.size(), want.size());
        EXPECT_TRUE(got == want);
        // Small pieces of random sizes give the same text.
        if (path.rfind(dir, 0) == 0) {
            encoding_id found_again = 0;
            EXPECT_TRUE(decode_like_a_reader(bytes, requested, 0, 64, 64, found_again, &rng) ==
                        want);
            EXPECT_EQ(found_again, expected_id);
        }

        // Writing the text again gives the file without its mark.
        size_t mark = expected_id == encoding_utf8_bom                              ? 3
                      : (expected_id == encoding_utf16_be_bom || expected_id == 33) ? 2
                                                                                    : 0;
        EXPECT_TRUE(encode_all(expected_id, got) == bytes.substr(mark));
    }
    EXPECT_GE(generated, 30);
    std::filesystem::remove_all(dir);
}

TEST(Encoding, DetectionTable) {
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        encoding_id requested;
        bool hex_enabled;
        encoding_id expected;
        std::u32string text;
    } cases[] = {
        {"\xEF\xBB\xBFx"s, 0, true, 35, U"x"},
        {"\xEF\xBB\xBFx"s, 1, true, 35, U"x"}, // the mark overrides what was asked for
        {"\xEF\xBB\xBF"s, 0, true, 35, U""},
        {"\xFF\xFEx\0"s, 0, true, 33, U"x"},
        {"\xFF\xFEx\0"s, 34, true, 33, U"x"},
        {"\xFE\xFF\0x"s, 0, true, 31, U"x"},
        {"\xFE\xFF"s, 0, true, 31, U""},
        {"a\0b\0c\0"s, 0, true, 32, U"abc"},
        {"\0a\0b\0c"s, 0, true, 30, U"abc"},
        {"a\0b\0c"s, 0, true, 29, U"6100 6200 63"},
        {"a\0b\0c"s, 0, false, 0, U"a\0b\0c"s},
        {"a\0b\0c\0"s, 34, true, 34, U"a\0b\0c\0"s}, // asked for: no zero-byte heuristics
        {"ab\0cde"s, 0, true, 29, U"6162 0063 6465 "},
        {"ab\0cde"s, 0, false, 0, U"ab\0cde"s},
        {"ab\0cde"s, 2, true, 2, U"ab\0cde"s},
        {"abc"s, 35, true, 35, U"abc"}, // no mark to skip
        {"abc"s, 0, true, 0, U"abc"},
        {""s, 0, true, 0, U""},
        {"h\xC3\xA9llo"s, 0, true, 34, U"h\u00E9llo"},
        {"\xE9t\xE9"s, 0, true, 1, U"\u00E9t\u00E9"},
        {"\xFF"s, 0, true, 1, U"\u00FF"},
        {"\xE2\x82"s, 0, true, 1, U"\u00E2\u201A"}, // cut short at the end of the file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_hex(c.bytes) + " asked " + std::to_string(c.requested));
        set_hexadecimal_encoding_enabled(c.hex_enabled);
        encoding_id found = 99;
        ustring text = decode_like_a_reader(c.bytes, c.requested, 0, 1024, 1024, found);
        EXPECT_EQ(found, c.expected);
        EXPECT_EQ(printable(text), printable(c.text));
    }
    set_hexadecimal_encoding_enabled(true);

    // A zero byte counts only among the first 256 bytes.
    for (size_t at : {size_t(255), size_t(256)}) {
        std::string bytes(300, 'a');
        bytes[at] = 0;
        decode_state state;
        std::vector<char32_t> out(1000);
        const char* in = bytes.data();
        char32_t* o = out.data();
        detect_and_decode(state, true, in, bytes.data() + bytes.size(), o, out.data() + 1000, true);
        EXPECT_EQ(state.encoding, at == 255 ? 29u : 0u);
        // Non-text detection can be refused by the caller.
        decode_state text_only;
        in = bytes.data();
        o = out.data();
        detect_and_decode(text_only, false, in, bytes.data() + bytes.size(), o, out.data() + 1000,
                          true);
        EXPECT_EQ(text_only.encoding, 0u);
    }
}

TEST(Encoding, UndecidedTextFallsBackOnlyWhileAscii) {
    const std::string ascii(0x8000, 'a');
    std::string late_error = ascii + ascii + "x\xE9y";
    encoding_id found = 0;
    int fallbacks = 0;
    ustring text =
        decode_like_a_reader(late_error, 0, 14, 0x8000, 0x14000, found, nullptr, &fallbacks);
    EXPECT_EQ(found, 14u); // Cyrillic (Windows 1251)
    EXPECT_EQ(fallbacks, 1);
    EXPECT_EQ(text.substr(0x10000), U"x\u0439y");

    std::string earlier_utf8 = "\xC3\xA9" + ascii + ascii + "x\xE9y";
    fallbacks = 0;
    text = decode_like_a_reader(earlier_utf8, 0, 14, 0x8000, 0x14000, found, nullptr, &fallbacks);
    EXPECT_EQ(found, 34u);
    EXPECT_EQ(fallbacks, 0);
    EXPECT_EQ(text.substr(text.size() - 3), U"x?y");

    // A sequence cut by a piece boundary is not an error.
    std::string split = std::string(0x7FFF, 'a') + "\xC3\xA9";
    text = decode_like_a_reader(split, 0, 0, 0x8000, 0x14000, found);
    EXPECT_EQ(found, 34u);
    EXPECT_EQ(text.back(), U'\u00E9');
}

TEST(Encoding, Utf8DamageTable) {
    using namespace std::string_literals;
    const struct {
        std::string bytes;
        std::u32string text;
    } cases[] = {
        {"a\x80z"s, U"a?z"},
        {"\xC0\x80"s, U"??"},           // overlong
        {"\xE0\x80\x80"s, U"???"},      // overlong
        {"\xE2\x82z"s, U"??z"},         // cut short
        {"\xE2\x82"s, U"??"},           // cut short by the end of the file
        {"\xED\xA0\x80z"s, U"\uFFFDz"}, // an encoded surrogate
        {"\xED\xBF\xBF"s, U"\uFFFD"},
        {"\xED\xA0"s, U"??"},             // half a surrogate at the end
        {"\xF4\x90\x80\x80"s, U"\uFFFD"}, // above U+10FFFF
        {"\xF7\xBF\xBF\xBF"s, U"\uFFFD"},
        {"\xF8\x88\x80\x80\x80"s, U"?????"}, // five-byte forms are just bad bytes
        {"\xFF\xFE"s, U"??"},
        {"\xF0\x9F\x98\x80"s, U"\U0001F600"},
        {"\xF4\x8F\xBF\xBF"s, U"\U0010FFFF"},
        {"\xEF\xBF\xBD"s, U"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_hex(c.bytes));
        EXPECT_EQ(printable(decode_at_once(34, c.bytes)), printable(c.text));
        // Split at every position, the pieces give the same text.
        for (size_t cut = 0; cut <= c.bytes.size(); ++cut) {
            decode_state state{34, 0};
            std::string pending = c.bytes.substr(0, cut);
            std::vector<char32_t> out(64);
            char32_t* o = out.data();
            const char* in = pending.data();
            decode_bytes(state, in, pending.data() + pending.size(), o, out.data() + 64, false);
            pending =
                pending.substr(static_cast<size_t>(in - pending.data())) + c.bytes.substr(cut);
            in = pending.data();
            decode_bytes(state, in, pending.data() + pending.size(), o, out.data() + 64, true);
            EXPECT_EQ(printable(ustring(out.data(), o)), printable(c.text)) << "cut " << cut;
        }
    }
}

TEST(Encoding, Utf16SurrogatesTable) {
    using namespace std::string_literals;
    const struct {
        std::string bytes; // little-endian units
        std::u32string text;
    } cases[] = {
        {"=\xD8\x00\xDE"s, U"\U0001F600"},
        {"\x00\xDEx\x00"s, U"x"}, // a lone low surrogate is dropped
        {"=\xD8x\x00"s, U"x"},    // a high surrogate before an ordinary unit
        {"=\xD8=\xD8\x00\xDE"s, U"\U0001F600"},
        {"x\x00=\xD8"s, U"x"}, // a high surrogate at the end of the file
        {"x\x00y"s, U"x"},     // an odd byte at the end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(to_hex(c.bytes));
        EXPECT_EQ(printable(decode_at_once(32, c.bytes)), printable(c.text));
        std::string be;
        for (size_t i = 0; i + 1 < c.bytes.size(); i += 2)
            be += std::string{c.bytes[i + 1], c.bytes[i]};
        if (c.bytes.size() % 2)
            be += c.bytes.back();
        EXPECT_EQ(printable(decode_at_once(30, be)), printable(c.text));
    }
    // A pair split between two pieces waits for its second half.
    decode_state state{32, 0};
    std::string piece = "a\0=\xD8"s;
    std::vector<char32_t> out(8);
    const char* in = piece.data();
    char32_t* o = out.data();
    EXPECT_EQ(decode_bytes(state, in, piece.data() + 4, o, out.data() + 8, false), decode_done);
    EXPECT_EQ(in, piece.data() + 2);
    EXPECT_EQ(o, out.data() + 1);
}

TEST(Encoding, HexadecimalView) {
    using namespace std::string_literals;
    EXPECT_EQ(decode_at_once(29, "\x00\x01\x02"s), U"0001 02");
    EXPECT_EQ(decode_at_once(29, "\x00\x01"s), U"0001 ");
    std::string sixteen;
    for (int i = 0; i < 17; ++i)
        sixteen.push_back(static_cast<char>(i * 17));
    EXPECT_EQ(decode_at_once(29, sixteen), U"0011 2233 4455 6677 8899 aabb ccdd eeff\n10");

    // Whole lines only while 40 code points of room remain; the rest of a piece waits.
    decode_state state{29, 0};
    std::string bytes(40, 'A');
    std::vector<char32_t> out(79);
    const char* in = bytes.data();
    char32_t* o = out.data();
    EXPECT_EQ(decode_bytes(state, in, bytes.data() + 40, o, out.data() + 79, false),
              decode_output_full);
    EXPECT_EQ(in - bytes.data(), 16);
    EXPECT_EQ(o - out.data(), 40);
    in = bytes.data() + 16;
    o = out.data();
    EXPECT_EQ(decode_bytes(state, in, bytes.data() + 40, o, out.data() + 79, false), decode_done);
    EXPECT_EQ(in - bytes.data(), 32); // the last 8 bytes wait for more or for the flush
}

// A binary file shown as Hexadecimal is written back byte for byte, whether the text is encoded
// at once or token by token, and with upper-case digits typed into it.
TEST(Encoding, HexadecimalRoundTrip) {
    std::mt19937 rng(29);
    for (int round = 0; round < 50; ++round) {
        std::string binary;
        for (size_t i = 0, n = rng() % 300; i < n; ++i)
            binary.push_back(static_cast<char>(rng() % 4 ? rng() : 0));
        ustring text = decode_at_once(29, binary);
        for (char32_t c : text)
            ASSERT_TRUE(encoding_can_represent(29, c));
        EXPECT_EQ(encode_all(29, text), binary);
        EXPECT_EQ(encode_all(29, text, &rng), binary);

        // Tokens as the storage holds them: groups of digits, and each separator alone.
        std::string by_tokens;
        size_t start = 0;
        for (size_t i = 0; i <= text.size(); ++i) {
            if (i < text.size() && text[i] != U' ' && text[i] != U'\n')
                continue;
            by_tokens += encode_all(29, text.substr(start, i - start));
            if (i < text.size())
                by_tokens += encode_all(29, text.substr(i, 1));
            start = i + 1;
        }
        EXPECT_EQ(by_tokens, binary);

        ustring upper = text;
        for (char32_t& c : upper) {
            if (c >= U'a' && c <= U'f')
                c = c - U'a' + U'A';
        }
        EXPECT_EQ(encode_all(29, upper), binary);
    }
    EXPECT_TRUE(encoding_can_represent(29, U'A'));
    EXPECT_TRUE(encoding_can_represent(29, U'\n'));
    EXPECT_FALSE(encoding_can_represent(29, U'g'));
    EXPECT_FALSE(encoding_can_represent(29, U'\t'));
    EXPECT_FALSE(encoding_can_represent(29, U'\r'));

    // A lone digit at the end is left for the caller; separators before it are consumed.
    ustring odd = U"0a 1";
    const char32_t* in = odd.data();
    char out[4];
    EXPECT_EQ(encode_code_points(29, in, odd.data() + odd.size(), out, 4), 1u);
    EXPECT_EQ(out[0], '\x0a');
    EXPECT_EQ(in, odd.data() + 3);
}

TEST(Encoding, EncodeEdgeCases) {
    const struct {
        encoding_id id;
        std::u32string text;
        std::string hex;
    } cases[] = {
        {32, U"\U0001F600", "3dd800de"},
        {33, U"\U0001F600", "3dd800de"},
        {30, U"\U0001F600", "d83dde00"},
        {32, U"a\u00e9", "6100e900"},
        {32, std::u32string(1, char32_t(0x110000)), "fdff"},
        {34, U"\U0001F600", "f09f9880"},
        {34, std::u32string(1, char32_t(0x110000)), "efbfbd"},
        {1, U"\u20ac", "80"},
        {1, U"\u0416", "00"}, // not in the code page: callers check first
        {14, U"\u0416", "c6"},
        {0, U"abc", ""},
        {36, U"abc", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(encoding_name(c.id));
        EXPECT_EQ(to_hex(encode_all(c.id, c.text)), c.hex);
    }
    // UTF-16 stops when fewer than four bytes of room remain.
    ustring text = U"ab";
    const char32_t* in = text.data();
    char out[8];
    EXPECT_EQ(encode_code_points(32, in, text.data() + 2, out, 3), 0u);
    EXPECT_EQ(in, text.data());
    EXPECT_EQ(encode_code_points(32, in, text.data() + 2, out, 5), 2u);
    EXPECT_EQ(in, text.data() + 1);
    // UTF-8 stops before a code point that does not fit.
    text = U"a\u20ac";
    in = text.data();
    EXPECT_EQ(encode_code_points(34, in, text.data() + 2, out, 3), 1u);
    EXPECT_EQ(in, text.data() + 1);

    // ASCII goes eight code points at a time: runs that end before, at and after eight, with the
    // room running out inside a run, right after one and before the letter that ends it.
    const struct {
        encoding_id id;
        std::u32string text;
        size_t capacity;
        size_t consumed;
        std::string hex;
    } runs[] = {
        {34, U"abcdefghijk", 8, 8, "6162636465666768"},
        {34, U"abcdefghijk", 10, 10, "6162636465666768696a"},
        {34, U"abcdefghé", 9, 8, "6162636465666768"},
        {34, U"abcdefghé", 10, 9, "6162636465666768c3a9"},
        {34, U"abcdefgéhijklmno", 64, 16, "61626364656667c3a968696a6b6c6d6e6f"},
        {34, U"abcdefghijklmno😀", 18, 15, "6162636465666768696a6b6c6d6e6f"},
        {34, U"abcdefghijklmno😀", 19, 16, "6162636465666768696a6b6c6d6e6ff09f9880"},
        {1, U"abcdefg€", 8, 8, "6162636465666780"},
        {1, U"abcdefghi€", 5, 5, "6162636465"},
        {1, U"abcdefghЖ", 9, 9, "616263646566676800"},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(to_hex(utf32_to_string(r.text)) + " in " + std::to_string(r.capacity));
        char room[64];
        const char32_t* from = r.text.data();
        size_t n = encode_code_points(r.id, from, r.text.data() + r.text.size(), room, r.capacity);
        EXPECT_EQ(to_hex(std::string(room, n)), r.hex);
        EXPECT_EQ(static_cast<size_t>(from - r.text.data()), r.consumed);
    }
}

// The switch to the fallback can happen in a call whose output fills up: the caller must still
// see "output full" (so it calls again) and later exactly one fallback report.
TEST(Encoding, FallbackWithFullOutputIsReportedOnceWhenDone) {
    std::string bytes = std::string(100, 'a') + "\xE9" + std::string(100, 'b');
    decode_state state;
    std::vector<char32_t> out(64);
    const char* in = bytes.data();
    const char* end = bytes.data() + bytes.size();
    ustring text;
    int fallbacks = 0, calls = 0;
    for (;;) {
        char32_t* o = out.data();
        int r = decode_bytes(state, in, end, o, out.data() + out.size(), true);
        text.append(out.data(), o);
        fallbacks += r == decode_fallback;
        ++calls;
        if (r != decode_output_full)
            break;
    }
    EXPECT_EQ(fallbacks, 1);
    EXPECT_GT(calls, 2);
    EXPECT_EQ(in, end);
    EXPECT_EQ(state.encoding, encoding_windows_1252);
    EXPECT_EQ(text, ustring(100, U'a') + U"\u00E9" + ustring(100, U'b'));
}
