// Auto-complete on a large buffer: a generated C-like text of 100 MB (the generator is below, so
// every run measures the same text), the caret in the middle. Measures the word index's first
// build and its catching up after an edit (both off the keystroke path), the "auto_complete"
// request until the list's rows are ranked, and each typed letter's re-filter, as p50 and p99
// over many openings; beside them, in the same run, one direct TextBuffer::extract_words over the
// buffer and `grep -ow ... | sort | uniq -c` over the same text as a file (what a full scan costs).
//
// The measurements run `rounds` times back to back on the same buffer (each round with a new
// handler, so its index is built again); each round is printed, then the range of every figure
// over the rounds and the machine's load average before each round.
//
// Usage: auto_complete_bench [megabytes (default 100)] [openings (default 40)] [rounds (3)]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "arena.h"
#include "auto_complete_handler.h"
#include "bench_fixed_fonts.h"
#include "block_comment_test_lexer.h"
#include "completion_commands.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "ustring.h"
#include "view_editing.h"

namespace {

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point start) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - start).count();
}

// C-like text: functions with declarations, calls, comments and strings over a vocabulary of
// some 20000 identifiers drawn with a skewed distribution, as real code repeats its names.
std::string generate(size_t bytes) {
    std::mt19937 rng(2124);
    static const char* const keywords[] = {"int",    "char",   "static", "const",
                                           "return", "if",     "else",   "for",
                                           "while",  "struct", "void",   "unsigned"};
    static const char* const parts[] = {
        "buf",   "len",   "count", "node",  "next",  "prev",  "data", "size",  "index",
        "value", "state", "flags", "table", "print", "parse", "read", "write", "init",
        "free",  "list",  "key",   "hash",  "item",  "entry", "pos",  "line",  "text"};
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i) {
        std::string n = parts[rng() % 27];
        n += "_";
        n += parts[rng() % 27];
        if (i % 3 == 0)
            n += std::to_string(i % 97);
        names.push_back(n);
    }
    auto name = [&] {
        double u = std::generate_canonical<double, 32>(rng);
        return names[static_cast<size_t>(u * u * u * static_cast<double>(names.size()))];
    };
    std::string out;
    out.reserve(bytes + 256);
    while (out.size() < bytes) {
        out += "static ";
        out += keywords[rng() % 12];
        out +=
            " " + name() + "(" + keywords[rng() % 12] + " " + name() + ", int " + name() + ")\n{\n";
        int lines = 3 + static_cast<int>(rng() % 12);
        for (int l = 0; l < lines; ++l) {
            switch (rng() % 5) {
            case 0:
                out += "    " + name() + " = " + name() + "(" + name() + ", " +
                       std::to_string(rng() % 1000) + ");\n";
                break;
            case 1:
                out += "    if (" + name() + " > " + name() + ") return " + name() + ";\n";
                break;
            case 2:
                out += "    /* " + name() + " " + name() + " */\n";
                break;
            case 3:
                out += "    printf(\"" + name() + " %d\\n\", " + name() + ");\n";
                break;
            default:
                out += "    for (" + name() + " = 0; " + name() + " < " + name() + "; ++" + name() +
                       ") " + name() + "++;\n";
            }
        }
        out += "}\n\n";
    }
    return out;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    size_t i = std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())));
    return v[i];
}

class no_window final : public auto_complete_presenter {
public:
    bool show(auto_complete_source&, int64_t, int32_t) override { return true; }
    void select(int32_t) override {}
    void hide() override {}
};

double load_average() {
    double l = 0;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &l) != 1)
            l = 0;
        std::fclose(f);
    }
    return l;
}

// One round's figures, in the order they are printed.
struct round_figures {
    double load = 0, first_build = 0, longest_slice = 0, one_go = 0, catch_up_p50 = 0,
           catch_up_p99 = 0, open_p50 = 0, open_p99 = 0, edit_open_p99 = 0, letter_p50 = 0,
           letter_p99 = 0, keystroke_p99 = 0, extract_words = 0, grep = 0;
};

} // namespace

int main(int argc, char** argv) {
    const size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const int openings = argc > 2 ? std::atoi(argv[2]) : 40;
    const int rounds = std::max(1, argc > 3 ? std::atoi(argv[3]) : 3);
    std::string text = generate(megabytes << 20);

    auto start = clock_type::now();
    SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<block_comment_test_lexer>(true), nullptr);
    buffer->set_word_separators(U"./\\()\"'-:,;<>~!@#$%^&*|+=[]{}`?");
    buffer->insert(0, usubstring(string_to_ustring(text)), true);
    buffer->storage().tokenize_up_to(buffer->size());
    std::printf("buffer: %zu MB, %lld code points, loaded and lexed in %.0f ms\n", megabytes,
                static_cast<long long>(buffer->size()), ms_since(start));

    bench_fixed_fonts fonts;
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &fonts);
    view->viewport_size = {800, 600};
    view->set_viewport_width(800);
    no_window window;
    {
        // An edit and its removal, untimed: the view lays its lines out and the storage settles
        // its counts once, as the first paint and the first key of a real window do.
        int64_t at = view_line_start(*view, buffer->size() / 2);
        view->selection->selection = RegionSet();
        view->selection->selection.add(SelectionRegion(at, at));
        view_insert_text(*view, usubstring(std::u32string(U"\n")));
        SelectionRegion added(at, at + 1);
        buffer->erase(added);
    }
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path file =
        std::filesystem::path(tmp ? tmp : "/tmp") / "auto_complete_bench.c";
    std::ofstream(file, std::ios::binary) << text;
    std::vector<round_figures> figures;
    for (int round = 1; round <= rounds; ++round) {
        round_figures f;
        f.load = load_average();
        std::printf("round %d (load %.1f)\n", round, f.load);
        auto_complete_handler handler(view, auto_complete_handler::services(), &window);

        // The first build as the text control runs it when idle: slices of about 6 ms.
        start = clock_type::now();
        std::vector<double> slice_ms;
        for (bool done = false; !done;) {
            auto slice = clock_type::now();
            done = handler.catch_up_words_for(6);
            slice_ms.push_back(ms_since(slice));
        }
        f.first_build = ms_since(start);
        f.longest_slice = percentile(slice_ms, 1.0);
        std::printf("word index, first build:            %8.1f ms in %zu slices, longest %.2f ms "
                    "(off the keystroke path)\n",
                    f.first_build, slice_ms.size(), f.longest_slice);
        {
            // The same in one go, as a request that finds no index does it.
            auto_complete_handler whole(view, auto_complete_handler::services(), &window);
            start = clock_type::now();
            whole.catch_up_words();
            f.one_go = ms_since(start);
            std::printf("word index, first build in one go:  %8.1f ms\n", f.one_go);
        }

        std::mt19937 rng(9 + unsigned(round));
        std::vector<double> open_ms, letter_ms, catch_up_ms, edit_open_ms;
        size_t rows = 0;
        const char* const prefixes[] = {"pr", "bu", "ne", "st", "ha", "co", "in", "li"};
        for (int o = 0; o < openings; ++o) {
            // A new line in the middle half of the text, a two-letter prefix typed on it.
            int64_t at = buffer->size() / 4 + static_cast<int64_t>(rng() % (buffer->size() / 2));
            at = view_line_start(*view, at);
            view->selection->selection = RegionSet();
            view->selection->selection.add(SelectionRegion(at, at));
            std::u32string typed = U"\n" + string_to_ustring(prefixes[o % 8]);
            view_insert_text(*view, usubstring(typed));
            start = clock_type::now();
            handler.catch_up_words();
            catch_up_ms.push_back(ms_since(start));

            start = clock_type::now();
            int32_t r = handler.start_completion(false, -1, completion_disable_auto_insert);
            double opened = ms_since(start);
            open_ms.push_back(opened);
            edit_open_ms.push_back(catch_up_ms.back() + opened);
            if (r != completion_shown)
                continue;
            rows += static_cast<size_t>(handler.source()->size());
            for (const char* letter : {"i", "n", "t"}) {
                start = clock_type::now();
                view_insert_text(*view, usubstring(string_to_ustring(letter)));
                if (!handler.on_selection_modified())
                    handler.hide();
                letter_ms.push_back(ms_since(start));
                if (!handler.visible())
                    break;
            }
            handler.hide();
        }
        f.catch_up_p50 = percentile(catch_up_ms, 0.5);
        f.catch_up_p99 = percentile(catch_up_ms, 0.99);
        f.open_p50 = percentile(open_ms, 0.5);
        f.open_p99 = percentile(open_ms, 0.99);
        f.letter_p50 = percentile(letter_ms, 0.5);
        f.letter_p99 = percentile(letter_ms, 0.99);
        std::printf("index catching up after an edit:    p50 %6.2f ms  p99 %6.2f ms\n",
                    percentile(catch_up_ms, 0.5), percentile(catch_up_ms, 0.99));
        std::printf(
            "\"auto_complete\" to ranked rows:      p50 %6.2f ms  p99 %6.2f ms  (%zu openings, "
            "%.0f rows on average)\n",
            percentile(open_ms, 0.5), percentile(open_ms, 0.99), open_ms.size(),
            open_ms.empty() ? 0.0 : static_cast<double>(rows) / open_ms.size());
        std::printf(
            "typed letter (edit + re-filter):    p50 %6.2f ms  p99 %6.2f ms  (%zu letters)\n",
            percentile(letter_ms, 0.5), percentile(letter_ms, 0.99), letter_ms.size());
        f.edit_open_p99 = percentile(edit_open_ms, 0.99);
        std::printf("edit, catch-up and opening:          p99 %6.2f ms\n", f.edit_open_p99);
        // A request right after typing catches the index up first: every keystroke counts both.
        std::vector<double> all = edit_open_ms;
        all.insert(all.end(), letter_ms.begin(), letter_ms.end());
        f.keystroke_p99 = percentile(all, 0.99);
        std::printf("every keystroke, opening and catch-up included: p99 %6.2f ms (goal: under 16 "
                    "ms)\n",
                    f.keystroke_p99);

        // What a full scan costs: the buffer's own word list, and grep over the same text.
        start = clock_type::now();
        arena a;
        std::vector<usubstring> words;
        buffer->extract_words(buffer->size() / 2, 0, words, a);
        f.extract_words = ms_since(start);
        std::printf("direct extract_words (full walk):   %8.1f ms, %zu words\n", f.extract_words,
                    words.size());
        std::string command = "grep -ow '[A-Za-z_][A-Za-z0-9_]*' '" + file.string() +
                              "' | LC_ALL=C sort | uniq -c > /dev/null";
        start = clock_type::now();
        int rc = std::system(command.c_str());
        f.grep = ms_since(start);
        std::printf("grep -ow | sort | uniq -c:          %8.1f ms (exit %d)\n", f.grep, rc);
        figures.push_back(f);
        std::fflush(stdout);
    }
    std::filesystem::remove(file);
    auto range = [&](const char* name, double round_figures::*member, const char* unit) {
        double lo = figures.front().*member, hi = lo;
        for (const round_figures& f : figures) {
            lo = std::min(lo, f.*member);
            hi = std::max(hi, f.*member);
        }
        std::printf("  %-36s %9.2f - %9.2f %s\n", name, lo, hi, unit);
    };
    std::printf("ranges over %d rounds:\n", rounds);
    range("load average", &round_figures::load, "");
    range("word index, first build (sliced)", &round_figures::first_build, "ms");
    range("longest slice", &round_figures::longest_slice, "ms");
    range("first build in one go", &round_figures::one_go, "ms");
    range("catching up after an edit p50", &round_figures::catch_up_p50, "ms");
    range("catching up after an edit p99", &round_figures::catch_up_p99, "ms");
    range("\"auto_complete\" to ranked rows p50", &round_figures::open_p50, "ms");
    range("\"auto_complete\" to ranked rows p99", &round_figures::open_p99, "ms");
    range("catch-up and opening p99", &round_figures::edit_open_p99, "ms");
    range("typed letter p50", &round_figures::letter_p50, "ms");
    range("typed letter p99", &round_figures::letter_p99, "ms");
    range("every keystroke p99 (goal < 16)", &round_figures::keystroke_p99, "ms");
    range("direct extract_words", &round_figures::extract_words, "ms");
    range("grep -ow | sort | uniq -c", &round_figures::grep, "ms");
    return 0;
}
