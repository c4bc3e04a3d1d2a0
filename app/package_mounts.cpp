/*
 * Creates the two resource trees and derives the main tree's mounts from what the listing tree
 * finds. Package files are plain files to the first tree, whose extension is ".zip", and mountable
 * archives to the second. The order of the finds becomes the mount order.
 */
#include "package_mounts.h"

#include <algorithm>

#include "arena.h"
#include "char_buffer.h"
#include "package_order.h"
#include "path.h"

std::unique_ptr<resource_loader> make_listing_tree(async_file_system* file_system) {
    return std::make_unique<resource_loader>([](substring) { return package_file_order; }, ".zip",
                                             file_system);
}

std::unique_ptr<resource_loader> make_main_tree(async_file_system* file_system) {
    return std::make_unique<resource_loader>([](substring) { return package_name_order; },
                                             ".lumarin-package", file_system);
}

mount_list listing_mount_list(const application_folders& folders) {
    return {{"/", path_join(folders.executable_dir, "Packages")},
            {"/", path_join(folders.data_dir, "Installed Packages")}};
}

std::pair<mount_list, mount_list>
build_package_mount_lists(resource_loader& listing_tree, const application_folders& folders,
                          const std::vector<std::string>& ignored_packages) {
    mount_list listing = listing_mount_list(folders);
    // A tree the caller has already mounted is left as it is.
    if (listing_tree.mount_count() == 0)
        listing_tree.mount(listing);

    mount_list main;
    std::vector<file_info> packages;
    arena paths;
    listing_tree.find_files("*.lumarin-package", packages, paths);
    char_buffer disk;
    for (const file_info& p : packages) {
        if (!listing_tree.resolve_path(p.path, disk))
            continue;
        // The stem drops sub-folders too: "Sub/Extra.lumarin-package" mounts as "Packages/Extra/".
        // Two files with one stem in different folders both stay in the list, under the same
        // prefix.
        std::string name = path_stem(p.path).to_string();
        if (std::find(ignored_packages.begin(), ignored_packages.end(), name) !=
            ignored_packages.end())
            continue;
        main.emplace_back("Packages/" + name + "/", disk.to_string());
    }
    main.emplace_back("Packages/", path_join(folders.data_dir, "Packages"));
    main.emplace_back("Cache/", path_join(folders.cache_dir, "Cache"));
    return {listing, main};
}
