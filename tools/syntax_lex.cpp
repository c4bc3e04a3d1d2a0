// syntax_lex: lexes text files with a syntax definition as the editor does and prints every
// line's scopes, run-length encoded, for differential tests against another tokenizer.
//
//   syntax_lex [--force-oniguruma] [--scope SCOPE=PATH]... PACKAGES_DIR SYNTAX_PATH INPUT...
//
// PACKAGES_DIR (one package or a folder) is mounted as "Packages/", and each X.lumarin-package
// in a folder as "Packages/X/" too; SYNTAX_PATH is the definition's resource path
// ("Packages/Y.tmLanguage" or "Packages/X/Y.tmLanguage"). Each --scope names the definition
// that an include of SCOPE reads (as the editor's syntax list does); without one, includes of
// other syntaxes' scopes find nothing. Output per input: "F" and the input path, then per line
// "L <line>" followed by one tab-separated "<code points>:<scope path>" per run (the line feed
// left out). --force-oniguruma runs every pattern on Oniguruma. Exit status 1 when the definition
// does not build (the message on stderr) or an input cannot be read.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

std::unique_ptr<CompiledSyntax> build(resource_loader& tree, const std::string& path,
                                      const syntax_scope_table& scopes, arena& texts,
                                      std::string& error) {
    text_pool pool(texts);
    std::vector<FlatContext*> flat;
    try {
        ResolvedSyntax resolved;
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
    syntax_scope_table scopes;
    bool usage = false;
    for (;;) {
        if (arg < argc && std::strcmp(argv[arg], "--force-oniguruma") == 0) {
            set_context_matcher_force_oniguruma(true);
            ++arg;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "--scope") == 0) {
            const std::string named = argv[arg + 1];
            const size_t equals = named.find('=');
            if (equals == std::string::npos || equals == 0 || equals + 1 == named.size())
                usage = true;
            else
                scopes.find_or_insert(named.substr(0, equals)) = named.substr(equals + 1);
            arg += 2;
        } else {
            break;
        }
    }
    if (usage || argc - arg < 2) {
        std::fprintf(stderr, "usage: syntax_lex [--force-oniguruma] [--scope SCOPE=PATH]... "
                             "PACKAGES_DIR SYNTAX_PATH INPUT...\n");
        return 2;
    }
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    mount_list mounts = {{"Packages/", argv[arg]}};
    std::error_code ec;
    if (std::filesystem::is_directory(argv[arg], ec)) {
        mount_list archives;
        for (const auto& entry : std::filesystem::directory_iterator(argv[arg], ec))
            if (entry.path().extension() == ".lumarin-package")
                archives.emplace_back("Packages/" + entry.path().stem().string() + "/",
                                      entry.path().string());
        std::sort(archives.begin(), archives.end());
        mounts.insert(mounts.end(), archives.begin(), archives.end());
    }
    tree.mount(mounts);
    arena texts;
    std::string error;
    std::unique_ptr<CompiledSyntax> syntax = build(tree, argv[arg + 1], scopes, texts, error);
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
