#pragma once
// The application's two resource trees and their mount lists.
//
// The listing tree only finds package files: prefix "/" over the "Packages" folder beside the
// executable, then "/" over "Installed Packages" in the data folder (sub-folders included), with
// ".zip" as its package extension so that no archive is opened. The main tree mounts, in order:
// every package file the listing tree finds (one in "Installed Packages" replacing one of the
// same path beside the executable), under "Packages/" + its name without the extension, unless
// that name is ignored (byte-exact); then "Packages/" over the data folder's "Packages" (the
// loose packages, whose ignored top-level folders are left out); then "Cache/" over the cache
// folder's "Cache".

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "resource_loader.h"

struct application_folders {
    std::string executable_dir;
    std::string data_dir;
    std::string cache_dir;
};

// A listing tree and a main tree with the application's orders and extensions. With a file system
// (the editor's) they load on its I/O pool and follow the disk; without one they work on the
// calling thread.
std::unique_ptr<resource_loader> make_listing_tree(async_file_system* file_system = nullptr);
std::unique_ptr<resource_loader> make_main_tree(async_file_system* file_system = nullptr);

// The listing tree's mount list.
mount_list listing_mount_list(const application_folders& folders);

// Returns both lists: {listing tree's, main tree's}. A listing tree not mounted yet is mounted
// here, which only a tree without a file system finishes at once: mount one with a file system
// first (listing_mount_list) and wait for its callback.
std::pair<mount_list, mount_list>
build_package_mount_lists(resource_loader& listing_tree, const application_folders& folders,
                          const std::vector<std::string>& ignored_packages);
