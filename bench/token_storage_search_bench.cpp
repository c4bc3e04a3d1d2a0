// Searching and re-lexing a 100 MB token storage, beside ripgrep and GNU grep on the same file.
//
// - find_all of a literal, a case-folded literal and three regular expressions over the storage
//   (MB/s of UTF-8 source), each beside `rg -c` and `grep -c` with the same pattern, run in the
//   same process and timed from outside (their times include starting the process and reading the
//   file from the page cache); the regular expressions once more with boost scanning the whole
//   text (no required-literal prefilter), for comparison;
// - find of each pattern from the middle of the text (the time to the first match there);
// - re-lexing: insert "/*" at the start of the text and run the queued re-lexing to the end
//   (every line changes state), with the block-comment test lexer (MB/s).
//
// The source file (real headers from /usr/include, repeated) is made under /tmp on first use.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "block_comment_test_lexer.h"
#include "region_set.h"
#include "token_storage.h"
#include "token_storage_search_plan.h"
#include "ustring.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

constexpr size_t source_bytes = 100'000'000;
const char* source_path = "/tmp/lumarin_search_bench_source.txt";

void make_source_file() {
    std::error_code ec;
    if (fs::file_size(source_path, ec) == source_bytes && !ec)
        return;
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(
             "/usr/include/c++", fs::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file())
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    std::string text;
    text.reserve(source_bytes + (1 << 20));
    while (text.size() < source_bytes) {
        size_t before = text.size();
        for (const fs::path& p : files) {
            std::ifstream in(p, std::ios::binary);
            std::string content((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
            if (content.empty() || string_to_ustring(content).empty())
                continue;
            text += content;
            if (text.size() >= source_bytes)
                break;
        }
        if (text.size() == before)
            break;
    }
    text.resize(source_bytes);
    text.resize(text.rfind('\n') + 1);
    text.resize(source_bytes, '\n');
    std::ofstream(source_path, std::ios::binary)
        .write(text.data(), static_cast<std::streamsize>(text.size()));
}

struct loaded {
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    std::unique_ptr<TokenStorage> storage;
    size_t bytes = 0;
};

loaded& storage() {
    static loaded* l = [] {
        make_source_file();
        auto* result = new loaded;
        std::ifstream in(source_path, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        result->bytes = bytes.str().size();
        ustring text = string_to_ustring(bytes.str());
        result->storage = std::make_unique<TokenStorage>(result->lexer, nullptr);
        // Appended in pieces of 1 Mi code points, as a file reader does.
        for (size_t at = 0; at < text.size(); at += 1 << 20) {
            size_t n = std::min<size_t>(1 << 20, text.size() - at);
            result->storage->insert(result->storage->size(),
                                    usubstring(text.data() + at, text.data() + at + n));
        }
        return result;
    }();
    return *l;
}

void find_all(benchmark::State& state, const char* pattern, TokenStorage::search_flags flags) {
    loaded& l = storage();
    ustring p = string_to_ustring(pattern);
    size_t matches = 0;
    for (auto _ : state) {
        RegionSet out;
        l.storage->find_all(p, flags, out);
        matches = out.size();
        benchmark::DoNotOptimize(matches);
    }
    state.counters["matches"] = static_cast<double>(matches);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * l.bytes));
}

// find_all with boost scanning the whole text, as without the prefilter.
void find_all_whole_range(benchmark::State& state, const char* pattern,
                          TokenStorage::search_flags flags) {
    set_storage_search_prefilter(false);
    find_all(state, pattern, flags);
    set_storage_search_prefilter(true);
}

// The first match at or after the middle of the text.
void find_from_middle(benchmark::State& state, const char* pattern,
                      TokenStorage::search_flags flags) {
    loaded& l = storage();
    ustring p = string_to_ustring(pattern);
    int64_t middle = l.storage->size() / 2;
    SelectionRegion found(-1, -1);
    for (auto _ : state) {
        found = l.storage->find(p, flags, middle);
        benchmark::DoNotOptimize(found);
    }
    state.counters["code_points_ahead"] = static_cast<double>(found.a - middle);
}

// Runs a peer tool on the source file; reports its time and its count.
void peer(benchmark::State& state, const std::string& command) {
    loaded& l = storage(); // the same file, made and cached before the first timing
    long long count = -1;
    for (auto _ : state) {
        auto start = clock_type::now();
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[64] = {};
        size_t n = pipe ? fread(buffer, 1, sizeof(buffer) - 1, pipe) : 0;
        if (pipe)
            pclose(pipe);
        auto seconds = std::chrono::duration<double>(clock_type::now() - start).count();
        state.SetIterationTime(seconds);
        count = n ? std::stoll(std::string(buffer, n)) : 0;
    }
    state.counters["lines"] = static_cast<double>(count);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * l.bytes));
}

struct query {
    const char* name;
    const char* pattern;
    TokenStorage::search_flags flags;
    const char* rg_flags;
    const char* grep_flags;
};

const query queries[] = {
    {"literal", "return", TokenStorage::search_literal, "-F", "-F"},
    {"literal_folded", "RETURN", TokenStorage::search_literal | TokenStorage::search_ignore_case,
     "-F -i", "-F -i"},
    {"regex_word", "\\bstatic\\b", TokenStorage::search_regex, "", "-E"},
    {"regex_call", "[A-Z_]{4,}\\(", TokenStorage::search_regex, "", "-E"},
    {"regex_include", "#include\\s*<[a-z_/]+>", TokenStorage::search_regex, "", "-E"},
};

// Inserts "/*" at the start and runs the queued re-lexing to the end, then undoes it outside the
// timing. In real source the comment closes at the first "*/", so `closers` false uses the text
// with every "/*" and "*/" broken up ("/ *", "* /"): then every line of the 100 MB changes state.
void relex_after_comment_opener(benchmark::State& state, bool closers) {
    loaded* l = &storage();
    static loaded* open_ended = nullptr;
    if (!closers) {
        if (!open_ended) {
            open_ended = new loaded;
            ustring source = l->storage->text();
            ustring text;
            text.reserve(source.size() + source.size() / 64);
            for (size_t k = 0; k < source.size(); ++k) {
                text += source[k];
                bool pair =
                    k + 1 < source.size() && ((source[k] == U'*' && source[k + 1] == U'/') ||
                                              (source[k] == U'/' && source[k + 1] == U'*'));
                if (pair)
                    text += U' ';
            }
            open_ended->bytes = l->bytes;
            open_ended->storage = std::make_unique<TokenStorage>(open_ended->lexer, nullptr);
            open_ended->storage->insert(0, usubstring(text));
        }
        l = open_ended;
    }
    ustring opener = U"/*";
    long lines = 0;
    for (auto _ : state) {
        long before = l->lexer->lines_lexed;
        l->storage->insert(0, usubstring(opener));
        l->storage->tokenize_up_to(l->storage->size());
        lines = l->lexer->lines_lexed - before;
        state.PauseTiming();
        l->storage->replace(0, 2, usubstring());
        l->storage->tokenize_up_to(l->storage->size());
        state.ResumeTiming();
    }
    state.counters["lines_lexed"] = static_cast<double>(lines);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * l->bytes));
}

int register_all() {
    for (const query& q : queries) {
        benchmark::RegisterBenchmark((std::string("find_all/") + q.name).c_str(), find_all,
                                     q.pattern, q.flags)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
        std::string quoted = std::string("'") + q.pattern + "' " + source_path;
        benchmark::RegisterBenchmark((std::string("rg_c/") + q.name).c_str(), peer,
                                     std::string("rg --no-config -c ") + q.rg_flags + " " + quoted)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
        benchmark::RegisterBenchmark((std::string("grep_c/") + q.name).c_str(), peer,
                                     std::string("LC_ALL=C.UTF-8 grep -c ") + q.grep_flags + " " +
                                         quoted)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(2);
        if (!(q.flags & TokenStorage::search_literal)) {
            benchmark::RegisterBenchmark((std::string("find_all_whole_range/") + q.name).c_str(),
                                         find_all_whole_range, q.pattern, q.flags)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(2);
        }
    }
    for (const query& q : queries) {
        benchmark::RegisterBenchmark((std::string("find_from_middle/") + q.name).c_str(),
                                     find_from_middle, q.pattern, q.flags)
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("relex/comment_opener_at_start/real_source",
                                 relex_after_comment_opener, true)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    benchmark::RegisterBenchmark("relex/comment_opener_at_start/no_closer",
                                 relex_after_comment_opener, false)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(2);
    return 0;
}

const int registered = register_all();

} // namespace

BENCHMARK_MAIN();
