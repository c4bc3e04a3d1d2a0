// Lexing speed and memory with a real grammar: the first 5 MiB of /usr/include/**/*.h (sorted
// paths) lexed with tm-grammars' c.json (capture "patterns" removed, as the differential test
// converts it), by syntax_lex_line alone and as tokenize_up_to in a text buffer, beside the
// reference TextMate tokenizer's tokenizeLine on the same file and grammar in the same run
// (tools/textmate_oracle, when its node packages are installed).
//
//   lexer_bench [MiB]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_command.h"
#include "bench_source.h"
#include "compiled_syntax.h"
#include "lexer.h"
#include "resource_loader.h"
#include "styler.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "token_storage.h"
#include "token_tree.h"
#include "unicode.h"

namespace {

namespace fs = std::filesystem;
using clock_type = std::chrono::steady_clock;

int nocase_then_bytes(substring a, substring b) { return a.compare_nocase_then_bytes(b); }

double seconds_since(clock_type::time_point t0) {
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Resident memory in bytes.
double resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0;
}

}  // namespace

int main(int argc, char** argv) {
    size_t mib = argc > 1 ? static_cast<size_t>(std::atoi(argv[1])) : 5;
    std::string source = LUMARIN_SOURCE_DIR;
    fs::path tmp = fs::temp_directory_path() / ("lexer_bench." + std::to_string(getpid()));
    fs::create_directories(tmp / "Packages" / "G");
    std::string json = (tmp / "c.json").string();
    std::string convert = "python3 " + source + "/syntax/tm_grammar_check.py --convert " +
                          "--remove-capture-patterns " + source +
                          "/syntax/testdata/tm-grammars/c.json.xz " + json + " " +
                          (tmp / "Packages" / "G" / "c.tmLanguage").string();
    if (std::system(convert.c_str()) != 0) {
        std::fprintf(stderr, "cannot convert the grammar\n");
        fs::remove_all(tmp);
        return 1;
    }
    std::string text = bench_source_text("/usr/include", mib << 20, ".h");
    std::string input = (tmp / "input.h").string();
    std::ofstream(input, std::ios::binary) << text;
    double mb = static_cast<double>(text.size()) / 1e6;
    std::printf("input: %.2f MB of /usr/include/**/*.h, grammar tm-grammars c.json\n", mb);

    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    tree.mount({{"Packages/", (tmp / "Packages").string()}});
    SyntaxLoader loader(&tree);
    SP<Syntax> syntax = loader.get_syntax("Packages/G/c.tmLanguage");
    auto t_compile = clock_type::now();
    {
        lexing_guard guard(syntax.get());
        syntax->compile();
    }
    std::printf("compile: %.3f s\n", seconds_since(t_compile));
    if (syntax->main_scope()->text().to_string() != "source.c ") {
        std::fprintf(stderr, "the grammar did not build (see the log)\n");
        fs::remove_all(tmp);
        return 1;
    }
    ustring code_points = utf8_to_u32string(substring(text));

    // syntax_lex_line over every line; the first pass also grows the state tree and path tables.
    for (int pass = 1; pass <= 2; ++pass) {
        double before = resident_bytes();
        LexScratch scratch;
        std::vector<LexToken> tokens;
        size_t token_count = 0;
        const LexerState* state = syntax->initial_state();
        auto t0 = clock_type::now();
        for (size_t begin = 0; begin < code_points.size();) {
            size_t lf = code_points.find(U'\n', begin);
            size_t end = lf == ustring::npos ? code_points.size() : lf + 1;
            tokens.clear();
            const char32_t* b = code_points.data() + begin;
            const char32_t* e = code_points.data() + end;
            lexing_guard guard(syntax.get());
            state = syntax_lex_line(scratch, state, b, e, tokens);
            token_count += tokens.size();
            begin = end;
        }
        double s = seconds_since(t0);
        std::printf("syntax_lex_line pass %d: %.2f MB/s (%.3f s, %zu tokens, %zu states, "
                    "+%.1f MB resident)\n",
                    pass, mb / s, s, token_count, syntax->compiled()->state_count(),
                    (resident_bytes() - before) / 1e6);
    }

    // tokenize_up_to in a buffer: the text model's road, storing every token. The text is put in
    // as plain text first, so that the timed part is the whole re-lex with the grammar.
    {
        double before = resident_bytes();
        SP<TextBuffer> buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), make_sp<Styler>());
        buffer->insert(0, usubstring(code_points), true);
        buffer->storage().tokenize_up_to(buffer->size());
        double plain = resident_bytes();
        auto t0 = clock_type::now();
        buffer->storage().set_syntax(syntax);
        buffer->storage().tokenize_up_to(buffer->size());
        double s = seconds_since(t0);
        double after = resident_bytes();
        size_t stored = 0;
        for (const TokenStorage::node* n = buffer->storage().first_node(); n; n = n->next)
            stored += n->token_count;
        std::printf("tokenize_up_to: %.2f MB/s (%.3f s, %zu tokens); buffer %.1f MB per MB of "
                    "text lexed with the grammar (%.1f MB as plain text)\n",
                    mb / s, s, stored, (after - before) / 1e6 / mb, (plain - before) / 1e6 / mb);
    }

    std::string oracle = source + "/tools/textmate_oracle";
    if (fs::exists(oracle + "/node_modules/vscode-textmate")) {
        std::string out =
            bench_command_output("node " + oracle + "/tokenize.js bench " + json + " " + input);
        double bytes = 0, s = 0;
        if (std::sscanf(out.c_str(), "%lf %lf", &bytes, &s) == 2 && s > 0)
            std::printf("vscode-textmate tokenizeLine: %.2f MB/s (%.3f s)\n", bytes / 1e6 / s, s);
        else
            std::printf("vscode-textmate: the node script failed\n");
    } else {
        std::printf("vscode-textmate: not run (no node packages: npm ci in %s)\n",
                    oracle.c_str());
    }
    fs::remove_all(tmp);
    return 0;
}
