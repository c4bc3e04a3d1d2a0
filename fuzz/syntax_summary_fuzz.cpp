// Fuzzes the syntax summary: the input is the body of "Cache/Default/Syntax Summary.cache" beside
// three fixed definitions with fixed modification times, then the finder rescans. A body that is
// accepted registers only the definitions' own paths; any other body is a silent miss that
// regenerates the summary. Nothing escapes. The same bytes, read as a file's first lines, go
// through the first-line choice (mode lines and rules).
//
// Seeds: with LUMARIN_SUMMARY_SEED set to a file path, the first run writes the body the finder
// generates for the fixture there.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "cache_file.h"
#include "char_buffer.h"
#include "fuzz_check.h"
#include "resource_loader.h"
#include "syntax_finder.h"

namespace {

const char* const files[][2] = {
    {"A/A.lumarin-syntax",
     "%YAML 1.2\n---\nname: A\nscope: source.a\nfile_extensions: [a, tar.a]\n"
     "first_line_match: '^#!.*\\ba\\b'\ncontexts:\n  main:\n    - match: a\n"},
    {"B/B.tmLanguage",
     "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>name</key><string>B</string>"
     "<key>scopeName</key><string>source.b</string><key>fileTypes</key><array><string>b"
     "</string></array><key>patterns</key><array/></dict></plist>"},
    {"C/C.lumarin-syntax", "name: [broken\n"},
};

struct fixture {
    fixture() {
        char pattern[] = "/tmp/lumarin-summary-fuzz-XXXXXX";
        folder = mkdtemp(pattern);
        std::filesystem::create_directories(folder + "/Cache");
        for (const auto& f : files) {
            const std::filesystem::path p = std::filesystem::path(folder) / "Packages" / f[0];
            std::filesystem::create_directories(p.parent_path());
            std::ofstream(p, std::ios::binary) << f[1];
            std::filesystem::last_write_time(
                p, std::filesystem::file_time_type(std::chrono::hours(24 * 365 * 50)));
        }
        tree.mount({{"Packages/", folder + "/Packages"}, {"Cache/", folder + "/Cache"}});
        finder = std::make_unique<SyntaxFinder>(&tree);
        if (const char* seed = std::getenv("LUMARIN_SUMMARY_SEED")) {
            char_buffer body;
            if (read_cache_file(tree, SyntaxFinder::summary_path, SyntaxFinder::summary_magic,
                                SyntaxFinder::summary_key(), body))
                std::ofstream(seed, std::ios::binary) << body.to_string();
        }
    }
    ~fixture() {
        finder.reset();
        std::filesystem::remove_all(folder);
    }
    std::string folder;
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    std::unique_ptr<SyntaxFinder> finder;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fixture f;
    const substring body(reinterpret_cast<const char*>(data),
                         reinterpret_cast<const char*>(data) + size);
    syntax_summary decoded;
    if (decode_syntax_summary(body, decoded))
        CHECK(encode_syntax_summary(decoded) == body.to_string());
    CHECK(write_cache_file(f.tree, SyntaxFinder::summary_path, SyntaxFinder::summary_magic,
                           SyntaxFinder::summary_key(), body));
    f.finder->rescan();
    const std::set<std::string> known = {"Packages/A/A.lumarin-syntax", "Packages/B/B.tmLanguage",
                                         "Packages/C/C.lumarin-syntax"};
    for (const SyntaxFinder::syntax_info& s : f.finder->syntaxes())
        CHECK(known.count(s.path) == 1);
    for (const auto& scope : f.finder->scope_table())
        CHECK(known.count(scope.value) == 1);
    const std::string found = f.finder->find_syntax_by_file_name("x.tar.a");
    CHECK(found.empty() || known.count(found) == 1);
    f.finder->syntax_for_first_line(U"#!/usr/bin/a\n");
    // The same bytes as a file's first lines (each byte one code point): the mode line reader
    // and the rules give a registered syntax or nothing.
    std::u32string lines;
    for (const char* p = body.begin; p < body.end; ++p)
        lines.push_back(static_cast<unsigned char>(*p));
    const std::string by_line = f.finder->syntax_for_first_line(usubstring(lines));
    CHECK(by_line.empty() || known.count(by_line) == 1);
    const std::string mode = emacs_major_mode(body);
    CHECK(mode.find_first_of(" \t") == std::string::npos);
    return 0;
}
