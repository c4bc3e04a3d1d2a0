// Region sets of many regions, as split into lines, multi-caret moves and paste build them, beside
// their floors: split_selection_into_lines of a 10^6-line selection and a word move of 10^5
// carets against one bulk construction of the same regions; a paste of 100 MB from the in-memory
// clipboard against one TextBuffer::insert of the same text. Built in bulk (sorted, then merged
// at the tail) they stay within a small factor of the floor; added one at a time out of order
// they would be quadratic.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench_fixed_fonts.h"
#include "caret_movement.h"
#include "clipboard_ops.h"
#include "clipboard_service.h"
#include "selection_ops.h"
#include "selection_support.h"
#include "storage_char_iterator.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "view_editing.h"

namespace {

bench_fixed_fonts g_fonts;

std::u32string lines_text(int64_t lines) {
    std::u32string text;
    text.reserve(size_t(lines) * 9);
    for (int64_t i = 0; i < lines; ++i)
        text += U"abc defg\n";
    return text;
}

struct bench_view {
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    SP<TextBufferView> view;
    explicit bench_view(const std::u32string& text) {
        buffer->insert(0, usubstring(text), true);
        view = make_sp<TextBufferView>(buffer, &g_fonts);
        view->viewport_size = {800, 600};
        buffer->clear_undo_history();
    }
};

void BM_split_selection_into_lines(benchmark::State& state) {
    const int64_t lines = state.range(0);
    bench_view v(lines_text(lines));
    for (auto _ : state) {
        state.PauseTiming();
        v.view->selection->selection = RegionSet(SelectionRegion(0, v.buffer->size()));
        state.ResumeTiming();
        view_split_selection_into_lines(*v.view);
        benchmark::DoNotOptimize(v.view->selection->selection.size());
    }
}

// The split alone, without the edit step that records the selection for undo.
void BM_split_regions_into_lines(benchmark::State& state) {
    const int64_t lines = state.range(0);
    bench_view v(lines_text(lines));
    RegionSet all(SelectionRegion(0, v.buffer->size()));
    for (auto _ : state) {
        RegionSet out;
        view_split_regions_into_lines(*v.buffer, all, out);
        benchmark::DoNotOptimize(out.size());
    }
}

void BM_split_floor_bulk_set(benchmark::State& state) {
    const int64_t lines = state.range(0);
    std::vector<SelectionRegion> regions;
    for (int64_t i = 0; i < lines; ++i)
        regions.emplace_back(i * 9, i * 9 + 8);
    for (auto _ : state) {
        RegionSet set = region_set_in_bulk(regions);
        benchmark::DoNotOptimize(set.size());
    }
}

void BM_word_move_carets(benchmark::State& state) {
    const int64_t carets = state.range(0);
    bench_view v(lines_text(carets));
    std::vector<SelectionRegion> start;
    for (int64_t i = 0; i < carets; ++i)
        start.emplace_back(i * 9, i * 9);
    RegionSet start_set = region_set_in_bulk(start);
    for (auto _ : state) {
        state.PauseTiming();
        v.view->selection->selection = start_set;
        state.ResumeTiming();
        view_move_carets_by_class(*v.view, false, true, 0x28C2,
                                  usubstring(v.buffer->word_separators()));
        benchmark::DoNotOptimize(v.view->selection->selection.size());
    }
}

void BM_word_move_floor_bulk_set(benchmark::State& state) {
    const int64_t carets = state.range(0);
    std::vector<SelectionRegion> regions;
    for (int64_t i = 0; i < carets; ++i)
        regions.emplace_back(i * 9 + 3, i * 9 + 3);
    for (auto _ : state) {
        RegionSet set = region_set_in_bulk(regions);
        benchmark::DoNotOptimize(set.size());
    }
}

// What any word move must at least do: read the code points from each caret to its stop, here
// every code point of the text once, with the ASCII word test a class lookup makes. The floor of
// one bulk construction reads no text at all.
void BM_word_move_text_read(benchmark::State& state) {
    const int64_t carets = state.range(0);
    bench_view v(lines_text(carets));
    for (auto _ : state) {
        storage_char_iterator it(v.buffer->storage().seek(0));
        const int64_t size = v.buffer->size();
        int64_t starts = 0;
        bool was_word = false;
        for (int64_t p = 0; p < size; ++p, ++it) {
            const char32_t c = *it;
            const bool word = (c | 0x20) - U'a' < 26 || c - U'0' < 10 || c == U'_';
            starts += word && !was_word;
            was_word = word;
        }
        benchmark::DoNotOptimize(starts);
    }
}

std::string paste_text(int64_t bytes) {
    std::string line = "the quick brown fox jumps over the lazy dog 0123456789\n";
    std::string text;
    text.reserve(size_t(bytes) + line.size());
    while (int64_t(text.size()) < bytes)
        text += line;
    return text;
}

void BM_paste_from_memory_clipboard(benchmark::State& state) {
    std::string text = paste_text(state.range(0));
    default_memory_clipboard().text[0] = text;
    default_memory_clipboard().record[0].clear();
    for (auto _ : state) {
        state.PauseTiming();
        bench_view v(U"");
        state.ResumeTiming();
        view_paste_text(*v.view, clipboard_kind::system, false, true, {});
        benchmark::DoNotOptimize(v.buffer->size());
        state.PauseTiming();
        v.view = nullptr;
        v.buffer = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

void BM_paste_floor_insert(benchmark::State& state) {
    std::string text = paste_text(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        bench_view v(U"");
        state.ResumeTiming();
        ustring decoded = substring_to_ustring(substring(text));
        v.buffer->insert(0, usubstring(decoded), false);
        benchmark::DoNotOptimize(v.buffer->size());
        state.PauseTiming();
        v.view = nullptr;
        v.buffer = nullptr;
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}

} // namespace

BENCHMARK(BM_split_selection_into_lines)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_split_regions_into_lines)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_split_floor_bulk_set)->Arg(1000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_word_move_carets)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_word_move_floor_bulk_set)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_word_move_text_read)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_paste_from_memory_clipboard)
    ->Arg(100 << 20)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_paste_floor_insert)->Arg(100 << 20)->Unit(benchmark::kMillisecond)->Iterations(2);

BENCHMARK_MAIN();
