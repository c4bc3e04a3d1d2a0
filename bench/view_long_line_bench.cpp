// A click and the first paint after a word selection on one unwrapped line of 10 MB (the files
// of /usr/include joined into one line, cut into words), printed as figures (run it from an
// optimised build). Each of 200 clicks hits a random point of the line; each of 200 paints (gutter
// and text) follows the selection of another word in a screen scrolled somewhere along the line,
// so that every paint searches afresh. p50, p99 and the largest time in milliseconds, and the
// nodes a click walked. Then the paint after "/*" is typed at the top of 4.3 M code points of
// lines (20 times). The goal is under 16 ms each (one 60 Hz frame). No outside program gives
// these figures.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "bench_fixed_fonts.h"
#include "bench_source.h"
#include "block_comment_test_lexer.h"
#include "caret_stops.h"
#include "font_factory.h"
#include "program_wiring.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "unicode.h"
#include "unicode_font.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double ms_since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(bench_clock::now() - start).count();
}

void print(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::printf("%-40s p50 %8.3f ms  p99 %8.3f ms  max %8.3f ms\n", what, times[times.size() / 2],
                times[times.size() * 99 / 100], times.back());
}

} // namespace

int main() {
    wire_tests();
    std::string source = bench_source_text("/usr/include", 10'000'000);
    std::replace(source.begin(), source.end(), '\n', ' ');
    // Tokens as a lexer of code cuts them: words with their blanks.
    SP<TextBuffer> buffer = make_sp<TextBuffer>(make_sp<block_comment_test_lexer>(), nullptr);
    buffer->insert(0, usubstring(utf8_to_u32string(substring(source))), true);
    bench_fixed_fonts fonts;
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &fonts);
    view->viewport_size = {1600, 1000};
    const int64_t size = buffer->size();
    auto start = bench_clock::now();
    double width = view->renderer->content_size().x;
    std::printf("one line of %lld code points, %.0f pixels wide: laid out in %.0f ms\n",
                static_cast<long long>(size), width, ms_since(start));

    std::mt19937 rng(5);
    std::vector<double> clicks;
    size_t most_nodes = 0;
    for (int i = 0; i < 200; ++i) {
        double x = std::uniform_real_distribution<double>(0, width)(rng);
        start = bench_clock::now();
        int64_t p = view->text_point_at_layout({x, 8});
        clicks.push_back(ms_since(start));
        most_nodes = std::max(most_nodes, buffer->storage().hit_test_nodes_walked());
        if (p < 0 || p > size)
            std::printf("bad hit %lld\n", static_cast<long long>(p));
    }
    print("click", clicks);
    std::printf("%-40s %zu of %zu\n", "nodes a click walked, at most", most_nodes,
                buffer->storage().node_count());

    std::vector<double> paints;
    usubstring separators(buffer->word_separators());
    for (int i = 0; i < 200; ++i) {
        // A word in a screen scrolled somewhere along the line.
        double x0 = std::uniform_real_distribution<double>(0, width - 1600)(rng);
        const layout_rect screen{x0, 0, x0 + 1600, 1000};
        int64_t word = view->text_point_at_layout({x0 + 800, 8});
        while (word < size && !(view_classify_point(*view, separators, word) & class_word_start))
            ++word;
        int64_t word_end =
            view_find_by_class(*view, word, true, class_word_end | class_line_end, separators);
        view->selection->selection = RegionSet(SelectionRegion(word, word_end));
        start = bench_clock::now();
        std::vector<layout_rect> highlighted;
        view->draw_gutter(nullptr, {0, 0, 60, 1000}, screen, true, true, &highlighted);
        view->draw_text(nullptr, screen, true, &highlighted);
        paints.push_back(ms_since(start));
    }
    print("first paint after selecting a word", paints);
    buffer->remove_listeners(view.get());

    // "/*" typed at the top of 4.3 M code points of lines: the paint after it (scroll limits,
    // gutter, text) lexes what it shows, not the rest of the text.
    std::string lines = bench_source_text("/usr/include", 4'300'000);
    // Without comments of their own, so that the one typed runs to the end of the text.
    for (const char* mark : {"/*", "*/"}) {
        for (size_t at = lines.find(mark); at != std::string::npos; at = lines.find(mark, at))
            lines[at] = ' ';
    }
    std::vector<double> after_edit;
    for (int i = 0; i < 20; ++i) {
        SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
        SP<TextBuffer> code = make_sp<TextBuffer>(lexer, nullptr);
        code->insert(0, usubstring(utf8_to_u32string(substring(lines))), true);
        code->storage().tokenize_up_to(code->size());
        SP<TextBufferView> shown = make_sp<TextBufferView>(code, &fonts);
        shown->viewport_size = {1600, 1000};
        const layout_rect top{0, 0, 1600, 1000};
        shown->draw_text(nullptr, top, true, nullptr);
        code->insert(0, usubstring(U"/*"), true);
        start = bench_clock::now();
        shown->scroll_limit();
        std::vector<layout_rect> highlighted;
        shown->draw_gutter(nullptr, {0, 0, 60, 1000}, top, true, true, &highlighted);
        shown->draw_text(nullptr, top, true, &highlighted);
        after_edit.push_back(ms_since(start));
        code->remove_listeners(shown.get());
    }
    print("paint after \"/*\" at the top of 4.3 M", after_edit);
    return 0;
}
