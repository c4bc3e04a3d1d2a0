/*
 * Works out the program's folders from a set of replaceable sources and creates them on disk.
 * discover_app_paths reads the real process, runs compute_app_paths and stores the result in one
 * static object, which application_paths hands out by reference. During the computation an empty
 * string means the folder is unknown, and nothing is derived from an unknown data folder. Order
 * matters: a portable folder first replaces the home-based ones, then links are resolved, and only
 * after that are folders made and subfolder names built.
 */
#include "app_paths.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "char_buffer.h"
#include "file_system.h"
#include "path.h"

namespace {

constexpr const char* app_folder_name = "Lumarin Text 3";

// An empty value fails too, because its first character is the terminating null.
bool usable_absolute(const char* value) {
    return value && value[0] == '/';
}

std::string home_folder(const app_paths_sources& sources) {
    const char* home = sources.environment ? sources.environment("HOME") : nullptr;
    if (usable_absolute(home))
        return home;
    return sources.passwd_home ? sources.passwd_home() : std::string();
}

// $variable when absolute, else home + fallback.
std::string base_folder(const app_paths_sources& sources, const char* variable,
                        const char* fallback) {
    const char* value = sources.environment ? sources.environment(variable) : nullptr;
    if (usable_absolute(value))
        return value;
    std::string home = home_folder(sources);
    if (home.empty())
        return std::string();
    return path_join(substring(home), substring(fallback));
}

bool is_directory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Creates the folder and its missing parents, new ones 0700.
void create_folder(const std::string& path) {
    // A relative path is refused, so nothing is created under the current working directory.
    if (path.empty() || path[0] != '/' || is_directory(path))
        return;
    std::vector<std::string> missing;
    std::string p = path;
    // Climbs until an existing folder is found, collecting deepest first. With only /h/u present,
    // /h/u/.config/App collects /h/u/.config/App and then /h/u/.config.
    while (p.size() > 1 && !is_directory(p)) {
        missing.push_back(p);
        size_t slash = p.rfind('/');
        p = slash == 0 ? "/" : p.substr(0, slash);
    }
    // Walks the list backwards so a parent exists before its child. EEXIST is accepted because
    // another process may have made the folder since the check; after another error the children
    // could not be made either.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return;
}

} // namespace

std::string executable_path() {
    std::vector<char> buffer(PATH_MAX + 1);
    // readlink writes no terminating null, so the returned length decides where the string ends.
    ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return std::string();
    return std::string(buffer.data(), size_t(n));
}

// readlink fails on a path that is missing or not a link, and the path then comes back unchanged.
// Only one link is followed. A relative target counts from the link's own folder: /h/.config/App
// pointing to ../data becomes /h/data.
std::string normalized_path_copy(const std::string& path) {
    std::vector<char> buffer(PATH_MAX + 1);
    ssize_t n = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (n <= 0)
        return path;
    std::string target(buffer.data(), size_t(n));
    std::string joined =
        target[0] == '/' ? target : path_join(path_dirname(substring(path)), substring(target));
    char_buffer normal;
    std::string out = path_normalize(substring(joined), normal).to_string();
    // Callers append "/Packages" and the like, so a trailing slash would be doubled. The root
    // itself keeps its slash.
    if (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

app_paths_sources process_app_paths_sources() {
    app_paths_sources s;
    s.executable_file = executable_path();
    s.environment = [](const char* name) -> const char* { return std::getenv(name); };
    s.passwd_home = [] {
        struct passwd entry;
        struct passwd* found = nullptr;
        std::vector<char> buffer(16384);
        // A user without an entry gives a zero result with found left null, so both are tested.
        // The strings of the entry live in buffer, hence the copy on return.
        if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found ||
            !found->pw_dir)
            return std::string();
        return std::string(found->pw_dir);
    };
    return s;
}

app_paths compute_app_paths(const app_paths_sources& sources) {
    app_paths p;
    p.executable_file = sources.executable_file;
    p.executable_dir = p.executable_file.empty()
                           ? std::string()
                           : path_dirname(substring(p.executable_file)).to_string();
    const std::string& dir = p.executable_dir;
    p.development = dir.find("build/x64") != std::string::npos ||
                    dir.find("build/x32") != std::string::npos ||
                    dir.find("build/gn/") != std::string::npos;
    std::string name = app_folder_name;
    if (p.development)
        name += " Development";
    std::string config = base_folder(sources, "XDG_CONFIG_HOME", ".config");
    std::string cache = base_folder(sources, "XDG_CACHE_HOME", ".cache");
    if (!config.empty())
        p.data_dir = config + "/" + name;
    if (!cache.empty())
        p.local_data_dir = cache + "/" + name;
    // This comes after the home-based paths so that it replaces both of them. A plain file named
    // "Data" does not count.
    if (!dir.empty() && is_directory(dir + "/Data")) {
        p.portable = true;
        p.data_dir = dir + "/Data";
        p.local_data_dir = p.data_dir;
    }
    // Resolving before creating matters for a link whose target is missing: mkdir on the link
    // would fail with EEXIST, whereas here the target's own path gets created.
    if (!p.data_dir.empty())
        p.data_dir = normalized_path_copy(p.data_dir);
    if (!p.local_data_dir.empty())
        p.local_data_dir = normalized_path_copy(p.local_data_dir);
    create_folder(p.data_dir);
    create_folder(p.local_data_dir);
    if (p.development) {
        size_t at = std::string::npos;
        // Cuts the path before the marker: /src/build/x64/debug gives /src and so /src/res.
        // Without a match the executable's own folder is the base.
        for (const char* marker : {"/build/x64/", "/build/x32/", "/build/gn/"}) {
            at = dir.find(marker);
            if (at != std::string::npos)
                break;
        }
        p.packages_dir = (at == std::string::npos ? dir : dir.substr(0, at)) + "/res";
    } else if (!p.data_dir.empty()) {
        p.packages_dir = p.data_dir + "/Packages";
        create_folder(p.packages_dir);
        create_folder(p.packages_dir + "/User");
    }
    if (!p.data_dir.empty()) {
        p.state_dir = p.data_dir + "/Local";
        create_folder(p.state_dir);
        p.lib_dir = p.data_dir + "/Lib";
        create_folder(p.lib_dir);
        create_folder(p.lib_dir + "/python3.3");
        create_folder(p.data_dir + "/Installed Packages");
    }
    if (!p.local_data_dir.empty()) {
        p.cache_dir = p.local_data_dir + "/Cache";
        create_folder(p.cache_dir);
        create_folder(p.cache_dir + "/Default");
    }
    return p;
}

namespace {
// A function-local static is built on first use, so callers do not depend on the order of static
// initialisation.
app_paths& process_paths() {
    static app_paths paths;
    return paths;
}
} // namespace

const app_paths& application_paths() {
    return process_paths();
}

// Assigns into the existing object, so references taken earlier from application_paths see the new
// values.
void discover_app_paths() {
    process_paths() = compute_app_paths(process_app_paths_sources());
}
