// The token storage on large texts, beside vim opening the same file.
//
// - build: 100 MB of real source text (the files under /usr/include, concatenated and repeated)
//   appended to a fresh storage in 1 MiB pieces, as a file reader does: time, and peak and final
//   resident memory per byte of the file;
// - typing: 10^4 single-character inserts at random positions of that storage, each timed: p50,
//   p99 and worst latency;
// - typing on one line: the same in a 10 MB file that is one line of minified JSON, too long for
//   the lexer to match, so it is cut into pieces of 255 code points (100 inserts, then 10^4):
//   latencies, and the records and resident memory each insert adds;
// - vim: `vim -u NONE -es +q` on the same 100 MB file, timed from outside, with its peak RSS.
//
// The files are generated under /tmp on first use (outside the timings).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <spawn.h>
#include <string>
#include <vector>

#include "styler.h"
#include "syntax_loader.h"
#include "token_storage.h"
#include "unicode.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr size_t source_bytes = 100'000'000;
constexpr size_t json_bytes = 10'000'000;
constexpr size_t piece_bytes = 1 << 20;

const char* source_path = "/tmp/lumarin_token_bench_source.txt";
const char* json_path = "/tmp/lumarin_token_bench_line.json";

bool has_size(const char* path, size_t bytes) {
    std::error_code ec;
    return fs::file_size(path, ec) == bytes && !ec;
}

// The files of /usr/include that are valid UTF-8, in a fixed order, repeated to `bytes`.
void make_source_file() {
    if (has_size(source_path, source_bytes))
        return;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(
             "/usr/include", fs::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::string text;
    text.reserve(source_bytes);
    while (text.size() < source_bytes) {
        size_t before = text.size();
        for (const fs::path& p : files) {
            std::ifstream in(p, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
            if (content.empty() || utf8_count_code_points(substring(content)) == 0)
                continue;
            text += content;
            if (text.size() >= source_bytes)
                break;
        }
        if (text.size() == before)
            break;
    }
    // Cut at a line end so the file stays valid UTF-8.
    text.resize(source_bytes);
    size_t cut = text.rfind('\n');
    text.resize(cut + 1);
    while (text.size() < source_bytes)
        text.push_back('\n');
    std::ofstream(source_path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// One line of minified JSON: an array of records with strings, numbers, flags and nested arrays.
void make_json_file() {
    if (has_size(json_path, json_bytes))
        return;
    std::mt19937 rng(11);
    static const char* words[] = {"alpha", "beta",  "gamma",  "delta", "epsilon", "zeta",
                                  "theta", "kappa", "lambda", "sigma", "omega",   "pi"};
    std::string text = "[";
    for (int id = 0; text.size() < json_bytes - 400; ++id) {
        if (id)
            text += ',';
        text += "{\"id\":" + std::to_string(id) + ",\"name\":\"" + words[rng() % 12] + "_" +
                std::to_string(rng() % 100000) + "\",\"score\":" + std::to_string(rng() % 1000) +
                "." + std::to_string(rng() % 100) +
                ",\"active\":" + (rng() % 2 ? "true" : "false") + ",\"tags\":[\"" +
                words[rng() % 12] + "\",\"" + words[rng() % 12] +
                "\"],\"parent\":" + (rng() % 3 ? std::to_string(rng() % (id + 1)) : "null") + "}";
    }
    text.append(json_bytes - 1 - text.size(), ' ');
    text += "]";
    std::ofstream(json_path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

// A field of /proc/self/status in kB.
long status_kb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(field);
    while (std::getline(in, line)) {
        if (line.compare(0, n, field) == 0 && line[n] == ':')
            return std::stol(line.substr(n + 1));
    }
    return -1;
}

void reset_peak_rss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

struct loaded {
    SyntaxLoader loader;
    std::unique_ptr<TokenStorage> storage;
};

// Appends the file to a fresh storage in pieces of about 1 MiB, cut at a UTF-8 boundary, converted
// one piece at a time (as a reader thread does).
std::unique_ptr<TokenStorage> load(const char* path, SyntaxLoader& loader) {
    auto storage = std::make_unique<TokenStorage>(loader.plain_text_syntax(), make_sp<Styler>());
    int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return storage;
    std::string carry;
    std::vector<char> buffer(piece_bytes);
    for (;;) {
        ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got <= 0)
            break;
        carry.append(buffer.data(), static_cast<size_t>(got));
        size_t cut = carry.size();
        while (cut > 0 && (static_cast<unsigned char>(carry[cut - 1]) & 0xC0) == 0x80)
            --cut;
        if (cut > 0 && static_cast<unsigned char>(carry[cut - 1]) >= 0xC0)
            --cut;
        ustring piece = utf8_to_u32string(substring(carry.data(), carry.data() + cut));
        storage->insert(storage->size(), usubstring(piece));
        carry.erase(0, cut);
    }
    if (!carry.empty()) {
        ustring piece = utf8_to_u32string(substring(carry));
        storage->insert(storage->size(), usubstring(piece));
    }
    ::close(fd);
    return storage;
}

loaded& source_storage() {
    static loaded l;
    return l;
}

void report_latencies(benchmark::State& state, std::vector<double>& micros) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double q) { return micros[static_cast<size_t>(q * (micros.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = micros.back();
    double sum = 0;
    for (double m : micros)
        sum += m;
    state.counters["mean_us"] = sum / static_cast<double>(micros.size());
    state.counters["inserts"] = static_cast<double>(micros.size());
}

// Times `count` single-character inserts at random positions; their sum is the iteration's time.
std::vector<double> type_randomly(benchmark::State& state, TokenStorage& storage, int count,
                                  uint32_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<double> micros;
    micros.reserve(static_cast<size_t>(count));
    static const char32_t letters[] = U"abcdefghij ;{}\"";
    for (int i = 0; i < count; ++i) {
        int64_t pos = static_cast<int64_t>(rng() % static_cast<uint64_t>(storage.size() + 1));
        char32_t c = letters[rng() % (std::size(letters) - 1)];
        auto start = clock_type::now();
        storage.insert(pos, usubstring(&c, &c + 1));
        auto end = clock_type::now();
        micros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
    }
    double total = 0;
    for (double m : micros)
        total += m;
    state.SetIterationTime(total / 1e6);
    return micros;
}

void BM_build_100MB_source(benchmark::State& state) {
    make_source_file();
    loaded& l = source_storage();
    for (auto _ : state) {
        l.storage.reset();
        long before = status_kb("VmRSS");
        reset_peak_rss();
        auto start = clock_type::now();
        l.storage = load(source_path, l.loader);
        auto end = clock_type::now();
        double seconds = std::chrono::duration<double>(end - start).count();
        state.SetIterationTime(seconds);
        double bytes = static_cast<double>(fs::file_size(source_path));
        state.counters["MB_per_s"] = bytes / 1e6 / seconds;
        state.counters["peak_rss_per_byte"] =
            static_cast<double>(status_kb("VmHWM") - before) * 1024.0 / bytes;
        state.counters["rss_per_byte"] =
            static_cast<double>(status_kb("VmRSS") - before) * 1024.0 / bytes;
        state.counters["code_points"] = static_cast<double>(l.storage->size());
        state.counters["records"] = l.storage->intern_count();
        state.counters["nodes"] = static_cast<double>(l.storage->node_count());
    }
}

void BM_type_in_100MB_source(benchmark::State& state) {
    loaded& l = source_storage();
    if (!l.storage) {
        make_source_file();
        l.storage = load(source_path, l.loader);
    }
    std::vector<double> micros;
    long rss_before = status_kb("VmRSS");
    for (auto _ : state) {
        micros = type_randomly(state, *l.storage, 10000, 3);
    }
    report_latencies(state, micros);
    state.counters["rss_kB_per_insert"] =
        static_cast<double>(status_kb("VmRSS") - rss_before) / 10000.0;
    l.storage.reset();
}

void BM_type_in_10MB_one_line_json(benchmark::State& state) {
    make_json_file();
    SyntaxLoader loader;
    auto start = clock_type::now();
    std::unique_ptr<TokenStorage> storage = load(json_path, loader);
    state.counters["load_s"] = std::chrono::duration<double>(clock_type::now() - start).count();
    std::vector<double> micros;
    long rss_before = status_kb("VmRSS");
    uint32_t records_before = storage->intern_count();
    for (auto _ : state) {
        micros = type_randomly(state, *storage, static_cast<int>(state.range(0)), 5);
    }
    report_latencies(state, micros);
    // An insert shifts the 255-code-point cut behind it up to the next blank: those pieces are
    // new records; the ones no token uses any more are dropped in batches.
    state.counters["rss_MB_per_insert"] =
        static_cast<double>(status_kb("VmRSS") - rss_before) / 1024.0 / state.range(0);
    state.counters["records_per_insert"] =
        static_cast<double>(storage->intern_count() - records_before) / state.range(0);
}

// vim opening the same file and quitting: wall time and its peak RSS per byte.
void BM_vim_opens_100MB_source(benchmark::State& state) {
    make_source_file();
    double bytes = static_cast<double>(fs::file_size(source_path));
    for (auto _ : state) {
        const char* argv[] = {"vim", "-u", "NONE", "-es", "+q", source_path, nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        auto start = clock_type::now();
        pid_t pid = 0;
        if (posix_spawnp(&pid, "vim", &actions, nullptr, const_cast<char* const*>(argv), environ) !=
            0) {
            posix_spawn_file_actions_destroy(&actions);
            state.SkipWithError("vim is not installed");
            return;
        }
        int status = 0;
        struct rusage usage {};
        wait4(pid, &status, 0, &usage);
        auto end = clock_type::now();
        posix_spawn_file_actions_destroy(&actions);
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.counters["peak_rss_per_byte"] = static_cast<double>(usage.ru_maxrss) * 1024.0 / bytes;
        state.counters["MB_per_s"] =
            bytes / 1e6 / std::chrono::duration<double>(end - start).count();
        state.counters["exit_status"] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
}

} // namespace

// vim first: a child's peak RSS counts the parent's resident memory at the time of the spawn.
BENCHMARK(BM_vim_opens_100MB_source)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_build_100MB_source)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_type_in_100MB_source)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_type_in_10MB_one_line_json)
    ->Arg(100)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
