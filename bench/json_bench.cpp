// JSON reading and writing on a ~20 MB document shaped like a saved window-state file (windows
// holding sheets with file names, view settings, selections and histories: nested objects and
// many short strings), beside RapidJSON on the same bytes. Every figure counts the bytes of the
// indented source document, so the MB/s of the readers and writers compare directly.
#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "char_buffer.h"
#include "json.h"
#include "value.h"

namespace {

// Builds one large synthetic JSON document and times parsing and writing it with this project's
// code and with RapidJSON. The corpus is made once from a seeded generator, as a value tree and as
// the indented text written from that tree. Parsers read the text, this project's writers walk the
// tree, and RapidJSON's writers walk a document parsed from the same text. All of these are
// fetched before the timed loops, so building them is not measured. The target is 20 x 2^20 =
// 20971520 bytes.
constexpr size_t target_bytes = 20u << 20;

std::string random_word(std::mt19937& rng, int min_length, int max_length) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz_0123456789";
    std::uniform_int_distribution<int> length(min_length, max_length);
    // Both bounds are inclusive and sizeof counts the terminating NUL: 37 letters give sizeof 38,
    // so the last index is 36.
    std::uniform_int_distribution<int> letter(0, sizeof letters - 2);
    std::string s;
    // The length is drawn once, when the loop starts. A min_length of 0 can give an empty string.
    for (int n = length(rng); n > 0; --n)
        s.push_back(letters[letter(rng)]);
    return s;
}

// Builds one sheet from the inside out: each finished object or array is moved into its parent, so
// the local it came from must not be used afterwards. The generator is taken by reference, so
// successive sheets differ.
value make_sheet(std::mt19937& rng) {
    std::uniform_int_distribution<int64_t> offset(0, 5000000);
    value_object settings;
    value_object_set_string(settings, "syntax",
                            "Packages/" + random_word(rng, 3, 10) + "/" + random_word(rng, 3, 12) +
                                ".syntax");
    // Gives sizes from 10 to 13.5 in steps of 0.5, a mix of whole and fractional doubles.
    value_object_set_double(settings, "font_size", 10 + (rng() % 8) * 0.5);
    value_object_set_bool(settings, "word_wrap", rng() % 2);
    value_object_set_int(settings, "tab_size", 4);
    value_object_set_string(settings, "translate_tabs_to_spaces", "auto");
    value_object_set_double(settings, "viewport_x", 0.0);
    // Dividing by 7 mostly leaves a long fraction, so the writers and parsers also meet doubles
    // with many digits, unlike the 0.0 above.
    value_object_set_double(settings, "viewport_y", static_cast<double>(offset(rng)) / 7.0);

    std::vector<value> selection;
    // Counts down through 0, so a draw of 0 to 3 gives one to four selections and the array is not
    // empty.
    for (int i = static_cast<int>(rng() % 4); i >= 0; --i) {
        int64_t a = offset(rng);
        // The end lies 0 to 39 past the start, so a pair can be an empty selection but is never
        // reversed.
        selection.push_back(value::construct_array_move(
            {value::construct_int(a), value::construct_int(a + rng() % 40)}));
    }
    value_object_set_value_move(settings, "selection",
                                value::construct_array_move(std::move(selection)));

    value_object sheet;
    value_object_set_string(sheet, "file",
                            "/home/user/projects/" + random_word(rng, 4, 12) + "/src/" +
                                random_word(rng, 3, 16) + ".cpp");
    value_object_set_int64(sheet, "buffer", offset(rng));
    value_object_set_bool(sheet, "pinned", rng() % 5 == 0);
    value_object_set_value_move(sheet, "settings",
                                value::construct_object_move(std::move(settings)));
    return value::construct_object_move(std::move(sheet));
}

// Adds 40 sheets and 30 history strings to a few plain settings, so sheets make up the bulk of the
// document.
value make_window(std::mt19937& rng) {
    value_object window;
    std::vector<value> sheets;
    for (int i = 0; i < 40; ++i)
        sheets.push_back(make_sheet(rng));
    value_object_set_value_move(window, "sheets", value::construct_array_move(std::move(sheets)));
    std::vector<std::string> history;
    for (int i = 0; i < 30; ++i)
        history.push_back(random_word(rng, 2, 30));
    value_object_set_value_move(window, "find_history", value::from_string_list(history));
    value_object overlay;
    value_object_set_double(overlay, "width", 640.0);
    value_object_set_double(overlay, "height", 480.0);
    // The minimum length of 0 lets some windows carry an empty string.
    value_object_set_string(overlay, "last_filter", random_word(rng, 0, 12));
    value_object_set_value_move(window, "command_palette",
                                value::construct_object_move(std::move(overlay)));
    value_object_set_bool(window, "menu_visible", true);
    value_object_set_bool(window, "side_bar_visible", rng() % 2);
    value_object_set_string(window, "project",
                            "/home/user/" + random_word(rng, 4, 10) + ".lumarin-project");
    return value::construct_object_move(std::move(window));
}

// The tree and its text, built together so that both describe the same data. The fixed seed
// repeats the document between runs of the same build.
struct corpus {
    std::string text; // the indented document, as the editor saves it
    value tree;

    corpus() {
        std::mt19937 rng(12345);
        std::vector<value> windows;
        char_buffer probe;
        size_t bytes = 0;
        while (bytes < target_bytes) {
            windows.push_back(make_window(rng));
            // Without this the buffer would still hold the earlier windows and count them again:
            // two windows of 100 KB would add 100 + 200 instead of 200.
            probe.clear();
            // Each window is written on its own only to learn its size; the 2 matches its nesting,
            // inside the array inside the root object. The loop stops after the window that
            // reaches the target, so the sum can pass it by part of one window.
            json_pretty_writer::write_value(windows.back(), 2, probe);
            bytes += probe.size();
        }
        value_object root;
        value_object_set_value_move(root, "windows",
                                    value::construct_array_move(std::move(windows)));
        value_object_set_string(root, "version", "1");
        tree = value::construct_object_move(std::move(root));
        char_buffer out;
        json_pretty_writer::write(tree, out);
        text = out.to_string();
    }
};

const corpus& document() {
    // Built on the first call and shared by all the benchmarks, which take their reference before
    // their timed loop starts.
    static const corpus c;
    return c;
}

// Call it after the timed loop, when the iteration count is final. It charges the indented text's
// size for each iteration, even to writers whose output has another length, so the rates rank the
// same as the times.
void set_throughput(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                            static_cast<int64_t>(document().text.size()));
    state.counters["doc_MB"] = static_cast<double>(document().text.size()) / 1e6;
}

void BM_parse_json(benchmark::State& state) {
    const std::string& text = document().text;
    for (auto _ : state) {
        // Declared inside the loop, so destroying the parsed tree is part of the measured time, as
        // it is for the RapidJSON document.
        value v;
        bool ok = parse_json(text, v);
        // Reports the run as an error, so a failed parse does not pass for a fast one.
        if (!ok)
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(v);
    }
    set_throughput(state);
}

void BM_to_json(benchmark::State& state) {
    const value& tree = document().tree;
    for (auto _ : state) {
        // A fresh buffer for each iteration makes its growth part of the cost; the RapidJSON
        // writers also start with a new one.
        char_buffer out;
        tree.to_json(out);
        benchmark::DoNotOptimize(out.data());
    }
    set_throughput(state);
}

void BM_json_pretty_writer(benchmark::State& state) {
    const value& tree = document().tree;
    for (auto _ : state) {
        char_buffer out;
        json_pretty_writer::write(tree, out);
        benchmark::DoNotOptimize(out.data());
    }
    set_throughput(state);
}

// Comments and trailing commas on, as our reader accepts them.
constexpr unsigned rapidjson_flags =
    rapidjson::kParseCommentsFlag | rapidjson::kParseTrailingCommasFlag;

void BM_rapidjson_parse(benchmark::State& state) {
    const std::string& text = document().text;
    for (auto _ : state) {
        rapidjson::Document d;
        d.Parse<rapidjson_flags>(text.data(), text.size());
        if (d.HasParseError())
            state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(d);
    }
    set_throughput(state);
}

const rapidjson::Document& rapidjson_document() {
    // Parsed once from the corpus text, so RapidJSON's writers serialise the same content as this
    // project's.
    static rapidjson::Document d = [] {
        rapidjson::Document doc;
        doc.Parse<rapidjson_flags>(document().text.data(), document().text.size());
        return doc;
    }();
    return d;
}

void BM_rapidjson_write(benchmark::State& state) {
    const rapidjson::Document& d = rapidjson_document();
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        // A RapidJSON writer remembers that it has written a root value, so each document gets a
        // new one.
        rapidjson::Writer<rapidjson::StringBuffer> writer(out);
        d.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
    set_throughput(state);
}

void BM_rapidjson_pretty_write(benchmark::State& state) {
    const rapidjson::Document& d = rapidjson_document();
    for (auto _ : state) {
        rapidjson::StringBuffer out;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(out);
        // One tab for each level replaces RapidJSON's default of four spaces, which would make the
        // output longer.
        writer.SetIndent('\t', 1);
        d.Accept(writer);
        benchmark::DoNotOptimize(out.GetString());
    }
    set_throughput(state);
}

} // namespace

// Benchmarks run in the order registered, so each figure is printed next to its RapidJSON
// counterpart.
BENCHMARK(BM_parse_json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_parse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_to_json)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_json_pretty_writer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_rapidjson_pretty_write)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
