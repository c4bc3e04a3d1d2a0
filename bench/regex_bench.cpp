// The own regex engine beside PCRE2 (JIT and interpreter) and RE2 on the work a syntax highlighter
// gives it: 20 patterns typical of syntax definitions and one 10-pattern set, each searched line by
// line through 20 MB of real C and C++ source (the machine's /usr/include), every match taken in
// turn as the lexer takes them. Reported: matches per second and bytes per second.
//
// The set runs as one regex_pattern_set over UTF-32 lines (as the lexer runs it); the peers get
// the same patterns as one alternation of capture groups, whose leftmost-first winner is the set's.
// Last, nested counted repetitions on runs of one letter (per match, beside PCRE2).

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>
#include <re2/re2.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "regex_pattern_set.h"
#include "regex_program.h"
#include "regex_scratch.h"
#include "unicode.h"

namespace {

// Whole files are added until the text reaches this size, so the corpus can exceed it by part of
// the last file.
constexpr size_t k_text_bytes = 20u << 20;

// The benchmark argument is an index into this table, so row n is the same pattern for each
// engine. A pattern must use syntax that PCRE2, RE2 and the own engine all accept; otherwise that
// engine's row is reported as an error.
const char* const k_patterns[] = {
    "\\b(?:if|else|for|while|do|switch|case|default|break|continue|return|goto)\\b",
    "\\b(?:int|char|short|long|float|double|void|unsigned|signed|bool|size_t|struct|union|enum|"
    "typedef|const|static|extern|inline)\\b",
    "\\b[A-Za-z_][A-Za-z0-9_]*\\b",
    "\\b([A-Za-z_][A-Za-z0-9_]*)\\s*\\(",
    "\\b[0-9]+(?:\\.[0-9]+)?(?:[eE][-+]?[0-9]+)?[fFlLuU]*\\b",
    "\\b0[xX][0-9A-Fa-f]+[uUlL]*\\b",
    "\"(?:[^\"\\\\\\n]|\\\\.)*\"",
    "'(?:[^'\\\\\\n]|\\\\.)*'",
    "//.*$",
    "/\\*.*?\\*/",
    "^\\s*#\\s*(?:include|define|ifdef|ifndef|endif|if|else|elif|pragma|undef)\\b",
    "<[A-Za-z0-9_./]+>",
    "\\b[A-Z][A-Z0-9_]{2,}\\b",
    "[-+*/%=<>!&|^~?:]+",
    "[{}()\\[\\];,.]",
    "(?:->|\\.)[A-Za-z_][A-Za-z0-9_]*",
    "[ \\t]+$",
    "(?i)\\b(?:todo|fixme|xxx|hack|note)\\b",
    "\\b[A-Za-z_][A-Za-z0-9_]*::[A-Za-z_][A-Za-z0-9_]*",
    "\\b(?:true|false|nullptr|NULL|this)\\b",
};
// Taken from the table, so a pattern added above is registered without further changes.
constexpr int k_pattern_count = static_cast<int>(std::size(k_patterns));

// The patterns of one lexer context, in priority order.
const char* const k_set[] = {
    "//.*$",
    "/\\*.*?\\*/",
    "\"(?:[^\"\\\\\\n]|\\\\.)*\"",
    "'(?:[^'\\\\\\n]|\\\\.)*'",
    "^\\s*#\\s*(?:include|define|ifdef|ifndef|endif|if|else|elif|pragma|undef)\\b",
    "\\b0[xX][0-9A-Fa-f]+[uUlL]*\\b",
    "\\b[0-9]+(?:\\.[0-9]+)?(?:[eE][-+]?[0-9]+)?[fFlLuU]*\\b",
    "\\b(?:if|else|for|while|do|switch|case|default|break|continue|return|goto)\\b",
    "\\b(?:int|char|short|long|float|double|void|unsigned|signed|bool|size_t|struct|union|enum|"
    "typedef|const|static|extern|inline)\\b",
    "\\b[A-Za-z_][A-Za-z0-9_]*\\b",
};

// Entry i of lines and entry i of utf32_lines are the same line. The lines are kept as offsets
// into text, not pointers, so they stay valid when the string grows or the struct is moved.
struct corpus {
    std::string text;
    std::vector<std::pair<size_t, size_t>> lines; // offset, length (without the newline)
    std::vector<std::u32string> utf32_lines;
};

// Loaded once, on the first call. Callers fetch it before their timing loop, so reading the disk
// does not count.
const corpus& source_text() {
    static const corpus c = [] {
        corpus out;
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(
                 "/usr/include", std::filesystem::directory_options::skip_permission_denied)) {
            std::string ext = entry.path().extension().string();
            if (entry.is_regular_file() &&
                (ext == ".h" || ext == ".hpp" || ext == ".cc" || ext == ".cpp" || ext == ".tcc"))
                files.push_back(entry.path());
        }
        // Directory iteration has no defined order. Sorting makes the size limit below cut at the
        // same file on each run over an unchanged tree.
        std::sort(files.begin(), files.end());
        for (const auto& path : files) {
            std::ifstream in(path, std::ios::binary);
            std::string bytes((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
            if (bytes.empty() || (utf8_count_code_points(bytes) == 0))
                continue; // not UTF-8: every engine gets valid text
            out.text += bytes;
            // Keeps the last line of one file from merging with the first of the next, and ensures
            // the text ends in a newline, so the split below needs no case for an unfinished last
            // line.
            if (out.text.back() != '\n')
                out.text += '\n';
            if (out.text.size() >= k_text_bytes)
                break;
        }
        size_t start = 0;
        // Splits at newlines, keeping empty lines: "ab\n\nc\n" gives (0, 2), (3, 0) and (4, 1).
        for (size_t i = 0; i < out.text.size(); ++i) {
            if (out.text[i] == '\n') {
                out.lines.emplace_back(start, i - start);
                out.utf32_lines.push_back(
                    utf8_to_u32string(substring(out.text.data() + start, out.text.data() + i)));
                start = i + 1;
            }
        }
        return out;
    }();
    return c;
}

// Every match of every line, each search starting where the previous match ended (one code unit
// further after an empty match). `search` (line, from, out end) -> matched.
template <class Search> void scan(benchmark::State& state, Search search) {
    // The reference is taken outside the timed loop; the first benchmark to arrive here builds the
    // corpus.
    const corpus& c = source_text();
    int64_t matches = 0;
    for (auto _ : state) {
        for (const auto& line : c.lines) {
            size_t from = 0;
            // The end of the line is itself a valid start, since a pattern may match empty there.
            // On a line of length 5 an empty match at 5 sets from to 6, which ends the loop.
            while (from <= line.second) {
                size_t begin = 0;
                size_t end = 0;
                if (!search(c.text.data() + line.first, line.second, from, begin, end))
                    break;
                ++matches;
                from = end > begin ? end : end + 1;
            }
        }
    }
    // The count runs over all iterations, and kIsRate divides it by the total time, so the rate
    // does not depend on the number of iterations.
    state.counters["matches/s"] =
        benchmark::Counter(static_cast<double>(matches), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(c.text.size()));
}

// Compiles once, outside the timing, and lends one scratch object to all searches. The lambda
// turns the engine's pointer span into the offsets that scan expects.
void own_engine(benchmark::State& state) {
    regex_program program;
    if (!program.compile(k_patterns[state.range(0)], 0)) {
        state.SkipWithError("does not compile");
        return;
    }
    regex_scratch scratch;
    scan(state, [&](const char* line, size_t length, size_t from, size_t& begin, size_t& end) {
        substring text(line, line + length);
        substring span;
        // The engine gets the rest of the line to search and the whole line as context. Without
        // the latter, a search starting mid-line could take its start for the line's beginning,
        // and \b or ^ would match wrongly.
        if (!program.match_with(substring(line + from, line + length), text, &span, nullptr,
                                scratch))
            return false;
        // Measured from the start of the line, not from `from`, because scan uses the result
        // directly as the next start.
        begin = static_cast<size_t>(span.begin - line);
        end = static_cast<size_t>(span.end - line);
        return true;
    });
}

// Owns two raw PCRE2 handles and frees them in its destructor. A copy would free them a second
// time, so the callers keep one local instance and capture it by reference.
class pcre2_engine {
public:
    // A pattern that does not compile throws nothing: m_code stays null and ok() returns false.
    pcre2_engine(const std::string& pattern, bool jit) {
        int error = 0;
        PCRE2_SIZE offset = 0;
        // UTF mode makes a multi-byte character count as one for classes and the dot.
        m_code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                               PCRE2_UTF | PCRE2_MULTILINE, &error, &offset, nullptr);
        // pcre2_match uses JIT code by itself when the pattern has some, so search() is the same
        // for both modes and this call is the only difference between them.
        if (m_code && jit)
            pcre2_jit_compile(m_code, PCRE2_JIT_COMPLETE);
        // Room for 64 offset pairs: the whole match and 63 groups. The alternation built from
        // k_set needs 11, one for the match and one for each of its ten groups.
        m_data = pcre2_match_data_create(64, nullptr);
    }
    ~pcre2_engine() {
        // Both free functions accept null, so an engine whose pattern failed to compile is
        // destroyed in the same way.
        pcre2_match_data_free(m_data);
        pcre2_code_free(m_code);
    }
    bool ok() const { return m_code != nullptr; }
    bool search(const char* line, size_t length, size_t from, size_t& begin, size_t& end) {
        // The full line is passed with a start offset, so \b and ^ see what precedes it. Skipping
        // the UTF check is allowed only because source_text() leaves out files that are not UTF-8;
        // PCRE2's behaviour on invalid text is undefined with this flag.
        int rc = pcre2_match(m_code, reinterpret_cast<PCRE2_SPTR>(line), length, from,
                             PCRE2_NO_UTF_CHECK, m_data, nullptr);
        // Negative codes cover both "no match" and errors, and either one ends the search of this
        // line. Zero is still a match: it only means that there were more groups than offset
        // pairs.
        if (rc < 0)
            return false;
        // The first pair is the whole match, as offsets from the start of the line.
        PCRE2_SIZE* v = pcre2_get_ovector_pointer(m_data);
        begin = v[0];
        end = v[1];
        return true;
    }

private:
    pcre2_code* m_code = nullptr;
    pcre2_match_data* m_data = nullptr;
};

// Shared by the single patterns and the set, which differ only in the pattern string. The engine
// is built before scan, so compilation and JIT are not timed.
void pcre2_run(benchmark::State& state, const std::string& pattern, bool jit) {
    pcre2_engine engine(pattern, jit);
    if (!engine.ok()) {
        state.SkipWithError("does not compile");
        return;
    }
    scan(state, [&](const char* line, size_t length, size_t from, size_t& begin, size_t& end) {
        return engine.search(line, length, from, begin, end);
    });
}

void re2_run(benchmark::State& state, const std::string& pattern) {
    RE2::Options options;
    // A rejected pattern is reported through ok() below instead of on stderr.
    options.set_log_errors(false);
    // Per line, so ^ and $ are the line's ends as for the other engines.
    RE2 re(pattern, options);
    if (!re.ok()) {
        state.SkipWithError("does not compile");
        return;
    }
    scan(state, [&](const char* line, size_t length, size_t from, size_t& begin, size_t& end) {
        re2::StringPiece text(line, length);
        re2::StringPiece match;
        // Start and end positions restrict the search while the whole line remains visible as
        // context. Asking for one submatch requests the overall match only, which spares RE2 the
        // work of locating the groups.
        if (!re.Match(text, from, length, RE2::UNANCHORED, &match, 1))
            return false;
        // The match points into the line's own bytes, so subtracting the line's start gives its
        // offset.
        begin = static_cast<size_t>(match.data() - line);
        end = begin + match.size();
        return true;
    });
}

void pcre2_jit(benchmark::State& state) {
    pcre2_run(state, k_patterns[state.range(0)], true);
}
void pcre2_interpreter(benchmark::State& state) {
    pcre2_run(state, k_patterns[state.range(0)], false);
}
// Shares its name with the library's namespace. Names before :: are looked up among namespaces and
// types only, so re2::StringPiece still resolves, while BENCHMARK(re2) finds this function.
void re2(benchmark::State& state) {
    re2_run(state, k_patterns[state.range(0)]);
}

std::string set_as_alternation() {
    std::string out;
    for (const char* p : k_set)
        out += std::string(out.empty() ? "" : "|") + "(" + p + ")";
    return out;
}

// The same walk as scan, written out again because it steps through char32_t pointers instead of
// byte offsets.
void own_engine_set(benchmark::State& state) {
    std::vector<regex_pattern_entry> entries;
    for (const char* p : k_set)
        entries.push_back({p, 0, -1});
    regex_pattern_set set;
    // Anything but 0 stops the benchmark, since a set lacking some entries would find other
    // matches than the peers' alternation.
    if (set.compile(entries) != 0) {
        state.SkipWithError("entries left out");
        return;
    }
    const corpus& c = source_text();
    // The scratch and the capture vector outlive the loops, so storage they have acquired can be
    // used again from one search to the next.
    regex_scratch scratch;
    std::vector<usubstring> captures;
    int64_t matches = 0;
    for (auto _ : state) {
        for (const std::u32string& line : c.utf32_lines) {
            usubstring text(line);
            const char32_t* from = text.begin;
            while (from <= text.end) {
                usubstring span;
                // A negative result means that no entry matches in the rest of the line. As in
                // own_engine, the whole line goes along as context.
                if (set.run(usubstring(from, text.end), text, 0, &span, captures, scratch) < 0)
                    break;
                ++matches;
                from = span.end > span.begin ? span.end : span.end + 1;
            }
        }
    }
    state.counters["matches/s"] =
        benchmark::Counter(static_cast<double>(matches), benchmark::Counter::kIsRate);
    // Uses the size of the UTF-8 text although the search runs over UTF-32, so the figure compares
    // directly with the byte engines.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(c.text.size()));
}

void pcre2_jit_set(benchmark::State& state) {
    pcre2_run(state, set_as_alternation(), true);
}
void pcre2_interpreter_set(benchmark::State& state) {
    pcre2_run(state, set_as_alternation(), false);
}
void re2_set(benchmark::State& state) {
    re2_run(state, set_as_alternation());
}

// Nested counted repetitions of parts that can match empty, on runs of one letter: the work per
// character follows the size of the program, which such nesting can inflate.
struct nested_case {
    const char* pattern;
    size_t length; // of the subject, all 'a'
};
// With a{0,} the first repetition can take the whole run and the other three required ones match
// empty. With a{1,} each needs a letter, so a backtracking engine on 28 letters has to give some
// back until it reaches 25 + 1 + 1 + 1.
const nested_case k_nested[] = {
    {"(?:(?:a{0,}){4,5})$", 6},
    {"(?:(?:a{1,}){4,5})", 28},
    {"(?:(?:a{0,}){4,5})$", 600},
    {"(?:(?:a{1,}){4,5})", 600},
};

// Matches the case's pattern against its subject once per iteration.
template <class Search> void nested(benchmark::State& state, Search search) {
    const nested_case& c = k_nested[state.range(0)];
    // The subject is built once before the loop, so only the search is timed.
    std::string subject(c.length, 'a');
    for (auto _ : state) {
        size_t begin = 0;
        size_t end = 0;
        // One search from offset 0 per iteration; unlike scan, it does not go on to later matches.
        bool matched = search(subject.data(), subject.size(), size_t(0), begin, end);
        // The results are otherwise unused, and these calls keep the compiler from dropping the
        // work that produces them.
        benchmark::DoNotOptimize(matched);
        benchmark::DoNotOptimize(end);
    }
    // The argument is only an index, so the label shows the pattern and length it stands for.
    state.SetLabel(std::string(c.pattern) + " on " + std::to_string(c.length) + " a");
}

void own_engine_nested(benchmark::State& state) {
    regex_program program;
    if (!program.compile(k_nested[state.range(0)].pattern, 0)) {
        state.SkipWithError("does not compile");
        return;
    }
    regex_scratch scratch;
    // The start offset is left unnamed because nested always passes 0, so the text to search and
    // its context are the same substring.
    nested(state, [&](const char* line, size_t length, size_t, size_t& begin, size_t& end) {
        substring text(line, line + length);
        substring span;
        if (!program.match_with(text, text, &span, nullptr, scratch))
            return false;
        begin = static_cast<size_t>(span.begin - line);
        end = static_cast<size_t>(span.end - line);
        return true;
    });
}

void pcre2_nested(benchmark::State& state, bool jit) {
    pcre2_engine engine(k_nested[state.range(0)].pattern, jit);
    nested(state, [&](const char* line, size_t length, size_t from, size_t& begin, size_t& end) {
        return engine.search(line, length, from, begin, end);
    });
}
void pcre2_jit_nested(benchmark::State& state) {
    pcre2_nested(state, true);
}
void pcre2_interpreter_nested(benchmark::State& state) {
    pcre2_nested(state, false);
}

// Registers one row per table entry and leaves the iteration count to the library, since a single
// match is short.
void nested_cases(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < static_cast<int>(std::size(k_nested)); ++i)
        b->Arg(i);
}

// Registers one row per pattern. An iteration is a full pass over the corpus, so the count is
// fixed at two instead of being chosen by the library.
void patterns(benchmark::internal::Benchmark* b) {
    for (int i = 0; i < k_pattern_count; ++i)
        b->Arg(i);
    b->Unit(benchmark::kMillisecond)->Iterations(2);
}

BENCHMARK(own_engine)->Apply(patterns);
BENCHMARK(pcre2_jit)->Apply(patterns);
BENCHMARK(pcre2_interpreter)->Apply(patterns);
BENCHMARK(re2)->Apply(patterns);
// The set benchmarks take no argument: they read k_set whole and do not call state.range.
BENCHMARK(own_engine_set)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(pcre2_jit_set)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(pcre2_interpreter_set)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(re2_set)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(own_engine_nested)->Apply(nested_cases);
BENCHMARK(pcre2_jit_nested)->Apply(nested_cases);
BENCHMARK(pcre2_interpreter_nested)->Apply(nested_cases);

} // namespace

BENCHMARK_MAIN();
