/*
 * Checks the conversions between JSON-like values and rects, vectors and colours, then the
 * property objects built on top of them. The conversion tests look at both the returned flag and
 * the output variable, since a refused value must leave the output alone. The property tests look
 * a property up by name in a class record, drive it through an untyped owner pointer and read the
 * result back from the control's own getters. Each test makes its own control or table, so the
 * tests need no particular order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "class_info.h"
#include "digest_test_support.h"
#include "json.h"
#include "property_impl.h"
#include "property_test_support.h"
#include "value_conversions.h"

namespace {

// A text that fails to parse is recorded together with the text, but the calling test carries on
// with whatever the value then holds.
value property_json(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(substring(text), v)) << text;
    return v;
}

// One number fills all four sides and a pair repeats, so [12, 8] becomes 12, 8, 12, 8. Three
// numbers, or a string in place of a number, are refused.
TEST(ValueConversions, RectsAndVectors) {
    struct row {
        const char* text;
        bool ok;
        rect r;
    } rows[] = {
        {"8", true, {8, 8, 8, 8}},
        {"[12, 8]", true, {12, 8, 12, 8}},
        {"[9, 7, 8, 6]", true, {9, 7, 8, 6}},
        {"[1, 2, 3]", false, {}},
        {"[1, \"2\"]", false, {}},
        {"\"8\"", false, {}},
        {"[1.5, 2, 3, 4.25]", true, {1.5, 2, 3, 4.25}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // No row expects -1 on every side, so a refused conversion that still wrote something
        // would show in the second check.
        rect out{-1, -1, -1, -1};
        EXPECT_EQ(rect_from_value(property_json(r.text), out), r.ok);
        EXPECT_EQ(out, (r.ok ? r.r : rect{-1, -1, -1, -1}));
    }
    vec2 v;
    EXPECT_TRUE(vec2_from_value(property_json("3"), v));
    EXPECT_EQ(v, (vec2{3, 3}));
    EXPECT_TRUE(vec2_from_value(property_json("[1, 2.5]"), v));
    EXPECT_EQ(v, (vec2{1, 2.5}));
    EXPECT_FALSE(vec2_from_value(property_json("[1, 2, 3]"), v));
    EXPECT_FALSE(vec2_from_value(value::construct_double(NAN), v));
    EXPECT_EQ(rect_to_value({1, 2, 3, 4}), property_json("[1.0, 2.0, 3.0, 4.0]"));
}

// Integers wrap to a byte, so 300 becomes 300 - 256 = 44, while a real must fit the byte range
// after truncation: 255.5 gives 255 and 256.0 is refused. Alpha depends on the kind of number: the
// real 0.5 is a fraction and gives 128, the integer 128 is taken as the byte itself. The "hsl" tag
// is case-sensitive, and its components are range-checked.
TEST(ValueConversions, Colors) {
    struct row {
        const char* text;
        bool ok;
        color c;
    } rows[] = {
        {"[255, 0, 0]", true, make_color(255, 0, 0, 255)},
        {"[255, 0, 0, 0.5]", true, make_color(255, 0, 0, 128)},
        {"[255, 0, 0, 128]", true, make_color(255, 0, 0, 128)},
        {"[300, 0, 0]", true, make_color(44, 0, 0, 255)},
        {"[\"hsl\", 0, 100, 50]", true, make_color(255, 0, 0, 255)},
        {"[\"hsl\", 120, 100, 25, 0.5]", true, make_color(0, 128, 0, 128)},
        {"[\"hsl\", 361, 0, 0]", false, 0},
        {"[\"HSL\", 0, 100, 50]", false, 0},
        {"[\"hsl\", 0, -1, 50]", false, 0},
        {"[\"hsl\", 0, 100, 50, 2]", false, 0},
        {"[1, 2]", false, 0},
        {"[1, 2, 3, 4, 5]", false, 0},
        {"[1.9, 2.2, 255.5]", true, make_color(1, 2, 255, 255)},
        {"[256.0, 0, 0]", false, 0}, // a real outside a byte's range
        {"[-1.5, 0, 0]", false, 0},
        {"[1, 2, 3, 300.0]", false, 0},
        {"[1, 2, 3, -0.5]", true, make_color(1, 2, 3, 0)}, // truncates to 0
        {"[1, 2, 3, 1.0]", true, make_color(1, 2, 3, 255)},
        {"[1, 2, 3, 2.0]", true, make_color(1, 2, 3, 2)}, // a real alpha above 1, truncated
        {"[1, true, 3]", false, 0},
        {"{\"r\": 1}", false, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.text);
        // A start value that no row expects, so a partly written colour is noticed when the
        // conversion refuses.
        color out = 0x12345678u;
        EXPECT_EQ(color_from_value(property_json(r.text), out), r.ok);
        EXPECT_EQ(out, r.ok ? r.c : 0x12345678u);
    }
    color out = 0;
    // JSON has no spelling for NaN or infinity, so these two arrays are built by hand.
    EXPECT_FALSE(color_from_value(
        value::construct_array_move(
            {value::construct_double(NAN), value::construct_int(0), value::construct_int(0)}),
        out));
    EXPECT_FALSE(color_from_value(
        value::construct_array_move({value::from_cstring("hsl"), value::construct_double(INFINITY),
                                     value::construct_int(0), value::construct_int(0)}),
        out));
    EXPECT_EQ(color_to_value(make_color(1, 2, 3, 4)), property_json("[1, 2, 3, 4]"));
}

// ["hsl", h, s, l, a] against Python's colorsys, away from rounding boundaries.
TEST(ValueConversions, HslAgreesWithPythonColorsys) {
    // The fixed seed repeats the same samples from run to run, so a failure can be reproduced.
    std::mt19937 rng(102);
    std::uniform_real_distribution<double> hue(0, 360), pct(0, 100), unit(0, 1);
    struct sample {
        double h, s, l, a;
    };
    std::vector<sample> samples;
    for (int i = 0; i < 10000; ++i)
        samples.push_back({hue(rng), pct(rng), pct(rng), unit(rng)});
    digest_test::temp_folder folder;
    {
        std::ofstream out(folder.path() / "in");
        // Seventeen significant digits bring a double back exactly, so Python computes from the
        // same inputs as the code under test.
        out.precision(17);
        for (const sample& s : samples)
            out << s.h << ' ' << s.s << ' ' << s.l << '\n';
    }
    // The unnamed stream is closed at the end of this statement, so the script is complete on disk
    // before Python starts. hls_to_rgb takes lightness before saturation. The script already adds
    // the 0.5 for rounding, which leaves only truncation to the comparison below.
    std::ofstream(folder.path() / "oracle.py")
        << "import colorsys, sys\n"
           "for line in open(sys.argv[1]):\n"
           "    h, s, l = map(float, line.split())\n"
           "    print(*(repr(c * 255 + 0.5) for c in colorsys.hls_to_rgb(h / 360, l / 100, s / "
           "100)))\n";
    std::istringstream answers(digest_test::output_of("/usr/bin/python3 " +
                                                      (folder.path() / "oracle.py").string() + " " +
                                                      (folder.path() / "in").string()));
    int compared = 0;
    for (const sample& s : samples) {
        double e[3];
        for (double& x : e)
            ASSERT_TRUE(answers >> x) << "python3 oracle gave too few answers";
        color c;
        ASSERT_TRUE(color_from_value(
            value::construct_array_move({value::from_cstring("hsl"), value::construct_double(s.h),
                                         value::construct_double(s.s), value::construct_double(s.l),
                                         value::construct_double(s.a)}),
            c));
        uint8_t got[3] = {color_red(c), color_green(c), color_blue(c)};
        bool near_boundary = false;
        // With the 0.5 added, a whole number is the point where the byte changes. At 128.00000001
        // a tiny floating-point difference could give 127 on one side and 128 on the other, so
        // samples within 1e-4 of such a point are left out.
        for (double x : e)
            near_boundary |= std::fabs(x - std::round(x)) < 1e-4;
        if (near_boundary)
            continue;
        ++compared;
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(got[k], static_cast<int>(e[k])) << s.h << ' ' << s.s << ' ' << s.l;
        ASSERT_EQ(color_alpha(c), static_cast<int>(s.a * 255 + 0.5));
    }
    // Keeps the skipping honest: if more than about a tenth of the 10000 samples were left out,
    // the agreement would prove little.
    EXPECT_GT(compared, 9000);
}

TEST(Properties, KindsAndConversions) {
    auto c = make_sp<property_test_control>();
    // The cast to control* has to come before the conversion to void*, because property_owner
    // casts the pointer back to control* before it goes down to the owner class.
    void* owner = static_cast<control*>(c.get());
    auto find = [&](const char* name) {
        const property* p = class_info::find_property(c->get_class_info(), name);
        EXPECT_NE(p, nullptr) << name;
        return p;
    };
    // Reals are truncated toward zero, not rounded down, so 2.7 gives 2 and -2.7 gives -2.
    find("count")->set(owner, value::construct_double(2.7));
    EXPECT_EQ(c->count(), 2);
    find("count")->set(owner, value::construct_double(-2.7));
    EXPECT_EQ(c->count(), -2);
    // NaN and infinity fail the finite check, 3e9 is above the int32 maximum of 2147483647, and a
    // string is not a number even when it reads "7". None of them reaches the setter, so the -2
    // stays.
    find("count")->set(owner, value::construct_double(NAN));
    find("count")->set(owner, value::construct_double(3e9));
    find("count")->set(owner, value::construct_double(-INFINITY));
    find("count")->set(owner, value::from_cstring("7"));
    EXPECT_EQ(c->count(), -2); // refused
    // Below the unsigned minimum, so it is refused and not wrapped to a large number.
    find("flags")->set(owner, value::construct_double(-1));
    EXPECT_EQ(c->flags(), 0u);
    // The largest uint32 is exact as a double, so the upper bound itself is accepted.
    find("flags")->set(owner, value::construct_double(4294967295.0));
    EXPECT_EQ(c->flags(), 4294967295u);
    find("enabled")->set(owner, value::construct_int(1));
    EXPECT_TRUE(c->enabled()); // a bool property takes bools only
    find("enabled")->set(owner, value::construct_from_bool(false));
    EXPECT_FALSE(c->enabled());
    find("weight")->set(owner, value::construct_int(5));
    EXPECT_EQ(c->weight(), 5.0);
    EXPECT_EQ(find("weight")->get(owner), value::construct_double(5));
    // 0.25 is exact in a float, so the trip through the float setter and getter loses nothing.
    find("alpha")->set(owner, value::construct_double(0.25));
    EXPECT_EQ(find("alpha")->get(owner), value::construct_double(0.25));
    find("color")->set(owner, property_json("[1, 2, 3]"));
    EXPECT_EQ(c->tint(), make_color(1, 2, 3));
    // The alias calls the same setter as "color", so the change is visible under both names. The
    // alpha left out of the array becomes 255.
    find("colour")->set(owner, property_json("[4, 5, 6]"));
    EXPECT_EQ(find("color")->get(owner), property_json("[4, 5, 6, 255]"));
    find("margin")->set(owner, property_json("[1, 2]"));
    EXPECT_EQ(c->margin(), (rect{1, 2, 1, 2}));
    find("title")->set(owner, value::construct_int(1));
    EXPECT_EQ(c->title(), "");
    // Dotted names reach the sub-object; the bare sub-property name is not a property here.
    find("font.size")->set(owner, value::construct_int(12));
    EXPECT_EQ(c->font()->size(), 12.0f);
    EXPECT_EQ(class_info::find_property(c->get_class_info(), "size"), nullptr);
    EXPECT_EQ(class_info::find_property(c->get_class_info(), "nothing"), nullptr);
}

TEST(Properties, DefaultsAndResets) {
    auto c = make_sp<property_test_control>();
    void* owner = static_cast<control*>(c.get());
    const class_info* record = c->get_class_info();
    // Holds only while the control's member initialisers agree with the defaults given at
    // registration.
    for (const property* p : record->properties->properties())
        EXPECT_TRUE(p->is_default(owner)) << p->name();
    c->set_count(9);
    c->set_weight(2.5);
    c->set_tint(0);
    c->font()->set_bold(true);
    c->font()->set_face("Mono");
    EXPECT_FALSE(class_info::find_property(record, "count")->is_default(owner));
    // The tint is 0 by now, yet the alias still reports default.
    EXPECT_TRUE(class_info::find_property(record, "colour")->is_default(owner)); // an alias
    c->reset_theme_properties();
    EXPECT_EQ(c->count(), 3);
    EXPECT_EQ(c->weight(), 2.0);
    EXPECT_EQ(c->tint(), 0xffffffffu); // reset through "color"; the alias never resets
    EXPECT_FALSE(c->font()->bold());
    EXPECT_EQ(c->font()->face(), "");
}

TEST(Properties, TableGrowsAndLaterEntriesReplace) {
    auto table = property_table::create();
    std::vector<std::string> names;
    // All names are built before any property is made, because property_impl keeps the bare
    // character pointer. Growing the vector later could move the strings and leave those pointers
    // dangling.
    for (int i = 0; i < 200; ++i)
        names.push_back("p" + std::to_string(i));
    for (const std::string& n : names)
        table->add(std::make_unique<property_impl<font_descriptor, float>>(
            n.c_str(), &font_descriptor::size, &font_descriptor::set_size, 0.0f));
    for (const std::string& n : names)
        EXPECT_NE(table->find(n), nullptr) << n;
    const property* before = table->find("p7");
    table->add(std::make_unique<property_impl<font_descriptor, bool>>(
        "p7", &font_descriptor::bold, &font_descriptor::set_bold, false));
    // The new property is allocated before add runs, while the old one is still in the table, so
    // the two addresses cannot coincide. The count below stays at 200 because the entry is
    // replaced, not appended.
    EXPECT_NE(table->find("p7"), before);
    EXPECT_EQ(table->properties().size(), 200u);
    EXPECT_EQ(table->find("p200"), nullptr);
}

} // namespace
