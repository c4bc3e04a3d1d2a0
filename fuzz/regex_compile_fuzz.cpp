// Fuzzes the own regex engine's pattern parser and both compilers with any bytes, and runs what
// compiles. Checks that the two compilers agree on whether a pattern is valid, that a failure
// always comes with a message, that every compiled program passes the stored-program check, and
// that a program finds the same match and groups with and without its start filter.
// The input's lines also go into one pattern set, which is stored and read back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "byte_reader.h"
#include "program_validator.h"
#include "regex_pattern_set.h"
#include "regex_program.h"
#include "regex_scratch.h"

namespace {

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "regex_compile_fuzz: %s\n", what);
        std::abort();
    }
}

const char* const k_subjects[] = {"",
                                  "abc",
                                  "a\nb\n",
                                  "xx\xC3\xA9 12 _-",
                                  "aaaaaaaaaaaaaaaa",
                                  "\xE2\x84\xAA\xF0\x9F\x98\x80\xFF"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096)
        return 0;
    std::string pattern(reinterpret_cast<const char*>(data), size);
    regex_scratch scratch;
    bool valid[2];
    bool too_large[2];
    int k = 0;
    for (int flags : {0, regex_program::direct}) {
        regex_program program;
        std::string message;
        int line = -1;
        int column = -1;
        valid[k] = program.compile(pattern, flags, &message, &line, &column);
        too_large[k] = !valid[k] && message == "Pattern is too large";
        ++k;
        if (!valid[k - 1]) {
            check(!message.empty() && line >= 0 && column >= 0, "failure without a message");
            continue;
        }
        check(regex_validate_program(program, 0), "compiled program fails the check");
        // The start filter only leaves out threads that would die: without it, the same match
        // and the same groups.
        regex_program plain = program;
        plain.start_filter = regex_start_filter();
        std::vector<substring> captures;
        std::vector<substring> plain_captures;
        substring span;
        substring plain_span;
        auto compare = [&](substring subject) {
            bool matched = program.match_with(subject, subject, &span, &captures, scratch);
            bool plain_matched =
                plain.match_with(subject, subject, &plain_span, &plain_captures, scratch);
            check(matched == plain_matched, "the start filter changes whether it matches");
            if (!matched)
                return;
            check(span.begin == plain_span.begin && span.end == plain_span.end,
                  "the start filter changes the match");
            check(captures.size() == plain_captures.size(), "the start filter changes the groups");
            for (size_t i = 0; i < captures.size(); ++i)
                check(captures[i].begin == plain_captures[i].begin &&
                          captures[i].end == plain_captures[i].end,
                      "the start filter changes a group");
        };
        for (const char* subject : k_subjects)
            compare(subject);
        compare(pattern);
    }
    // The compilers' size bounds differ; otherwise they accept the same patterns.
    check(too_large[0] || too_large[1] || valid[0] == valid[1], "the compilers disagree");

    std::vector<regex_pattern_entry> entries;
    size_t start = 0;
    for (size_t i = 0; i <= pattern.size(); ++i) {
        if (i == pattern.size() || pattern[i] == '\n') {
            entries.push_back(
                {pattern.substr(start, i - start), static_cast<int32_t>(entries.size() % 4), -1});
            start = i + 1;
        }
    }
    regex_pattern_set set;
    set.compile(entries);
    byte_buffer stored;
    set.write(stored);
    byte_reader in(stored.str());
    regex_pattern_set loaded;
    check(loaded.read(in), "a compiled set does not read back");
    std::u32string text = U"ab\u00E9 12\nK";
    usubstring match;
    std::vector<usubstring> captures;
    loaded.run(text, text, 2, &match, captures, scratch);
    return 0;
}
