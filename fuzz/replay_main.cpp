// Runs the fuzz target named by the first argument over every file of the folders (or files)
// named after it, so that kept crashers and seeds stay regression tests in the ordinary test
// build. Every target's entry is linked into this one program.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "replay_targets.h"

namespace {

int replay_file(const lumarin_fuzz_target& target, const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A copy of exactly the file's size, so that reads past the end are caught by the sanitizers.
    std::vector<uint8_t> exact(bytes.begin(), bytes.end());
    target.entry(exact.data(), exact.size());
    return 0;
}

const lumarin_fuzz_target* find_target(const char* name) {
    for (size_t i = 0; i < lumarin_fuzz_target_count; ++i)
        if (std::strcmp(lumarin_fuzz_targets[i].name, name) == 0)
            return &lumarin_fuzz_targets[i];
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    const lumarin_fuzz_target* target = argc > 1 ? find_target(argv[1]) : nullptr;
    if (!target) {
        std::fprintf(stderr, "usage: %s TARGET FILE_OR_FOLDER...\n%s\ntargets:", argv[0],
                     argc > 1 ? "no such fuzz target" : "no fuzz target named");
        for (size_t i = 0; i < lumarin_fuzz_target_count; ++i)
            std::fprintf(stderr, " %s", lumarin_fuzz_targets[i].name);
        std::fprintf(stderr, "\n");
        return 2;
    }
    int failures = 0;
    int count = 0;
    for (int i = 2; i < argc; ++i) {
        std::filesystem::path arg(argv[i]);
        if (std::filesystem::is_directory(arg)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    failures += replay_file(*target, entry.path());
                    ++count;
                }
            }
        } else {
            failures += replay_file(*target, arg);
            ++count;
        }
    }
    std::printf("%s: replayed %d inputs\n", target->name, count);
    return failures == 0 ? 0 : 1;
}
