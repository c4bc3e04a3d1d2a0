// The status text of a view per paint, printed as figures (run it from an optimised build): the
// caret at the end of 1 MB and 100 MB of real source (/usr/include) and of a one-line 10 MB text,
// where the column count walks the whole line. 200 calls each: p50 and p99 in microseconds. The
// goal is under 2 ms (an eighth of a 60 Hz frame). No outside program gives this figure.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_source.h"
#include "layout_token_renderer.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "unicode.h"

namespace {

using bench_clock = std::chrono::steady_clock;

void measure(const char* name, const ustring& text) {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    buffer->insert(0, usubstring(text), true);
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, nullptr);
    int64_t end = buffer->size();
    view->selection->selection = RegionSet(SelectionRegion(end, end));
    std::vector<double> times;
    std::string status;
    for (int i = 0; i < 200; ++i) {
        auto start = bench_clock::now();
        status = view->status_text();
        times.push_back(
            std::chrono::duration<double, std::micro>(bench_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    std::printf("%-20s status_text p50 %9.1f us p99 %9.1f us (\"%s\")\n", name, times[100],
                times[198], status.c_str());
}

} // namespace

int main() {
    install_layout_token_renderer();
    std::string source = bench_source_text("/usr/include", 100'000'000);
    ustring big = utf8_to_u32string(substring(source));
    ustring small(big.begin(), big.begin() + 1'000'000);
    std::string line(10'000'000, 'x');
    for (size_t i = 7; i < line.size(); i += 9)
        line[i] = i % 4 ? ' ' : '\t';
    measure("1 MB source", small);
    measure("100 MB source", big);
    measure("one line of 10 MB", utf8_to_u32string(substring(line)));
    return 0;
}
