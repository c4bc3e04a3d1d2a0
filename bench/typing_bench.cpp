// Typing cost through the text commands, printed as figures (run it from an optimised build):
//   1. A script of 1,000 keys (letters, Enter with automatic indentation, Backspace) pressed
//      through the default key map at the middle and at the end of a 1 MB and a 100 MB C file:
//      p50 and p99 per key, beside the floor of plain TextBuffer::insert and erase of the same
//      characters at the same place in the same run. Goal: p99 under 1 ms and within 3x of the
//      floor.
//   2. One character typed with 10^5 carets, then its undo and its redo. Goal: under 50 ms.
//
// Usage: typing_bench [--quick | --carets N [--one-by-one] [--rounds R] | --typing MB [--rounds R]]
// (--quick: 1 MB only and 10^4 carets; --carets: only the second figure, at N carets, R times
// back to back (after each round a second undo gives the first text back), --one-by-one replaying
// undo and redo a change at a time; --typing: only the first, for a file of MB, the script run R
// times back to back at each place)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "clock.h"
#include "edit_session.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "unicode.h"
#include "view_editing.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double us_since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(bench_clock::now() - start).count();
}

// Minor page faults of the process so far: fresh memory touched for the first time.
long minor_faults_now() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The calling thread's CPU time.
double cpu_ms_now() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<size_t>(q * v.size()))];
}

// A C file of about `bytes` bytes: functions with nested blocks.
ustring c_file(size_t bytes) {
    std::string out;
    out.reserve(bytes + 256);
    for (int n = 0; out.size() < bytes; ++n) {
        out += "static int function_" + std::to_string(n) + "(int a, int b)\n{\n";
        out += "\tint total = 0;\n\tfor (int i = 0; i < a; i++) {\n";
        out += "\t\tif (i % 3 == 0) {\n\t\t\ttotal += b; /* every third */\n\t\t}\n\t}\n";
        out += "\treturn total;\n}\n\n";
    }
    return utf8_to_u32string(substring(out));
}

std::vector<std::string> script(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::string> keys;
    for (int i = 0; i < 1000; ++i) {
        const uint32_t r = random() % 100;
        if (r < 10)
            keys.push_back("enter");
        else if (r < 20)
            keys.push_back("backspace");
        else
            keys.push_back(std::string(1, static_cast<char>('a' + random() % 26)));
    }
    return keys;
}

void place_caret(edit_session& s, int64_t p) {
    view_set_selection(s.view(), RegionSet(SelectionRegion(p, p)));
}

void typing_figures(shipped_packages& packages, size_t bytes, const char* label, int rounds) {
    const ustring text = c_file(bytes);
    edit_session session(packages, "bench.c", text);
    TextBuffer& buffer = session.buffer();
    const std::vector<std::string> keys = script(53);
    for (int round = 0; round < rounds; ++round)
        for (const char* where : {"middle", "end"}) {
            // At the start of an indented line, so that Enter indents.
            int64_t p = std::string(where) == "end" ? buffer.size() : buffer.size() / 2;
            p = view_line_start(session.view(), p);
            place_caret(session, p);
            // Warm the lexer and the indentation rules up to the caret.
            session.press("x");
            session.press("backspace");
            std::vector<double> commands;
            std::vector<double> floor;
            for (const std::string& key : keys) {
                auto start = bench_clock::now();
                session.press(key);
                commands.push_back(us_since(start));
                // The floor: the same character inserted or erased by the buffer alone, next to it.
                const int64_t caret = session.view().selection->selection[0].b;
                start = bench_clock::now();
                if (key == "backspace") {
                    if (caret > 0) {
                        SelectionRegion r(caret - 1, caret);
                        buffer.erase(r);
                    }
                } else {
                    const char32_t c = key == "enter" ? U'\n' : static_cast<char32_t>(key[0]);
                    buffer.insert(caret, usubstring(&c, &c + 1), true);
                }
                floor.push_back(us_since(start));
            }
            const double p99 = percentile(commands, 0.99);
            const double floor99 = percentile(floor, 0.99);
            std::printf(
                "%-7s %-6s round %d keys p50 %7.1f us  p99 %7.1f us | floor p50 %6.1f us  p99 "
                "%6.1f us | p99 ratio %.2f  (goal: p99 < 1000 us, ratio <= 3)\n",
                label, where, round + 1, percentile(commands, 0.5), p99, percentile(floor, 0.5),
                floor99, floor99 > 0 ? p99 / floor99 : 0.0);
        }
}

void many_carets(shipped_packages& packages, int carets, bool one_by_one, int rounds) {
    std::u32string text;
    for (int i = 0; i < carets; ++i)
        text += U"\tline;\n";
    edit_session session(packages, "carets.c", text);
    RegionSet regions;
    regions.reserve(static_cast<size_t>(carets));
    for (int i = 0; i < carets; ++i)
        regions.append_unmerged(SelectionRegion(int64_t(i) * 7 + 6, int64_t(i) * 7 + 6));
    view_set_selection(session.view(), regions);
    session.buffer().set_replay_one_by_one_for_testing(one_by_one);
    const ustring before = session.text();
    const char* keys[3] = {"a", "ctrl+z", "ctrl+shift+z"};
    for (int round = 0; round < rounds; ++round) {
        double ms[3] = {};
        double cpu_ms[3] = {};
        long faults[3] = {};
        for (int k = 0; k < 3; ++k) {
            const long faults_start = minor_faults_now();
            const auto start = bench_clock::now();
            const double cpu_start = cpu_ms_now();
            session.press(keys[k]);
            ms[k] = us_since(start) / 1000.0;
            cpu_ms[k] = cpu_ms_now() - cpu_start;
            faults[k] = minor_faults_now() - faults_start;
            if (k == 1 && session.text() != before)
                std::printf("undo did not give the first text back\n");
        }
        // Back to the first text for the next round.
        session.press("ctrl+z");
        if (session.text() != before)
            std::printf("undo did not give the first text back\n");
        // On a loaded machine the wall time includes waiting for a core; the thread's CPU time
        // does not.
        std::printf("one character at %d carets: %.1f ms (CPU %.1f ms; goal: under 50 ms); its "
                    "undo %.1f ms (CPU %.1f), redo %.1f ms (CPU %.1f); page faults %ld, %ld, %ld\n",
                    carets, ms[0], cpu_ms[0], ms[1], cpu_ms[1], ms[2], cpu_ms[2], faults[0],
                    faults[1], faults[2]);
    }
}

} // namespace

int main(int argc, char** argv) {
    const bool quick = argc > 1 && std::strcmp(argv[1], "--quick") == 0;
    const int carets_only =
        argc > 2 && std::strcmp(argv[1], "--carets") == 0 ? std::atoi(argv[2]) : 0;
    bool one_by_one = false;
    int rounds = 1;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--one-by-one") == 0)
            one_by_one = true;
        else if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
    }
    const int megabytes_only =
        argc > 2 && std::strcmp(argv[1], "--typing") == 0 ? std::atoi(argv[2]) : 0;
    std::string cache = (std::filesystem::temp_directory_path() / "typing_bench.XXXXXX").string();
    if (!mkdtemp(cache.data()))
        return 1;
    {
        shipped_packages packages(LUMARIN_PACKAGES_SOURCE_DIR, cache);
        if (carets_only > 0 || megabytes_only > 0) {
            if (carets_only > 0)
                many_carets(packages, carets_only, one_by_one, rounds);
            else
                typing_figures(packages, static_cast<size_t>(megabytes_only) << 20,
                               (std::to_string(megabytes_only) + " MB").c_str(), rounds);
            std::error_code ignored;
            std::filesystem::remove_all(cache, ignored);
            return 0;
        }
        typing_figures(packages, 1 << 20, "1 MB", rounds);
        if (!quick)
            typing_figures(packages, 100 << 20, "100 MB", rounds);
        many_carets(packages, quick ? 10000 : 100000, false, 1);
    }
    std::error_code ignored;
    std::filesystem::remove_all(cache, ignored);
    return 0;
}
