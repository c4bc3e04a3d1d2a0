// TextBuffer editing costs, printed as figures (run it from an optimised build):
//   1. Typing 10^6 characters in runs of 400 at 60 ms a keystroke on a fake clock (words, blanks
//      and line feeds, so typing glues into one undo entry per word), with a caret jump between
//      runs: time per keystroke (p50, p99, mean) through the full step a typed character takes
//      (command string, begin_edit, insert, end_edit), and the memory the undo history holds per
//      typed character (heap released by clearing it).
//   2. Erasing a 100 MB text in one step and undoing it: time and peak resident memory of each.
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "char_buffer.h"
#include "clock.h"
#include "command.h"
#include "styler.h"
#include "syntax_loader.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "value.h"

namespace {

using bench_clock = std::chrono::steady_clock;

// Milliseconds, read by the clock through the callback set in main. typing() advances it by hand,
// so undo grouping sees steady 60 ms keystrokes however fast the loop really runs.
uint32_t g_fake_tick = 1000000;

double ms_since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

// Bytes in allocated heap blocks. Unlike resident memory, this falls as soon as blocks are freed,
// even if the allocator keeps their pages.
size_t heap_in_use() {
    return mallinfo2().uordblks;
}

// Peak resident set since the last reset, in MB.
double peak_rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // rfind with position 0 tests for a prefix. stod skips the blanks after the label and
        // stops at the unit, so "VmHWM: 204800 kB" gives 204800 / 1024 = 200. Without such a line
        // the function returns 0.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// Resident memory at this moment, read the same way as the peak above; it serves as the base that
// peaks are compared with.
double rss_mb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

void reset_peak_rss() {
    // Writing 5 makes Linux lower the recorded peak to the current resident size. The temporary
    // stream is closed at the end of the statement, so the reset has happened when the function
    // returns.
    std::ofstream("/proc/self/clear_refs") << "5";
}

void typing(SyntaxLoader& loader) {
    constexpr int total = 1000000;
    constexpr int run_length = 400;
    SP<TextBuffer> buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), make_sp<Styler>());
    SP<TextBufferSelection> view = buffer->add_selection_state();
    // A fixed seed repeats the same text and the same caret jumps in each run, which keeps figures
    // comparable.
    std::mt19937 rng(42);
    std::vector<double> times;
    // Reserved before heap_before is read, so that storage for the samples doesn't count as heap
    // growth while typing.
    times.reserve(total);
    malloc_trim(0);
    size_t heap_before = heap_in_use();
    char_buffer command;
    value args = value::construct_empty(value_kind::object);
    int line_length = 0;
    int word_left = 0;
    for (int typed = 0; typed < total; ++typed) {
        if (typed % run_length == 0 && typed > 0) {
            // Jump to a random line end, as a user does between edits.
            g_fake_tick += 1500;
            // The modulus is size + 1 so that the position after the last character can be drawn
            // too; with 400 characters typed, the target lies from 0 to 400. The jump is an edit
            // step of its own and isn't timed.
            int64_t size = buffer->size();
            int64_t to = static_cast<int64_t>(rng() % static_cast<uint32_t>(size + 1));
            buffer->begin_edit("move_to");
            view->selection = RegionSet(SelectionRegion(to, to));
            buffer->end_edit(true, false);
        }
        char c;
        // Counts characters typed since the last line feed, not the length of the line the caret
        // is on; a jump leaves it alone. The line feed itself counts as 1, so 70 more characters
        // follow before the next one. Clearing word_left makes the following character a blank.
        if (line_length > 70) {
            c = '\n';
            line_length = 0;
            word_left = 0;
        } else if (word_left == 0) {
            c = ' ';
            // Words get 2 to 9 letters, since rng() % 8 is 0 to 7.
            word_left = 2 + static_cast<int>(rng() % 8);
        } else {
            c = static_cast<char>('a' + rng() % 26);
            --word_left;
        }
        ++line_length;
        g_fake_tick += 60;

        // The clock starts after the character is chosen and the fake time advanced, so the
        // generator's cost stays out of the sample. Building the command string is inside, because
        // real typing pays for it too.
        auto start = bench_clock::now();
        value_object_set_string(args.as_object(), "characters", std::string(1, c));
        substring name("insert");
        buffer->begin_edit(format_command_string(name, args, command));
        char32_t text[1] = {static_cast<char32_t>(c)};
        // The position is read back from the selection for each character, so the loop relies on
        // the buffer moving the caret past the text it inserts.
        buffer->insert(view->selection[0].b, usubstring(text, text + 1), false);
        buffer->end_edit(true, false);
        times.push_back(
            std::chrono::duration<double, std::micro>(bench_clock::now() - start).count());
    }
    // The order matters: heap and entry count are read while the history exists, then it is
    // cleared, and the drop in heap use is its size. The sorted copy is made later, so it affects
    // neither reading.
    size_t heap_after = heap_in_use();
    size_t entries = buffer->undo_history().undo_stack.size();
    buffer->clear_undo_history();
    malloc_trim(0);
    size_t heap_cleared = heap_in_use();

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    double mean = 0;
    for (double t : times)
        mean += t;
    mean /= static_cast<double>(times.size());
    std::printf("typing: %d characters in runs of %d, text %" PRId64 " code points\n", total,
                run_length, buffer->size());
    std::printf("  per keystroke: p50 %.2f us, p99 %.2f us, mean %.2f us, max %.0f us\n",
                sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], mean, sorted.back());
    std::printf("  undo entries: %zu (%.1f characters each)\n", entries,
                static_cast<double>(total) / static_cast<double>(entries));
    std::printf("  undo history: %.1f bytes per typed character (heap released by clearing it)\n",
                static_cast<double>(heap_after - heap_cleared) / total);
    std::printf("  heap growth while typing: %.1f bytes per character (text storage included)\n",
                static_cast<double>(heap_after - heap_before) / total);
}

void erase_and_undo(SyntaxLoader& loader) {
    constexpr int64_t target = 100 * 1000 * 1000;
    SP<TextBuffer> buffer = make_sp<TextBuffer>(loader.plain_text_syntax(), make_sp<Styler>());
    SP<TextBufferSelection> view = buffer->add_selection_state();
    {
        // Lines of pseudo-random words, so the text neither repeats whole lines nor compresses
        // trivially.
        std::mt19937 rng(7);
        static const char* const words[] = {
            "buffer", "token", "region", "undo",    "the",  "of",   "selection", "insert",
            "erase",  "lexer", "a",      "storage", "view", "text", "line",      "caret"};
        ustring text;
        text.reserve(static_cast<size_t>(target));
        while (static_cast<int64_t>(text.size()) < target) {
            int length = 0;
            while (length < 72) {
                const char* w = words[rng() % std::size(words)];
                for (const char* p = w; *p; ++p)
                    text.push_back(static_cast<char32_t>(*p));
                text.push_back(U' ');
                length += static_cast<int>(std::strlen(w)) + 1;
            }
            // The blank after the last word becomes the line feed. A line is 72 to 81 characters
            // long with it, as the longest word adds 10 to a length of at most 71.
            text.back() = U'\n';
        }
        // The loop ends on a whole line and can overshoot; cutting to the target gives exactly
        // 100,000,000 code points.
        text.resize(static_cast<size_t>(target));
        auto start = bench_clock::now();
        {
            // Times the compact form by itself, apart from the buffer's own work. The inner block
            // frees both the record and the text read back before the buffer is loaded.
            CompactText record(text);
            double compress_ms = ms_since(start);
            start = bench_clock::now();
            ustring back = record.to_ustring();
            std::printf("erase 100 MB: its undo record alone takes %.0f ms to build, %.0f ms to "
                        "read back\n",
                        compress_ms, ms_since(start));
        }
        start = bench_clock::now();
        buffer->insert(0, text, true);
        std::printf("  loading %" PRId64 " code points took %.0f ms\n", buffer->size(),
                    ms_since(start));
    }
    // Loading left an undo entry as well. Clearing it, with the source text already freed by the
    // block above, and trimming the heap keeps both out of the base figure.
    buffer->clear_undo_history();
    malloc_trim(0);
    double base = rss_mb();
    std::printf("  resident with the text loaded: %.0f MB\n", base);

    // The peak is reset right before the step; otherwise the higher peak from loading would be
    // reported for the erase.
    reset_peak_rss();
    auto start = bench_clock::now();
    buffer->begin_edit("cut");
    SelectionRegion all(0, buffer->size());
    buffer->erase(all);
    buffer->end_edit(false, false);
    // The time is taken before /proc is read, so that reading isn't part of it.
    double erase_ms = ms_since(start);
    double erase_peak = peak_rss_mb();
    // The reference points into the undo stack, so it is used before the undo below changes that
    // stack. Its size is printed in millions of bytes, while the resident figures divide KiB by
    // 1024.
    const UndoChange& change = buffer->undo_history().undo_stack.back().changes.at(0);
    std::printf("  erase: %.0f ms, peak resident %.0f MB (%.0f MB above the loaded text)\n",
                erase_ms, erase_peak, erase_peak - base);
    std::printf("  undo record: %.1f MB compressed\n",
                static_cast<double>(change.text.heap_bytes()) / 1e6);

    // Gives freed text storage back to the system, so that the undo is compared with the erased
    // state, which still holds the undo record.
    malloc_trim(0);
    double before_undo = rss_mb();
    reset_peak_rss();
    start = bench_clock::now();
    buffer_test::hard_undo(*buffer);
    double undo_ms = ms_since(start);
    double undo_peak = peak_rss_mb();
    std::printf("  undo: %.0f ms, peak resident %.0f MB (%.0f MB above the erased state), "
                "text back to %" PRId64 " code points\n",
                undo_ms, undo_peak, undo_peak - before_undo, buffer->size());
}

} // namespace

int main() {
    // The fake clock is in place before any buffer exists, so no edit mixes real and fake times;
    // the source is reset once both parts are done.
    set_clock_tick_source([] { return g_fake_tick; });
    SyntaxLoader loader;
    typing(loader);
    erase_and_undo(loader);
    set_clock_tick_source(nullptr);
    return 0;
}
