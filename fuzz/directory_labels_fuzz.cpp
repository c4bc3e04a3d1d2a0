// Directory labels of same-named files: the input's lines are directories (normalised); each gets a
// file of one name. Nothing may crash, the files of distinct directories get distinct labels, and
// the files of one directory the same label.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "fuzz_check.h"
#include "path.h"
#include "path_disambiguation_labels.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> dirs, files;
    for (size_t at = 0; at <= text.size() && dirs.size() < 64;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        // Files as sheets have them: a normalised path, so one directory has one spelling.
        // (single separators: a run of them would name a directory a second way).
        std::string line = text.substr(at, end - at);
        line.erase(std::unique(line.begin(), line.end(),
                               [](char x, char y) { return x == '/' && y == '/'; }),
                   line.end());
        line.erase(0, std::min(line.size(), line.find_first_not_of('/')));
        char_buffer normal;
        std::string file =
            path_normalize(substring(line.empty() ? "/f.txt" : "/" + line + "/f.txt"), normal)
                .to_string();
        dirs.push_back(path_dirname(substring(file)).to_string());
        files.push_back(std::move(file));
        at = end + 1;
    }
    std::vector<std::string> paths = files;
    path_disambiguation_labels(paths);
    CHECK(paths.size() == dirs.size());
    std::map<std::string, std::string> label_of_dir, dir_of_label;
    for (size_t i = 0; i < dirs.size(); ++i) {
        auto [d, new_dir] = label_of_dir.emplace(dirs[i], paths[i]);
        CHECK(new_dir || d->second == paths[i]);
        auto [l, new_label] = dir_of_label.emplace(paths[i], dirs[i]);
        CHECK(new_label || l->second == dirs[i]);
    }
    return 0;
}
