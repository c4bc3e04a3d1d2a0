/*
 * Pins down the contract of the tagged value type and of the functions on its member map: which
 * kinds convert, what a failed read leaves behind, how values order, and what copies and moves do
 * to a payload. Two small builders wrap a map or a vector into a value, which the cases read back
 * through the accessors. Equality is strict about kind, so an expected integer does not match a
 * double of the same number. The cases share no state.
 */
#include "value.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

value object_with(substring key, value v) {
    value_object members;
    value_object_set_value_move(members, key, std::move(v));
    return value::construct_object_move(std::move(members));
}

value array_of(std::vector<value> elements) {
    return value::construct_array_move(std::move(elements));
}

} // namespace

// Integers keep their low 32 bits: 5000000000 - 4294967296 = 705032704, and the smallest int64_t,
// whose low half is all zero bits, gives 0. Reals drop their fraction toward zero, so -2.9 gives
// -2 where rounding down would give -3. Bools, strings and null are refused, even the string "7".
TEST(Value, GetIntConvertsIntegersAndReals) {
    struct row {
        value member;
        bool ok;
        int32_t expected;
    };
    const row rows[] = {
        {value::construct_int(5000000000), true, 705032704},
        {value::construct_int(-1), true, -1},
        {value::construct_int(std::numeric_limits<int64_t>::min()), true, 0},
        {value::construct_double(2.9), true, 2},
        {value::construct_double(-2.9), true, -2},
        // Out of range and NaN saturate rather than invoke an undefined conversion.
        {value::construct_double(1e300), true, std::numeric_limits<int32_t>::max()},
        {value::construct_double(-1e300), true, std::numeric_limits<int32_t>::min()},
        {value::construct_double(NAN), true, 0},
        {value::construct_from_bool(true), false, 42},
        {value::construct_from_cstring("7"), false, 42},
        {value(), false, 42},
    };
    for (const row& r : rows) {
        std::ostringstream name;
        r.member.print(name);
        SCOPED_TRACE(name.str());
        value v = object_with("k", r.member);
        // Refused rows expect this same 42 afterwards, which shows that a failed read writes
        // nothing.
        int32_t out = 42;
        EXPECT_EQ(v.get_int("k", out), r.ok);
        EXPECT_EQ(out, r.expected);
    }
}

TEST(Value, TypedAccessorsCheckKindsAndLeaveOutputUntouched) {
    value_object m;
    value_object_set_int(m, "i", 3);
    value_object_set_string(m, "s", "text");
    value_object_set_bool(m, "b", true);
    value_object_set_double(m, "d", 0.5);
    value_object_set_int64(m, "neg", -1);
    value v = value::construct_object_copy(m);

    // An integer widens to double, 3 to 3.0. The refused read of "s" then has to leave that 3.0 in
    // place.
    double d = 0;
    EXPECT_TRUE(value_object_get_double(m, "i", d));
    EXPECT_EQ(d, 3.0);
    EXPECT_FALSE(value_object_get_double(m, "s", d));
    EXPECT_EQ(d, 3.0);

    bool b = false;
    EXPECT_TRUE(v.get_bool("b", b));
    EXPECT_TRUE(b);
    EXPECT_FALSE(v.get_bool("i", b));

    substring s;
    EXPECT_TRUE(v.get_string("s", s));
    EXPECT_EQ(s, substring("text"));
    EXPECT_FALSE(v.get_string("missing", s));
    std::string copy = "old";
    EXPECT_FALSE(v.get_string_copy("i", copy));
    EXPECT_EQ(copy, "old");

    // Unsigned reads wrap and truncate instead of failing: -1 becomes 2^64 - 1, and 0.5 loses its
    // fraction and becomes 0.
    uint64_t u = 0;
    EXPECT_TRUE(v.get_uint64("neg", u));
    EXPECT_EQ(u, std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(v.get_uint64("d", u));
    EXPECT_EQ(u, 0u);

    // Accessors of a non-object value find nothing rather than misread the payload.
    value not_object = value::construct_int(1);
    EXPECT_EQ(not_object.find_key("i"), nullptr);
    EXPECT_FALSE(not_object.get_bool("b", b));
}

// `p` points at the map stored inside `v`, so get_map_copy receives its own source as the
// destination. A copy that cleared the destination first would lose the member; the size of 1
// shows that it survived.
TEST(Value, GetMapCopyIntoItsOwnMapIsANoOp) {
    value_object inner;
    value_object_set_int(inner, "x", 1);
    value v = object_with("o", value::construct_object_copy(inner));
    const value_object* p = nullptr;
    ASSERT_TRUE(v.get_object("o", p));
    value_object& same = const_cast<value_object&>(*p);
    EXPECT_TRUE(v.get_map_copy("o", same));
    EXPECT_EQ(same.size(), 1u);
    value_object other;
    EXPECT_TRUE(v.get_object_into("o", other));
    EXPECT_EQ(other, inner);
}

// The kind is compared before the payload, so int 1 is less than double 1.0, not equal to it. NaN
// differs even from itself, so equality cannot take a shortcut on identical addresses.
TEST(Value, EqualityAndOrder) {
    EXPECT_FALSE(value::construct_double(NAN) == value::construct_double(NAN));
    value nan = value::construct_double(NAN);
    EXPECT_FALSE(nan == nan);
    EXPECT_NE(value::construct_double(1.0), value::construct_int(1));
    EXPECT_TRUE(value::construct_int(1) < value::construct_double(1.0));
    EXPECT_EQ(value(), value());

    // Each row orders strictly before the next.
    const value ascending[] = {
        value(),
        value::construct_int(-5),
        value::construct_int(2),
        value::construct_from_bool(false),
        value::construct_from_bool(true),
        value::construct_double(-1.5),
        value::construct_double(0.25),
        value::construct_from_cstring("B"),
        value::construct_from_cstring("a"),
        value::construct_from_cstring("ab"),
        value::construct_from_cstring("\xc3\xa9"), // unsigned bytes: after ASCII
        array_of({}),
        array_of({value::construct_int(1)}),
        array_of({value::construct_int(1), value()}),
        array_of({value::construct_int(2)}),
        value::construct_empty(value_kind::object),
        object_with("a", value::construct_int(1)),
        object_with("a", value::construct_int(2)),
        object_with("b", value::construct_int(0)),
    };
    // Comparing every pair both ways, and each row with itself, checks that < is strict and agrees
    // with ==. [1, null] comes before [2] because the first differing element decides before the
    // length, and {a: 2} before {b: 0} because the key decides before the value.
    const size_t n = std::size(ascending);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            SCOPED_TRACE(testing::Message() << i << " vs " << j);
            EXPECT_EQ(ascending[i] < ascending[j], i < j);
            EXPECT_EQ(ascending[i] == ascending[j], i == j);
        }
    }
}

TEST(Value, PositionTravelsWithCopiesButTakesNoPartInComparison) {
    value v = value::construct_from_cstring("x");
    EXPECT_EQ(v.line(), value::no_position);
    EXPECT_EQ(v.column(), value::no_position);
    // A line of 70000 is not kept and reads back as no_position, while column 3 from the same call
    // is stored.
    v.set_position(70000, 3);
    EXPECT_EQ(v.line(), value::no_position);
    value copy = v;
    EXPECT_EQ(copy.column(), 3);
    EXPECT_EQ(copy, value::construct_from_cstring("x"));
    value moved = std::move(copy);
    EXPECT_EQ(moved.column(), 3);
}

// A moved-from value does not turn into null, so its payload can still be asked for by kind. Both
// move construction and move assignment are covered.
TEST(Value, MovingLeavesTheSourceItsKindWithAnEmptyPayload) {
    value s = value::construct_from_cstring("a long enough string to live on the heap");
    value t = std::move(s);
    ASSERT_TRUE(s.is_string()); // NOLINT(bugprone-use-after-move): the contract under test
    EXPECT_EQ(s.as_string(), "");
    value a = array_of({value::construct_int(1)});
    value b;
    b = std::move(a);
    ASSERT_TRUE(a.is_array()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(a.as_array().empty());
    EXPECT_EQ(b.as_array().size(), 1u);
    value o = object_with("k", value());
    value p(std::move(o));
    ASSERT_TRUE(o.is_object()); // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(o.as_object().empty());

    std::vector<value> elements{value::construct_int(1)};
    value from_vector = value::construct_array_move(std::move(elements));
    EXPECT_TRUE(elements.empty()); // NOLINT(bugprone-use-after-move)
}

// Assignment has to secure the source before it releases the target's old payload: the array
// dropped in the first step owns the very element being copied.
TEST(Value, AssigningAValueFromInsideItself) {
    // Copy: the source is an element of the target.
    value v = array_of({object_with("k", value::construct_from_cstring("deep")), value()});
    v = v.as_array()[0];
    ASSERT_TRUE(v.is_object());
    substring s;
    EXPECT_TRUE(v.get_string("k", s));
    EXPECT_EQ(s, substring("deep"));

    // Move: the source is a member of the target.
    v = std::move(*v.find_key("k"));
    ASSERT_TRUE(v.is_string());
    EXPECT_EQ(v.as_string(), "deep");

    value self = value::construct_from_cstring("same");
    // Moving to another value empties the source, but here both are one object, so the text has to
    // survive.
    value& alias = self;
    self = alias;
    self = std::move(alias);
    EXPECT_EQ(self.as_string(), "same");

    // The setter copies a value that lives inside the member it replaces.
    value_object m;
    value_object_set_value_move(m, "k", array_of({value::construct_int(9)}));
    // The argument refers to the 9 inside the array under "k", and storing it destroys that array,
    // so the copy has to exist first.
    value_object_set_value(m, "k", value_object_find(m, "k")->as_array()[0]);
    EXPECT_EQ(*value_object_find(m, "k"), value::construct_int(9));
}

// Setters return true for a new key and for a replaced one. The second "a" overwrites the first,
// so six calls leave five members.
TEST(Value, SettersReplaceAndKeysIterateInByteOrder) {
    value_object m;
    EXPECT_TRUE(value_object_set_int(m, "a", 1));
    EXPECT_TRUE(value_object_set_int(m, "a", 2));
    value_object_set_substring(m, "ab", "x");
    value_object_set_bool(m, "B", false);
    value_object_set_double(m, std::string_view("\xff", 1), 1.0);
    // The length is given because a plain C string would end at the leading zero byte. Keys order
    // by unsigned byte: 0x00 first, "B" (0x42) before "a" (0x61), 0xff last.
    value_object_set_int(m, std::string_view("\0z", 2), 0);
    ASSERT_EQ(m.size(), 5u);
    EXPECT_EQ(*value_object_find(m, "a"), value::construct_int(2));
    std::vector<std::string> keys;
    for (const auto& [k, v] : m)
        keys.push_back(k);
    const std::vector<std::string> expected{std::string("\0z", 2), "B", "a", "ab", "\xff"};
    EXPECT_EQ(keys, expected);
}

// Integers blend and then truncate toward zero: 0 to -10 at 0.25 is -2.5 and gives -2. Strings
// cannot blend, so they keep `a` at 0.49 and take `b` at 0.5.
TEST(Value, Interpolate) {
    struct row {
        value a, b;
        double t;
        value expected;
    };
    const row rows[] = {
        {value::construct_int(0), value::construct_int(10), 0.25, value::construct_int(2)},
        {value::construct_int(0), value::construct_int(-10), 0.25, value::construct_int(-2)},
        {value::construct_double(1.0), value::construct_double(2.0), 0.5,
         value::construct_double(1.5)},
        {value::construct_from_cstring("x"), value::construct_from_cstring("y"), 0.5,
         value::construct_from_cstring("y")},
        {value::construct_from_cstring("x"), value::construct_from_cstring("y"), 0.49,
         value::construct_from_cstring("x")},
        // Mixed kinds switch over rather than blend.
        {value::construct_int(0), value::construct_double(10.0), 0.25, value::construct_int(0)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.t);
        EXPECT_EQ(value::interpolate(r.a, r.b, r.t), r.expected);
    }
}

// Unlike the single-member accessors, the list readers replace their output even when they fail.
// They collect up to the first element of the wrong shape: "a" is kept, 3 ends the read and "b" is
// not reached.
TEST(Value, ArrayReaders) {
    value mixed = array_of({value::construct_from_cstring("a"), value::construct_int(3),
                            value::construct_from_cstring("b")});
    std::vector<substring> strings{substring("stale")};
    EXPECT_FALSE(mixed.get_substring_list(strings));
    ASSERT_EQ(strings.size(), 1u);
    EXPECT_EQ(strings[0], substring("a"));
    EXPECT_FALSE(value::construct_int(1).get_substring_list(strings));
    EXPECT_TRUE(strings.empty());

    // The one-element list is no pair, so the read fails with only (a, b) collected and does not
    // go on to (d, e).
    value pairs = array_of({value::from_string_list({"a", "b"}), value::from_string_list({"c"}),
                            value::from_string_list({"d", "e"})});
    std::vector<std::pair<std::string, std::string>> out;
    EXPECT_FALSE(pairs.get_string_pair_list(out));
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].second, "b");
    value good = array_of({value::from_string_list({"a", "b"})});
    EXPECT_TRUE(good.get_string_pair_list(out));
    EXPECT_EQ(out.size(), 1u);
}

// Strings get no surrounding quotes or escapes, so the output cannot be parsed back reliably.
// Members come out in key order.
TEST(Value, PrintIsRawText) {
    value_object m;
    value_object_set_string(m, "k", "a \"b\"");
    value_object_set_value_move(
        m, "l", array_of({value(), value::construct_from_bool(true), value::construct_int(-3)}));
    std::ostringstream out;
    value::construct_object_move(std::move(m)).print(out);
    EXPECT_EQ(out.str(), "{k: a \"b\", l: [null, true, -3]}");
}
