// Fuzzes resolution: the input is the main .lumarin-syntax file of a package beside two fixed
// syntaxes it may reference (by scope, by path, by file name, with "#context"). Resolution and the
// flat context build succeed or throw ParseException; nothing else escapes, and a success gives
// "main" first and targets inside the output.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <unordered_set>

#include "flat_contexts.h"
#include "fuzz_check.h"
#include "log.h"
#include "parse_exception.h"
#include "resource_loader.h"
#include "syntax_resolution.h"

namespace {

// Reaches the embed, with_prototype, variable and $top_level_main paths whatever the input holds.
// Its inner context embeds source.third, whose main includes source.fuzz, so an input that refers
// to this syntax closes a cycle through all three files.
const char* const other_syntax =
    "%YAML 1.2\n---\nscope: source.other\nvariables:\n  v: '[a-z]'\ncontexts:\n"
    "  prototype:\n    - match: '#'\n  main:\n    - match: '{{v}}'\n      push: inner\n"
    "    - include: $top_level_main\n  inner:\n    - meta_scope: inner\n    - match: x\n"
    "      pop: true\n      with_prototype:\n        - match: y\n    - match: e\n"
    "      embed: scope:source.third\n      escape: E\n";
// Mixes the reference forms: a set with two targets, one local and one by file name with #inner,
// then an include by scope that leads back to the input.
const char* const third_syntax =
    "%YAML 1.2\n---\nscope: source.third\ncontexts:\n  main:\n    - match: t\n"
    "      set: [main, Other.lumarin-syntax#inner]\n    - include: scope:source.fuzz\n";

struct fixture {
    fixture() {
        // A writable array, because mkdtemp replaces the XXXXXX in place.
        char pattern[] = "/tmp/lumarin-resolve-fuzz-XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder + "/P");
        std::ofstream(folder + "/P/Other.lumarin-syntax") << other_syntax;
        std::ofstream(folder + "/P/Third.lumarin-syntax") << third_syntax;
        // The empty file gives the tree a Main entry before the mount; each run then replaces only
        // its contents.
        std::ofstream(folder + "/P/Main.lumarin-syntax") << "";
        tree.mount({{"Packages/", folder}});
        // Scopes are bound to paths by hand, so source.fuzz leads to the input even when the input
        // declares another scope or none.
        scopes.find_or_insert("source.other") = "Packages/P/Other.lumarin-syntax";
        scopes.find_or_insert("source.third") = "Packages/P/Third.lumarin-syntax";
        scopes.find_or_insert("source.fuzz") = "Packages/P/Main.lumarin-syntax";
    }
    ~fixture() { std::filesystem::remove_all(folder); }
    std::string folder;
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    syntax_scope_table scopes;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fixture f;
    // The temporary stream closes at the end of this statement, so the bytes are on file before
    // the load reads them. Truncation keeps the tail of a longer earlier input out.
    std::ofstream(f.folder + "/P/Main.lumarin-syntax", std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    ResolvedSyntax resolved;
    // Declared outside the try so that contexts built before a throw still reach
    // delete_flat_contexts.
    std::vector<FlatContext*> flat;
    arena storage;
    text_pool pool(storage);
    try {
        load_resolved_syntax(f.tree, "Packages/P/Main.lumarin-syntax", f.scopes, resolved, nullptr,
                             false);
        build_flat_contexts(resolved, pool, flat, "Packages/P/Main.lumarin-syntax");
        CHECK(!flat.empty());
        // Targets are compared by address, so a pointer to a context outside flat fails without
        // being followed.
        std::unordered_set<const FlatContext*> made(flat.begin(), flat.end());
        for (const FlatContext* c : flat)
            for (const FlatPattern& p : c->patterns)
                for (const FlatContext* t : p.targets)
                    CHECK(made.count(t) == 1);
    } catch (const ParseException&) {
    }
    delete_flat_contexts(flat);
    return 0;
}
