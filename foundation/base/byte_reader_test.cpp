/*
 * Checks byte_reader from two sides: what byte_buffer wrote must come back as equal values, and
 * input that is cut short, carries inflated counts or is random must give empty or zero results
 * without producing more values than it has bytes. Value trees come from a seeded generator or
 * from literal byte arrays, pass through read_value, and are then compared, written again or
 * measured by the recursive helpers. The reader's own state is part of the contract: at_end tells
 * that the input is used up, overran that the reading was cut short.
 */
#include "byte_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "value.h"

namespace {

using bytes = std::vector<unsigned char>;

bytes written(const value& v) {
    byte_buffer out;
    out.write_value(v);
    return bytes(out.data(), out.data() + out.size());
}

void append_u32(bytes& b, uint32_t v) {
    // Lowest byte first, the order the reader expects: 0x01020304 is appended as 04 03 02 01.
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

size_t count_values(const value& v) {
    // Counts the node itself, then everything below it; object keys are not counted. {"a": [1,
    // true], "b": null} gives 5.
    size_t n = 1;
    if (v.is_array())
        for (const value& e : v.as_array())
            n += count_values(e);
    if (v.is_object())
        for (const auto& [k, m] : v.as_object())
            n += count_values(m);
    return n;
}

// Levels of arrays and objects (a scalar has none).
int container_depth(const value& v) {
    if (!v.is_array() && !v.is_object())
        return 0;
    // An empty container still counts as one level: [] gives 1 and [[1]] gives 2. The recursion
    // adds its level on the way out.
    int d = 0;
    if (v.is_array())
        for (const value& e : v.as_array())
            d = std::max(d, container_depth(e));
    if (v.is_object())
        for (const auto& [k, m] : v.as_object())
            d = std::max(d, container_depth(m));
    return d + 1;
}

// Values read from bytes have no place in a source text, so one line or column set anywhere in the
// tree makes this false.
bool all_positions_unset(const value& v) {
    if (v.line() != value::no_position || v.column() != value::no_position)
        return false;
    if (v.is_array())
        for (const value& e : v.as_array())
            if (!all_positions_unset(e))
                return false;
    if (v.is_object())
        for (const auto& [k, m] : v.as_object())
            if (!all_positions_unset(m))
                return false;
    return true;
}

// Builds random value trees from one generator, so the seed determines the sequence of draws and
// each make() call continues where the last one stopped.
class random_value_maker {
public:
    explicit random_value_maker(uint32_t seed) : m_rng(seed) {}

    value make(int depth) {
        // Kinds 5 and 6 are the containers. From depth 6 on only 0 to 4 can be drawn, which ends
        // the recursion: with the root at depth 1, containers occur at depths 1 to 5.
        int kind = static_cast<int>(m_rng() % (depth < 6 ? 7 : 5));
        switch (kind) {
        case 0:
            return value();
        case 1:
            return value::construct_int(static_cast<int64_t>(uint64_t(m_rng()) << 32 | m_rng()));
        case 2:
            return value::construct_from_bool(m_rng() % 2);
        case 3: {
            static const double specials[] = {0.0, -0.0, 1e308, -4.9e-324, INFINITY, 0.1};
            if (m_rng() % 3 == 0)
                return value::construct_double(specials[m_rng() % 6]);
            // Scales a 32-bit integer by a power of two from -100 to 99, so both tiny fractions
            // and very large magnitudes occur.
            return value::construct_double(std::ldexp(double(m_rng()), int(m_rng() % 200) - 100));
        }
        case 4:
            return value::construct_from_string_move(text());
        case 5: {
            std::vector<value> elements(m_rng() % 6);
            for (value& e : elements)
                e = make(depth + 1);
            return value::construct_array_move(std::move(elements));
        }
        default: {
            value_object members;
            // The count is drawn once, in the initializer; drawing it in the condition would
            // change the limit on each pass.
            for (uint32_t n = m_rng() % 6; n > 0; --n)
                members.emplace(text(), make(depth + 1));
            return value::construct_object_move(std::move(members));
        }
        }
    }

private:
    std::string text() {
        std::string s(m_rng() % 8, '\0');
        // One character in four may be any byte, zero included, so strings must travel by length
        // and not by terminator or encoding. The others are a, b or c.
        for (char& c : s)
            c = static_cast<char>(m_rng() % 4 == 0 ? m_rng() % 256 : 'a' + m_rng() % 3);
        return s;
    }

    std::mt19937 m_rng;
};

TEST(ByteReader, RoundTripsRandomValueTrees) {
    random_value_maker maker(2024);
    for (int i = 0; i < 2000; ++i) {
        SCOPED_TRACE(i);
        value original = maker.make(1);
        bytes b = written(original);
        byte_reader in(b.data(), b.size());
        // Starts with a different value, so a read that left its target alone would not pass for a
        // null.
        value back = value::construct_int(99);
        in.read_value(back);
        ASSERT_EQ(back, original);
        ASSERT_TRUE(in.at_end());
        ASSERT_FALSE(in.overran());
        ASSERT_TRUE(all_positions_unset(back));
        // Byte-identical a second time, which also covers -0.0 and NaN payloads.
        ASSERT_EQ(written(back), b);
    }
}

TEST(ByteReader, ReadsTheValueLayout) {
    // The bytes spell {"a": [1, true], "b": null}. A container is its kind byte and a 4-byte
    // count; a key is a 4-byte length and its characters, without a kind byte; the integer takes 8
    // bytes after its kind.
    const bytes b = {0x06, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x61, 0x05,
                     0x02, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                     0x00, 0x00, 0x02, 0x01, 0x01, 0x00, 0x00, 0x00, 0x62, 0x00};
    byte_reader in(b.data(), b.size());
    value v;
    in.read_value(v);
    ASSERT_TRUE(v.is_object());
    ASSERT_EQ(v.as_object().size(), 2u);
    const value* a = v.find_key("a");
    ASSERT_TRUE(a && a->is_array());
    ASSERT_EQ(a->as_array().size(), 2u);
    EXPECT_EQ(a->as_array()[0].as_int64(), 1);
    EXPECT_TRUE(a->as_array()[1].as_bool());
    ASSERT_TRUE(v.find_key("b"));
    EXPECT_TRUE(v.find_key("b")->is_null());
    EXPECT_TRUE(in.at_end());
}

TEST(ByteReader, FixedFieldsPastTheEndReadAsZero) {
    const unsigned char three[] = {1, 2, 3};
    byte_reader in(three, 3);
    // Three bytes do not give a partial number such as 0x030201: the field reads as zero and the
    // rest of the input is given up, so later reads give zero too.
    EXPECT_EQ(in.read_u32(), 0u);
    EXPECT_TRUE(in.at_end());
    EXPECT_TRUE(in.overran());
    EXPECT_EQ(in.read_u8(), 0);

    byte_reader in8(three, 3);
    EXPECT_EQ(in8.read_u64(), 0u);
    EXPECT_TRUE(in8.at_end());

    byte_reader partial(three, 3);
    unsigned char out[5] = {9, 9, 9, 9, 9};
    // The raw read differs from the fixed fields: it copies the 3 bytes there are, returns that
    // number and leaves the rest of the buffer untouched.
    EXPECT_EQ(partial.read(out, 5), 3u);
    EXPECT_EQ(out[2], 3);
    EXPECT_EQ(out[3], 9);
}

// Lengths and counts the remaining bytes cannot hold give empty results and end the reading,
// never an allocation the input did not pay for.
TEST(ByteReader, TooLargeLengthsAndCountsGiveEmptyResults) {
    struct test_case {
        const char* name;
        bytes input;
    };
    // The count is written as given, whatever the padding really holds: with_count(10, 4) is 0A 00
    // 00 00 followed by four 'x'.
    auto with_count = [](uint32_t count, size_t padding) {
        bytes b;
        append_u32(b, count);
        b.resize(b.size() + padding, 'x');
        return b;
    };
    const test_case cases[] = {
        {"length 10 with 4 bytes left", with_count(10, 4)},
        {"huge length", with_count(0xFFFFFFFF, 1)},
        {"length one past the end", with_count(5, 4)},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        byte_reader in(c.input.data(), c.input.size());
        // Old contents must go even when the read fails, hence a target that is not empty; the two
        // lists below start filled for the same reason.
        std::string s = "previous";
        in.read_string(s);
        EXPECT_EQ(s, "");
        EXPECT_TRUE(in.at_end());
        EXPECT_TRUE(in.overran());

        byte_reader list_in(c.input.data(), c.input.size());
        std::vector<std::string> strings = {"previous"};
        list_in.read_string_list(strings);
        EXPECT_TRUE(strings.empty());
        EXPECT_TRUE(list_in.at_end());

        byte_reader u64_in(c.input.data(), c.input.size());
        std::vector<uint64_t> numbers = {1};
        u64_in.read_u64_list(numbers);
        EXPECT_TRUE(numbers.empty());
        EXPECT_TRUE(u64_in.at_end());
    }

    // Exactly enough bytes is not too many.
    bytes exact = with_count(4, 4);
    // Guards the boundary from the other side: a length of 4 with 4 bytes left must be accepted,
    // while 5 with 4 left was refused above.
    byte_reader in(exact.data(), exact.size());
    std::string s;
    in.read_string(s);
    EXPECT_EQ(s, "xxxx");
    EXPECT_FALSE(in.overran());
}

TEST(ByteReader, HostileValueCountsGiveEmptyContainers) {
    struct test_case {
        const char* name;
        bytes input;
        value_kind kind;
    };
    // The last two counts are small but still cannot fit. The array wants 2 elements with 1 byte
    // left; the object wants 2 members with 4 bytes left, though each needs at least 5, a key
    // length and a kind.
    const test_case cases[] = {
        {"5-byte array asking for 4 billion elements",
         {0x05, 0xFF, 0xFF, 0xFF, 0xFF},
         value_kind::array},
        {"5-byte object asking for 4 billion members",
         {0x06, 0xFF, 0xFF, 0xFF, 0xFF},
         value_kind::object},
        {"string longer than the message", {0x04, 0x00, 0x00, 0x00, 0x40, 'a'}, value_kind::string},
        {"truncated array", {0x05, 0x02, 0x00, 0x00, 0x00, 0x00}, value_kind::array},
        {"object of 2 members in 9 bytes", {0x06, 0x02, 0, 0, 0, 0, 0, 0, 0}, value_kind::object},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(c.name);
        byte_reader in(c.input.data(), c.input.size());
        value v = value::construct_int(1);
        in.read_value(v);
        // The kind byte was read, so the kind survives and only the contents are dropped; the
        // integer held before must be gone.
        EXPECT_EQ(v, value::construct_empty(c.kind));
        EXPECT_TRUE(in.at_end());
        EXPECT_TRUE(in.overran());
    }
}

// Counts that each fit the bytes left but together promise more than the input holds: every
// level claims all the remaining bytes. Reading must not allocate one element per byte per level.
TEST(ByteReader, NestedCountsCannotMultiplyTheInput) {
    bytes b;
    // Stays below the 512-level limit, so the depth check cannot be what stops the reading here.
    const int levels = 400;
    const uint32_t tail = 10000;
    size_t total = levels * 5 + tail;
    for (int i = 0; i < levels; ++i) {
        b.push_back(0x05);
        // The 4 is the count about to be appended. With 12000 bytes in total the first count is
        // 12000 - 1 - 4 = 11995 and the next 11990, each exactly the bytes that follow it;
        // together they claim 4399000 elements.
        append_u32(b, static_cast<uint32_t>(total - b.size() - 4));
    }
    b.resize(total, 0x00);
    byte_reader in(b.data(), b.size());
    value v;
    in.read_value(v);
    // Each element read costs at least its kind byte. The extra 1 is for the root, which exists
    // even when there is no input.
    EXPECT_LE(count_values(v), b.size() + 1);
    EXPECT_TRUE(in.overran());
}

TEST(ByteReader, RandomBytesNeverYieldMoreValuesThanBytes) {
    std::mt19937 rng(99);
    for (int i = 0; i < 5000; ++i) {
        bytes b(rng() % 64);
        for (unsigned char& c : b) {
            uint32_t r = rng() % 8;
            // Five bytes in eight are forced into 1 to 5, known kinds, so that the input often
            // parses into nested data instead of stopping at an unknown kind.
            c = static_cast<unsigned char>(r < 5 ? r + 1 : rng() % 256);
        }
        byte_reader in(b.data(), b.size());
        value v;
        in.read_value(v);
        ASSERT_LE(count_values(v), b.size() + 1);
        ASSERT_LE(in.offset(), b.size());
    }
}

TEST(ByteReader, NestingStopsAt512Levels) {
    auto nested_arrays = [](int arrays, bool scalar_inside) {
        bytes b;
        for (int i = 0; i < arrays; ++i) {
            b.push_back(0x05);
            // Each array holds exactly one element, the next array or the scalar; only an
            // innermost array without a scalar gets the count 0.
            append_u32(b, (i + 1 < arrays || scalar_inside) ? 1 : 0);
        }
        if (scalar_inside) {
            b.push_back(0x02);
            b.push_back(0x01);
        }
        return b;
    };
    struct test_case {
        int arrays;
        bool scalar_inside;
        bool complete;
    };
    const test_case cases[] = {
        {512, false, true}, // the innermost (empty) array is level 512
        {511, true, true},  // the scalar is level 512
        {512, true, false}, // the scalar would be level 513: the array holding it reads empty
        {5000, false, false},
    };
    for (const test_case& c : cases) {
        SCOPED_TRACE(std::to_string(c.arrays) + (c.scalar_inside ? " with scalar" : ""));
        bytes b = nested_arrays(c.arrays, c.scalar_inside);
        byte_reader in(b.data(), b.size());
        value v;
        in.read_value(v);
        EXPECT_TRUE(in.at_end());
        // Going too deep is reported like running out of bytes, and it ends the reading as well,
        // so at_end holds in all four cases.
        EXPECT_EQ(in.overran(), !c.complete);
        EXPECT_LE(container_depth(v), 512);
        if (c.complete)
            EXPECT_EQ(written(v), b);
        else
            EXPECT_EQ(container_depth(v), 512);
    }
}

TEST(ByteReader, UnknownKindLeavesTheTargetAsItWas) {
    const bytes nine = {0x09, 0x01, 0x02};
    byte_reader in(nine.data(), nine.size());
    value v = value::construct_int(5);
    in.read_value(v);
    EXPECT_EQ(v, value::construct_int(5));
    // Only the kind byte is consumed; the two bytes after it are still unread.
    EXPECT_EQ(in.offset(), 1u);

    // Inside an array the element stays the null it was resized to.
    const bytes in_array = {0x05, 0x02, 0, 0, 0, 0xC8, 0x02, 0x00};
    byte_reader array_in(in_array.data(), in_array.size());
    array_in.read_value(v);
    ASSERT_TRUE(v.is_array());
    ASSERT_EQ(v.as_array().size(), 2u);
    EXPECT_TRUE(v.as_array()[0].is_null());
    EXPECT_FALSE(v.as_array()[1].as_bool());
}

TEST(ByteReader, FirstOfTwoEqualKeysStays) {
    const bytes b = {0x06, 0x02, 0, 0, 0,                //
                     0x01, 0,    0, 0, 'k', 0x02, 0x01,  // "k": true
                     0x01, 0,    0, 0, 'k', 0x02, 0x00}; // "k": false
    byte_reader in(b.data(), b.size());
    value v;
    in.read_value(v);
    ASSERT_EQ(v.as_object().size(), 1u);
    EXPECT_TRUE(v.find_key("k")->as_bool());
    // The second value is dropped but its bytes are still consumed; otherwise whatever follows the
    // object would be read from the wrong place.
    EXPECT_TRUE(in.at_end());
}

TEST(ByteReader, TruncatedScalarsReadAsZeroAndKindPastTheEndAsNull) {
    // An integer kind with 2 of its 8 bytes: the result is 0, not the 5 those bytes would suggest.
    const bytes truncated_int = {0x01, 0x05, 0x00};
    byte_reader in(truncated_int.data(), truncated_int.size());
    value v;
    in.read_value(v);
    EXPECT_EQ(v, value::construct_int(0));
    EXPECT_TRUE(in.at_end());

    // At the end the kind itself reads as 0, which is null, so the target is replaced. An unknown
    // kind would have left the 3.
    value after = value::construct_int(3);
    in.read_value(after);
    EXPECT_TRUE(after.is_null());
}

TEST(ByteReader, ReadsListsWritten) {
    byte_buffer out;
    // The explicit length keeps the zero byte inside the string; a plain literal would end at "t".
    out.write_string_list({"one", "", std::string("t\0o", 3)});
    out.write_u64_list({0, ~0ull, 42});
    out.write_i32(-7);
    out.write_double(2.5);
    // Nothing in the bytes marks the type of these fields, so the reads must follow the order of
    // the writes.
    byte_reader in(out.data(), out.size());
    std::vector<std::string> strings;
    std::vector<uint64_t> numbers;
    in.read_string_list(strings);
    in.read_u64_list(numbers);
    EXPECT_EQ(strings, (std::vector<std::string>{"one", "", std::string("t\0o", 3)}));
    EXPECT_EQ(numbers, (std::vector<uint64_t>{0, ~0ull, 42}));
    EXPECT_EQ(in.read_i32(), -7);
    EXPECT_EQ(in.read_double(), 2.5);
    EXPECT_TRUE(in.at_end());
    EXPECT_FALSE(in.overran());
}

} // namespace
