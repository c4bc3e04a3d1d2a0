/*
 * Checks how utf8_iterator and utf8_with_replacements read well-formed and broken UTF-8. A table
 * fixes chosen cases by hand, and a second test compares thousands of generated strings with
 * Python's decoder, which serves as the oracle. Both collect the iterator's code points through
 * walk.
 */
#include "utf8_iterator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "digest_test_support.h"
#include "unicode.h"

namespace {

std::vector<uint32_t> walk(const std::string& bytes) {
    std::vector<uint32_t> out;
    for (utf8_iterator it(bytes.data(), bytes.data() + bytes.size()); !it.done(); it.advance())
        out.push_back(it.code_point());
    return out;
}

// Some literals are split because a hex escape takes in every hex digit that follows: "\xA9b"
// would be read as one escape. The broken rows fix how many replacements come out. A cut-off but
// so far valid sequence such as E2 82 gives one, while in ED A0 80 the second byte is already not
// allowed after ED, so each of the three bytes gives its own.
TEST(Utf8Iterator, Table) {
    struct row {
        std::string bytes;
        std::vector<uint32_t> code_points;
    } rows[] = {
        {"a\xC3\xA9"
         "b",
         {0x61, 0xE9, 0x62}},
        {"", {}},
        {"\x80"
         "ab",
         {0xFFFD, 0x61, 0x62}}, // a stray continuation, then the rest
        {"\xC3", {0xFFFD}},
        {"\xE2\x82"
         "x",
         {0xFFFD, 0x78}},
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}}, // a surrogate
        {"\xC0\xAF", {0xFFFD, 0xFFFD}},             // overlong
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
        {"\xF0\x9F\x98\x80", {0x1F600}},
        {"caf\xE9.txt", {0x63, 0x61, 0x66, 0xFFFD, 0x2E, 0x74, 0x78, 0x74}}, // Latin-1 name
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.bytes);
        EXPECT_EQ(walk(r.bytes), r.code_points);
    }
    std::string s = "x\xC3\xA9";
    utf8_iterator it(s);
    it.advance();
    // After one advance the iterator is on the two-byte character: start is its first byte, at 1,
    // and position is just past its last, at 3.
    EXPECT_EQ(it.start(), s.data() + 1);
    EXPECT_EQ(it.position(), s.data() + 3);
    EXPECT_EQ(utf8_with_replacements("caf\xE9.txt"), "caf\xEF\xBF\xBD.txt");
    // A U+FFFD already in the input is valid and passes through; the cut-off sequence after it
    // becomes a second one.
    EXPECT_EQ(utf8_with_replacements("\xEF\xBF\xBD\xE2\x82"), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

// Random and mutated byte strings against Python's decoder with the replacement handler.
TEST(Utf8Iterator, AgreesWithPythonReplacement) {
    std::mt19937 rng(101);
    // Valid sequences of one to four bytes mixed with malformed ones. Purely random bytes would
    // seldom form a long sequence, so the near misses come from changing or cutting these.
    const std::string seeds[] = {"\xC3\xA9", "\xE2\x82\xAC",     "\xF0\x9F\x98\x80", "\xED\xA0\x80",
                                 "\xC0\xAF", "\xF4\x90\x80\x80", "\xEF\xBF\xBF",     "a"};
    std::vector<std::string> inputs;
    for (int i = 0; i < 10000; ++i) {
        std::string s;
        int n = static_cast<int>(rng() % 12);
        for (int k = 0; k < n; ++k) {
            if (rng() % 2) {
                s += seeds[rng() % std::size(seeds)];
            } else {
                s.push_back(static_cast<char>(rng()));
            }
        }
        if (!s.empty() && rng() % 2)
            s[rng() % s.size()] = static_cast<char>(rng()); // mutate
        if (!s.empty() && rng() % 3 == 0)
            s.pop_back(); // truncate
        inputs.push_back(s);
    }
    digest_test::temp_folder folder;
    auto path = folder.path() / "inputs";
    {
        // The inner block closes the file, so that everything is written out before Python opens
        // it.
        std::ofstream out(path);
        for (const std::string& s : inputs) {
            // Bytes go out as hex numbers, one string per line, since the strings may hold line
            // breaks themselves. The unsigned type keeps bytes from 0x80 up from turning into
            // negative ints. An empty string gives an empty line, which Python answers with an
            // empty line, so answers and inputs stay in step.
            for (unsigned char c : s)
                out << std::hex << int(c) << ' ';
            out << '\n';
        }
    }
    std::string script = "import sys\n"
                         "for line in open(sys.argv[1]):\n"
                         "    b = bytes(int(x, 16) for x in line.split())\n"
                         "    print(' '.join(str(ord(c)) for c in b.decode('utf-8', 'replace')))\n";
    std::ofstream(folder.path() / "oracle.py") << script;
    std::istringstream answers(digest_test::output_of(
        "/usr/bin/python3 " + (folder.path() / "oracle.py").string() + " " + path.string()));
    std::string line;
    for (const std::string& s : inputs) {
        ASSERT_TRUE(std::getline(answers, line)) << "python3 oracle gave too few answers";
        std::istringstream fields(line);
        std::vector<uint32_t> expected;
        // Python prints the code points in decimal, which is how the stream reads them by default.
        for (uint32_t cp; fields >> cp;)
            expected.push_back(cp);
        ASSERT_EQ(walk(s), expected) << testing::PrintToString(s);
        std::string expected_bytes;
        // Encoding the oracle's code points again gives the bytes that utf8_with_replacements must
        // produce, so one Python run checks both functions.
        for (uint32_t cp : expected) {
            char bytes[4];
            bool error = false;
            expected_bytes.append(bytes, encode_utf8_code_point(cp, bytes, error));
        }
        ASSERT_EQ(utf8_with_replacements(s), expected_bytes) << testing::PrintToString(s);
    }
}

} // namespace
