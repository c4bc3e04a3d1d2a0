// Property lists: parsing a ~2 MB grammar-shaped XML plist, and reading the same tree from its
// binary cache, beside Python's plistlib.loads on the same bytes (timed inside the Python process
// around the call alone, so interpreter start-up is not counted). Every figure counts the bytes
// of the XML document, so the MB/s compare directly. The figures are the time until the tree is
// ready: freeing it is not counted (plistlib's figure does not count it either).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "cache_file.h"
#include "char_buffer.h"
#include "plist.h"

namespace {

// A lower bound, not an exact size: document() tests it only before starting another ruleN entry,
// so the text ends past 2,097,152 bytes by the rest of the last entry and the closing tags.
constexpr size_t target_bytes = 2u << 20;

// Both lengths are inclusive and max_length must not be below min_length: for 3 and 10 the modulus
// is 8, giving 3 + 0..7 characters.
std::string random_word(std::mt19937& rng, int min_length, int max_length) {
    // sizeof counts the terminating NUL, so the index below is taken modulo 27, which keeps the
    // NUL out of the words.
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz_";
    std::string s;
    for (int n = min_length + static_cast<int>(rng() % (max_length - min_length + 1)); n > 0; --n)
        s.push_back(letters[rng() % (sizeof letters - 1)]);
    return s;
}

// Appends one complete dict to out and calls itself for nested patterns. Top-level calls pass
// depth 0, so rules nest at most three deep (0, 1, 2).
void append_rule(std::mt19937& rng, std::string& out, int depth) {
    out += "<dict>\n<key>name</key>\n<string>keyword.control." + random_word(rng, 3, 10) +
           "</string>\n";
    // At depth 2 the test stops before drawing a number, which ends the recursion; above that
    // about one rule in three is a begin/end rule.
    if (depth < 2 && rng() % 3 == 0) {
        // The entities keep the markup well formed and give the parser escapes to decode: the
        // begin string reads as (\bword)\s*(<) in the tree.
        out += "<key>begin</key>\n<string>(\\b" + random_word(rng, 2, 8) +
               ")\\s*(&lt;)</string>\n<key>end</key>\n<string>(?=[;&amp;])</string>\n"
               "<key>patterns</key>\n<array>\n";
        // Counting down to 0 inclusive turns a draw of 0..3 into one to four nested rules, so the
        // array is not empty.
        for (int i = static_cast<int>(rng() % 4); i >= 0; --i)
            append_rule(rng, out, depth + 1);
        out += "</array>\n";
    } else {
        out += "<key>match</key>\n<string>\\b(" + random_word(rng, 2, 8) + "|" +
               random_word(rng, 2, 8) + ")\\b</string>\n";
    }
    out += "<key>captures</key>\n<dict>\n<key>1</key>\n<dict>\n<key>name</key>\n<string>"
           "entity.name." +
           random_word(rng, 3, 12) + "</string>\n</dict>\n</dict>\n";
    if (rng() % 4 == 0)
        out += "<key>disabled</key>\n<integer>" + std::to_string(rng() % 100) + "</integer>\n";
    out += "</dict>\n";
}

// Built on first use and then shared, so each benchmark works on the same bytes. The fixed seed
// and plain modulo arithmetic keep the random draws independent of the library's distribution
// classes.
const std::string& document() {
    static const std::string text = [] {
        std::mt19937 rng(42);
        std::string out =
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE plist PUBLIC "
            "\"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n<dict>\n<key>scopeName</key>\n<string>source.bench</string>\n"
            "<key>repository</key>\n<dict>\n";
        for (int i = 0; out.size() < target_bytes; ++i) {
            out +=
                "<key>rule" + std::to_string(i) + "</key>\n<dict>\n<key>patterns</key>\n<array>\n";
            for (int j = 0; j < 4; ++j)
                append_rule(rng, out, 0);
            out += "</array>\n</dict>\n";
        }
        out += "</dict>\n</dict>\n</plist>\n";
        return out;
    }();
    return text;
}

// Built once from the same document: parse the XML, serialise the tree into body, then wrap body
// in the cache file format.
const std::string& cache_file() {
    static const std::string file = [] {
        // A private copy, because the parser is handed a mutable pointer and document() must stay
        // unchanged for the other benchmarks.
        std::string text = document();
        plist_document doc;
        plist_value tree;
        parse_plist_xml("bench", text.data(), tree, doc);
        byte_buffer body;
        tree.write_cache(body);
        byte_buffer out;
        // The magic and the two numbers are repeated in BM_read_cache_file and have to be changed
        // together with it.
        encode_cache_file(plist_cache_magic, 1, 2, body.str(), out);
        return out.str().to_string();
    }();
    return file;
}

void BM_parse_plist_xml(benchmark::State& state) {
    const std::string& text = document();
    // One byte more than the text for the terminating NUL, since the parser is given no length.
    std::vector<char> copy(text.size() + 1);
    for (auto _ : state) {
        // Refilled for each parse so that every iteration starts from the original text; this copy
        // is part of the measured time.
        std::copy(text.begin(), text.end(), copy.begin());
        copy.back() = '\0';
        auto doc = std::make_unique<plist_document>();
        auto tree = std::make_unique<plist_value>();
        parse_plist_xml("bench", copy.data(), *tree, *doc);
        benchmark::DoNotOptimize(tree.get());
        // The tree is released before its document, with the clock stopped.
        state.PauseTiming();
        tree.reset();
        doc.reset();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_parse_plist_xml)->Unit(benchmark::kMillisecond);

// The whole cache path of a load: check and inflate the file, then decode the tree.
void BM_read_cache_file(benchmark::State& state) {
    // Fetched before the loop, so that generating and encoding the cache is not timed.
    const std::string& file = cache_file();
    for (auto _ : state) {
        char_buffer body;
        auto doc = std::make_unique<plist_document>();
        auto tree = std::make_unique<plist_value>();
        if (!decode_cache_file(file, plist_cache_magic, 1, 2, body) ||
            !read_plist_cache_body(body.str(), *tree, *doc))
            state.SkipWithError("cache did not read");
        benchmark::DoNotOptimize(tree.get());
        state.PauseTiming();
        tree.reset();
        doc.reset();
        state.ResumeTiming();
    }
    // Counts XML bytes rather than the file's own size, which is reported separately as
    // cache_bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
    state.counters["cache_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_read_cache_file)->Unit(benchmark::kMillisecond);

void BM_plistlib_loads(benchmark::State& state) {
    // A writable array, because mkstemp replaces the X characters in place.
    char path[] = "/tmp/plist_bench_XXXXXX";
    const int fd = mkstemp(path);
    FILE* f = fdopen(fd, "wb");
    std::fwrite(document().data(), 1, document().size(), f);
    // Flushes the data before Python opens the path, and closes fd too, which the stream took
    // over.
    std::fclose(f);
    const std::string command =
        std::string("/usr/bin/python3 -c 'import plistlib,sys,time\n"
                    "d=open(sys.argv[1],\"rb\").read()\n"
                    "t=time.perf_counter();plistlib.loads(d);print(time.perf_counter()-t)' ") +
        path;
    for (auto _ : state) {
        FILE* p = popen(command.c_str(), "r");
        double seconds = 0;
        if (!p || std::fscanf(p, "%lf", &seconds) != 1)
            state.SkipWithError("python3 plistlib did not run");
        if (p)
            pclose(p);
        // The number Python printed, in seconds; UseManualTime in the registration makes it the
        // reported time instead of the cost of the whole process.
        state.SetIterationTime(seconds);
    }
    std::remove(path);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_plistlib_loads)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
