// Colour schemes against vscode-textmate: the MIT themes of tm-themes, converted into both scheme
// formats (tools/scheme_reference/convert_themes.py), must style every scope path of the sample
// inputs as vscode-textmate styles it (tools/scheme_reference/record_styles.mjs wrote the
// expected foregrounds, bold and italic into styles.txt). known_differences.txt lists the few
// paths where the editor's selector scoring ranks rules otherwise by design; each must still differ
// exactly so, and no other path may.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "color_scheme_file.h"
#include "color_scheme_test_support.h"
#include "json.h"
#include "resource_loader.h"
#include "resource_test_support.h"
#include "styler.h"
#include "value.h"

namespace {

using namespace scheme_test;

const std::string theme_dir = std::string(LUMARIN_SOURCE_DIR) + "/syntax/testdata/tm-themes";

struct reference_data {
    std::vector<std::string> paths;
    // Theme name to one "RRGGBB[ b][ i]" line per path.
    std::map<std::string, std::vector<std::string>> styles;
};

// "theme\tpath" to "ours\ttheirs".
std::map<std::string, std::string> read_known_differences() {
    std::map<std::string, std::string> out;
    std::ifstream in(theme_dir + "/known_differences.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#')
            continue;
        size_t path_end = line.find('\t', line.find('\t') + 1);
        out[line.substr(0, path_end)] = line.substr(path_end + 1);
    }
    return out;
}

reference_data read_reference() {
    reference_data data;
    std::ifstream in(theme_dir + "/styles.txt");
    std::string line;
    std::vector<std::string>* current = nullptr;
    while (std::getline(in, line)) {
        if (line.rfind("scope\t", 0) == 0)
            data.paths.push_back(line.substr(6));
        else if (line.rfind("theme\t", 0) == 0)
            current = &data.styles[line.substr(6)];
        else if (current)
            current->push_back(line);
    }
    return data;
}

// The foreground as drawn: a translucent one (the base rule's) over the scheme's background.
std::string style_text(const Style& s, const SchemeGlobals& globals) {
    float_color fg =
        s.foreground.a == 1 ? s.foreground : blend_over(s.foreground, globals.background);
    color c = color_from_float_color(fg);
    char hex[8];
    snprintf(hex, sizeof hex, "%02X%02X%02X", color_red(c), color_green(c), color_blue(c));
    std::string text(hex);
    if (s.bold)
        text += " b";
    if (s.italic)
        text += " i";
    return text;
}

SP<SelectorStyler> load(resource_loader& tree, const std::string& path) {
    SP<SelectorStyler> scheme = make_sp<SelectorStyler>();
    load_color_scheme(*scheme, tree, path);
    return scheme;
}

TEST(SchemeReference, BothFormatsStyleEveryScopePathAsVscodeTextmate) {
    reference_data data = read_reference();
    ASSERT_GT(data.paths.size(), 500u);
    ASSERT_GT(data.styles.size(), 50u);
    auto order = [](substring) { return resource_test::nocase_then_bytes; };
    resource_loader plists(order, ".lumarin-package");
    plists.mount({{"Packages/Themes/", theme_dir + "/tmTheme"}});
    resource_loader json(order, ".lumarin-package");
    json.mount({{"Packages/Themes/", theme_dir + "/json"}});

    std::map<std::string, std::string> known = read_known_differences();
    ASSERT_FALSE(known.empty());
    size_t compared = 0;
    size_t differences = 0;
    for (const auto& [name, expected] : data.styles) {
        SCOPED_TRACE(name);
        ASSERT_EQ(expected.size(), data.paths.size());
        SP<SelectorStyler> from_plist = load(plists, "Packages/Themes/" + name + ".tmTheme");
        SP<SelectorStyler> from_json =
            load(json, "Packages/Themes/" + name + ".lumarin-color-scheme");
        for (size_t i = 0; i < data.paths.size(); ++i) {
            std::string scope = data.paths[i];
            const Style* a = from_plist->style_for_scope_path(substring(scope));
            const Style* b = from_json->style_for_scope_path(substring(scope));
            EXPECT_EQ(a->foreground, b->foreground) << scope;
            EXPECT_EQ(a->bold, b->bold) << scope;
            EXPECT_EQ(a->italic, b->italic) << scope;
            EXPECT_EQ(a->background, b->background) << scope;
            std::string ours = style_text(*b, from_json->globals());
            auto k = known.find(name + "\t" + scope);
            if (k != known.end()) {
                EXPECT_EQ(ours + "\t" + expected[i], k->second) << scope;
                ++differences;
            } else {
                EXPECT_EQ(ours, expected[i]) << scope;
            }
            ++compared;
        }
    }
    EXPECT_EQ(compared, data.paths.size() * data.styles.size());
    EXPECT_EQ(differences, known.size());
}

} // namespace

namespace {

// "#rgb", "#rgba", "#rrggbb" or "#rrggbbaa" as lower-case "#rrggbbaa".
std::string full_hex(std::string hex) {
    for (char& c : hex)
        c = char(tolower(static_cast<unsigned char>(c)));
    if (hex.size() == 4 || hex.size() == 5) {
        std::string out = "#";
        for (size_t i = 1; i < hex.size(); ++i)
            out += std::string(2, hex[i]);
        hex = out;
    }
    if (hex.size() == 7)
        hex += "ff";
    return hex;
}

TEST(SchemeReference, GlobalsToValueGivesBackTheColoursEachThemeSets) {
    // Keys read without compositing keep their alpha; the others are composited over the
    // background, so only their opaque values come back as written.
    const std::vector<std::string> plain = {"selection", "inactive_selection", "line_highlight",
                                            "find_highlight"};
    auto order = [](substring) { return resource_test::nocase_then_bytes; };
    resource_loader json(order, ".lumarin-package");
    json.mount({{"Packages/Themes/", theme_dir + "/json"}});
    std::ifstream names(theme_dir + "/themes.txt");
    std::string name;
    size_t checked = 0;
    while (std::getline(names, name)) {
        SCOPED_TRACE(name);
        std::ifstream in(theme_dir + "/json/" + name + ".lumarin-color-scheme");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        value file;
        ASSERT_TRUE(parse_json(text, file));
        SP<SelectorStyler> scheme = load(json, "Packages/Themes/" + name + ".lumarin-color-scheme");
        value globals = scheme->globals().to_value();
        for (const auto& [key, v] : file.find_key("globals")->as_object()) {
            substring got;
            if (!globals.get_string(key, got))
                continue; // a key the plugin interface does not report
            std::string want = full_hex(v.as_string());
            if (want == "#00000000")
                continue; // transparent black is "not set"
            std::string have = full_hex(got.to_string());
            if (key == "background") {
                EXPECT_EQ(have.substr(0, 7), want.substr(0, 7)) << key; // alpha forced to 1
            } else if (std::find(plain.begin(), plain.end(), key) != plain.end() ||
                       want.substr(7) == "ff") {
                EXPECT_EQ(have, want) << key;
            } else {
                continue;
            }
            ++checked;
        }
    }
    EXPECT_GT(checked, 400u);
}

} // namespace
