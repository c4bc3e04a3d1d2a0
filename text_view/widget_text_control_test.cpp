// Widget text fields headless: the widget settings chain and its precedence, single-line fields
// cutting typed, input-method and pasted text at the first CR or LF, and the tinter laying theme
// colours over the scheme's background and taking them off again.

#include "widget_text_control.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "clipboard_service.h"
#include "layout_token_renderer.h"
#include "recording_window_test_support.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "scroll_area_control.h"
#include "settings.h"
#include "settings_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "value.h"
#include "view_editing.h"
#include "view_services.h"
#include "view_style_services.h"

namespace {

namespace fs = std::filesystem;

// Creates the parent folders first, since ofstream does not. The temporary stream closes at the
// end of its statement, so the file is complete on return.
void write_file(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// A package tree with the widget chain (the user's "Widget - Theme" last) and the shipped schemes.
struct widget_world {
    widget_world() {
        // The process id keeps concurrent runs apart, and the remove_all below clears what an
        // earlier process with the same id may have left.
        root = fs::temp_directory_path() / ("lumarin-widget-" + std::to_string(::getpid()));
        fs::remove_all(root);
        const fs::path def = root / "Default";
        // The keys overlap step by step, and each value names its file: k1 is set only here, k2
        // also in Preferences, k3 also in Widget and k4 in all four. The value a lookup finds
        // therefore tells which file won.
        write_file(def / "Base File.lumarin-settings",
                   R"({"k1": "base", "k2": "base", "k3": "base", "k4": "base",
                       "font_face": "DejaVu Sans Mono",
                       "color_scheme": "Packages/Default/Lumarin Dawn.lumarin-color-scheme"})");
        write_file(def / "Preferences.lumarin-settings",
                   R"({"k2": "pref", "k3": "pref", "k4": "pref"})");
        write_file(def / "Widget.lumarin-settings", R"({"k3": "widget", "k4": "widget"})");
        write_file(root / "User" / "Widget - Theme.lumarin-settings",
                   R"({"k4": "theme", "k5": "theme"})");
        // The schemes come from the source tree. Dawn is the one the base settings name, and the
        // tint test later switches to Dusk.
        for (const char* scheme :
             {"Lumarin Dawn.lumarin-color-scheme", "Lumarin Dusk.lumarin-color-scheme"})
            fs::copy_file(fs::path(LUMARIN_SOURCE_DIR) / "packages/Default" / scheme, def / scheme);
        tree.mount({{"Packages/", root.string()}});
        buffer_test::run_due_ui_work();
        install_text_scope_selectors();
        install_layout_token_renderer();
        install_view_editing_services();
        services = std::make_unique<SchemeViewStyleServices>(environment.syntax_loader(),
                                                             environment.styler_manager());
        // Registration takes a raw pointer, so the destructor resets it to null before the
        // services member is destroyed.
        set_view_style_services(services.get());
    }
    ~widget_world() {
        set_view_style_services(nullptr);
        fs::remove_all(root);
    }
    fs::path root;
    // Declaration order matters from here on: loader takes the addresses of tree and
    // notifications, and environment takes tree and loader. These members are built before the
    // constructor body runs, so the files are written and mounted with the environment already in
    // place.
    resource_loader tree{[](substring) { return resource_test::nocase_then_bytes; },
                         ".lumarin-package"};
    resource_test::recording_target notifications;
    settings_loader loader{&tree, &notifications};
    text_control_environment environment{tree, &loader};
    std::unique_ptr<SchemeViewStyleServices> services;
};

widget_world& world() {
    // Built on first use and never deleted, so the tests of one process share the environment and
    // no teardown runs during static destruction.
    static widget_world* w = new widget_world;
    return *w;
}

std::string text_of(dozudev_text_control& c) {
    return c.buffer_text();
}

} // namespace

TEST(WidgetTextControl, SettingsChainPrecedence) {
    SP<settings> own = make_sp<settings>();
    // The theme file sets k5 too, so finding "own" shows that the layer's own keys come before its
    // parents.
    own->set(substring("k5"), value::construct_from_cstring("own"));
    SP<dozudev_widget_control> w = make_sp<dozudev_widget_control>(world().environment, false, own);
    const std::vector<std::pair<const char*, const char*>> expected = {
        {"k1", "base"}, {"k2", "pref"}, {"k3", "widget"}, {"k4", "theme"}, {"k5", "own"}};
    for (const auto& [key, want] : expected) {
        SCOPED_TRACE(key);
        substring got;
        ASSERT_TRUE(w->view()->view_settings->get_string(substring(key), got));
        EXPECT_EQ(got.to_string(), want);
    }
    // The view holds the very layer that was passed in, so a later change through settings_layer()
    // is made on the object the view reads.
    EXPECT_EQ(w->view()->view_settings.get(), own.get());
}

TEST(WidgetTextControl, SingleLineFieldsCutAtTheFirstLineBreak) {
    struct cut_case {
        const char* what;
        const char* text;
        bool multi_line;
        const char* expected;
    };
    const std::vector<cut_case> cases = {
        {"two lines pasted into one line keep the first", "first\nsecond", false, "first"},
        {"CR LF from another program leaves no CR", "first\r\nsecond", false, "first"},
        {"a lone CR ends the line too", "first\rsecond", false, "first"},
        {"a multi-line field takes all (line ends made LF)", "a\r\nb", true, "a\nb"},
    };
    // One clipboard serves all the cases, so its text and record are reset before each paste. Each
    // input route gets a new field, which keeps one route's text out of the next check.
    memory_clipboard& clip = default_memory_clipboard();
    for (const cut_case& c : cases) {
        SCOPED_TRACE(c.what);
        // Pasting.
        SP<dozudev_widget_control> w =
            make_sp<dozudev_widget_control>(world().environment, c.multi_line, nullptr);
        clip.text[0] = c.text;
        clip.record[0].clear();
        EXPECT_TRUE(w->run_command(substring("paste"), value()));
        EXPECT_EQ(text_of(*w), c.expected);
        // The insert command of a plugin or key binding.
        SP<dozudev_widget_control> typed =
            make_sp<dozudev_widget_control>(world().environment, c.multi_line, nullptr);
        value_object args;
        args.emplace("characters", value::construct_from_cstring(c.text));
        EXPECT_TRUE(
            typed->run_command(substring("insert"), value::construct_object_move(std::move(args))));
        if (c.multi_line) {
            // The two routes differ in a multi-line field: for "a\r\nb", pasting gives "a\nb",
            // while the insert command keeps all four characters.
            EXPECT_EQ(text_of(*typed), std::string(c.text)) << "typed text keeps its CR";
        } else {
            EXPECT_EQ(text_of(*typed), c.expected);
        }
        // Text committed by an input method.
        SP<dozudev_widget_control> composed =
            make_sp<dozudev_widget_control>(world().environment, c.multi_line, nullptr);
        composed->insert_text(c.text, px_text_range{0, 0});
        // Only the single-line result is checked here; the multi-line call runs without fixing
        // what becomes of the CR.
        if (!c.multi_line) {
            EXPECT_EQ(text_of(*composed), c.expected);
        }
    }
    // Leaves no text behind for other users of the shared clipboard.
    clip.text[0].clear();
    // set_text of a single-line field keeps the first line, with the caret at its end.
    SP<dozudev_widget_control> w =
        make_sp<dozudev_widget_control>(world().environment, false, nullptr);
    w->set_text("abc\r\ndef");
    EXPECT_EQ(text_of(*w), "abc");
    // Three characters remain after the cut, so the caret is the empty selection at 3.
    EXPECT_EQ(w->view()->selection->selection[0], SelectionRegion(3, 3));
}

TEST(WidgetTextControl, TintLaysThemeColoursOverTheSchemeAndComesOff) {
    SP<dozudev_widget_control> w =
        make_sp<dozudev_widget_control>(world().environment, true, nullptr);
    SP<text_line_control> line = create_text_line_control(w);
    TextBufferView& v = *w->view();
    // Taken by value, because tinting overwrites v.draw.colors in place. The frame's constructor
    // has already run update_tint, but with no tint set, so this is still the scheme's colour.
    const view_color scheme_bg = v.draw.colors.background;
    ASSERT_GT(scheme_bg.a, 0);
    // Blending in floats rounds, so exact equality would be too strict; 1e-5 is still far below
    // 1/255, one step of an 8-bit channel.
    auto near = [](view_color a, view_color b) {
        return std::abs(a.r - b.r) < 1e-5 && std::abs(a.g - b.g) < 1e-5 &&
               std::abs(a.b - b.b) < 1e-5 && std::abs(a.a - b.a) < 1e-5;
    };
    struct tint_case {
        const char* what;
        color tint, tint_2;
        view_color expected;
    };
    // Red with alpha 0 is not the value 0, so it counts as a tint and applied() is true although
    // the blend changes nothing. In the last case opaque black gives 0, then white at 51/255 gives
    // 0.8 * 0 + 0.2 * 1 = 0.2; laid in the other order, the black would hide the white and give 0.
    const std::vector<tint_case> cases = {
        {"alpha 0 leaves the colours", make_color(255, 0, 0, 0), 0, scheme_bg},
        {"alpha 255 makes the background the tint", make_color(10, 20, 30, 255), 0,
         view_color{10 / 255.0f, 20 / 255.0f, 30 / 255.0f, scheme_bg.a}},
        {"the second tint goes over the first", make_color(0, 0, 0, 255),
         make_color(255, 255, 255, 51), view_color{0.2f, 0.2f, 0.2f, scheme_bg.a}},
    };
    for (const tint_case& c : cases) {
        SCOPED_TRACE(c.what);
        line->scheme_tint = c.tint;
        line->scheme_tint_2 = c.tint_2;
        // Each case starts from the scheme's colours only because update_tint restores first;
        // otherwise apply_tint would return early and the previous case's tint would stay.
        line->update_tint();
        EXPECT_TRUE(line->applied());
        EXPECT_TRUE(near(v.draw.colors.background, c.expected));
        EXPECT_TRUE(near(v.draw.colors.gutter, c.expected));
    }
    // Tints cleared by the theme: the scheme's colours come back.
    line->scheme_tint = 0;
    line->scheme_tint_2 = 0;
    // With both tints 0, the restore takes effect and apply_tint returns at its has_tint check.
    line->on_theme_changed();
    EXPECT_FALSE(line->applied());
    EXPECT_TRUE(near(v.draw.colors.background, scheme_bg));

    // A scheme change while tinted: the new scheme's colours stay, not the old scheme's.
    line->scheme_tint = make_color(10, 20, 30, 255);
    line->update_tint();
    w->settings_layer()->set(
        substring("color_scheme"),
        value::construct_from_cstring("Packages/Default/Lumarin Dusk.lumarin-color-scheme"));
    // Loads Dusk's colours over the tinted ones, so neither the saved path nor the tinted colour
    // describes the view any more.
    v.apply_settings();
    const view_color dusk_bg = v.draw.colors.background;
    // If both schemes had the same background, the last check could not tell a kept colour from a
    // restored one.
    ASSERT_FALSE(near(dusk_bg, scheme_bg));
    line->restore_colors();
    EXPECT_TRUE(near(v.draw.colors.background, dusk_bg));
    // Runs the work that is due while the field and its frame still exist.
    buffer_test::run_due_ui_work();
}
