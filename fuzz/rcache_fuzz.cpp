// Fuzzes the compiled pattern-set cache: the input is the body of a ".rcache" file of a small
// syntax. A body the reader accepts is written with a good header, the syntax is built through
// it (the sets it gives run without compiling) and a few lines are lexed. The corpus seeds are the
// real body of the syntax below.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "byte_buffer.h"
#include "cache_file.h"
#include "compiled_syntax.h"
#include "context_matcher.h"
#include "fuzz_check.h"
#include "lexer.h"
#include "rcache.h"
#include "regex_instruction.h"
#include "resource_loader.h"
#include "syntax_loader.h"
#include "unicode.h"

namespace {

int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

const char* const syntax_text = R"(%YAML 1.2
---
name: F
scope: source.f
contexts:
  main:
    - match: '\b(if|else|while|return)\b'
      scope: keyword.control.f
    - match: '\b[0-9]+(\.[0-9]*)?([eE][-+]?[0-9]+)?\b'
      scope: constant.numeric.f
    - match: '"'
      push: string
    - match: '//'
      push: comment
    - match: '(?<![a-z])([a-z_]\w*)\s*(?=\()'
      captures:
        1: entity.name.function.f
    - match: '[{}()\[\];,]'
      scope: punctuation.f
  string:
    - meta_scope: string.quoted.double.f
    - match: '\\[nt"\\]|\\x[0-9a-fA-F]{2}'
      scope: constant.character.escape.f
    - match: '"'
      pop: true
  comment:
    - meta_scope: comment.line.f
    - match: '$\n?'
      pop: true
)";

const char32_t* const lines[] = {
    U"if (x1 == 42.5e3) { return f(\"a\\tb\\x41\"); } // done\n",
    U"while (count_2) go(); else\n",
    U"\"open string\\\n",
    U"still in it\" 7 // tail\n",
};

struct fuzz_tree {
    std::filesystem::path root;

    fuzz_tree() {
        root = std::filesystem::temp_directory_path() /
               ("rcache_fuzz." + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(root / "Packages" / "F");
        std::filesystem::create_directories(root / "Cache" / "F");
        std::ofstream(root / "Packages" / "F" / "F.lumarin-syntax") << syntax_text;
    }
    ~fuzz_tree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_tree files;
    substring body(reinterpret_cast<const char*>(data), reinterpret_cast<const char*>(data) + size);
    // A body the reader refuses only makes the build compile everything, as with no file (the
    // tests cover that); what matters here is that whatever it accepts runs safely.
    std::vector<SP<SharedPatternSet>> sets;
    if (!read_rcache_body(body, sets))
        return 0;
    byte_buffer file;
    if (!encode_cache_file(rcache_magic, rcache_key(), body, file))
        return 0;
    {
        std::ofstream out(files.root / "Cache" / "F" / "F.lumarin-syntax.rcache",
                          std::ios::binary | std::ios::trunc);
        out.write(file.str().begin, static_cast<std::streamsize>(file.size()));
    }
    // Sets shared by an earlier input would win over the file's.
    drop_shared_pattern_sets();
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    tree.mount({{"Packages/", (files.root / "Packages").string()},
                {"Cache/", (files.root / "Cache").string()}});
    SyntaxLoader loader(&tree);
    SP<Syntax> syntax = loader.get_syntax("Packages/F/F.lumarin-syntax");
    lexing_guard guard(syntax.get());
    syntax->compile();
    CHECK(syntax->main_scope()->text().to_string() == "source.f ");

    LexScratch* scratch = syntax->new_scratch();
    std::vector<LexToken> tokens;
    const LexerState* state = syntax->initial_state();
    for (const char32_t* line : lines) {
        const char32_t* end = line + std::char_traits<char32_t>::length(line);
        tokens.clear();
        state = syntax->lex_line(scratch, state, line, end, tokens);
        CHECK(state != nullptr);
        const char32_t* at = line;
        for (const LexToken& t : tokens) {
            CHECK(t.begin == at && t.end > t.begin);
            at = t.end;
        }
        CHECK(at == end);
    }
    syntax->free_scratch(scratch);
    return 0;
}
