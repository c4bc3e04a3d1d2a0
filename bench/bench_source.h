#pragma once
// Real source text for benchmarks: the regular files below a folder (such as /usr/include) that
// are valid UTF-8, in path order, repeated until `bytes`, cut at the last line end within it.
// With `extension` (".h") only the files whose names end in it.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "unicode.h"

inline std::string bench_source_text(const char* root, size_t bytes,
                                     const char* extension = nullptr) {
    namespace fs = std::filesystem;
    std::vector<fs::path> files;
    for (const auto& entry :
         fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied))
        if (entry.is_regular_file() && (!extension || entry.path().extension() == extension))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    std::string text;
    text.reserve(bytes + (1 << 20));
    while (text.size() < bytes) {
        size_t before = text.size();
        for (const fs::path& p : files) {
            std::ifstream in(p, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
            if (!content.empty() && utf8_count_code_points(substring(content)) != 0)
                text += content;
            if (text.size() >= bytes)
                break;
        }
        if (text.size() == before)
            break;
    }
    text.resize(std::min(text.size(), bytes));
    text.resize(text.rfind('\n') + 1);
    return text;
}
