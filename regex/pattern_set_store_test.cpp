/*
 * Checks that a compiled regex_pattern_set survives being written to bytes and read back, and that
 * read refuses bytes that do not describe a runnable set. The tests build their input in two ways:
 * store takes the bytes of a compiled set, while raw_set lays out the same fields by hand so that
 * single ones can be made wrong. Both kinds go through load, and a refused set must come back
 * empty. Sets that load are run on sample texts, with one regex_scratch shared between runs. The
 * last test ties the stored bytes of a fixed pattern list to the version constants.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "named_class.h"
#include "regex_instruction.h"
#include "regex_parse.h"
#include "regex_pattern_set.h"
#include "regex_scratch.h"
#include "sha256.h"

namespace {

// The stored form written field by field, independently of regex_pattern_set::write.
struct raw_set {
    std::vector<regex_pattern_entry> entries{{"a", 0, -1}};
    // The smallest program for the entry "a": one character, then a match. With a single entry the
    // match operand is 1; the "match index" case below has 2 refused.
    std::vector<uint32_t> words{regex_word(op_char, 'a'), regex_word(op_match, 1)};
    // Nothing in this program refers to a class, yet the word class must stand at index 0: the
    // cases below that remove or alter it are refused.
    std::vector<char_class> classes{word_class()};
    // Must be twice max_captures, or read fails before it looks at the patterns. The entry "a" has
    // no groups, so both are 0.
    uint32_t slot_count = 0;
    std::vector<int32_t> slot_counts{0};
    uint32_t max_captures = 0;

    // The counts in front of the lists come from the vectors, so a test that grows or shrinks a
    // vector still gets a well-formed layout. slot_count and max_captures are written as they
    // stand and can be made to disagree with the rest.
    std::string bytes() const {
        byte_buffer out;
        out.write_u32(static_cast<uint32_t>(entries.size()));
        for (const regex_pattern_entry& e : entries) {
            out.write_u32(static_cast<uint32_t>(e.pattern.size()));
            out.append(e.pattern.data(), e.pattern.size());
            out.write_i32(e.flags);
            out.write_i32(e.capture_limit);
        }
        out.write_u32(static_cast<uint32_t>(words.size()));
        for (uint32_t w : words)
            out.write_u32(w);
        out.write_u32(static_cast<uint32_t>(classes.size()));
        for (const char_class& c : classes) {
            for (uint32_t w : c.ascii)
                out.write_u32(w);
            out.write_u32(c.categories);
            out.write_u32(static_cast<uint32_t>(c.ranges.size()));
            for (const char_range& r : c.ranges) {
                out.write_u32(r.lo);
                out.write_u32(r.hi);
            }
        }
        out.write_u32(slot_count);
        out.write_u32(static_cast<uint32_t>(slot_counts.size()));
        for (int32_t s : slot_counts)
            out.write_i32(s);
        out.write_u32(max_captures);
        return out.str().to_string();
    }
};

bool load(const std::string& bytes, regex_pattern_set& set) {
    byte_reader in(bytes.data(), bytes.size());
    return set.read(in);
}

std::string store(const regex_pattern_set& set) {
    byte_buffer out;
    set.write(out);
    return out.str().to_string();
}

TEST(PatternSetStore, LayoutFieldByField) {
    regex_pattern_set set;
    ASSERT_EQ(set.compile({{"a", 0, -1}}), 0);
    raw_set expected;
    // The program is taken from the compiled set and pinned by its disassembly on the next line;
    // the other fields keep raw_set's defaults, so the comparison also shows that compiling "a"
    // yields just those.
    expected.words = set.program().instructions;
    EXPECT_EQ(regex_disassemble(expected.words), "0 char 97\n1 match 1\n");
    EXPECT_EQ(store(set), expected.bytes());
    // The first bytes, spelled out: one entry "a", flags 0, capture limit -1.
    std::string bytes = store(set);
    // The length is passed because the bytes contain zeros, at which a plain C string would end: 4
    // for the entry count, 4 for the pattern length, 1 for "a", 4 for the flags and 4 for the
    // limit make 17.
    EXPECT_EQ(bytes.substr(0, 17),
              std::string("\x01\0\0\0\x01\0\0\0a\0\0\0\0\xFF\xFF\xFF\xFF", 17));
}

TEST(PatternSetStore, RoundTripRunsIdentically) {
    regex_pattern_set set;
    ASSERT_EQ(set.compile({{"(a)(?=b)", 0, -1},
                           {"\\w+(?!x)", 1, -1},
                           {"(?<=q+)", 0, -1},
                           {"(?<=a|\\d\\d)b|(?<!x)y", 0, -1},
                           {"[^\\p{L}\\x{100}-\\x{200}]", 2, 0}}),
              1);
    regex_pattern_set loaded;
    std::string bytes = store(set);
    ASSERT_TRUE(load(bytes, loaded));
    EXPECT_EQ(loaded.entries(), set.entries());
    EXPECT_EQ(loaded.program().instructions, set.program().instructions);
    EXPECT_EQ(loaded.slot_counts(), set.slot_counts());
    // Writing the loaded set again also covers what is not compared above, namely the classes, the
    // program's slot count and the largest capture count.
    EXPECT_EQ(store(loaded), bytes);
    regex_scratch scratch;
    for (std::u32string text : {U"ab", U"x\u0101y", U"hello x", U"", U"12 ab", U"12b xy y"}) {
        usubstring a;
        usubstring b;
        std::vector<usubstring> ca;
        std::vector<usubstring> cb;
        EXPECT_EQ(set.run(text, text, 0, &a, ca, scratch),
                  loaded.run(text, text, 0, &b, cb, scratch));
        // Both sets search the same buffer, so equal matches have equal pointers and no offsets
        // are needed.
        EXPECT_EQ(a.begin, b.begin);
        EXPECT_EQ(a.end, b.end);
        EXPECT_EQ(ca.size(), cb.size());
    }
}

TEST(PatternSetStore, ShortDataIsRejected) {
    regex_pattern_set set;
    ASSERT_EQ(set.compile({{"(a|b)c", 0, -1}, {"[x-z]+", 0, -1}}), 0);
    std::string bytes = store(set);
    // Takes every proper prefix, from no bytes up to all but the last. Even the longest cuts into
    // the max captures field, so read notices the overrun although all that came before was
    // complete.
    for (size_t n = 0; n < bytes.size(); ++n) {
        regex_pattern_set loaded;
        EXPECT_FALSE(load(bytes.substr(0, n), loaded)) << n;
        // By then read may have filled entries and instructions; a failure has to clear them
        // again, so that no half-read set is left to run.
        EXPECT_TRUE(loaded.program().instructions.empty());
        EXPECT_TRUE(loaded.entries().empty());
    }
}

TEST(PatternSetStore, HostileProgramsAreRejected) {
    struct hostile {
        const char* what;
        // A plain function pointer is enough, since the lambdas capture nothing and work on the
        // raw_set they are given.
        void (*damage)(raw_set&);
    };
    const hostile cases[] = {
        {"opcode past fail", [](raw_set& s) { s.words[0] = regex_word(op_count, 0); }},
        {"look-behind continuing outside",
         [](raw_set& s) { s.words[0] = regex_word2(op_lookbehind, 1, 1); }},
        {"look-behind longer than the bound",
         [](raw_set& s) { s.words[0] = regex_word2(op_negative_lookbehind, 1001, 0); }},
        {"look-behind body reaching itself",
         [](raw_set& s) {
             // The body is word 1, which jumps to word 0 and so enters the look-behind that
             // contains it. The third word gives the look-behind a place to continue, which the
             // two-word case above lacks.
             s.words = {regex_word2(op_lookbehind, 1, 1), regex_word(op_jump, 0),
                        regex_word(op_match, 1)};
         }},
        {"opcode beyond the set", [](raw_set& s) { s.words[0] = regex_word(63, 0); }},
        {"jump outside", [](raw_set& s) { s.words[0] = regex_word(op_jump, 2); }},
        {"split outside", [](raw_set& s) { s.words[0] = regex_word(op_split, 0x3FFFFFF); }},
        {"look-ahead outside", [](raw_set& s) { s.words[0] = regex_word(op_lookahead, 9); }},
        {"class index", [](raw_set& s) { s.words[0] = regex_word(op_class, 1); }},
        {"test class index", [](raw_set& s) { s.words[0] = regex_word(op_test_class, 5); }},
        {"save slot", [](raw_set& s) { s.words[0] = regex_word(op_save, 0); }},
        {"match index", [](raw_set& s) { s.words[1] = regex_word(op_match, 2); }},
        {"falls off the end", [](raw_set& s) { s.words[1] = regex_word(op_char, 'b'); }},
        {"split at the end", [](raw_set& s) { s.words[1] = regex_word(op_split, 0); }},
        {"jump table too long",
         [](raw_set& s) { s.words[0] = regex_word2(op_jump_table, 'a', 2); }},
        {"jump table or next too long",
         [](raw_set& s) { s.words[0] = regex_word2(op_jump_table_or_next, 'a', 1); }},
        {"look-ahead body reaches itself",
         [](raw_set& s) {
             // The look-ahead at 0 continues at 2, and its body at 1 jumps back to 0, so
             // evaluating the body would start the same look-ahead again without end.
             s.words = {regex_word(op_lookahead, 2), regex_word(op_jump, 0),
                        regex_word(op_match, 1)};
         }},
        {"negative look-ahead body reaches itself",
         [](raw_set& s) {
             // Here the way back is less direct: the look-ahead at 1 has its body at 2, where the
             // split can go on to 3, and the jump there returns to 1.
             s.words = {regex_word(op_char, 'x'), regex_word(op_negative_lookahead, 4),
                        regex_word(op_split, 4), regex_word(op_jump, 1), regex_word(op_match, 1)};
         }},
        {"no classes", [](raw_set& s) { s.classes.clear(); }},
        {"class 0 is not the word class", [](raw_set& s) { s.classes[0].ascii[0] = 1; }},
        {"unsorted ranges",
         [](raw_set& s) {
             // The added class gets index 1 and no instruction uses it; it must be refused all the
             // same.
             char_class c;
             c.ranges = {{0x300, 0x400}, {0x200, 0x250}};
             s.classes.push_back(c);
         }},
        {"touching ranges",
         [](raw_set& s) {
             // The upper bound is exclusive, so these two ranges leave no gap at 0x300 and would
             // have to be the single range 0x200 to 0x400.
             char_class c;
             c.ranges = {{0x200, 0x300}, {0x300, 0x400}};
             s.classes.push_back(c);
         }},
        {"range beyond the code space",
         [](raw_set& s) {
             // As an exclusive bound 0x110000 is the largest that makes sense, since the last code
             // point is 0x10FFFF; this is one more.
             char_class c;
             c.ranges = {{0x200, 0x110001}};
             s.classes.push_back(c);
         }},
        {"empty range",
         [](raw_set& s) {
             char_class c;
             c.ranges = {{0x200, 0x200}};
             s.classes.push_back(c);
         }},
        {"ASCII range",
         [](raw_set& s) {
             // Code points below 0x80 belong in the four bitmap words of the class, so a range may
             // not start at 0x20.
             char_class c;
             c.ranges = {{0x20, 0x200}};
             s.classes.push_back(c);
         }},
        {"slot counts of another length", [](raw_set& s) { s.slot_counts.push_back(0); }},
        {"odd slot count",
         [](raw_set& s) {
             // The program's count is made to agree with max_captures (2 is twice 1), so the
             // refusal comes from the entry: its count is 1, while twice the groups of "a" is 0.
             s.slot_count = 2;
             s.max_captures = 1;
             s.slot_counts = {1};
         }},
        {"entry slot count above the program's", [](raw_set& s) { s.slot_counts = {2}; }},
        {"slot count below -1", [](raw_set& s) { s.slot_counts = {-2}; }},
        {"program slot count disagrees", [](raw_set& s) { s.slot_count = 4; }},
        {"huge entry count",
         [](raw_set& s) {
             // The count itself cannot be damaged here, because bytes() derives it from the
             // vector; the loop below overwrites it in the finished bytes.
             s.entries.resize(1);
             s.entries[0].pattern = std::string(3, 'x');
         }},
    };
    // The undamaged set must load, or the refusals below would prove nothing about the damage.
    regex_pattern_set baseline;
    ASSERT_TRUE(load(raw_set().bytes(), baseline));
    for (const hostile& h : cases) {
        SCOPED_TRACE(h.what);
        raw_set s;
        h.damage(s);
        std::string bytes = s.bytes();
        if (std::string(h.what) == "huge entry count")
            bytes.replace(0, 4, "\xFF\xFF\xFF\xFF");
        regex_pattern_set set;
        EXPECT_FALSE(load(bytes, set));
        EXPECT_TRUE(set.program().instructions.empty());
    }
}

TEST(PatternSetStore, SlotCountsAreThoseOfThePatterns) {
    regex_pattern_set set;
    ASSERT_EQ(set.compile({{"(a)(b)", 0, -1}, {"c", 0, -1}}), 0);
    auto stored_as_compiled = [&] {
        raw_set s;
        s.entries = set.entries();
        s.words = set.program().instructions;
        s.classes = set.program().classes;
        s.slot_count = set.program().slot_count;
        s.slot_counts = set.slot_counts();
        // The pattern "(a)(b)" has the most groups, two, which fits slot counts of 4 and 0 and a
        // program slot count of 4.
        s.max_captures = 2;
        return s;
    };
    regex_pattern_set loaded;
    ASSERT_TRUE(load(stored_as_compiled().bytes(), loaded));

    // Each patch keeps the counts consistent with each other, so only the patterns can tell.
    struct patch {
        const char* what;
        uint32_t max_captures;
        std::vector<int32_t> slot_counts;
    };
    // In the first patch both entry counts are right, so it is caught by comparing the largest
    // group count, 2, with max_captures. The others fail at an entry: 6 against 4, 6 against 0 and
    // 2 against 4.
    const patch patches[] = {
        {"a capture vector of half a gigabyte", 1u << 24, {4, 0}},
        {"one pair more than the groups", 3, {6, 0}},
        {"one pair more for the entry without groups", 3, {4, 6}},
        {"one pair fewer", 1, {2, 0}},
    };
    for (const patch& p : patches) {
        SCOPED_TRACE(p.what);
        raw_set s = stored_as_compiled();
        s.max_captures = p.max_captures;
        s.slot_count = 2 * p.max_captures;
        s.slot_counts = p.slot_counts;
        regex_pattern_set tampered;
        EXPECT_FALSE(load(s.bytes(), tampered));
        EXPECT_TRUE(tampered.program().instructions.empty());
    }

    // A group whose saves the compiler folded away still counts.
    regex_pattern_set folded;
    ASSERT_EQ(folded.compile({{"(?:|())b", 0, -1}}), 0);
    // One group makes two slots. Reading parses the pattern again and counts groups there, not
    // save instructions, so the reloaded set arrives at the same 2.
    EXPECT_EQ(folded.slot_counts(), std::vector<int32_t>{2});
    regex_pattern_set reloaded;
    EXPECT_TRUE(load(store(folded), reloaded));
}

TEST(PatternSetStore, CountsBeyondTheDataAllocateNothing) {
    // Each count claims more items than the bytes that follow could hold.
    for (std::string bytes :
         {std::string("\xFF\xFF\xFF\x7F", 4), std::string("\0\0\0\0\xFF\xFF\xFF\x0F\0\0\0\0", 12),
          std::string("\0\0\0\0\0\0\0\0\xFF\xFF\xFF\x0F", 12)}) {
        // The claims are 0x7FFFFFFF entries with no bytes left, then 0x0FFFFFFF instruction words
        // with four bytes left, then as many classes with none left. Each has to be refused before
        // a vector is resized to it.
        regex_pattern_set set;
        EXPECT_FALSE(load(bytes, set));
    }
}

// Random damage to valid stored sets: whatever is accepted must run without fault.
TEST(PatternSetStore, DamagedSetsNeverRunOutOfBounds) {
    regex_pattern_set set;
    ASSERT_EQ(set.compile({{"(a|b)*c(?=d)", 0, -1},
                           {"[\\w&&[^x]]{2,4}?", 1, -1},
                           {"(?!\\d)\\b(?i:k+)", 2, -1},
                           {"^(\\s*)$", 0, 1}}),
              0);
    std::string bytes = store(set);
    // The fixed seed gives the same damage on each run, so a failing round can be repeated.
    std::mt19937 rng(5);
    regex_scratch scratch;
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = bytes;
        // One to three bit flips leave most of the layout intact, which lets some damaged sets get
        // past the reader and be run.
        int flips = 1 + static_cast<int>(rng() % 3);
        for (int k = 0; k < flips; ++k)
            damaged[rng() % damaged.size()] ^= static_cast<char>(1 << (rng() % 8));
        regex_pattern_set loaded;
        if (!load(damaged, loaded))
            continue;
        ++accepted;
        for (std::u32string text : {U"abcd", U"kK x12", U"  \n", U"", U"\u212A\u0663ab"}) {
            usubstring span;
            std::vector<usubstring> captures;
            // The result is not checked, since a damaged set may well match differently; the round
            // number also varies the flags from 0 to 3.
            loaded.run(text, text, round % 4, &span, captures, scratch);
        }
    }
    // Without an accepted set the runs above would never have happened and the test would pass
    // without testing anything.
    EXPECT_GT(accepted, 0);
}

// Stored sets are run without being compiled again, so whatever the compilers make of a pattern
// list must be tied to a version: the digest of the stored form of a fixed, varied list is known
// per (compiler version, stored-form version). A change of either compiler's output fails here
// until k_regex_compiler_version (or, for a layout change, k_regex_stored_form_version) is raised
// and the new digest recorded beside the old ones.
TEST(PatternSetStore, CompilerOutputIsTiedToItsVersion) {
    // The patterns are part of the stored form, so editing, adding or reordering an entry changes
    // the digest even when the compilers stay the same.
    const std::vector<regex_pattern_entry> list = {
        {"\\b(?:if|else|while|for)\\b", 0, -1},
        {"[A-Za-z_][A-Za-z0-9_]*", 0, -1},
        {"(\\d+)(?:\\.(\\d*))?([eE][-+]?\\d+)?", 0, -1},
        {"\"(?:[^\"\\\\]|\\\\.)*\"", 0, -1},
        {"^\\s*(#)\\s*(include|define)\\b", 0, 1},
        {"(?=\\()|(?!x)\\)", 0, -1},
        {"[\\p{L}\\p{Nd}]+?", regex_parse_no_empty, -1},
        {"a{2,5}|b*c+|d?$", 0, -1},
        {"(?i:select|from)", 0, -1},
        {"\\x{1F600}|\\u00e9|.\\n?", 0, -1},
        // From version 3 on.
        {"(?<=[!*/\\s])@\\w+|(?<!else|new)\\s+\\(", 0, -1},
        // From version 4 on: a repeated entry, which adds nothing to the program.
        {"[A-Za-z_][A-Za-z0-9_]*", 0, -1},
    };
    regex_pattern_set set;
    // The result is not asserted: an entry that is left out shows up as a slot count of -1 in the
    // stored form and so changes the digest.
    set.compile(list);
    byte_buffer stored;
    set.write(stored);
    char digest[sha256_hex_size];
    sha256_hex(stored.data(), stored.size(), digest);

    struct known_output {
        uint32_t compiler_version;
        uint32_t stored_form_version;
        const char* digest;
    };
    const known_output known[] = {
        {1, 1, "a10bf1f45c1b2856da9985a88c645bd6e26318db08a89ed79852dff78d16bc42"},
        {2, 1, "79a99a2ef7e502f256d7a85976073b7978cad655d11378e655acd618cb7827e1"},
        // The list gained its look-behind pattern here.
        {3, 1, "1f197ec3cf419ad0f85e9818b80f252b8e566389572943905183da786fe4d88a"},
        // The list gained a repeated entry here.
        {4, 1, "de7c19c0fe4d9eba3ae07e9eb2c7a3e23e8ff14cfe1d16ab9dd5b6a5755f31a7"},
    };
    // Both versions have to match a row. Rows of earlier versions are not compared; they stay as a
    // record, some of them made from a shorter list.
    const known_output* current = nullptr;
    for (const known_output& k : known)
        if (k.compiler_version == k_regex_compiler_version &&
            k.stored_form_version == k_regex_stored_form_version)
            current = &k;
    // Reached without a row after a version was raised; the message prints the digest to enter. A
    // row whose digest differs fails at the next check instead.
    ASSERT_NE(current, nullptr) << "record the digest of the new versions: " << digest;
    EXPECT_STREQ(digest, current->digest)
        << "the compilers' output changed: raise k_regex_compiler_version and record the digest";
}

} // namespace
