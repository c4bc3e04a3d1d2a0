// Fuzzes compiling a syntax and lexing with it. Input: a .lumarin-syntax file (YAML), or a
// .tmLanguage property list when it starts with "<?xml" or "<plist", a NUL byte, then the text to
// lex. The syntax goes through the whole road (read, resolve, flatten, compile);
// a definition that fails is fine, but whatever compiles must lex every line under the text
// model's contract: tokens of 1 to 255 code points cover the line in order, a LF is a token of
// its own, and only the first token of a line carries the state at its start.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "compiled_syntax.h"
#include "flat_contexts.h"
#include "lexer.h"
#include "resource_loader.h"
#include "syntax_resolution.h"
#include "unicode.h"

namespace {

int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

struct fuzz_tree {
    std::filesystem::path root;
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};

    fuzz_tree() {
        root = std::filesystem::temp_directory_path() /
               ("syntax_lex_fuzz." + std::to_string(static_cast<long>(::getpid())));
        std::filesystem::create_directories(root / "F");
        std::ofstream(root / "F" / "F.lumarin-syntax") << "";
        std::ofstream(root / "F" / "F.tmLanguage") << "";
        tree.mount({{"Packages/", root.string()}});
    }
    ~fuzz_tree() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
};

void check(bool ok) {
    if (!ok)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static fuzz_tree files;
    const char* bytes = reinterpret_cast<const char*>(data);
    const char* nul = static_cast<const char*>(memchr(bytes, 0, size));
    if (!nul)
        return 0;
    substring definition(bytes, nul);
    bool plist = definition.view().starts_with("<?xml") || definition.view().starts_with("<plist");
    const std::string path = plist ? "Packages/F/F.tmLanguage" : "Packages/F/F.lumarin-syntax";
    {
        std::ofstream out(files.root / "F" / (plist ? "F.tmLanguage" : "F.lumarin-syntax"),
                          std::ios::binary | std::ios::trunc);
        out.write(bytes, nul - bytes);
    }
    ustring text = utf8_to_u32string(substring(nul + 1, bytes + size));
    arena texts;
    text_pool pool(texts);
    std::vector<FlatContext*> flat;
    std::unique_ptr<CompiledSyntax> syntax;
    try {
        ResolvedSyntax resolved;
        syntax_scope_table scopes;
        load_resolved_syntax(files.tree, substring(path), scopes, resolved, nullptr, false);
        build_flat_contexts(resolved, pool, flat, substring(path));
        syntax = flat.empty() ? make_plain_text_syntax() : build_compiled_syntax(flat, "", nullptr);
    } catch (const std::exception&) {
    }
    delete_flat_contexts(flat);
    if (!syntax)
        return 0;
    LexScratch scratch;
    std::vector<LexToken> tokens;
    const LexerState* state = syntax->start_state();
    // Twice over the text: the second pass starts from the states the first one left.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t begin = 0; begin < text.size();) {
            size_t lf = text.find(U'\n', begin);
            size_t end = lf == ustring::npos ? text.size() : lf + 1;
            const char32_t* b = text.data() + begin;
            const char32_t* e = text.data() + end;
            tokens.clear();
            const LexerState* given = state;
            state = syntax_lex_line(scratch, state, b, e, tokens);
            check(state != nullptr);
            const char32_t* at = text.data() + begin;
            for (size_t i = 0; i < tokens.size(); ++i) {
                const LexToken& t = tokens[i];
                check(t.begin == at && t.end > t.begin && t.end - t.begin <= 255);
                check(t.scope != nullptr);
                check(t.state == (i == 0 ? given : nullptr));
                for (const char32_t* p = t.begin; p < t.end; ++p)
                    check(*p != U'\n' || t.end - t.begin == 1);
                at = t.end;
            }
            check(at == text.data() + end);
            begin = end;
        }
    }
    return 0;
}
