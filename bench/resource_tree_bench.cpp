// Start-up of the package trees: 300 packages (150 zip packages, 150 package folders, 12 files
// each) mounted into the listing and main trees, then 500 settings files read, as the editor's
// start-up does, cold (no Startup.cache) and warm (the cache the cold start wrote).
//
//   resource_tree_bench setup DIR       builds the packages under DIR
//   resource_tree_bench start DIR       one start-up: load the cache, mount, read, write the cache
//   resource_tree_bench start DIR pool  the same with the editor's trees: loaded on the I/O pool
//                                       (folders catalogued and watched), reads asynchronous
//
// bench/resource_tree_bench.sh runs the cold and warm starts under strace beside the floor
// (`unzip -l` over the zips plus `find` over the folders) and prints the figures side by side.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "arena.h"
#include "async_file_system.h"
#include "char_buffer.h"
#include "clock.h"
#include "package_mounts.h"
#include "queue_runner.h"
#include "startup_cache.h"
#include "work_queue.h"

namespace fs = std::filesystem;

namespace {

constexpr int package_count = 300;
constexpr int files_per_package = 12;
constexpr int settings_reads = 500;

std::string file_text(int package, int file) {
    std::string text =
        "// package " + std::to_string(package) + ", file " + std::to_string(file) + "\n{\n";
    for (int i = 0; i < 40; ++i)
        text += "\t\"setting_" + std::to_string(i) + "\": " + std::to_string(package * i) + ",\n";
    return text + "}\n";
}

const char* file_name(int file) {
    static const char* names[files_per_package] = {"Preferences.lumarin-settings",
                                                   "Default.lumarin-keymap",
                                                   "Default.lumarin-mousemap",
                                                   "Main.lumarin-menu",
                                                   "Context.lumarin-menu",
                                                   "Syntax.lumarin-settings",
                                                   "Widget.lumarin-settings",
                                                   "Other.lumarin-settings",
                                                   "snippets/a.lumarin-snippet",
                                                   "snippets/b.lumarin-snippet",
                                                   "commands/Default.lumarin-commands",
                                                   "README.md"};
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
            std::string command =
                "cd '" + folder.string() + "' && zip -q -r -X '" + archive.string() + "' .";
            if (std::system(command.c_str()) != 0)
                return 1;
        }
    }
    fs::create_directories(root / "data/Installed Packages");
    fs::create_directories(root / "cache/Cache/Default");
    fs::remove_all(src);
    return 0;
}

// The UI thread's part: runs the UI queue until `done`.
struct ui_loop {
    work_queue queue;
    basic_queue_runner runner{&queue};
    template <class Done> void run_until(Done done) {
        while (!done()) {
            runner.run_due();
            if (!done())
                runner.wait(clock_now_ms() + 10);
        }
    }
};

// Counts the bytes of asynchronous reads and the reads still out.
struct read_counter final : public read_file_callback {
    read_counter(size_t* bytes, int* pending, int* failed)
        : m_bytes(bytes), m_pending(pending), m_failed(failed) {}
    void on_read(substring, const char* data, size_t size) override {
        if (data)
            *m_bytes += size;
        else
            ++*m_failed;
        --*m_pending;
    }
    size_t* m_bytes;
    int* m_pending;
    int* m_failed;
};

int start(const fs::path& root, bool pooled) {
    auto t0 = std::chrono::steady_clock::now();
    std::string cache_file = (root / "cache/Cache/Default/Startup.cache").string();
    load_startup_cache(cache_file.c_str(), {"*.tmLanguage", "*.tmTheme"}, false);
    application_folders folders{(root / "exe").string(), (root / "data").string(),
                                (root / "cache").string()};
    std::unique_ptr<ui_loop> loop;
    std::unique_ptr<default_file_system> files;
    if (pooled) {
        loop = std::make_unique<ui_loop>();
        files = std::make_unique<default_file_system>(&loop->queue, 2);
    }
    auto listing = make_listing_tree(files.get());
    auto main = make_main_tree(files.get());
    bool mounted = false;
    if (pooled) {
        listing->mount(listing_mount_list(folders), [&](resource_loader&) { mounted = true; });
        loop->run_until([&] { return mounted; });
        mounted = false;
    }
    main->mount(build_package_mount_lists(*listing, folders, {}).second,
                [&](resource_loader&) { mounted = true; });
    if (pooled)
        loop->run_until([&] { return mounted; });

    std::vector<file_info> settings;
    arena paths;
    main->find_files("*.lumarin-settings", settings, paths);
    size_t bytes = 0;
    int reads = 0;
    int pending = 0;
    int failed = 0;
    char_buffer out;
    for (const file_info& f : settings) {
        if (reads == settings_reads)
            break;
        ++reads;
        if (pooled) {
            ++pending;
            main->read_file_async(f.path, std::make_unique<read_counter>(&bytes, &pending, &failed),
                                  1 << 20);
            continue;
        }
        if (!main->read_file(f.path, out, 1 << 20))
            ++failed;
        bytes += out.size();
    }
    if (pooled)
        loop->run_until([&] { return pending == 0; });
    if (failed) {
        std::fprintf(stderr, "%d reads failed\n", failed);
        return 1;
    }
    bool rewritten = write_startup_cache();
    double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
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
        return start(argv[2], false);
    if (argc == 4 && std::string(argv[1]) == "start" && std::string(argv[3]) == "pool")
        return start(argv[2], true);
    std::fprintf(stderr, "usage: resource_tree_bench setup DIR | start DIR [pool]\n");
    return 2;
}
