#pragma once
// Test helpers for packages: files with fixed times in a private temporary folder, zip packages
// built with the system's zip, and the outputs of outside tools. Header-only.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "digest_test_support.h"
#include "json.h"
#include "substring.h"
#include "value.h"

namespace resource_test {

using digest_test::output_of;
using digest_test::temp_folder;

namespace fs = std::filesystem;

// A fixed time on an even second (zip keeps local times to two seconds).
constexpr time_t fixed_time = 1700000000;

// Writes `text` to `path` (creating its folders) and sets its modification time.
inline void write_text(const fs::path& path, const std::string& text, time_t when = fixed_time) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    struct utimbuf times{when, when};
    utime(path.c_str(), &times);
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string shell_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs a shell command; true when it exits 0.
inline bool run(const std::string& command) { return std::system(command.c_str()) == 0; }

// Zips the contents of `folder` (recursively, names relative to it) into `archive` with the
// given extra zip options ("-0" stored, "-fz" zip64...). No extra attributes, so that the zip's
// times are its local DOS times.
inline void zip_folder(const fs::path& folder, const fs::path& archive,
                       const std::string& options = "") {
    fs::remove(archive);
    ASSERT_TRUE(run("cd " + shell_quoted(folder) + " && zip -q -r -X " + options + " " +
                    shell_quoted(archive) + " ."));
}

// The output's lines.
inline std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A member and file name order: ASCII case folded, ties by bytes (identity stays byte-exact).
inline int nocase_then_bytes(substring a, substring b) { return a.compare_nocase_then_bytes(b); }

// A value from JSON text (the test fails when it does not parse).
inline value json_value(const char* text) {
    value v;
    EXPECT_TRUE(parse_json(text, v)) << text;
    return v;
}

// The writer's compact form.
inline std::string compact_json(const value& v) {
    char_buffer out;
    v.to_json(out);
    return out.to_string();
}

} // namespace resource_test
