/*
 * Checks the order of the settings layers from the outside, by writing keys into single layers of
 * a stack and reading them back through the view. The fixture writes small settings files to a
 * temporary folder, mounts them as packages and gives each test its own loader. Two tests run
 * through every combination of layer states; the last one covers change listeners and the swap of
 * the syntax file. Layers are fetched from the same loader that built the stack, so a write to one
 * of them shows in the view.
 */
#include "build_view_settings_stack.h"

#include <gtest/gtest.h>

#include "resource_loader.h"
#include "resource_test_support.h"
#include "settings.h"
#include "settings_loader.h"

namespace {

using namespace resource_test;

class ViewSettingsStack : public ::testing::Test {
protected:
    void SetUp() override {
        fs::path p = tmp.path() / "Packages";
        write_text(p / "Default/Base File.lumarin-settings", "{}");
        write_text(p / "Default/Preferences.lumarin-settings", "{}");
        // Preferences and C exist in both packages, so one settings name stands for two layers
        // whose order can be told apart.
        write_text(p / "User/Preferences.lumarin-settings", "{}");
        // c_only and python_only mark which syntax file is in a stack.
        write_text(p / "Default/C.lumarin-settings", R"({"c_only": 1})");
        write_text(p / "User/C.lumarin-settings", "{}");
        write_text(p / "Default/Python.lumarin-settings", R"({"python_only": 1})");
        tree = std::make_unique<resource_loader>([](substring) { return nocase_then_bytes; },
                                                 ".lumarin-package", nullptr);
        mount_and_wait(*tree, {{"Packages/", p.string()}}, nullptr);
        loader = std::make_unique<settings_loader>(tree.get(), &target);
    }

    // Members are destroyed in reverse order: the loader goes before the tree and the target it
    // has pointers to, and the folder goes last.
    temp_folder tmp;
    recording_target target;
    std::unique_ptr<resource_loader> tree;
    std::unique_ptr<settings_loader> loader;
};

constexpr const char* c_syntax = "Packages/C/C.tmLanguage";

} // namespace

TEST_F(ViewSettingsStack, TheHighestLayerThatSetsAKeyWins) {
    SP<settings> project = make_sp<settings>();
    SP<settings> distraction_free = make_sp<settings>();
    SP<settings> view = make_sp<settings>();
    build_view_settings_stack(*view, c_syntax, *loader, project, distraction_free);
    // Lowest first.
    std::vector<std::pair<const char*, SP<settings>>> layers = {
        {"Base File", loader->layer_at("Packages/Default/Base File.lumarin-settings")},
        {"Default Preferences", loader->layer_at("Packages/Default/Preferences.lumarin-settings")},
        {"User Preferences", loader->layer_at("Packages/User/Preferences.lumarin-settings")},
        {"project", project},
        {"Default C", loader->layer_at("Packages/Default/C.lumarin-settings")},
        {"User C", loader->layer_at("Packages/User/C.lumarin-settings")},
        {"distraction free", distraction_free},
        {"view", view},
    };
    for (const auto& [name, layer] : layers)
        ASSERT_TRUE(layer) << name;
    // Bit i of subset says whether layer i sets the key, so 8 layers give 256 cases. For subset 5,
    // bits 0 and 2, Base File holds 0 and User Preferences holds 2, and the view has to read 2.
    for (uint32_t subset = 0; subset < (1u << layers.size()); ++subset) {
        int32_t highest = -1;
        for (size_t i = 0; i < layers.size(); ++i) {
            if (subset & (1u << i)) {
                layers[i].second->set("key", value::construct_from_int(int32_t(i)));
                highest = int32_t(i);
            } else {
                // The layer may still hold the key from an earlier subset.
                layers[i].second->erase("key");
            }
        }
        // Starting at -1 also checks that a failed get_int leaves its output alone: for subset 0
        // highest stays -1, and got has to match it.
        int32_t got = -1;
        EXPECT_EQ(view->get_int("key", got), highest >= 0) << subset;
        EXPECT_EQ(got, highest) << "layers set: " << subset;
    }
    substring syntax;
    ASSERT_TRUE(view->get_string("syntax", syntax));
    EXPECT_EQ(syntax, substring(c_syntax));
}

// A value of the wrong kind counts as missing in its layer: the highest layer holding a value of
// the kind asked for wins. Every layer is, in turn, unset, set to its index, or set to a value of
// another kind (a string, a bool, an array or an object, by layer), in every combination.
TEST_F(ViewSettingsStack, AValueOfTheWrongKindLetsTheNextLayerWin) {
    SP<settings> project = make_sp<settings>();
    SP<settings> distraction_free = make_sp<settings>();
    SP<settings> view = make_sp<settings>();
    build_view_settings_stack(*view, c_syntax, *loader, project, distraction_free);
    const std::vector<SP<settings>> layers = {
        loader->layer_at("Packages/Default/Base File.lumarin-settings"),
        loader->layer_at("Packages/Default/Preferences.lumarin-settings"),
        loader->layer_at("Packages/User/Preferences.lumarin-settings"),
        project,
        loader->layer_at("Packages/Default/C.lumarin-settings"),
        loader->layer_at("Packages/User/C.lumarin-settings"),
        distraction_free,
        view,
    };
    for (const SP<settings>& layer : layers)
        ASSERT_TRUE(layer);
    // None of these may count as an integer, even though the string reads like one and the array
    // and the object each hold a 4.
    const value wrong_kinds[] = {
        value::construct_from_string("4"),
        value::construct_from_bool(true),
        value::construct_array_move({value::construct_from_int(4)}),
        value::construct_object_copy({{"tab_size", value::construct_from_int(4)}}),
    };
    // Three states for each of 8 layers make 6561 combinations.
    uint32_t combinations = 1;
    for (size_t i = 0; i < layers.size(); ++i)
        combinations *= 3;
    for (uint32_t combination = 0; combination < combinations; ++combination) {
        int32_t expected = -1;
        std::string described;
        // The combination is read as a base-3 number with the lowest layer in the lowest digit.
        // Combination 5 has the digits 2, 1, 0 and so on: layer 0 gets a wrong kind, layer 1 holds
        // 1, the rest are unset, and 1 is expected.
        uint32_t digits = combination;
        for (size_t i = 0; i < layers.size(); ++i, digits /= 3) {
            switch (digits % 3) {
            case 0:
                layers[i]->erase("key");
                described += '-';
                break;
            case 1:
                layers[i]->set("key", value::construct_from_int(int32_t(i)));
                expected = int32_t(i);
                described += 'i';
                break;
            // expected stays as it is, since a wrong kind neither wins nor hides the layers below
            // it. Layers 0 and 4 get the string, 1 and 5 the bool, 2 and 6 the array, 3 and 7 the
            // object.
            default:
                layers[i]->set("key", wrong_kinds[i % std::size(wrong_kinds)]);
                described += 'w';
                break;
            }
        }
        SCOPED_TRACE("layers, lowest first: " + described);
        int32_t got = -1;
        EXPECT_EQ(view->get_int("key", got), expected >= 0);
        EXPECT_EQ(got, expected);
    }
    // And the other way round: a number where a string is asked for.
    project->set("color_scheme", value::construct_from_string("Packages/Project.scheme"));
    // The view lies above the project, so its number would end the search if the kind did not
    // matter.
    view->set("color_scheme", value::construct_from_int(3));
    substring scheme;
    ASSERT_TRUE(view->get_string("color_scheme", scheme));
    EXPECT_EQ(scheme, substring("Packages/Project.scheme"));
}

TEST_F(ViewSettingsStack, ProjectChangesReachEveryViewAndSyntaxSwapsItsFile) {
    SP<settings> project = make_sp<settings>();
    SP<settings> first = make_sp<settings>(), second = make_sp<settings>();
    build_view_settings_stack(*first, c_syntax, *loader, project, nullptr);
    build_view_settings_stack(*second, plain_text_syntax_path, *loader, project, nullptr);
    int32_t heard = 0;
    first->add_change_listener(this, [&] { ++heard; });
    second->add_change_listener(this, [&] { ++heard; });
    project->set("tab_size", value::construct_from_int(3));
    project->notify_changed();
    // One call for each view: set and notify_changed together have to reach each listener exactly
    // once.
    EXPECT_EQ(heard, 2);
    int32_t tab_size = 0;
    EXPECT_TRUE(first->get_int("tab_size", tab_size) && tab_size == 3);
    EXPECT_TRUE(second->get_int("tab_size", tab_size) && tab_size == 3);

    EXPECT_TRUE(first->has("c_only"));
    // Rebuilds a view that already has a stack. The key from the C file has to go, and the
    // project's 3 stays readable because the same project layer is passed again.
    build_view_settings_stack(*first, "Packages/Python/Python.tmLanguage", *loader, project,
                              nullptr);
    EXPECT_FALSE(first->has("c_only"));
    EXPECT_TRUE(first->has("python_only"));
    EXPECT_TRUE(first->get_int("tab_size", tab_size) && tab_size == 3);
    // The listeners refer to heard, which is destroyed before the two views, so they are taken off
    // first.
    first->remove_change_listener(this);
    second->remove_change_listener(this);
}
