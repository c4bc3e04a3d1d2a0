// Start-up of the package trees: 300 packages (150 zip packages, 150 package folders, 12 files
// each) mounted into the listing and main trees, then 500 settings files read, as the editor's
// start-up does, cold (no Startup.cache) and warm (the cache the cold start wrote).
//
//   resource_tree_bench setup DIR      builds the packages under DIR
//   resource_tree_bench start DIR      one start-up: load the cache, mount, read, write the cache
//
// bench/resource_tree_bench.sh runs the cold and warm starts under strace beside the floor
// (`unzip -l` over the zips plus `find` over the folders) and prints the figures side by side.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "arena.h"
#include "char_buffer.h"
#include "package_mounts.h"
#include "startup_cache.h"

namespace fs = std::filesystem;

namespace {

constexpr int package_count = 300;
constexpr int files_per_package = 12;
constexpr int settings_reads = 500;

std::string file_text(int package, int file) {
    std::string text = "// package " + std::to_string(package) + ", file " +
                       std::to_string(file) + "\n{\n";
    for (int i = 0; i < 40; ++i)
        text += "\t\"setting_" + std::to_string(i) + "\": " + std::to_string(package * i) + ",\n";
    return text + "}\n";
}

const char* file_name(int file) {
    static const char* names[files_per_package] = {
        "Preferences.lumarin-settings", "Default.lumarin-keymap", "Default.lumarin-mousemap",
        "Main.lumarin-menu", "Context.lumarin-menu", "Syntax.lumarin-settings",
        "Widget.lumarin-settings", "Other.lumarin-settings", "snippets/a.lumarin-snippet",
        "snippets/b.lumarin-snippet", "commands/Default.lumarin-commands", "README.md"};
    return names[file];
}

int setup(const fs::path& root) {
    fs::path src = root / "src";
    for (int p = 0; p < package_count; ++p) {
        bool zip = p % 2 == 0;
        std::string name = "Package" + std::to_string(p);
        fs::path folder = zip ? src / name : root / "data/Packages" / name;
        for (int f = 0; f < files_per_package; ++f) {
            fs::create_directories((folder / file_name(f)).parent_path());
            std::ofstream(folder / file_name(f)) << file_text(p, f);
        }
        if (zip) {
            fs::path archive = root / "exe/Packages" / (name + ".lumarin-package");
            fs::create_directories(archive.parent_path());
            std::string command = "cd '" + folder.string() + "' && zip -q -r -X '" +
                                  archive.string() + "' .";
            if (std::system(command.c_str()) != 0)
                return 1;
        }
    }
    fs::create_directories(root / "data/Installed Packages");
    fs::create_directories(root / "cache/Cache/Default");
    fs::remove_all(src);
    return 0;
}

int start(const fs::path& root) {
    auto t0 = std::chrono::steady_clock::now();
    std::string cache_file = (root / "cache/Cache/Default/Startup.cache").string();
    load_startup_cache(cache_file.c_str(), {"*.tmLanguage", "*.tmTheme"}, false);
    application_folders folders{(root / "exe").string(), (root / "data").string(),
                                (root / "cache").string()};
    auto listing = make_listing_tree();
    auto main = make_main_tree();
    main->mount(build_package_mount_lists(*listing, folders, {}).second);

    std::vector<file_info> settings;
    arena paths;
    main->find_files("*.lumarin-settings", settings, paths);
    size_t bytes = 0;
    int reads = 0;
    char_buffer out;
    for (const file_info& f : settings) {
        if (reads == settings_reads)
            break;
        if (!main->read_file(f.path, out, 1 << 20)) {
            std::fprintf(stderr, "cannot read %.*s\n", static_cast<int>(f.path.size()),
                         f.path.begin);
            return 1;
        }
        bytes += out.size();
        ++reads;
    }
    bool rewritten = write_startup_cache();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                    .count();
    std::printf("%.1f ms, %d packages mounted, %d files read (%zu bytes), cache %s\n", ms,
                static_cast<int>(main->mount_count()) - 2 + package_count / 2, reads, bytes,
                rewritten ? "written" : "unchanged");
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "setup")
        return setup(argv[2]);
    if (argc == 3 && std::string(argv[1]) == "start")
        return start(argv[2]);
    std::fprintf(stderr, "usage: resource_tree_bench setup|start DIR\n");
    return 2;
}
