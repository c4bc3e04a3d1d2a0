#pragma once
// The variables a window offers to build systems, plugins and its own commands ("file",
// "project_path", ...): computed on request from what the window shows; a variable whose source is
// missing is absent, not empty. Paths are POSIX paths and "platform" is "Linux".

#include <map>
#include <string>
#include <vector>

struct window_variable_sources {
    std::string packages_dir;
    std::string file;    // the active sheet's file, empty for none
    std::string folder;  // the first folder, empty without folders
    std::string project; // the project file, empty without one
};

std::map<std::string, std::string> window_variables(const window_variable_sources& sources,
                                                    bool native);
