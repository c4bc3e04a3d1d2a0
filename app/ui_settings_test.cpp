/*
 * Checks that preferences reach the global switches and the UI scale, and what is logged on the
 * way. Each test builds a settings map, applies it through the fixture or directly, then reads the
 * globals and the captured log lines. The globals outlive a test, so TearDown puts them back to
 * their defaults.
 */
#include "ui_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "animation_settings.h"
#include "geometry.h"
#include "json.h"
#include "log.h"
#include "settings.h"

namespace {

// Collects the text of each log record, so tests can count lines and compare their wording.
struct ui_settings_log_lines : log_listener {
    std::vector<std::string> lines;
    void on_log(log_record, const char* text) override { lines.emplace_back(text); }
};

class UiSettings : public testing::Test {
protected:
    void SetUp() override { add_log_listener(&m_log); }
    void TearDown() override {
        // The listener goes first: m_log dies with the fixture and must not stay registered.
        remove_log_listener(&m_log);
        set_ui_scale(1.0);
        animation_enabled = tree_animation_enabled = smooth_scroll = true;
        scroll_speed = 1.0;
    }
    // Takes the map by value, so a test can alter its own copy and apply it again. Both readers
    // run, as at start-up.
    void apply(value_object map) {
        SP<settings> s = settings::settings_from_map(std::move(map));
        apply_ui_settings(*s);
        apply_loading_ui_settings(*s);
    }
    ui_settings_log_lines m_log;
};

TEST_F(UiSettings, ReadsTheSwitchesAndKeepsDefaultsForWrongKinds) {
    value_object m;
    value_object_set_bool(m, "animation_enabled", false);
    value_object_set_string(m, "tree_animation_enabled", "no");
    value_object_set_bool(m, "smooth_scroll", false);
    value_object_set_int(m, "scroll_speed", 2);
    apply(m);
    EXPECT_FALSE(animation_enabled);
    EXPECT_TRUE(tree_animation_enabled);
    EXPECT_FALSE(smooth_scroll);
    EXPECT_EQ(scroll_speed, 2.0);
    // The second round reuses the map with wrong kinds: scroll_speed must drop from 2 back to 1,
    // not keep the earlier value.
    value_object_set_string(m, "scroll_speed", "fast");
    value_object_set_int(m, "smooth_scroll", 0);
    apply(m);
    EXPECT_EQ(scroll_speed, 1.0);
    EXPECT_TRUE(smooth_scroll);
    EXPECT_EQ(ui_scale(), 1.0);
    EXPECT_TRUE(m_log.lines.empty());
}

TEST_F(UiSettings, UiScaleWithinRangeIsTakenAndLogged) {
    struct row {
        value v;
        double expected;
    } rows[] = {
        {value::construct_double(1.5), 1.5},
        {value::construct_int(2), 2},
        {value::construct_double(0.1), 0.1},
        {value::construct_double(4), 4},
        {value::construct_double(4.01), 1},
        {value::construct_double(0.05), 1},
        {value::construct_double(std::numeric_limits<double>::quiet_NaN()), 1},
        {value::construct_double(std::numeric_limits<double>::infinity()), 1},
        {value::construct_from_cstring("2"), 1},
        {value::construct_double(1), 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.expected);
        // An unacceptable value leaves the scale alone, so without this reset a row expecting 1
        // would see the previous row's scale.
        set_ui_scale(1.0);
        m_log.lines.clear();
        value_object m;
        value_object_set_value(m, "ui_scale", r.v);
        apply(m);
        EXPECT_EQ(ui_scale(), r.expected);
        if (r.expected != 1) {
            ASSERT_EQ(m_log.lines.size(), 1u);
            EXPECT_EQ(m_log.lines[0].rfind("UI scale: ", 0), 0u);
            // "UI scale: " is 10 characters long, so the number starts at index 10.
            EXPECT_EQ(std::stod(m_log.lines[0].substr(10)), r.expected);
        } else {
            EXPECT_TRUE(m_log.lines.empty());
        }
    }
}

TEST_F(UiSettings, ASettingsChangeDoesNotReadTheScale) {
    value_object m;
    value_object_set_double(m, "ui_scale", 1.5);
    value_object_set_double(m, "dpi_scale", 2.0);
    SP<settings> s = settings::settings_from_map(std::move(m));
    // Only the function for later changes runs here, so neither the 1.5 nor the obsolete key may
    // have an effect.
    apply_ui_settings(*s);
    EXPECT_EQ(ui_scale(), 1.0);
    EXPECT_TRUE(m_log.lines.empty());
}

TEST_F(UiSettings, ObsoleteDpiScaleIsOnlyReported) {
    value_object m;
    value_object_set_double(m, "dpi_scale", 2.0);
    apply(m);
    EXPECT_EQ(ui_scale(), 1.0);
    ASSERT_EQ(m_log.lines.size(), 1u);
    EXPECT_EQ(m_log.lines[0], "dpi_scale is obsolete on this platform - use ui_scale instead");
}

} // namespace
