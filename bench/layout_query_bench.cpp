// Layout queries on large texts, printed as figures (run it from an optimised build).
//
// Real C and C++ source (the files of /usr/include, concatenated and repeated) of 100 MB and of
// 1 MB, each laid out with wrap off and with wrap at 100 columns. For each: `layout_point` and
// `position_at_point`, 2000 calls each, at the end of the text and around its middle, with and
// without an edit at the end of the text just before every call (the call then also relays out
// the edited node): p50 and p99 in microseconds. Then `extract_words` over 10 MB of the same
// source. No other program answers these questions, so there is no peer column; the goal is the
// 100 MB figures within 3x of the 1 MB ones and p99 under 1 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "arena.h"
#include "bench_source.h"
#include "block_comment_test_lexer.h"
#include "measuring_font.h"
#include "token_storage.h"
#include "unicode.h"

namespace {

using bench_clock = std::chrono::steady_clock;

double us_since(bench_clock::time_point start) {
    return std::chrono::duration<double, std::micro>(bench_clock::now() - start).count();
}

// Every code point 8 pixels wide, rows 16 pixels high.
class fixed_font final : public MeasuringFont {
public:
    float char_width(char32_t) override { return 8.0f; }
    float measure(usubstring run) override { return 8.0f * static_cast<float>(run.size()); }
    float height() const override { return 16.0f; }
};

ustring include_source(size_t bytes) {
    return utf8_to_u32string(substring(bench_source_text("/usr/include", bytes)));
}

struct percentiles {
    double p50 = 0;
    double p99 = 0;
};

percentiles summarise(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], times[times.size() * 99 / 100]};
}

void run_size(const char* name, const ustring& text, fixed_font& font) {
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    TokenStorage storage(lexer, nullptr);
    const size_t piece = 1 << 20;
    for (size_t at = 0; at < text.size(); at += piece) {
        size_t n = std::min(piece, text.size() - at);
        storage.insert(storage.size(), usubstring(text.data() + at, text.data() + at + n));
    }
    storage.tokenize_up_to(storage.size());

    for (bool wrap : {false, true}) {
        layout_record record;
        record.measuring_font = &font;
        for (MeasuringFont*& f : record.style_fonts)
            f = &font;
        record.tab_width = 4 * 8.0f;
        record.wrap_width = wrap ? 100 * 8.0f : 3.4028235e38f;
        auto start = bench_clock::now();
        layout_handle handle = storage.add_layout(record);
        double layout_ms = us_since(start) / 1000.0;
        uint32_t k = handle.index();
        std::printf("%s, wrap %s: laying the whole text out %.0f ms\n", name,
                    wrap ? "at 100 columns" : "off", layout_ms);

        std::mt19937 rng(7);
        for (bool edit : {false, true}) {
            for (bool middle : {false, true}) {
                std::vector<double> point_times;
                std::vector<double> hit_times;
                for (int i = 0; i < 2000; ++i) {
                    if (edit) {
                        // Typing at the end and taking it back: the end node is re-laid out.
                        if (i % 2 == 0)
                            storage.insert(storage.size(), usubstring(U"x"));
                        else
                            storage.replace(storage.size() - 1, storage.size(), usubstring());
                    }
                    int64_t size = storage.size();
                    int64_t pos = middle ? size / 2 + static_cast<int64_t>(rng() % 4096) : size;
                    auto t0 = bench_clock::now();
                    layout_xy p = storage.layout_point(k, pos);
                    point_times.push_back(us_since(t0));
                    if (edit) {
                        if (i % 2 == 0)
                            storage.replace(storage.size() - 1, storage.size(), usubstring());
                        else
                            storage.insert(storage.size(), usubstring(U"x"));
                    }
                    layout_xy q{p.x + static_cast<double>(rng() % 400), p.y + 4};
                    auto t1 = bench_clock::now();
                    int64_t hit = storage.position_at_point(k, q, hit_row_mode::nearest);
                    hit_times.push_back(us_since(t1));
                    if (hit < 0)
                        std::printf("unexpected position\n");
                }
                percentiles pp = summarise(point_times);
                percentiles hp = summarise(hit_times);
                std::printf("  %-6s %-14s layout_point p50 %7.1f us p99 %7.1f us | "
                            "position_at_point p50 %7.1f us p99 %7.1f us\n",
                            middle ? "middle" : "end", edit ? "after an edit" : "no edit", pp.p50,
                            pp.p99, hp.p50, hp.p99);
            }
        }
        storage.release_layout(handle);
    }
}

} // namespace

int main() {
    fixed_font font;
    ustring big = include_source(100'000'000);
    ustring small(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(
                                                 std::min<size_t>(big.size(), 1'000'000)));
    std::printf("source: %zu code points (100 MB) and %zu (1 MB)\n", big.size(), small.size());
    run_size("1 MB", small, font);
    run_size("100 MB", big, font);

    ustring ten(big.begin(), big.begin() + static_cast<std::ptrdiff_t>(
                                               std::min<size_t>(big.size(), 10'000'000)));
    SP<block_comment_test_lexer> lexer = make_sp<block_comment_test_lexer>();
    TokenStorage storage(lexer, nullptr);
    storage.insert(0, usubstring(ten));
    storage.tokenize_up_to(storage.size());
    std::vector<double> times;
    size_t count = 0;
    for (int i = 0; i < 5; ++i) {
        arena words_arena;
        std::vector<usubstring> out;
        auto start = bench_clock::now();
        storage.extract_words(usubstring(U"./\\()\"'-:,.;<>~!@#$%^&*|+=[]{}`~?"), 1,
                              storage.size() / 2, out, words_arena);
        times.push_back(us_since(start) / 1000.0);
        count = out.size();
    }
    std::sort(times.begin(), times.end());
    std::printf("extract_words over 10 MB: %zu words, median %.1f ms (of 5 runs)\n", count,
                times[2]);
    return 0;
}
