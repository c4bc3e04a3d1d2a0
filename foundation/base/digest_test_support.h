#pragma once
// Test helpers shared by the digest tests: random files in a private temporary folder and the
// first word a command-line tool prints for one of them.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace digest_test {

// A folder under the system's temporary directory, removed with everything in it at the end.
class temp_folder {
public:
    temp_folder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "lumarin-digest-XXXXXX");
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~temp_folder() {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

inline std::vector<unsigned char> random_bytes(size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<unsigned char> bytes(size);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(rng());
    return bytes;
}

inline void write_file(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

// Everything `command` prints on its standard output.
inline std::string output_of(const std::string& command) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return {};
    std::string out;
    char buffer[256];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    pclose(pipe);
    return out;
}

// The output of `command`, up to the first white space.
inline std::string first_word_of(const std::string& command) {
    std::string out = output_of(command);
    return out.substr(0, out.find_first_of(" \t\n"));
}

// Sizes that exercise the padding boundaries of 64-byte-block digests, and a few megabytes.
inline const std::vector<size_t>& interesting_sizes() {
    static const std::vector<size_t> sizes = {0,
                                              1,
                                              3,
                                              55,
                                              56,
                                              57,
                                              63,
                                              64,
                                              65,
                                              119,
                                              120,
                                              127,
                                              128,
                                              129,
                                              1000,
                                              4096 + 7,
                                              3 * 1024 * 1024 + 13};
    return sizes;
}

} // namespace digest_test
