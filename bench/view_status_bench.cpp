// What a view computes per paint, printed as figures (run it from an optimised build): the status
// text with the caret at the end of 1 MB and 100 MB of real source (/usr/include) and of a one-line
// 10 MB text, and the draw preparation (bracket match around the caret, a "find" set of 10^5
// regions, the other occurrences of a selected word in the painted screen) on the same texts. 200
// calls each: p50 and p99 in microseconds, and the first call (cold caches). The goal is under
// 2 ms each (an eighth of a 60 Hz frame). No outside program gives these figures.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_fixed_fonts.h"
#include "bench_source.h"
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

bench_fixed_fonts g_fonts;

void report(const char* name, const char* what, const std::function<void()>& call) {
    std::vector<double> times;
    for (int i = 0; i < 201; ++i) {
        auto start = bench_clock::now();
        call();
        times.push_back(
            std::chrono::duration<double, std::micro>(bench_clock::now() - start).count());
    }
    double first = times[0];
    times.erase(times.begin());
    std::sort(times.begin(), times.end());
    std::printf("%-18s %-28s first %10.1f us  p50 %9.1f us  p99 %9.1f us\n", name, what, first,
                times[100], times[198]);
}

// The painted screen around a position: 1000 pixels high, from the row above it.
layout_rect screen_at(TextBufferView& view, int64_t position) {
    vec2 p = view.layout_point_of(position);
    return {0, std::max(0.0, p.y - 500), 2000, std::max(0.0, p.y - 500) + 1000};
}

void measure(const char* name, const ustring& text) {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(text), true);
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &g_fonts);
    int64_t end = buffer->size();
    view->selection->selection = RegionSet(SelectionRegion(end, end));
    report(name, "status_text, caret at end", [&] { view->status_text(); });

    // The caret just inside a bracket pair in the middle of the text, with 10^5 find results.
    size_t open = text.find(U'(', text.size() / 2);
    int64_t caret = open == ustring::npos ? end / 2 : static_cast<int64_t>(open) + 1;
    view->selection->selection = RegionSet(SelectionRegion(caret, caret));
    region_entry& find = view->selection->named_regions(substring("find"));
    find.scope = buffer->region_names().intern(substring(""));
    find.flags = region_no_fill | region_highlight_style;
    int64_t step = std::max<int64_t>(end / 100'000, 2);
    for (int64_t a = 0; a + 1 < end && find.regions.size() < 100'000; a += step)
        find.regions.append_unmerged(SelectionRegion(a, a + 1));
    layout_rect screen = screen_at(*view, caret);
    report(name, "draw, brackets + 1e5 finds",
           [&] { view->draw_text(nullptr, screen, true, nullptr); });
    report(name, "status_text, 1e5 finds", [&] { view->status_text(); });
    view->selection->regions.clear();

    // A selected word: its other occurrences in the painted screen.
    int64_t word = caret;
    while (word < end && !(view_classify_point(*view, usubstring(buffer->word_separators()), word) &
                           class_word_start))
        ++word;
    int64_t word_end = view_find_by_class(*view, word, true, class_word_end | class_line_end,
                                          usubstring(buffer->word_separators()));
    view->selection->selection = RegionSet(SelectionRegion(word, word_end));
    screen = screen_at(*view, word);
    report(name, "draw, selected word", [&] { view->draw_text(nullptr, screen, true, nullptr); });
}

} // namespace

int main() {
    wire_tests();
    std::string source = bench_source_text("/usr/include", 100'000'000);
    ustring big = utf8_to_u32string(substring(source));
    ustring small(big.begin(), big.begin() + 1'000'000);
    std::string line(10'000'000, 'x');
    for (size_t i = 7; i < line.size(); i += 9)
        line[i] = i % 4 ? ' ' : '\t';
    for (size_t i = 5'000'000; i < line.size(); i += 1000)
        line[i] = '(';
    for (size_t i = 5'000'500; i < line.size(); i += 1000)
        line[i] = ')';
    measure("1 MB source", small);
    measure("100 MB source", big);
    measure("one line of 10 MB", utf8_to_u32string(substring(line)));
    return 0;
}
