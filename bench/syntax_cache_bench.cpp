// Reading a syntax definition from its source against reading it from the definition cache, then
// resolving and flattening it: the C grammar (tm-grammars, as a .tmLanguage) and the largest
// .lumarin-syntax the grammar fixtures convert to. Prints the median of several runs in ms; the
// cached read should be at least ten times faster than parsing.
//
//   syntax_cache_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "arena.h"
#include "flat_contexts.h"
#include "parse_exception.h"
#include "resource_loader.h"
#include "syntax_definition.h"
#include "syntax_resolution.h"

namespace {

namespace fs = std::filesystem;

// Times the whole call of body, including the destruction of its locals. The result is the middle
// of the sorted times: with 15 runs, index 7, the 8th smallest.
double median_ms(int runs, const std::function<void()>& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        body();
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// The order of the steps matters: the source reads are timed first, then one untimed read writes
// the cache, and only then are the cached reads timed. Without the untimed read, the first cached
// run would include the parse and the write.
void measure(resource_loader& tree, const std::string& path, int runs) {
    syntax_scope_table scopes;
    // Each run fills a new definition, so nothing from the run before can shorten it.
    const double source = median_ms(runs, [&] {
        SyntaxDefinition d;
        read_syntax_definition_source(tree, path, d);
    });
    {
        std::string reference = path;
        SyntaxDefinition d;
        read_syntax_definition(tree, reference, scopes, nullptr, d); // writes the cache
    }
    const double cached = median_ms(runs, [&] {
        std::string reference = path;
        SyntaxDefinition d;
        read_syntax_definition(tree, reference, scopes, nullptr, d);
    });
    // Set by each run and read after the last; it is declared outside the lambda so that the count
    // can be printed.
    size_t contexts = 0;
    // load_resolved_syntax is given the path and not a definition, so this figure includes
    // obtaining the definition again, not just the steps after it.
    const double resolve = median_ms(runs, [&] {
        ResolvedSyntax resolved;
        load_resolved_syntax(tree, path, scopes, resolved, nullptr, false);
        arena storage;
        text_pool pool(storage);
        std::vector<FlatContext*> flat;
        build_flat_contexts(resolved, pool, flat, path);
        contexts = flat.size();
        // The vector holds raw pointers and would not free the contexts itself. They are deleted
        // while the pool and the arena they were built with still exist, and the time for it is
        // part of the figure.
        delete_flat_contexts(flat);
    });
    std::printf("%-38s source %8.2f ms   cache %7.2f ms   (%.1fx)   resolve+flatten %8.2f ms"
                "   (%zu flat contexts)\n",
                path.c_str(), source, cached, source / cached, resolve, contexts);
}

} // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::atoi(argv[1]) : 15;
    // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
    char pattern[] = "/tmp/lumarin-syntax-bench-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const std::string prepare =
        "python3 " LUMARIN_SOURCE_DIR "/bench/syntax_cache_bench_prepare.py '" + folder + "'";
    // Printed without a newline and flushed, so that what the script prints continues this line.
    std::printf("largest converted grammar: ");
    std::fflush(stdout);
    if (std::system(prepare.c_str()) != 0)
        return 1;
    // The cache lies inside the temporary folder, so removing that folder at the end clears it
    // too.
    fs::create_directories(folder + "/Cache");
    resource_loader tree(
        [](substring) {
            return +[](substring a, substring b) { return a.compare_nocase_then_bytes(b); };
        },
        ".lumarin-package");
    tree.mount({{"Packages/", folder}, {"Cache/", folder + "/Cache"}});
    int status = 0;
    for (const char* path :
         {"Packages/Bench/C.tmLanguage", "Packages/Bench/Largest.lumarin-syntax"}) {
        // A grammar that fails to parse is reported and sets the exit code to 1, but the other one
        // is still measured.
        try {
            measure(tree, path, runs);
        } catch (const ParseException& e) {
            std::printf("%s: %s\n", path, e.what());
            status = 1;
        }
    }
    fs::remove_all(folder);
    return status;
}
