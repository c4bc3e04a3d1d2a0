// The command palette of a window showing a text sheet, over the shipped Default command list,
// 5,000 generated entries and 2,000 snippets (plus one "Set Syntax: " entry per shipped syntax):
// the time from showing it to its first composed frame, and of each keystroke of
// "set syntax python" to the frame that shows the new ranking; beside it fzf --filter over the
// same captions for each prefix of the query (its process start included), in the same run.
// Several rounds back to back; each round's figures and their range over the rounds.
//
// Usage: command_palette_bench [rounds]   (default 5)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench_command.h"
#include "bench_timing.h"
#include "bench_windows.h"
#include "command_loader.h"
#include "command_palette_overlay.h"
#include "dialog_panel_control.h"
#include "edit_window.h"
#include "glib_work_queue_runner.h"
#include "headless_window.h"
#include "json.h"
#include "main_loop_test_util.h"
#include "multi_step_input_control.h"
#include "pane_container_control.h"
#include "px_runtime.h"
#include "resource_loader.h"
#include "settings_loader.h"
#include "snippet_manager.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "ustring.h"
#include "window.h"
#include "window_composition.h"
#include "window_impl.h"
#include "window_platform.h"

namespace {

// Captions made of a few words of a small vocabulary, as real command lists read.
struct word_maker {
    // The fixed seed makes each run produce the same captions. One generator feeds the commands
    // first and the snippets after them, so changing how many words the commands draw also changes
    // every snippet description.
    uint64_t state = 0x9e3779b97f4a7c15ull;
    std::string word() {
        static const char* const words[] = {
            "File",     "Edit",    "Selection", "Find",   "View",    "Goto",   "Tools",  "Project",
            "Window",   "Help",    "Build",     "Line",   "Word",    "Close",  "Open",   "Save",
            "Toggle",   "Show",    "Hide",      "Panel",  "Syntax",  "Indent", "Case",   "Sort",
            "Bookmark", "Fold",    "Unfold",    "Layout", "Group",   "Tab",    "Macro",  "Spell",
            "Python",   "Console", "Terminal",  "Format", "Comment", "Wrap",   "Column", "Split"};
        // The multiplication wraps modulo 2^64, which unsigned arithmetic defines. The low bits of
        // such a generator repeat after short periods, so the index comes from the top 31 bits,
        // reduced modulo the 40 words.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return words[(state >> 33) % (sizeof words / sizeof words[0])];
    }
    // The count excludes the leading word: caption(2) gives three words, such as "File: Open Tab".
    std::string caption(int words) {
        std::string out = word() + ":";
        for (int i = 0; i < words; ++i)
            out += " " + word();
        return out;
    }
};

// Hands the window the command list built in main. It keeps a reference only, so the list has to
// be declared before this object and outlive it.
class bench_services final : public window_services {
public:
    explicit bench_services(const command_loader& list) : m_list(list) {}
    const command_loader* palette_commands() override { return &m_list; }

private:
    const command_loader& m_list;
};

} // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that is not a number, and the clamp turns that into 1. At least one
    // round must run, because the ranges printed at the end dereference the smallest and largest
    // element of each vector.
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::string query = "set syntax python";

    test_main_loop loop;
    px_init_ui_services(loop.context());
    // The outer lambda ignores its argument and gives the same comparison for each request; the
    // unary plus turns the inner lambda into a plain function pointer.
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
    settings_loader settings{&tree, nullptr};
    text_control_environment environment{tree, &settings};

    // The Default list and 5,000 generated entries.
    std::ifstream in(std::string(LUMARIN_SOURCE_DIR) +
                     "/packages/Default/Default.lumarin-commands");
    std::stringstream bytes;
    bytes << in.rdbuf();
    value shipped;
    if (!parse_json(substring(bytes.str()), shipped) || !shipped.is_array()) {
        std::fprintf(stderr, "cannot read Default.lumarin-commands\n");
        return 1;
    }
    word_maker words;
    std::vector<value> generated;
    for (int i = 0; i < 5000; ++i) {
        value_object entry;
        // Captions cycle through three to six words: i = 0 asks for caption(2), i = 3 for
        // caption(5), i = 4 for caption(2) again.
        value_object_set_string(entry, "caption", words.caption(2 + i % 4));
        // A command the window has, so that every entry is looked up and listed.
        value_object_set_string(entry, "command", "prompt_save_as");
        value_object args;
        // The number keeps the arguments of each entry distinct even where two random captions
        // come out equal.
        args["n"] = value::construct_int(i);
        entry["args"] = value::construct_object_move(std::move(args));
        generated.push_back(value::construct_object_move(std::move(entry)));
    }
    command_loader list(tree);
    list.apply({shipped, value::construct_array_move(std::move(generated))});

    // 2,000 snippets: a third everywhere, a third for plain text, a third for Python.
    SnippetManager snippets(tree);
    SnippetManager::snippet_map map;
    // i % 3 picks both scope and length, so the two go together: 667 snippets without a scope have
    // two words, 667 for plain text have three, and 666 for Python have four.
    for (int i = 0; i < 2000; ++i) {
        auto s = std::make_unique<Snippet>();
        s->path = "Packages/Bench/s" + std::to_string(i) + ".lumarin-snippet";
        s->description = words.caption(1 + i % 3);
        s->tab_trigger = string_to_ustring("t" + std::to_string(i));
        s->scope = i % 3 == 0 ? "" : i % 3 == 1 ? "text.plain" : "source.python";
        s->content = "x";
        // std::move is only a cast here, so s->path is still readable as the key; the pointer is
        // emptied by the assignment itself.
        map[s->path] = std::move(s);
    }
    snippets.replace_all(std::move(map));
    // A raw pointer to a local that is destroyed before the environment, hence the reset to null
    // during teardown.
    environment.snippets = &snippets;

    bench_services services(list);
    headless_window_platform platform;
    default_window_factory factory(platform);
    SP<edit_window> w = make_sp<edit_window>(environment, settings, services);
    w->new_file(0, 0, substring());
    window* win = factory.create_window(1000, 700, "palette", 0, w);
    win->show();
    px_window* native = win->native_window();
    auto compose = [&] { compose_settled(*native, *w); };
    compose();
    pane_container_control* pane = w->pane(0);
    // A missing pane, a missing overlay and an overlay of another type all end as a null palette,
    // so the single check below covers the three cases.
    overlay_control* palette_overlay = pane ? pane->find_overlay("command_palette") : nullptr;
    auto* palette = dynamic_cast<command_palette_overlay*>(palette_overlay);
    if (!palette) {
        std::fprintf(stderr, "the window has no command palette\n");
        return 1;
    }
    // The captions the palette lists, for fzf.
    pane->show_overlay(palette, value());
    compose();
    if (!palette->input() || !palette->input()->filter()) {
        std::fprintf(stderr, "the palette did not show its list\n");
        return 1;
    }
    // The process id keeps benchmarks running at the same time from overwriting each other's
    // caption file.
    const std::string captions =
        (std::getenv("TMPDIR") ? std::string(std::getenv("TMPDIR")) : std::string("/tmp")) +
        "/command_palette_bench_" + std::to_string(::getpid()) + ".txt";
    size_t entries = 0;
    {
        // The inner scope closes the stream, which flushes the captions to disk before fzf reads
        // them.
        std::ofstream out(captions, std::ios::binary);
        for (const filter_item& item : palette->input()->filter()->items()) {
            out.write(item.text.begin, std::streamsize(item.text.size()));
            out.put('\n');
            ++entries;
        }
    }
    // Each round must start from a hidden palette, or its first figure would not include showing
    // it.
    pane->hide_overlay();
    compose();
    const bool have_fzf = !bench_command_output("command -v fzf").empty();
    std::printf("%zu palette entries (Default list, 5,000 generated, 2,000 snippets filtered by "
                "scope, the shipped syntaxes); query \"%s\"; %d rounds\n",
                entries, query.c_str(), rounds);

    std::vector<double> rank_p99, shows, key_p50, key_p99, key_max, fzf_p50, fzf_p99;
    for (int round = 0; round < rounds; ++round) {
        auto t = steady::now();
        pane->show_overlay(palette, value());
        compose();
        shows.push_back(ms_since(t));
        multi_step_input_control* input = palette->input();
        std::vector<double> keys, ranks;
        // The 17 prefixes run from "s" to the full query. The input is tested again before each
        // one, so the round stops early if the field goes away.
        for (size_t n = 1; n <= query.size() && input && input->field(); ++n) {
            auto k = steady::now();
            input->field()->set_text(query.substr(0, n));
            // The re-ranking alone, then the rows, layout and painting of the frame.
            input->on_update();
            // Both figures count from the same start, so the keystroke time includes the
            // re-ranking: 1 ms here and 3 ms below mean 2 ms for the frame.
            ranks.push_back(ms_since(k));
            compose();
            keys.push_back(ms_since(k));
        }
        // Rows follow the ranking while items() has its own order, so row 0 is mapped to an item
        // index first. The text is copied into a string because it is printed after the palette
        // has been hidden.
        const std::string first =
            input && input->filter() && input->filter()->hit_count() > 0
                ? input->filter()->items()[size_t(input->filter()->item_of_row(0))].text.to_string()
                : std::string("(none)");
        pane->hide_overlay();
        compose();
        std::vector<double> fzf;
        for (size_t n = 1; n <= query.size() && have_fzf; ++n) {
            auto f = steady::now();
            bench_command_output("fzf --filter='" + query.substr(0, n) + "' < '" + captions +
                                 "' > /dev/null");
            fzf.push_back(ms_since(f));
        }
        std::printf("round %d keystrokes to frame (re-ranking alone), ms:", round + 1);
        for (size_t i = 0; i < keys.size(); ++i)
            std::printf(" %.2f (%.2f)", keys[i], ranks[i]);
        std::printf("\n");
        rank_p99.push_back(percentile(ranks, 0.99));
        key_p50.push_back(percentile(keys, 0.5));
        key_p99.push_back(percentile(keys, 0.99));
        key_max.push_back(percentile(keys, 1.0));
        fzf_p50.push_back(percentile(fzf, 0.5));
        fzf_p99.push_back(percentile(fzf, 0.99));
        std::printf("round %d: show to first frame %.2f ms; keystroke to frame p50 %.2f ms, p99 "
                    "%.2f ms, worst %.2f ms (row 0: \"%s\"); fzf --filter per query p50 %.2f ms, "
                    "p99 %.2f ms\n",
                    round + 1, shows.back(), key_p50.back(), key_p99.back(), key_max.back(),
                    first.c_str(), fzf_p50.back(), fzf_p99.back());
    }
    // Both iterators are dereferenced, so the vector must not be empty; each round adds one value
    // to every vector passed here.
    auto range = [](const std::vector<double>& v) {
        return std::make_pair(*std::min_element(v.begin(), v.end()),
                              *std::max_element(v.begin(), v.end()));
    };
    auto print = [&](const char* what, const std::vector<double>& v) {
        auto [lo, hi] = range(v);
        std::printf("%s: %.2f-%.2f ms\n", what, lo, hi);
    };
    print("show to first frame", shows);
    // This is the spread of the rounds' own p99 values, not a percentile over all keystrokes:
    // rounds of 4.1, 4.6 and 4.3 print 4.10-4.60.
    print("keystroke p99", key_p99);
    print("keystroke worst", key_max);
    print("re-ranking alone p99", rank_p99);
    if (have_fzf) {
        print("fzf --filter p50", fzf_p50);
        print("fzf --filter p99", fzf_p99);
    }
    std::remove(captions.c_str());

    // The layers are released while the native windows still exist. The borrowed pane, palette and
    // native pointers must not be used from here on.
    w->release_layers();
    platform.destroy_all();
    px_run_deferred_calls();
    w = nullptr;
    environment.snippets = nullptr;
    // The window's last reference is gone by now; work still queued for the UI thread gets a
    // bounded time to drain before the UI services shut down.
    loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    px_shutdown_ui_services();
    return 0;
}
