// Building a syntax with and without its caches: tm-grammars' c.json (converted as the lexer's
// differential test converts it) compiled cold (empty cache folder, no shared pattern sets: the
// definition is parsed and every pattern set compiled) and warm (the definition cache and the
// ".rcache" of the cold build present, the process-wide sets dropped: a new start of the
// editor), each with its first line lexed; beside the reference TextMate tokenizer's loadGrammar
// and first tokenizeLine of the same grammar in the same run (tools/textmate_oracle, when its
// node packages are installed). Medians of RUNS runs; the machine's load is printed with them.
//
//   syntax_compile_bench [RUNS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "atom_table.h"
#include "bench_command.h"
#include "compiled_syntax.h"
#include "context_matcher.h"
#include "flat_contexts.h"
#include "rcache.h"
#include "resource_loader.h"
#include "syntax_loader.h"
#include "syntax_resolution.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

const char32_t first_line[] = U"int main(void) { return 0; }\n";

std::string load_average() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct timing {
    double compile = 0;    // get_syntax + compile
    double first_line = 0; // lexing the first line after it
    uint64_t sets_compiled = 0;
    size_t oniguruma_patterns = 0; // compiled by every build: Oniguruma keeps no stored form
    bool built = false;
};

// One build as a fresh start of the editor would do it: new resource tree, new loader, no sets
// shared from earlier builds.
timing build_once(const fs::path& packages, const fs::path& cache) {
    drop_shared_pattern_sets();
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    tree.mount({{"Packages/", packages.string()}, {"Cache/", cache.string()}});
    SyntaxLoader loader(&tree);
    timing t;
    uint64_t before = pattern_sets_compiled();
    auto t0 = clock_type::now();
    SP<Syntax> syntax = loader.get_syntax("Packages/G/c.tmLanguage");
    lexing_guard guard(syntax.get());
    syntax->compile();
    auto t1 = clock_type::now();
    LexScratch* scratch = syntax->new_scratch();
    std::vector<LexToken> tokens;
    syntax->lex_line(scratch, syntax->initial_state(), first_line,
                     first_line + std::char_traits<char32_t>::length(first_line), tokens);
    auto t2 = clock_type::now();
    syntax->free_scratch(scratch);
    t.compile = std::chrono::duration<double>(t1 - t0).count();
    t.first_line = std::chrono::duration<double>(t2 - t1).count();
    t.sets_compiled = pattern_sets_compiled() - before;
    t.built = syntax->main_scope()->text().to_string() == "source.c ";
    for (const CompiledContext* c : syntax->compiled()->contexts())
        for (size_t i = 0; i < c->matcher.pattern_count(); ++i)
            t.oniguruma_patterns += c->matcher.on_oniguruma(i) ? 1 : 0;
    return t;
}

// Where a warm build's time goes: reading and resolving the definition (through its cache) with
// the flat build, and reading the ".rcache" alone.
void warm_phases(const fs::path& packages, const fs::path& cache, int runs) {
    std::vector<double> definition, sets;
    for (int i = 0; i < runs; ++i) {
        drop_shared_pattern_sets();
        resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
        tree.mount({{"Packages/", packages.string()}, {"Cache/", cache.string()}});
        auto t0 = clock_type::now();
        arena texts;
        text_pool pool(texts);
        std::vector<FlatContext*> flat;
        ResolvedSyntax resolved;
        syntax_scope_table scopes;
        load_resolved_syntax(tree, "Packages/G/c.tmLanguage", scopes, resolved, nullptr, false);
        build_flat_contexts(resolved, pool, flat, "Packages/G/c.tmLanguage");
        auto t1 = clock_type::now();
        CompiledSyntax syntax;
        read_rcache("Cache/G/c.tmLanguage.rcache", &tree, syntax);
        auto t2 = clock_type::now();
        delete_flat_contexts(flat);
        definition.push_back(std::chrono::duration<double>(t1 - t0).count());
        sets.push_back(std::chrono::duration<double>(t2 - t1).count());
    }
    std::printf("  of which: definition read, resolved and flattened %.2f ms; .rcache read %.2f "
                "ms\n",
                median(definition) * 1e3, median(sets) * 1e3);
}

} // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    std::string source = LUMARIN_SOURCE_DIR;
    fs::path tmp = fs::temp_directory_path() / ("syntax_compile_bench." + std::to_string(getpid()));
    fs::path packages = tmp / "Packages";
    fs::path cache = tmp / "Cache";
    fs::create_directories(packages / "G");
    std::string json = (tmp / "c.json").string();
    std::string convert = "python3 " + source + "/syntax/tm_grammar_check.py --convert " +
                          "--remove-capture-patterns " + source +
                          "/syntax/testdata/tm-grammars/c.json.xz " + json + " " +
                          (packages / "G" / "c.tmLanguage").string() + " > /dev/null";
    if (std::system(convert.c_str()) != 0) {
        std::fprintf(stderr, "cannot convert the grammar\n");
        fs::remove_all(tmp);
        return 1;
    }
    std::printf("grammar: tm-grammars c.json; %d runs each, medians; load average before: %s\n",
                runs, load_average().c_str());

    std::vector<double> cold, cold_first, warm, warm_first;
    uint64_t cold_sets = 0, warm_sets = 0;
    size_t oniguruma_patterns = 0;
    for (int i = 0; i < runs; ++i) {
        fs::remove_all(cache);
        fs::create_directories(cache);
        timing c = build_once(packages, cache);
        timing w = build_once(packages, cache);
        if (!c.built || !w.built) {
            std::fprintf(stderr, "the grammar did not build (see the log)\n");
            fs::remove_all(tmp);
            return 1;
        }
        cold.push_back(c.compile);
        cold_first.push_back(c.first_line);
        warm.push_back(w.compile);
        warm_first.push_back(w.first_line);
        cold_sets = c.sets_compiled;
        warm_sets = w.sets_compiled;
        oniguruma_patterns = w.oniguruma_patterns;
    }
    double cold_total = median(cold) + median(cold_first);
    double warm_total = median(warm) + median(warm_first);
    std::printf("cold compile: %.2f ms (+ first line %.3f ms; %llu pattern sets compiled)\n",
                median(cold) * 1e3, median(cold_first) * 1e3,
                static_cast<unsigned long long>(cold_sets));
    std::printf("warm compile: %.2f ms (+ first line %.3f ms; %llu pattern sets compiled)\n",
                median(warm) * 1e3, median(warm_first) * 1e3,
                static_cast<unsigned long long>(warm_sets));
    warm_phases(packages, cache, runs);
    std::printf("  and the rest: contexts built, %zu pattern uses on Oniguruma compiled\n",
                oniguruma_patterns);
    std::printf("warm is %.1fx faster than cold (compile and first line)\n",
                warm_total > 0 ? cold_total / warm_total : 0.0);

    std::string oracle = source + "/tools/textmate_oracle";
    if (fs::exists(oracle + "/node_modules/vscode-textmate")) {
        std::string out =
            bench_command_output("node " + oracle + "/tokenize.js load " + json +
                                 " 'int main(void) { return 0; }' " + std::to_string(runs));
        double load = 0, first = 0;
        if (std::sscanf(out.c_str(), "%lf %lf", &load, &first) == 2)
            std::printf("vscode-textmate: loadGrammar %.2f ms, first tokenizeLine %.2f ms "
                        "(together %.2f ms)\n",
                        load * 1e3, first * 1e3, (load + first) * 1e3);
        else
            std::printf("vscode-textmate: the node script failed\n");
    } else {
        std::printf("vscode-textmate: not run (no node packages: npm ci in %s)\n", oracle.c_str());
    }
    std::printf("load average after: %s\n", load_average().c_str());
    fs::remove_all(tmp);
    return 0;
}
