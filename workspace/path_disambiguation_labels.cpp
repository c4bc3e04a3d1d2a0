#include "path_disambiguation_labels.h"

#include <set>

#include "path.h"

namespace {

int32_t component_count(substring path) {
    int32_t count = 0;
    while (!path.empty()) {
        ++count;
        path = path_dirname(path);
    }
    return count;
}

bool has_slash(const std::string& path) {
    return path.find('/') != std::string::npos;
}

} // namespace

substring path_first_component(substring path) {
    const char* begin = path.begin;
    if (begin != path.end && *begin == '/')
        ++begin;
    const char* end = begin;
    while (end != path.end && *end != '/')
        ++end;
    return substring(begin, end);
}

bool same_first_component(substring a, substring b) {
    return path_first_component(a) == path_first_component(b);
}

void path_disambiguation_labels(std::vector<std::string>& paths) {
    if (paths.empty())
        return;
    for (std::string& path : paths) {
        if (!path.empty() && path[0] == '/')
            path.erase(0, 1);
        path = path_dirname(substring(path)).to_string();
    }
    for (;;) {
        bool all = true;
        for (const std::string& path : paths) {
            if (!has_slash(path) || !same_first_component(substring(path), substring(paths[0]))) {
                all = false;
                break;
            }
        }
        if (!all)
            break;
        // The component as path_first_component reads it, a leading '/' included, so that
        // "/x" (from a path that began with "//") and "x/x" do not both become "x".
        for (std::string& path : paths) {
            substring first = path_first_component(substring(path));
            size_t end = static_cast<size_t>(first.end - path.data());
            path.erase(0, end < path.size() ? end + 1 : end);
        }
    }
    // A long label gives way to its first component, "/…/" and its last one when that is
    // shorter, but never when another directory of the group would then read the same: the
    // labels are there to tell the directories apart.
    std::vector<std::string> labels = paths;
    for (std::string& label : labels) {
        if (component_count(substring(label)) <= 3)
            continue;
        std::string short_form = path_first_component(substring(label)).to_string() +
                                 "/\xE2\x80\xA6/" + path_basename(substring(label)).to_string();
        if (short_form.size() < label.size())
            label = std::move(short_form);
    }
    // Directories (not entries: one directory may stand several times) that keep their whole
    // label; growing only, so the walk ends.
    std::set<std::string> whole;
    for (bool changed = true; changed;) {
        changed = false;
        for (size_t i = 0; i < labels.size(); ++i) {
            if (labels[i] == paths[i])
                continue;
            for (size_t j = 0; j < labels.size(); ++j)
                if (paths[j] != paths[i] && labels[j] == labels[i]) {
                    whole.insert(paths[i]);
                    whole.insert(paths[j]);
                }
        }
        for (size_t k = 0; k < labels.size(); ++k)
            if (labels[k] != paths[k] && whole.count(paths[k])) {
                labels[k] = paths[k];
                changed = true;
            }
    }
    paths = std::move(labels);
}
