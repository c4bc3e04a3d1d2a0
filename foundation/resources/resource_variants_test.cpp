/*
 * Checks which files a lookup by bare name returns and in what order, using a real folder tree in
 * a temporary directory mounted as "Packages/". The tree mixes wanted copies with near misses:
 * another platform's variant, a longer name, a name differing only in case, and a file without an
 * extension.
 */
#include "resource_variants.h"

#include <gtest/gtest.h>

#include "arena.h"
#include "resource_loader.h"
#include "resource_test_support.h"

namespace {

using namespace resource_test;

TEST(ResourceVariants, PlainCopyThenPlatformVariantInPackageOrder) {
    temp_folder tmp;
    fs::path p = tmp.path() / "Packages";
    for (const char* f :
         {"Default/Default.lumarin-keymap", "Default/Default (Linux).lumarin-keymap",
          "Default/Default (Windows).lumarin-keymap", "Default/Default Extra.lumarin-keymap",
          "Default/default.lumarin-keymap", "Default/sub/Default.lumarin-keymap", "Default/Default",
          "User/Default.lumarin-keymap", "User/Default (Linux).lumarin-keymap",
          "User/sub/Default.lumarin-keymap"})
        write_text(p / f, "[]");
    // The loader sorts names with case folded and ties broken by bytes, so the expected order
    // doesn't depend on how the disk lists the folder.
    resource_loader tree([](substring) { return nocase_then_bytes; }, ".lumarin-package");
    tree.mount({{"Packages/", p.string()}});

    // The first two cases differ only in keep_user_files, which adds the user's Linux variant and
    // the copy in User/sub. "Default" and "Default." find nothing although a file named "Default"
    // exists, because neither has a usable extension.
    struct variant_case {
        const char* name;
        bool keep_user_files;
        std::vector<std::string> expected;
    } cases[] = {
        {"Default.lumarin-keymap",
         false,
         {"Packages/Default/Default.lumarin-keymap",
          "Packages/Default/Default (Linux).lumarin-keymap",
          "Packages/Default/sub/Default.lumarin-keymap", "Packages/User/Default.lumarin-keymap"}},
        {"Default.lumarin-keymap",
         true,
         {"Packages/Default/Default.lumarin-keymap",
          "Packages/Default/Default (Linux).lumarin-keymap",
          "Packages/Default/sub/Default.lumarin-keymap", "Packages/User/Default.lumarin-keymap",
          "Packages/User/Default (Linux).lumarin-keymap",
          "Packages/User/sub/Default.lumarin-keymap"}},
        {"Default", false, {}},
        {"Default.", false, {}},
        {"Missing.lumarin-keymap", false, {}},
    };
    for (const variant_case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.keep_user_files ? " keeping user files" : ""));
        std::vector<file_info> found;
        arena paths;
        find_resource_variants(tree, c.name, c.keep_user_files, found, paths);
        std::vector<std::string> got;
        for (const file_info& f : found)
            got.push_back(f.path.to_string());
        EXPECT_EQ(got, c.expected);
    }
}

} // namespace
