// Find and replace in a 100 MB file with 10^6 matches, beside the tools a person would reach for,
// in the same run on the same file (prints figures; run it from an optimised build):
//   1. Replace all, from the call to the "Made N replacements" status, of a literal and of a
//      regular expression with groups (`([a-z]+)_([0-9]+)` to `$2_$1`), each beside
//      `sed -E 's/.../.../g'` of the file; the buffer's text is checked against sed's output.
//   2. Undo of each replace all; the first round checks that the text comes back byte for byte.
//   3. Find all (every match selected) beside `rg -c`.
//   4. Incremental find: the search each keystroke of the find field runs (from where the panel
//      opened, the match selected), typed character by character from spread-out start points:
//      p50, p99 and the worst keystroke.
// Several rounds of each; the file goes to TMPDIR and is removed at the end. Arguments: the number
// of rounds (3), then optionally "literal" or "regex" to run only that replace all and its undo,
// or "find" for find all and incremental find alone (for a profile).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

#include "notification_manager.h"
#include "styler.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "ustring.h"
#include "view_editing.h"
#include "view_find.h"

namespace {

using find_bench_clock = std::chrono::steady_clock;

double find_bench_ms(find_bench_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(find_bench_clock::now() - start).count();
}

// About 100 bytes a line, one `word_number` token in each, the other words without digits.
std::string find_bench_text(size_t lines) {
    static const char* const words[] = {"lorem", "ipsum",  "dolor", "sit",   "amet", "tempor",
                                        "magna", "aliqua", "enim",  "minim", "quis", "nostrud"};
    std::mt19937 rng(7);
    std::string text;
    text.reserve(lines * 104);
    for (size_t i = 0; i < lines; ++i) {
        size_t at = rng() % 8;
        for (size_t w = 0; w < 16; ++w) {
            if (w)
                text += ' ';
            if (w == at) {
                text += words[rng() % 12];
                text += '_';
                text += std::to_string(rng() % 100000);
            } else {
                text += words[rng() % 12];
            }
        }
        text += '\n';
    }
    return text;
}

double find_bench_shell(const std::string& command, std::string* out) {
    auto start = find_bench_clock::now();
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string got;
    char chunk[1 << 16];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        if (out)
            got.append(chunk, n);
    pclose(pipe);
    double ms = find_bench_ms(start);
    if (out)
        *out = std::move(got);
    return ms;
}

SP<TextBufferView> find_bench_view(SyntaxLoader& loader, const ustring& text) {
    SP<TextBuffer> buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), make_sp<Styler>());
    buffer->begin_edit(substring());
    buffer->insert(0, usubstring(text), true);
    buffer->end_edit(false, false);
    buffer->clear_undo_history();
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, nullptr);
    view_select_region(*view, SelectionRegion(0, 0));
    return view;
}

struct find_bench_replace {
    const char* what;
    const char32_t* pattern;
    const char32_t* format;
    uint32_t flags;
    const char* sed;
};

// The process's minor page faults and CPU time (user and system, ms) so far: a first round pays
// for the memory it touches first, and on a loaded machine the CPU time varies less than the wall
// time.
struct find_bench_usage {
    long faults = 0;
    double cpu_ms = 0;
};

find_bench_usage find_bench_used() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return double(t.tv_sec) * 1e3 + double(t.tv_usec) / 1e3; };
    return {usage.ru_minflt, ms(usage.ru_utime) + ms(usage.ru_stime)};
}

double find_bench_percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

} // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const std::string only = argc > 2 ? argv[2] : "";
    const char* tmp = std::getenv("TMPDIR");
    const std::filesystem::path path =
        std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / "find_replace_bench.txt";
    const std::string utf8 = find_bench_text(1000000);
    std::ofstream(path, std::ios::binary) << utf8;
    const ustring text = string_to_ustring(utf8);
    std::printf("file: %.1f MB, %zu lines\n", double(utf8.size()) / 1e6, size_t(1000000));
    NotificationManager status(true);
    set_notification_manager(&status);
    // Replace all ends when the status says how many it made.
    find_bench_clock::time_point said_at;
    status.set_status_callback([&said_at](const std::string& text) {
        if (text.rfind("Made ", 0) == 0)
            said_at = find_bench_clock::now();
    });
    SyntaxLoader loader;

    const find_bench_replace cases[] = {
        {"literal", U"_", U"-", find_case_sensitive, "s/_/-/g"},
        {"regex", U"([a-z]+)_([0-9]+)", U"$2_$1", find_regex | find_case_sensitive,
         "s/([a-z]+)_([0-9]+)/\\2_\\1/g"},
    };
    for (int round = 0; round < rounds; ++round) {
        std::printf("round %d\n", round + 1);
        for (const find_bench_replace& c : cases) {
            if (!only.empty() && only != c.what)
                continue;
            SP<TextBufferView> view = find_bench_view(loader, text);
            const find_bench_usage used_before = find_bench_used();
            auto start = find_bench_clock::now();
            view_replace_all(*view, RegionSet(), usubstring(c.pattern), ustring(c.format), c.flags);
            const double ours = std::chrono::duration<double, std::milli>(said_at - start).count();
            const find_bench_usage used_after = find_bench_used();
            const std::string said = status.status();
            std::string sed_out;
            const double sed = find_bench_shell(
                "sed -E '" + std::string(c.sed) + "' '" + path.string() + "'", &sed_out);
            const bool same = round > 0 || ustring_to_string(view->buffer->text()) == sed_out;
            start = find_bench_clock::now();
            view_undo(*view);
            const double undo = find_bench_ms(start);
            // The first round checks that undo gives back the text byte for byte.
            const bool undone = round > 0 ? view->buffer->size() == int64_t(text.size())
                                          : view->buffer->text() == text;
            std::printf("  replace all %-7s %8.0f ms (\"%s\"; CPU %.0f ms, %ld page faults)  "
                        "sed -E %8.0f ms  ratio %.2f%s\n",
                        c.what, ours, said.c_str(), used_after.cpu_ms - used_before.cpu_ms,
                        used_after.faults - used_before.faults, sed, ours / sed,
                        same ? "" : "  TEXT DIFFERS FROM SED");
            std::printf("  undo of it         %8.0f ms%s\n", undo,
                        undone ? (round > 0 ? "" : " (the text as it was)") : "  NOT UNDONE");
        }
        if (!only.empty() && only != "find")
            continue;
        {
            SP<TextBufferView> view = find_bench_view(loader, text);
            auto start = find_bench_clock::now();
            view_find_all(*view, RegionSet(), usubstring(U"_"), find_case_sensitive);
            const double ours = find_bench_ms(start);
            const size_t selected = view->selection->selection.size();
            std::string rg_out;
            const double rg = find_bench_shell("rg -c -o _ '" + path.string() + "'", &rg_out);
            std::printf("  find all          %8.0f ms (%zu selected)  rg -c %8.0f ms (%s)  ratio "
                        "%.2f\n",
                        ours, selected, rg, rg_out.substr(0, rg_out.find('\n')).c_str(), ours / rg);
        }
        {
            SP<TextBufferView> view = find_bench_view(loader, text);
            const ustring typed = U"magna_4";
            std::vector<double> keystrokes;
            std::mt19937 rng(round);
            for (int start_index = 0; start_index < 40; ++start_index) {
                const int64_t start = int64_t(rng() % uint64_t(text.size()));
                for (size_t n = 1; n <= typed.size(); ++n) {
                    auto t0 = find_bench_clock::now();
                    view_find_at_and_select(*view, RegionSet(),
                                            usubstring(typed.data(), typed.data() + n), start, true,
                                            find_wrap);
                    keystrokes.push_back(find_bench_ms(t0));
                }
            }
            std::printf("  incremental find  p50 %.3f ms  p99 %.3f ms  worst %.3f ms (%zu keys)\n",
                        find_bench_percentile(keystrokes, 0.5),
                        find_bench_percentile(keystrokes, 0.99),
                        *std::max_element(keystrokes.begin(), keystrokes.end()), keystrokes.size());
        }
    }
    set_notification_manager(nullptr);
    std::filesystem::remove(path);
    return 0;
}
