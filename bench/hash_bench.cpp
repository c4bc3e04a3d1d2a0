// Hashing 100 MB of random bytes with each of the system's hashes, beside md5sum and sha256sum on
// the same bytes written to a file (run as child processes in the same run; the file is in the
// page cache after the first read, so they measure hashing plus reading a cached file).
#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "md5.h"
#include "murmur_hash.h"
#include "sha256.h"

extern char** environ;

namespace {

constexpr size_t data_size = 100u << 20;

const std::vector<unsigned char>& data() {
    static const std::vector<unsigned char> bytes = [] {
        std::vector<unsigned char> b(data_size);
        std::mt19937_64 rng(1);
        for (size_t i = 0; i + 8 <= b.size(); i += 8) {
            uint64_t v = rng();
            std::memcpy(&b[i], &v, 8);
        }
        return b;
    }();
    return bytes;
}

// The bytes as a file, removed at exit.
const std::string& data_file() {
    static const std::string path = [] {
        std::string p = (std::filesystem::temp_directory_path() / "lumarin-hash-bench-XXXXXX");
        int fd = mkstemp(p.data());
        if (fd < 0)
            std::abort();
        const auto& b = data();
        size_t written = 0;
        while (written < b.size()) {
            ssize_t n = write(fd, b.data() + written, b.size() - written);
            if (n <= 0)
                std::abort();
            written += static_cast<size_t>(n);
        }
        close(fd);
        std::atexit([] { std::remove(data_file().c_str()); });
        return p;
    }();
    return path;
}

// Runs `tool file` with its output thrown away; true when it exited with 0.
bool run_tool(const char* tool, const std::string& file) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(tool), const_cast<char*>(file.c_str()), nullptr};
    pid_t pid;
    int rc = posix_spawnp(&pid, tool, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_murmur_hash2(benchmark::State& state) {
    const auto& b = data();
    for (auto _ : state) {
        // The function takes an i32 length; hash the 100 MB in 1 MB pieces, chained by seed.
        uint32_t h = 7;
        for (size_t i = 0; i < b.size(); i += 1u << 20)
            h = murmur_hash2(b.data() + i, 1 << 20, h);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_md5_digest(benchmark::State& state) {
    const auto& b = data();
    unsigned char out[md5_digest_size];
    for (auto _ : state) {
        md5_digest(b.data(), b.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_md5sum_tool(benchmark::State& state) {
    const std::string& file = data_file();
    run_tool("md5sum", file); // warm the page cache
    for (auto _ : state)
        if (!run_tool("md5sum", file))
            state.SkipWithError("md5sum failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data_size));
}

void BM_sha256_digest(benchmark::State& state) {
    const auto& b = data();
    unsigned char out[sha256_digest_size];
    for (auto _ : state) {
        sha256_digest(b.data(), b.size(), out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * b.size()));
}

void BM_sha256sum_tool(benchmark::State& state) {
    const std::string& file = data_file();
    run_tool("sha256sum", file);
    for (auto _ : state)
        if (!run_tool("sha256sum", file))
            state.SkipWithError("sha256sum failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data_size));
}

} // namespace

BENCHMARK(BM_murmur_hash2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_md5_digest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_md5sum_tool)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_sha256_digest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sha256sum_tool)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
