// A full snippet load of 2,000 snippet files from a zipped package beside reading the same files
// alone through the same resource tree, in the same run. Goal: the load within 1.5 times the
// reading.
//
// Usage: snippet_load_bench [FILES [ROUNDS]]   (default 2,000 files, 7 rounds)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "arena.h"
#include "char_buffer.h"
#include "resource_loader.h"
#include "snippet_manager.h"

namespace {

namespace fs = std::filesystem;

// The clock is monotonic, so a change of the system time during a round can't distort a figure.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int snippet_bench_order(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

} // namespace

int main(int argc, char** argv) {
    const int files = argc > 1 ? std::atoi(argv[1]) : 2000;
    const fs::path root =
        fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") / "lumarin_snippet_bench";
    // Clears what an earlier run left: zip adds to an archive that already exists, so old entries
    // would stay in it and the final count would not match.
    fs::remove_all(root);
    const fs::path source = root / "src";
    for (int i = 0; i < files; ++i) {
        // A hundred files go to each folder: number 1234 becomes group12/s1234.lumarin-snippet.
        const fs::path file = source / ("group" + std::to_string(i / 100)) /
                              ("s" + std::to_string(i) + ".lumarin-snippet");
        fs::create_directories(file.parent_path());
        // The stream is a temporary, closed at the end of the statement, so each file is complete
        // on disk before zip reads it.
        std::ofstream(file)
            << "<snippet>\n\t<content><![CDATA[for (int ${1:i} = 0; $1 < ${2:n}; ++$1) {\n"
               "\t${0:// body "
            << i << "}\n}]]></content>\n\t<tabTrigger>for" << i
            << "</tabTrigger>\n\t<scope>source.c</scope>\n"
               "\t<description>Loop "
            << i << "</description>\n</snippet>\n";
    }
    const fs::path archive = root / "Bench.lumarin-package";
    // The cd makes the entry names relative to the source folder, such as
    // group0/s5.lumarin-snippet, and -D leaves out entries for the folders themselves.
    const std::string zip =
        "cd '" + source.string() + "' && zip -q -r -D '" + archive.string() + "' .";
    if (std::system(zip.c_str()) != 0) {
        std::fprintf(stderr, "zip failed\n");
        return 1;
    }
    resource_loader tree([](substring) { return snippet_bench_order; }, ".lumarin-package");
    tree.mount({{"Packages/Bench/", archive.string()}});
    std::vector<file_info> found;
    arena paths(4096);
    tree.find_files(substring("*.lumarin-snippet"), found, paths);

    // Rounds back to back, each side once per round; every round is printed and the ranges
    // follow.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 7;
    std::vector<double> loads, reads, ratios;
    size_t loaded = 0;
    for (int run = 0; run < rounds; ++run) {
        auto start = std::chrono::steady_clock::now();
        size_t bytes = 0;
        for (const file_info& f : found) {
            char_buffer out;
            if (tree.read_file(f.path, out, 1 << 20))
                bytes += out.size();
        }
        reads.push_back(seconds_since(start));
        // With nothing read there is no reading time worth dividing by, so the run ends as failed.
        if (bytes == 0)
            return 1;

        start = std::chrono::steady_clock::now();
        // A new manager in each round makes every load start from nothing; its construction counts
        // in the time, its destruction does not.
        SnippetManager manager(tree);
        manager.load_all();
        loaded = manager.snippets().size();
        loads.push_back(seconds_since(start));
        // Both times come from the same round: a load of 0.030 s over a reading of 0.020 s gives
        // 1.50.
        ratios.push_back(loads.back() / reads.back());
        std::printf("round %d: load %.4f s   reading alone %.4f s   ratio %.2f\n", run + 1,
                    loads.back(), reads.back(), ratios.back());
    }
    fs::remove_all(root);
    std::printf("%zu files found, %zu snippets loaded\n", found.size(), loaded);
    // Dereferencing needs a non-empty vector, which holds because at least one round runs.
    auto range = [](const std::vector<double>& v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
    };
    std::printf("%d rounds: load %.4f-%.4f s   reading alone %.4f-%.4f s   ratio %.2f-%.2f "
                "(goal <= 1.5)\n",
                rounds, range(loads).first, range(loads).second, range(reads).first,
                range(reads).second, range(ratios).first, range(ratios).second);
    // The status reflects only whether the last round loaded as many snippets as were written; a
    // ratio above the goal is printed but does not fail the run.
    return loaded == size_t(files) ? 0 : 1;
}
