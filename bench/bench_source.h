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

// A small C function repeated to `lines` lines: comments, strings, nesting and tabs.
inline std::string bench_c_file(int lines) {
    static const char* const source[] = {
        "#include <stdio.h>",
        "/* Count the words of every file named on the command line. */",
        "static int count_words(FILE *in, long *words) {",
        "\tint c, inside = 0;",
        "\twhile ((c = fgetc(in)) != EOF) {",
        "\t\tif (c == ' ' || c == '\\n' || c == '\\t') inside = 0;",
        "\t\telse if (!inside) { inside = 1; ++*words; } // a new word",
        "\t}",
        "\treturn ferror(in) ? -1 : 0;",
        "}",
        "",
    };
    std::string text;
    for (int i = 0; i < lines; ++i)
        text += std::string(source[i % std::size(source)]) + "\n";
    return text;
}
