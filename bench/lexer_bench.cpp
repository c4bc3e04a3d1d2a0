// Lexing speed and memory with real grammars, beside the reference TextMate tokenizer in the same
// run: 1.5 MB of /usr/include/**/*.h with tm-grammars' c.json and 1 MB of the Python standard
// library (/usr/lib/python3*/**/*.py) with python.json, both converted as the differential test
// converts them (capture "patterns" removed). Per language: syntax_lex_line over every line for
// several rounds, each followed by one round of vscode-textmate's tokenizeLine2 loop
// (tools/textmate_oracle, when its node packages are installed), and tokenize_up_to in a text
// buffer once; then the speed ratio of the paired rounds (median, lowest, highest) and the peak
// resident memory of a process that only loads the grammar and lexes the text, ours against
// node's.
//
//   lexer_bench [ROUNDS [LANGUAGE]]   LANGUAGE "c" or "python": that one alone
//   lexer_bench --fallbacks   the patterns of each grammar that run on Oniguruma, counted by the
//                             reason our engine gives for refusing them
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "bench_command.h"
#include "bench_source.h"
#include "compiled_syntax.h"
#include "context_matcher.h"
#include "lexer.h"
#include "regex_program.h"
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

int nocase_then_bytes(substring a, substring b) {
    return a.compare_nocase_then_bytes(b);
}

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

struct Language {
    const char* grammar;   // tm-grammars name
    const char* scope;     // its main scope path
    const char* root;      // source folder
    const char* extension; // of the files taken
    size_t bytes;
};

const Language k_languages[] = {
    {"c", "source.c ", "/usr/include", ".h", 1500000},
    {"python", "source.python ", nullptr, ".py", 1000000},
};

std::string python_root() {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator("/usr/lib"))
        if (e.path().filename().string().rfind("python3.", 0) == 0 && e.is_directory())
            found.push_back(e.path().string());
    std::sort(found.begin(), found.end());
    return found.empty() ? "/usr/lib/python3" : found.back();
}

// Writes the grammar and the input of one language into `tmp`; false when it fails.
bool prepare(const Language& lang, const fs::path& tmp, const std::string& source) {
    fs::create_directories(tmp / "Packages" / "G");
    std::string convert =
        std::string("python3 ") + source +
        "/syntax/tm_grammar_check.py --convert --remove-capture-patterns " + source +
        "/syntax/testdata/tm-grammars/" + lang.grammar + ".json.xz " +
        (tmp / (std::string(lang.grammar) + ".json")).string() + " " +
        (tmp / "Packages" / "G" / (std::string(lang.grammar) + ".tmLanguage")).string();
    if (std::system(convert.c_str()) != 0)
        return false;
    std::string root = lang.root ? lang.root : python_root();
    std::string text = bench_source_text(root.c_str(), lang.bytes, lang.extension);
    std::ofstream(tmp / (std::string("input") + lang.extension), std::ios::binary) << text;
    return true;
}

SP<Syntax> load(SyntaxLoader& loader, const Language& lang) {
    SP<Syntax> syntax =
        loader.get_syntax("Packages/G/" + std::string(lang.grammar) + ".tmLanguage");
    lexing_guard guard(syntax.get());
    syntax->compile();
    return syntax;
}

// One pass of syntax_lex_line over every line; returns the number of tokens.
size_t lex_all(Syntax& syntax, const ustring& code_points) {
    LexScratch scratch;
    std::vector<LexToken> tokens;
    size_t token_count = 0;
    const LexerState* state = syntax.initial_state();
    for (size_t begin = 0; begin < code_points.size();) {
        size_t lf = code_points.find(U'\n', begin);
        size_t end = lf == ustring::npos ? code_points.size() : lf + 1;
        tokens.clear();
        lexing_guard guard(&syntax);
        const char32_t* b = code_points.data() + begin;
        const char32_t* e = code_points.data() + end;
        state = syntax_lex_line(scratch, state, b, e, tokens);
        token_count += tokens.size();
        begin = end;
    }
    return token_count;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// MB/s of one round of vscode-textmate's tokenizeLine2 loop (in a fresh node, after a warm-up);
// 0 when the script fails.
double node_round(const std::string& oracle, const std::string& json, const std::string& input) {
    std::string out =
        bench_command_output("node " + oracle + "/tokenize.js bench2 " + json + " " + input + " 1");
    double bytes = 0, s = 0;
    if (std::sscanf(out.c_str(), " round %lf %lf", &bytes, &s) == 2 && s > 0)
        return bytes / 1e6 / s;
    return 0;
}

// `lexer_bench --peak DIR GRAMMAR`: loads the grammar, lexes the input once and prints the peak
// resident memory in kB, as node's figure is taken.
int peak_main(const fs::path& tmp, const char* grammar) {
    const Language* lang = nullptr;
    for (const Language& l : k_languages)
        if (std::string(l.grammar) == grammar)
            lang = &l;
    if (!lang)
        return 1;
    resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
    tree.mount({{"Packages/", (tmp / "Packages").string()}});
    SyntaxLoader loader(&tree);
    SP<Syntax> syntax = load(loader, *lang);
    std::string text = read_file(tmp / (std::string("input") + lang->extension));
    ustring code_points = utf8_to_u32string(substring(text));
    text = std::string();
    lex_all(*syntax, code_points);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("%ld\n", usage.ru_maxrss);
    return 0;
}

// `lexer_bench --fallbacks`: per language, after one pass over the input, every pattern the
// grammar runs on Oniguruma with the message our engine refuses it with, then the count per
// message. A pattern our engine compiles alone runs on Oniguruma because of where it stands (a
// while condition, an escape, a pop pattern whose back-reference was filled in) or because its
// set was too large for the engine.
int fallbacks_main(const std::string& source) {
    fs::path tmp = fs::temp_directory_path() / ("lexer_bench." + std::to_string(getpid()));
    for (const Language& lang : k_languages) {
        if (!prepare(lang, tmp, source)) {
            std::fprintf(stderr, "cannot convert the grammar %s\n", lang.grammar);
            fs::remove_all(tmp);
            return 1;
        }
        resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
        tree.mount({{"Packages/", (tmp / "Packages").string()}});
        SyntaxLoader loader(&tree);
        SP<Syntax> syntax = load(loader, lang);
        std::string text = read_file(tmp / (std::string("input") + lang.extension));
        lex_all(*syntax, utf8_to_u32string(substring(text)));
        std::map<std::string, int> reasons;
        std::map<std::string, std::string> listed;
        for (const auto& [key, pattern] : syntax->compiled()->onig_cache()) {
            regex_program program;
            std::string message;
            if (program.compile(substring(key.text), 0, &message))
                message = "compiles alone (see above)";
            ++reasons[message];
            listed[key.text] = message;
        }
        std::printf("== %s: %zu patterns on Oniguruma\n", lang.grammar, listed.size());
        for (const auto& [text, message] : listed)
            std::printf("  %-40s %s\n", message.c_str(), text.c_str());
        for (const auto& [message, count] : reasons)
            std::printf("%5d  %s\n", count, message.c_str());
    }
    fs::remove_all(tmp);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--peak")
        return peak_main(argv[2], argv[3]);
    if (argc == 2 && std::string(argv[1]) == "--fallbacks")
        return fallbacks_main(LUMARIN_SOURCE_DIR);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::string source = LUMARIN_SOURCE_DIR;
    std::string oracle = source + "/tools/textmate_oracle";
    bool have_node = fs::exists(oracle + "/node_modules/vscode-textmate");
    fs::path tmp = fs::temp_directory_path() / ("lexer_bench." + std::to_string(getpid()));
    std::string self = fs::read_symlink("/proc/self/exe").string();
    for (const Language& lang : k_languages) {
        if (argc > 2 && std::string(argv[2]) != lang.grammar)
            continue;
        if (!prepare(lang, tmp, source)) {
            std::fprintf(stderr, "cannot convert the grammar %s\n", lang.grammar);
            fs::remove_all(tmp);
            return 1;
        }
        std::string input = (tmp / (std::string("input") + lang.extension)).string();
        std::string json = (tmp / (std::string(lang.grammar) + ".json")).string();
        std::string text = read_file(input);
        double mb = static_cast<double>(text.size()) / 1e6;
        std::printf("== %s: %.2f MB of %s/**/*%s, grammar tm-grammars %s.json\n", lang.grammar, mb,
                    lang.root ? lang.root : python_root().c_str(), lang.extension, lang.grammar);

        resource_loader tree{[](substring) { return nocase_then_bytes; }, ".lumarin-package"};
        tree.mount({{"Packages/", (tmp / "Packages").string()}});
        SyntaxLoader loader(&tree);
        auto t_compile = clock_type::now();
        SP<Syntax> syntax = load(loader, lang);
        std::printf("compile: %.3f s\n", seconds_since(t_compile));
        if (syntax->main_scope()->text().to_string() != lang.scope) {
            std::fprintf(stderr, "the grammar did not build (see the log)\n");
            fs::remove_all(tmp);
            return 1;
        }
        ustring code_points = utf8_to_u32string(substring(text));

        // syntax_lex_line over every line; the first pass also grows the state tree and path
        // tables and is not counted.
        // Each of our timed passes is followed by one round of vscode-textmate's loop, so that both
        // see the same load on a shared machine.
        std::vector<double> ours;
        std::vector<double> theirs;
        for (int pass = 0; pass <= rounds; ++pass) {
            double before = resident_bytes();
            auto t0 = clock_type::now();
            size_t token_count = lex_all(*syntax, code_points);
            double s = seconds_since(t0);
            if (pass > 0) {
                ours.push_back(mb / s);
                if (have_node)
                    theirs.push_back(node_round(oracle, json, input));
            }
            std::printf("syntax_lex_line pass %d: %.2f MB/s (%.3f s, %zu tokens, %zu states, "
                        "+%.1f MB resident)\n",
                        pass, mb / s, s, token_count, syntax->compiled()->state_count(),
                        (resident_bytes() - before) / 1e6);
        }

        // tokenize_up_to in a buffer: the text model's road, storing every token. The text is put
        // in as plain text first, so that the timed part is the whole re-lex with the grammar.
        {
            double before = resident_bytes();
            SP<TextBuffer> buffer =
                make_sp<TextBuffer>(loader.plain_text_syntax(), make_sp<Styler>());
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
            std::printf("tokenize_up_to: %.2f MB/s (%.3f s, %zu tokens); buffer %.1f MB per MB "
                        "of text lexed with the grammar (%.1f MB as plain text)\n",
                        mb / s, s, stored, (after - before) / 1e6 / mb,
                        (plain - before) / 1e6 / mb);
        }

        long our_peak = std::atol(
            bench_command_output(self + " --peak " + tmp.string() + " " + lang.grammar).c_str());
        if (!have_node) {
            std::printf("vscode-textmate: not run (no node packages: npm ci in %s)\n",
                        oracle.c_str());
            std::printf("peak resident memory, grammar and one pass: %.1f MB\n", our_peak / 1e3);
            continue;
        }
        long node_peak = 0;
        std::sscanf(
            bench_command_output("node " + oracle + "/tokenize.js peak " + json + " " + input)
                .c_str(),
            "%ld", &node_peak);
        if (std::count(theirs.begin(), theirs.end(), 0.0) > 0) {
            std::printf("vscode-textmate: the node script failed\n");
            continue;
        }
        std::printf("vscode-textmate tokenizeLine2: median %.2f MB/s (lowest %.2f, highest %.2f)\n",
                    median(theirs), *std::min_element(theirs.begin(), theirs.end()),
                    *std::max_element(theirs.begin(), theirs.end()));
        std::vector<double> ratios;
        for (size_t i = 0; i < std::min(ours.size(), theirs.size()); ++i)
            ratios.push_back(ours[i] / theirs[i]);
        std::printf("speed, ours / vscode-textmate over %zu rounds: median %.2fx (range %.2fx to "
                    "%.2fx)\n",
                    ratios.size(), median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                    *std::max_element(ratios.begin(), ratios.end()));
        std::printf("peak resident memory, grammar and one pass: ours %.1f MB, node %.1f MB\n",
                    our_peak / 1e3, node_peak / 1e3);
    }
    fs::remove_all(tmp);
    return 0;
}
