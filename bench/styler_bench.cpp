// Colour scheme styling beside vscode-textmate: the converted theme with the most rules resolves
// every distinct scope path of the reference corpus (syntax/testdata/tm-themes/styles.txt), cold
// (a scheme loaded afresh each round), then warm through a Styler (per-token cost). The same
// paths and theme then go through vscode-textmate (tools/scheme_reference/bench_styles.mjs) in the
// same run when node and the npm packages are there.
//
//   styler_bench [rounds]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "arena.h"
#include "atom_table.h"
#include "color_scheme_file.h"
#include "resource_loader.h"
#include "styler.h"

namespace {

using clock_type = std::chrono::steady_clock;

// Root of the reference data: styles.txt, themes.txt and the converted schemes under json. The
// node script is given the same folder, so both sides read the same input.
const std::string themes = std::string(LUMARIN_SOURCE_DIR) + "/syntax/testdata/tm-themes";

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// Sorts its own copy. With an even count it takes the upper of the two middle values: 20 rounds
// read index 10, the 11th smallest.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Reads the bytes unchanged; a file that cannot be opened gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    std::vector<std::string> paths;
    {
        // Only lines that start with "scope" and a tab are used. Those 6 characters are cut off
        // and a space is put at the end, so "scope\tsource.c" becomes "source.c ".
        std::ifstream in(themes + "/styles.txt");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind("scope\t", 0) == 0)
                paths.push_back(line.substr(6) + " ");
    }
    // The theme with the most rules.
    std::string theme;
    // The comparison is strict, so the first of several themes with equally many rules wins, and a
    // theme with no rules is never chosen. If none has rules, theme stays empty and the check
    // below ends the run.
    size_t most = 0;
    {
        std::ifstream names(themes + "/themes.txt");
        std::string name;
        while (std::getline(names, name)) {
            SchemeDefinition d;
            read_scheme_json_text(name,
                                  read_file(themes + "/json/" + name + ".lumarin-color-scheme"), d);
            if (d.rules.size() > most) {
                most = d.rules.size();
                theme = name;
            }
        }
    }
    // Data files that could not be opened end up here too, since their read loops simply find no
    // lines.
    if (paths.empty() || theme.empty()) {
        std::fprintf(stderr, "no reference data under %s\n", themes.c_str());
        return 1;
    }

    resource_loader tree(
        [](substring) { return [](substring a, substring b) { return a.compare(b); }; },
        ".lumarin-package");
    tree.mount({{"Packages/Themes/", themes + "/json"}});
    const std::string scheme_path = "Packages/Themes/" + theme + ".lumarin-color-scheme";

    // The table is built on this arena, so the arena is declared first and destroyed last. The
    // paths are interned before the rounds, which keeps that cost out of the figures.
    arena records;
    atom_table table(records);
    std::vector<const interned_scope*> scopes;
    for (const std::string& p : paths)
        scopes.push_back(table.intern(substring(p)));

    std::vector<double> load_ms, cold_ms, warm_ns;
    // Collects a value from each lookup and is printed at the end, so the compiler cannot drop the
    // timed loops as unused work.
    size_t checksum = 0;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = clock_type::now();
        // A new SelectorStyler and a new Styler in each round are what make the first pass over
        // the paths cold again.
        SP<SelectorStyler> scheme = make_sp<SelectorStyler>();
        load_color_scheme(*scheme, tree, scheme_path);
        load_ms.push_back(ms_since(t0));
        SP<Styler> styler = make_sp<Styler>(scheme);
        // Started after the Styler is made, so its construction counts neither as loading nor as
        // resolving.
        auto t1 = clock_type::now();
        for (const interned_scope* s : scopes)
            checksum += styler->style_for_scope(s)->bold;
        cold_ms.push_back(ms_since(t1));
        auto t2 = clock_type::now();
        // One pass over the paths is too short to time well, so 200 are timed together.
        // Milliseconds times 1e6 gives nanoseconds, divided by the number of lookups: 5 ms for 500
        // paths is 5e6 / 100000 = 50 ns per token.
        const int passes = 200;
        for (int pass = 0; pass < passes; ++pass)
            for (const interned_scope* s : scopes)
                checksum += styler->style_for_scope(s)->italic;
        warm_ns.push_back(ms_since(t2) * 1e6 / (double(passes) * double(scopes.size())));
    }
    double cold = median(cold_ms);
    std::printf("theme %s (%zu rules), %zu scope paths, median of %d rounds\n", theme.c_str(), most,
                paths.size(), rounds);
    std::printf("lumarin: scheme loaded %.3f ms, %zu paths resolved cold %.3f ms (%.0f ns/path), "
                "warm lookup %.1f ns/token [checksum %zu]\n",
                median(load_ms), paths.size(), cold, cold * 1e6 / double(paths.size()),
                median(warm_ns), checksum);

    std::string script =
        std::string(LUMARIN_SOURCE_DIR) + "/tools/scheme_reference/bench_styles.mjs";
    std::string modules = std::string(LUMARIN_SOURCE_DIR) + "/tools/scheme_reference/node_modules";
    // Opening the package's own package.json serves as the test that it is installed.
    if (std::ifstream(modules + "/vscode-textmate/package.json")) {
        // The child process writes to the same standard output. Without the flush, lines still
        // buffered here would appear after its own when the output goes to a pipe or file.
        std::fflush(stdout);
        std::string command =
            "node '" + script + "' '" + themes + "' '" + theme + "' " + std::to_string(rounds);
        // A failing script is reported but leaves the exit code at 0, as the figures above stand
        // without it.
        if (std::system(command.c_str()) != 0)
            std::printf("vscode-textmate: the node script failed\n");
    } else {
        std::printf("vscode-textmate: not installed (npm ci in tools/scheme_reference)\n");
    }
    return 0;
}
