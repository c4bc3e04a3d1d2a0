/*
 * Checks the division by the UI scale, the way back, and the numbers that must leave an output
 * alone. The scale is global, so each test sets it back to 1 at its end, and the first test relies
 * on finding it at 1.
 */
#include "pointer_scaling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry.h"

TEST(CommandArgs, PositionsAreDividedByTheUiScale) {
    value_object args;
    command_args_set_xy(args, 30, 12);
    EXPECT_EQ(args["x"], value::construct_double(30));
    set_ui_scale(1.5);
    command_args_set_xy(args, 30, 12);
    EXPECT_EQ(args["x"], value::construct_double(20));
    EXPECT_EQ(args["y"], value::construct_double(8));
    set_ui_scale(1);
}

TEST(CommandArgs, SetAndGetRoundTripAtScaleTwo) {
    set_ui_scale(2);
    value_object args;
    command_args_set_xy(args, 100, 50);
    EXPECT_EQ(args["x"], value::construct_double(50));
    EXPECT_EQ(args["y"], value::construct_double(25));
    int32_t x = 0, y = 0;
    // 50 and 25 in layout units times 2 give back the event's 100 and 50.
    command_args_get_xy(args, x, y);
    EXPECT_EQ(x, 100);
    EXPECT_EQ(y, 50);
    double rx = 0, ry = 0;
    command_args_get_xy_real(args, rx, ry);
    EXPECT_EQ(rx, 100);
    EXPECT_EQ(ry, 50);
    set_ui_scale(1);
}

// Numbers from plugins: what cannot become a scaled int32 leaves the output as a missing member
// does.
TEST(CommandArgs, GetXyLeavesOutputForUnusableNumbers) {
    struct row {
        value x;
        double scale;
        int32_t expected;
    };
    const double inf = std::numeric_limits<double>::infinity();
    // Truncation is toward zero: 5 * 1.5 = 7.5 gives 7, and -3 * 1.5 = -4.5 gives -4. The largest
    // int32 passes at scale 1 but exceeds the range at 1.5. A string is refused even when it
    // spells a number.
    const row rows[] = {
        {value::construct_int(10), 1.5, 15},
        {value::construct_int(5), 1.5, 7},
        {value::construct_double(-10.7), 1, -10},
        {value::construct_double(-3.0), 1.5, -4},
        {value::construct_int(2147483647), 1, 2147483647},
        {value::construct_int(2147483647), 1.5, -1},
        {value::construct_int(5000000000), 1, -1},
        {value::construct_int(-5000000000), 1, -1},
        {value::construct_double(1e300), 1.5, -1},
        {value::construct_double(inf), 1, -1},
        {value::construct_double(-inf), 1, -1},
        {value::construct_double(std::nan("")), 1, -1},
        {value::construct_from_cstring("12"), 1, -1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(testing::PrintToString(r.scale) + " " + std::to_string(&r - rows));
        set_ui_scale(r.scale);
        value_object args;
        args["x"] = r.x;
        // Starting at -1 shows whether an output was written; "y" is never stored, so it must stay
        // -1 in every row.
        int32_t x = -1, y = -1;
        command_args_get_xy(args, x, y);
        EXPECT_EQ(x, r.expected);
        EXPECT_EQ(y, -1);
    }
    set_ui_scale(1);
    value_object args;
    args["x"] = value::construct_double(std::nan(""));
    args["y"] = value::construct_int(4);
    // The NaN leaves rx at 7, while the integer 4 is converted and replaces ry.
    double rx = 7, ry = 7;
    command_args_get_xy_real(args, rx, ry);
    EXPECT_EQ(rx, 7);
    EXPECT_EQ(ry, 4);
}
