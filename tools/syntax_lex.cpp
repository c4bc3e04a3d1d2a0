// syntax_lex: lexes text files with a syntax definition as the editor does and prints every
// line's scopes, run-length encoded, for differential tests against another tokenizer.
//
//   syntax_lex [--force-oniguruma] PACKAGES_DIR SYNTAX_PATH INPUT...
//
// PACKAGES_DIR is mounted as "Packages/"; SYNTAX_PATH is the definition's resource path
// ("Packages/X/Y.tmLanguage"). Output per input: "F" and the input path, then per line
// "L <line>" followed by one tab-separated "<code points>:<scope path>" per run (the line feed
// left out). --force-oniguruma runs every pattern on Oniguruma. Exit status 1 when the definition
// does not build (the message on stderr) or an input cannot be read.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiled_syntax.h"
#include "flat_contexts.h"
#include "lexer.h"
#include "parse_exception.h"
#include "resource_loader.h"
#include "syntax_resolution.h"
#include "unicode.h"

namespace {

int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

std::unique_ptr<CompiledSyntax> build(resource_loader& tree, const std::string& path, arena& texts,
                                      std::string& error) {
    text_pool pool(texts);
    std::vector<FlatContext*> flat;
    try {
        ResolvedSyntax resolved;
        syntax_scope_table scopes;
        load_resolved_syntax(tree, substring(path), scopes, resolved, nullptr, false);
        build_flat_contexts(resolved, pool, flat, substring(path));
        auto compiled = build_compiled_syntax(flat, "", nullptr);
        delete_flat_contexts(flat);
        return compiled;
    } catch (const std::exception& e) {
        delete_flat_contexts(flat);
        error = e.what();
        return nullptr;
    }
}

} // namespace

int main(int argc, char** argv) {
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--force-oniguruma") == 0) {
        set_context_matcher_force_oniguruma(true);
        ++arg;
    }
    if (argc - arg < 2) {
        std::fprintf(stderr,
                     "usage: syntax_lex [--force-oniguruma] PACKAGES_DIR SYNTAX_PATH INPUT...\n");
        return 2;
    }
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    tree.mount({{"Packages/", argv[arg]}});
    arena texts;
    std::string error;
    std::unique_ptr<CompiledSyntax> syntax = build(tree, argv[arg + 1], texts, error);
    if (!syntax) {
        std::fprintf(stderr, "error: %s\n", error.c_str());
        return 1;
    }
    LexScratch scratch;
    std::vector<LexToken> tokens;
    std::string out;
    for (int i = arg + 2; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        std::stringstream bytes;
        bytes << in.rdbuf();
        ustring text = utf8_to_u32string(substring(bytes.str()));
        out = "F ";
        out += argv[i];
        out += "\n";
        const LexerState* state = syntax->start_state();
        size_t line_number = 0;
        for (size_t begin = 0; begin < text.size(); ++line_number) {
            size_t lf = text.find(U'\n', begin);
            size_t end = lf == ustring::npos ? text.size() : lf + 1;
            const char32_t* b = text.data() + begin;
            const char32_t* e = text.data() + end;
            tokens.clear();
            state = syntax_lex_line(scratch, state, b, e, tokens);
            out += "L " + std::to_string(line_number);
            const interned_scope* run_scope = nullptr;
            size_t run = 0;
            auto flush = [&] {
                if (run)
                    out += "\t" + std::to_string(run) + ":" + run_scope->text().to_string();
                run = 0;
            };
            for (const LexToken& t : tokens) {
                size_t n = static_cast<size_t>(t.end - t.begin);
                if (t.end > t.begin && t.end[-1] == U'\n')
                    --n;
                if (!n)
                    continue;
                if (t.scope != run_scope)
                    flush();
                run_scope = t.scope;
                run += n;
            }
            flush();
            out += "\n";
            begin = end;
        }
        std::fwrite(out.data(), 1, out.size(), stdout);
    }
    return 0;
}
