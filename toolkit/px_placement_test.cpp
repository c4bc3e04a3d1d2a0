#include "px_placement.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

TEST(PxPlacement, SavesNormalRectangleInLogicalUnitsBottomFirst) {
    px_placement p;
    p.normal = {150, 300, 1650, 1200};
    EXPECT_EQ(px_format_placement(p, 1.5), "0,0,1,-1,-1,-1,-1,800,100,200,1100");
    p.full_screen = true;
    p.show_command = px_show_maximised;
    p.flags = 2;
    p.min_x = -32000;
    p.max_y = 7;
    EXPECT_EQ(px_format_placement(p, 1.5), "1,2,3,-32000,-1,-1,7,800,100,200,1100");
}

TEST(PxPlacement, RestoresNormalRectangleInDevicePixels) {
    auto p = px_parse_placement("1,0,1,-1,-1,-1,-1,800,100,200,1100", 1.5);
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->full_screen);
    EXPECT_EQ(p->show_command, px_show_normal);
    EXPECT_EQ(p->normal, (irect{150, 300, 1650, 1200}));
    EXPECT_FALSE(px_parse_placement("1,0,1,-1,-1,-1,-1,800,100,200", 1.5));
}

// Everything but eleven in-range numbers is refused whole.
TEST(PxPlacement, RefusesMalformedText) {
    const char* refused[] = {
        "",
        "0,0,1,-1,-1,-1,-1,800,100,200",        // ten numbers
        "0,0,1,-1,-1,-1,-1,800,100,200,1100,5", // twelve
        "0,0,1,-1,-1,-1,-1,800,100,200,1100,",  // a twelfth, empty
        "0,0,1,-1,-1,-1,,800,100,200,1100",     // an empty field
        "0,0,1,-1,-1,-1,-1,800,100,200,1100x",  // trailing text
        "0,0,1,-1,-1,-1,-1,800,100,200,11 00",  // two numbers in a field
        "0,0,1,-1,-1,-1,-1,8e2,100,200,1100",   // not decimal digits
        "0,0,1,-1,-1,-1,-1,0x320,100,200,1100",
        "0,0,1,-1,-1,-1,+1,800,100,200,1100",  // sscanf takes '+'; a stored text never has one
        "0,-1,1,-1,-1,-1,-1,800,100,200,1100", // a negative unsigned (sscanf would wrap it)
        "0,4294967296,1,-1,-1,-1,-1,800,100,200,1100", // flags past uint32
        "0,0,1,2147483648,-1,-1,-1,800,100,200,1100",  // past int32 (undefined for %d)
        "0,0,1,-1,-1,-1,-1,800,-2147483649,200,1100",
        "0,0,1,-1,-1,-1,-1,99999999999999999999999,100,200,1100",
        "2,0,1,-1,-1,-1,-1,800,100,200,1100",        // full screen is 0 or 1
        "0,0,12,-1,-1,-1,-1,800,100,200,1100",       // no such show command
        "0,0,1,-1,-1,-1,-1,800,100,200,100",         // right not after left
        "0,0,1,-1,-1,-1,-1,200,100,200,1100",        // bottom not below top
        "0,0,1,-1,-1,-1,-1,2000000000,100,200,1100", // bottom × 1.5 leaves the device range
    };
    for (const char* text : refused) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(px_parse_placement(text, 1.5));
    }
    std::string with_nul("0,0,1,-1,-1,-1,-1,800,100,200,1100\0", 35);
    EXPECT_FALSE(px_parse_placement(with_nul, 1.0));
    EXPECT_FALSE(px_parse_placement("0,0,1,-1,-1,-1,-1,800,100,200,1100", 0.0));
    // Blanks around a number are still just the number.
    auto spaced = px_parse_placement(" 0, 0,3 ,-1,-1,-1,-1,800,100,200,1100 ", 1.0);
    ASSERT_TRUE(spaced);
    EXPECT_EQ(spaced->show_command, px_show_maximised);
    EXPECT_EQ(spaced->normal, (irect{100, 200, 1100, 800}));
}

// Saving, restoring and saving again gives the same text at every scale from 1 on, including
// negative edges (a monitor left of or above the primary one).
TEST(PxPlacement, TextRoundTripsAtEveryScale) {
    std::mt19937 rng(40);
    std::uniform_int_distribution<int32_t> coordinate(-5000, 5000);
    std::uniform_int_distribution<int32_t> length(1, 3000);
    for (double scale : {1.0, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0}) {
        for (int i = 0; i < 500; ++i) {
            int32_t left = coordinate(rng), top = coordinate(rng);
            std::string text = std::to_string(static_cast<int>(rng() % 2)) + "," +
                               std::to_string(rng() % 4) + "," + std::to_string(1 + rng() % 3) +
                               "," + std::to_string(coordinate(rng)) + ",-1," +
                               std::to_string(coordinate(rng)) + ",0," +
                               std::to_string(top + length(rng)) + "," + std::to_string(left) +
                               "," + std::to_string(top) + "," + std::to_string(left + length(rng));
            SCOPED_TRACE(text + " at " + std::to_string(scale));
            auto p = px_parse_placement(text, scale);
            ASSERT_TRUE(p);
            EXPECT_EQ(px_format_placement(*p, scale), text);
            EXPECT_EQ(px_parse_placement(px_format_placement(*p, scale), scale), p);
        }
    }
}

// Truncating v + (0.5 - 2^-52) moves a negative whole value one unit toward zero on every save
// and every restore, so a window on a left-hand monitor crept right at each session.
TEST(PxPlacement, NegativeEdgesDoNotDrift) {
    px_placement p;
    p.normal = {-1650, -300, -150, 600};
    std::string text = px_format_placement(p, 1.5);
    EXPECT_EQ(text, "0,0,1,-1,-1,-1,-1,400,-1100,-200,-100");
    EXPECT_EQ(px_parse_placement(text, 1.5)->normal, p.normal);
}

TEST(PxPlacement, OffScreenPlacementMovesOntoNearestMonitor) {
    const std::vector<irect> two = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    const std::vector<irect> laptop = {{0, 0, 1366, 768}};
    struct row {
        const char* what;
        irect normal;
        std::vector<irect> monitors;
        irect expected;
    } rows[] = {
        {"on the first monitor", {100, 100, 900, 700}, two, {100, 100, 900, 700}},
        {"across both", {1500, 100, 2500, 700}, two, {1500, 100, 2500, 700}},
        {"partly off the top: still on a monitor",
         {100, -500, 900, 10},
         laptop,
         {100, -500, 900, 10}},
        {"on an unplugged right monitor", {2000, 100, 2800, 700}, laptop, {566, 100, 1366, 700}},
        {"larger than the monitor left", {2000, -100, 4000, 1100}, laptop, {0, 0, 1366, 768}},
        {"far left and below", {-3000, 2000, -2000, 2600}, two, {0, 480, 1000, 1080}},
        {"below the second monitor", {3000, 1200, 3500, 1300}, two, {3000, 980, 3500, 1080}},
        {"no monitors", {5000, 5000, 6000, 6000}, {}, {5000, 5000, 6000, 6000}},
        {"touching an edge is not on it", {1366, 0, 1500, 100}, laptop, {1232, 0, 1366, 100}},
        {"extreme edges",
         {2147483000, 2147483000, 2147483647, 2147483647},
         laptop,
         {719, 121, 1366, 768}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(px_clamp_onto_monitors(r.normal, r.monitors), r.expected);
    }
}

} // namespace
