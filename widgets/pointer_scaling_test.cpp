#include "pointer_scaling.h"

#include <gtest/gtest.h>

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
