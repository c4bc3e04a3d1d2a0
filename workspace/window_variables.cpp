/*
 * Builds a map of named strings from a window's paths: the file and project each expand into five
 * entries, the folder and packages directory give one each, and an empty source adds none.
 */
#include "window_variables.h"

#include "path.h"

namespace {

// Only whole paths and directories pass through here; names and extensions are stored as split.
std::string path_form(const std::string& path, bool native) {
    return native ? to_native_path(substring(path)) : path;
}

// "<prefix>", "<prefix>_path", "_name", "_base_name", "_extension".
void add_path_family(std::map<std::string, std::string>& out, const std::string& prefix,
                     const std::string& path, bool native) {
    if (path.empty())
        return;
    path_parts parts = path_split(substring(path));
    out[prefix] = path_form(path, native);
    out[prefix + "_path"] = path_form(parts.dir.to_string(), native);
    out[prefix + "_name"] = parts.name.to_string();
    // Without an extension, a non-empty name is used whole instead of the split's stem.
    out[prefix + "_base_name"] = parts.extension.empty() && !parts.name.empty()
                                     ? parts.name.to_string()
                                     : parts.stem.to_string();
    out[prefix + "_extension"] = parts.extension.to_string();
}

} // namespace

std::map<std::string, std::string> window_variables(const window_variable_sources& sources,
                                                    bool native) {
    std::map<std::string, std::string> out;
    if (!sources.packages_dir.empty())
        out["packages"] = path_form(sources.packages_dir, native);
    // Set unconditionally, so the map is never empty.
    out["platform"] = "Linux";
    add_path_family(out, "file", sources.file, native);
    if (!sources.folder.empty())
        out["folder"] = path_form(sources.folder, native);
    add_path_family(out, "project", sources.project, native);
    return out;
}
