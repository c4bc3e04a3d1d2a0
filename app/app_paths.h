#pragma once
// app_paths: where the program lives and where it keeps its data, computed once at start-up.
//
// Data directory: $XDG_CONFIG_HOME (default ~/.config) + "/Lumarin Text 3"; local data directory
// (caches): $XDG_CACHE_HOME (default ~/.cache) + the same name. A relative or empty XDG value is
// ignored, as the XDG base-directory rules say; without HOME the passwd entry's home is used. A
// "Data" folder beside the executable (portable form) holds both. An executable under a folder
// path containing "build/x64", "build/x32" or "build/gn/" runs in development mode: the folder
// name gets " Development" and the packages are the build tree's "res" folder.
//
// The folders are created with their missing parents, each new one 0700 (sessions hold unsaved
// text); an existing folder keeps its mode. A folder that cannot be created is left missing.

#include <functional>
#include <string>

struct app_paths {
    std::string executable_file;
    std::string executable_dir;
    bool development = false;
    bool portable = false;
    std::string data_dir;
    std::string local_data_dir;
    std::string packages_dir;
    std::string state_dir;
    std::string lib_dir;
    std::string cache_dir;
};

// What the computation reads from the process, replaceable by tests.
struct app_paths_sources {
    std::string executable_file;
    // An environment variable, or null.
    std::function<const char*(const char*)> environment;
    // The passwd entry's home folder of the user.
    std::function<std::string()> passwd_home;
};

// The process's own: /proc/self/exe, getenv, getpwuid_r.
app_paths_sources process_app_paths_sources();

// Computes the paths and creates the folders.
app_paths compute_app_paths(const app_paths_sources& sources);

// The process-wide values: filled once by discover_app_paths (empty before).
const app_paths& application_paths();
void discover_app_paths();

// The executable's path (/proc/self/exe), empty when it cannot be read.
std::string executable_path();
// The path with a symbolic link at the path itself replaced by its target.
std::string normalized_path_copy(const std::string& path);
