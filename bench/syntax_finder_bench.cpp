// The syntax finder and loader under load (prints figures):
// - a rescan over 300 generated syntaxes (150 ".lumarin-syntax", 150 ".tmLanguage"), with the
//   syntax summary hit (unchanged files) and missed (no summary: every header parsed);
// - how long a get_syntax waits on one thread while another compiles tm-grammars' C grammar,
//   since the loader holds its lock through the whole compile (a UI thread asking for a handle
//   then stalls for as long).
//
//   syntax_finder_bench [repetitions]
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "resource_loader.h"
#include "syntax_finder.h"
#include "syntax_loader.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

int nocase_then_bytes(substring a, substring b) { return a.compare_nocase_then_bytes(b); }

double ms_since(clock_type::time_point t0) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t0).count();
}

// Sorts its own copy and takes the middle value, for 5 repetitions index 2; with an even count it
// is the upper of the two middle ones. An empty vector gives 0.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The first three fields are the averages over 1, 5 and 15 minutes. If the file cannot be read,
// the result is just the two spaces.
std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

// The stream is a temporary, closed at the end of the statement, so the file is complete on disk
// when this returns.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

// 300 small definitions with names, scopes, extensions and first-line patterns.
void generate_syntaxes(const fs::path& packages) {
    for (int i = 0; i < 300; ++i) {
        const std::string n = "Lang" + std::to_string(i);
        // The 300 files go into 40 folders, 8 each in the first 20 and 7 each in the others. As 40
        // is even, a folder's files are all of one kind: Package7 holds Lang7, Lang47 and so on,
        // all ".tmLanguage". rescan_bench checks for the path of Lang7, so a change to this scheme
        // must be made there too.
        const fs::path folder = packages / ("Package" + std::to_string(i % 40));
        if (i % 2 == 0) {
            write(folder / (n + ".lumarin-syntax"),
                  "%YAML 1.2\n---\nname: " + n + "\nscope: source." + n +
                      "\nfile_extensions: [" + n + ", " + n + ".in]\nfirst_line_match: '^#!.*\\b" +
                      n + "\\b'\ncontexts:\n  main:\n    - match: '\\b(if|else|while)\\b'\n"
                      "      scope: keyword." + n + "\n    - match: '\"'\n      push: string\n"
                      "  string:\n    - meta_scope: string." + n + "\n    - match: '\"'\n"
                      "      pop: true\n");
        } else {
            write(folder / (n + ".tmLanguage"),
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                  "<key>name</key><string>" + n + "</string><key>scopeName</key><string>source." +
                      n + "</string><key>fileTypes</key><array><string>" + n +
                      "</string></array><key>firstLineMatch</key><string>^#!.*\\b" + n +
                      "\\b</string><key>patterns</key><array><dict><key>match</key><string>"
                      "\\b(if|else)\\b</string><key>name</key><string>keyword." + n +
                      "</string></dict></array></dict></plist>\n");
        }
    }
}

// Each repetition times a rescan with the summary present, removes the summary and times another.
// That second rescan regenerates it, which sets up the hit of the next repetition; the finder's
// constructor does so for the first. repetitions must be at least 1, since the smallest time is
// read without a check for an empty vector.
void rescan_bench(const fs::path& tmp, int repetitions) {
    generate_syntaxes(tmp / "Packages");
    fs::create_directories(tmp / "Cache");
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    tree.mount({{"Packages/", (tmp / "Packages").string()}, {"Cache/", (tmp / "Cache").string()}});
    SyntaxFinder finder(&tree);  // writes the summary (and the definition caches)
    std::vector<double> hit, miss;
    for (int r = 0; r < repetitions; ++r) {
        auto t0 = clock_type::now();
        finder.rescan();
        hit.push_back(ms_since(t0));
        fs::remove(tmp / "Cache" / "Default" / "Syntax Summary.cache");
        tree.rescan();  // the cache volume sees the removal
        // Noted before the missed rescan so that the check after it can tell whether the summary
        // really was regenerated, exactly once. Otherwise a hit could be counted as a miss.
        const uint64_t generations = finder.summary_generations();
        // The clock restarts here, so the tree's own rescan is not part of the missed figure.
        t0 = clock_type::now();
        finder.rescan();
        miss.push_back(ms_since(t0));
        if (finder.summary_generations() != generations + 1)
            std::fprintf(stderr, "the summary was not regenerated\n");
    }
    std::printf("rescan of 300 syntaxes, summary hit:    median %.2f ms (min %.2f) over %d\n",
                median(hit), *std::min_element(hit.begin(), hit.end()), repetitions);
    std::printf("rescan of 300 syntaxes, summary missed: median %.2f ms (min %.2f) over %d "
                "(headers from their definition caches)\n",
                median(miss), *std::min_element(miss.begin(), miss.end()), repetitions);
    // Lang7 has an odd number, so it was written as a ".tmLanguage" into Package7. A wrong answer
    // would mean that the timed rescans did not index the files; it is only reported and does not
    // change the exit code.
    if (finder.find_syntax_by_file_name("x.Lang7") != "Packages/Package7/Lang7.tmLanguage")
        std::fprintf(stderr, "unexpected finder result\n");
}

// Compares one get_syntax call in two situations on the same loader: alone, and while a second
// thread compiles the C grammar. The difference between the two is the wait for the loader's lock.
void wait_bench(const fs::path& tmp, int repetitions) {
    const std::string source = LUMARIN_SOURCE_DIR;
    const fs::path packages = tmp / "CPackages";
    fs::create_directories(packages / "G");
    const std::string convert = "python3 " + source + "/syntax/tm_grammar_check.py --convert " +
                                "--remove-capture-patterns " + source +
                                "/syntax/testdata/tm-grammars/c.json.xz " +
                                (tmp / "c.json").string() + " " +
                                (packages / "G" / "c.tmLanguage").string();
    // Returns instead of ending the program, so main still prints the closing load average and
    // removes the temporary folder.
    if (std::system(convert.c_str()) != 0) {
        std::fprintf(stderr, "cannot convert the C grammar\n");
        return;
    }
    // A syntax with a single pattern, so that fetching it costs little in itself and the time
    // measured under load is nearly all waiting.
    write(packages / "G" / "Other.lumarin-syntax",
          "%YAML 1.2\n---\nscope: source.other\ncontexts:\n  main:\n    - match: x\n");
    // Kept apart from the Packages and Cache folders of rescan_bench, so the 300 generated
    // syntaxes play no part here.
    fs::create_directories(tmp / "CCache");
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    tree.mount({{"Packages/", packages.string()}, {"Cache/", (tmp / "CCache").string()}});
    SyntaxFinder finder(&tree);

    std::vector<double> compiles, waits, uncontended;
    for (int r = 0; r < repetitions; ++r) {
        // A new loader for each repetition starts with no syntax loaded and a compile count of 0,
        // which the wait loop below depends on. The tree, the finder and the cache folder are
        // shared, which is why later compiles find the definition cache warm.
        SyntaxLoader loader(&tree, &finder);
        auto t0 = clock_type::now();
        // Besides giving the uncontended time, this means the call made during the compile asks
        // for a syntax this loader has already been asked for.
        loader.get_syntax("Packages/G/Other.lumarin-syntax");
        uncontended.push_back(ms_since(t0));

        SP<Syntax> c = loader.get_syntax("Packages/G/c.tmLanguage");
        // Written by the compiling thread and read here only after join, which orders the two
        // accesses, so no atomic is needed.
        double compile_ms = 0;
        std::thread compiler([&] {
            auto start = clock_type::now();
            lexing_guard guard(c.get());
            c->compile();
            compile_ms = ms_since(start);
        });
        // Ask once the compile holds the loader's lock.
        while (loader.compile_count() == 0)
            std::this_thread::yield();
        // Restarted once the compile has begun, so the figure covers what was left of the compile
        // at that moment, not the whole of it.
        t0 = clock_type::now();
        SP<Syntax> other = loader.get_syntax("Packages/G/Other.lumarin-syntax");
        waits.push_back(ms_since(t0));
        compiler.join();
        compiles.push_back(compile_ms);
        // Checked after the join, when no other thread is using the syntax. A grammar that failed
        // to build would make the compile time meaningless.
        if (c->main_scope()->text().to_string() != "source.c ")
            std::fprintf(stderr, "the C grammar did not build\n");
    }
    // These times are listed one by one because the first is cold and the others are not; a median
    // would hide that.
    std::printf("compile of the C grammar on thread 2 (first cold, then definition cache warm): ");
    for (double v : compiles)
        std::printf("%.1f ", v);
    std::printf("ms\nget_syntax on thread 1 while thread 2 compiles: ");
    for (double v : waits)
        std::printf("%.1f ", v);
    // At 60 frames a second a frame lasts about 16.7 ms, hence the limit of 16. The median
    // decides, so one slow cold compile does not trigger the remark: waits of 90, 40, 42, 38 and
    // 41 ms give 41.
    std::printf("ms (median %.1f ms; uncontended median %.3f ms)%s\n", median(waits),
                median(uncontended),
                median(waits) > 16 ? "  -- over 16 ms: a UI thread would miss frames" : "");
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is not a number reads as 0 and is raised to 1, so both benchmarks have at least
    // one sample.
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    // The process id in the name keeps two runs at the same time out of each other's folders.
    const fs::path tmp = fs::temp_directory_path() / ("syntax_finder_bench." + std::to_string(getpid()));
    // Printed before and after, since other work on the machine during the run would distort the
    // figures, above all the waits between two threads.
    std::printf("load average before: %s (%u cores)\n", load_average().c_str(),
                std::thread::hardware_concurrency());
    rescan_bench(tmp, repetitions);
    wait_bench(tmp, repetitions);
    std::printf("load average after: %s\n", load_average().c_str());
    fs::remove_all(tmp);
    return 0;
}
