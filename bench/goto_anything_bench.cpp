// Goto anything in a window over a folder of 100,000 files with source-like names (and
// text/token_storage.cpp among them), with a lexed 5 MB C file open, several rounds back to back:
// - ctrl+p: from showing the overlay with the file list to its first composed frame with rows,
//   once right after the scan and then in each round right after the folders moved (their
//   order, so the same files), the files collected ahead in idle slices as the loop gives them
//   turns (the list built on a worker meanwhile): the turns' count, the longest UI turn (a slice
//   or a turn of the loop) and the collection's wall time;
// - typing "tokenstorage" one character at a time, each keystroke to its composed frame, beside
//   `fzf --filter` with the same text over the same paths (its process start included);
// - "@" on the 5 MB C file: from showing the overlay with "@" to the first composed frame with
//   the file's symbol rows.
// - the list ready (scan and collection) beside `find -type f` and `fdfind -t f`;
// Each round's figures and their range over the rounds.
//
// Usage: goto_anything_bench [WORK_DIR [FILES [ROUNDS]]]   (a temporary folder under WORK_DIR is
// made and removed)

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "addon_factory.h"
#include "async_file_system.h"
#include "bench_command.h"
#include "bench_source.h"
#include "bench_timing.h"
#include "bench_windows.h"
#include "catalogue.h"
#include "clock.h"
#include "edit_window.h"
#include "file_reader_pool.h"
#include "folder_list.h"
#include "glib_work_queue_runner.h"
#include "goto_anything_addon.h"
#include "goto_anything_overlay.h"
#include "goto_anything_plugins.h"
#include "headless_window.h"
#include "main_loop_test_util.h"
#include "pane_container_control.h"
#include "px_runtime.h"
#include "resource_loader.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet.h"
#include "table_control.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "text_sheet.h"
#include "token_storage.h"
#include "window.h"
#include "window_composition.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

namespace fs = std::filesystem;

// Nested folders of source-like names, two levels deep, 100 files in each.
void make_tree(const fs::path& root, int files) {
    static const char* const words[] = {"token",  "buffer", "view",  "render", "syntax", "find",
                                        "window", "panel",  "text",  "layout", "cache",  "regex",
                                        "glyph",  "scroll", "theme", "index",  "sheet",  "file"};
    static const char* const endings[] = {".cpp", ".h", ".c", ".py", ".txt", ".json"};
    const size_t nw = std::size(words);
    for (int i = 0; i < files; ++i) {
        const fs::path dir = root /
                             (std::string(words[i / 100 % nw]) + std::to_string(i / 1000 % 100)) /
                             ("sub" + std::to_string(i / 100 % 10));
        if (i % 100 == 0)
            fs::create_directories(dir);
        const std::string name = std::string(words[(i / 7) % nw]) + "_" + words[(i / 3) % nw] +
                                 std::to_string(i) + endings[i % std::size(endings)];
        std::ofstream(dir / name) << i << '\n';
    }
    fs::create_directories(root / "text");
    std::ofstream(root / "text" / "token_storage.cpp") << "int tokens;\n";
}

class bench_services final : public window_services {
public:
    explicit bench_services(addon_factory& f) : m_factory(f) {}
    addon_factory* window_addon_factory() override { return &m_factory; }
    async_file_system* folder_file_system() override { return &m_files; }
    SP<settings> global_settings() override { return m_settings; }

private:
    addon_factory& m_factory;
    default_file_system m_files{&ui_work_queue, 2};
    SP<settings> m_settings = make_sp<settings>();
};

} // namespace

int main(int argc, char** argv) {
    const fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    const int files = argc > 2 ? std::atoi(argv[2]) : 100000;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const fs::path root = base / ("goto_anything_bench_" + std::to_string(::getpid()));
    const fs::path c_file = base / ("goto_anything_bench_" + std::to_string(::getpid()) + ".c");
    make_tree(root, files);
    std::string c_text;
    for (int lines = 160000; c_text.size() < 5u * 1024 * 1024; lines += 10000)
        c_text = bench_c_file(lines);
    std::ofstream(c_file, std::ios::binary) << c_text;

    test_main_loop loop;
    px_init_ui_services(loop.context());
    install_text_scope_selectors();
    start_file_reading(4);
    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + "/packages"}});
    settings_loader loader{&tree, nullptr};
    text_control_environment environment{tree, &loader};
    lumarin_text_addon_factory addons{tree, environment, loader};
    bench_services services(addons);
    headless_window_platform platform;
    default_window_factory factory(platform);
    SP<edit_window> w = make_sp<edit_window>(environment, loader, services);
    window* win = factory.create_window(1000, 700, "goto", 0, w);
    win->show();
    px_window* native = win->native_window();
    auto compose = [&] { compose_settled(*native, *w); };

    // The folder scanned and the C file open, loaded and lexed.
    auto scan_start = steady::now();
    if (!w->add_folder(substring(root.string()))) {
        std::fprintf(stderr, "the folder was not added\n");
        return 1;
    }
    // Scanned: nothing pending, and the catalogue's file count the same for a second.
    size_t catalogued = 0;
    auto stable_since = steady::now();
    loop.pump_until(
        [&] {
            if (w->folders().pending_loads() != 0)
                return false;
            size_t count = 0;
            for (const folder_list::folder& f : w->folders().folders()) {
                if (!f.cat || f.cat->busy())
                    return false;
                std::vector<catalogue_file*> found;
                f.cat->root().collect_files(found);
                count += found.size();
            }
            if (count != catalogued) {
                catalogued = count;
                stable_since = steady::now();
            }
            return count > size_t(files) || ms_since(stable_since) > 1000;
        },
        600000);
    const double scan_ms = ms_since(scan_start);
    SP<sheet> c_sheet = w->open_file(substring(c_file.string()), 0, 0);
    auto* ts = dynamic_cast<text_sheet*>(c_sheet.get());
    loop.pump_until([&] { return ts && ts->buffer() && !ts->buffer()->loading(); }, 60000);
    if (!ts || !ts->buffer()) {
        std::fprintf(stderr, "the C file did not open\n");
        return 1;
    }
    // Lexed with the C grammar: its syntax assigned, then every line lexed.
    auto lex_start = steady::now();
    loop.pump_until(
        [&] {
            substring syntax;
            return ts->view()->view_settings->get_string("syntax", syntax) &&
                   syntax.view().find("/C.tmLanguage") != std::string_view::npos;
        },
        60000);
    compose();
    TokenStorage& storage = ts->buffer()->storage();
    while (storage.lexing_pending())
        storage.lex_pending(1 << 20);
    loop.pump_until([&] { return !storage.lexing_pending(); }, 60000);
    const double lex_ms = ms_since(lex_start);
    compose();

    auto* overlay =
        dynamic_cast<goto_anything_overlay*>(w->pane(0)->find_overlay(substring("goto")));
    if (!overlay) {
        std::fprintf(stderr, "the window has no goto anything overlay\n");
        return 1;
    }
    const bool have_fzf = !bench_command_output("command -v fzf").empty();
    const fs::path paths_file = base / ("goto_anything_bench_paths_" + std::to_string(::getpid()));
    auto show = [&](bool with_files, const char* text) {
        value_object args;
        if (with_files)
            args["show_files"] = value::construct_from_bool(true);
        if (text)
            args["text"] = value::construct_from_string(text);
        w->pane(0)->show_overlay(overlay, value::construct_object_move(std::move(args)));
    };
    auto escape = [&] {
        px_event e;
        e.type = px_event_key;
        e.key = px_key_escape;
        e.down = true;
        overlay->preview_event(e);
        compose();
        loop.pump_until([&] { return !ts->buffer()->loading(); }, 10000);
        compose();
    };
    std::printf("%d files (+1) under %s, %zu in the catalogue after %.0f ms; %.1f MB C file lexed "
                "in %.0f ms; "
                "fzf %s; %d rounds\n",
                files, root.c_str(), catalogued, scan_ms, double(c_text.size()) / (1024 * 1024),
                lex_ms, have_fzf ? "installed" : "not installed", rounds);

    // The first showing after the scan collects the folders' files; later showings use the list
    // kept while the folders do not change.
    auto* addon = w->find_addon<goto_anything_addon>();
    if (!addon) {
        std::fprintf(stderr, "the window has no goto anything add-on\n");
        return 1;
    }
    // The idle collection given its turns as the loop would: each slice timed.
    auto collect_ahead = [&](double* longest_ms, int* slices) {
        auto t = steady::now();
        *longest_ms = 0;
        *slices = 0;
        // A UI turn is a slice called here or one turn of the loop (which runs the slice the
        // building worker posts when it is done); the longest of either kind is reported.
        for (bool done = false; !done;) {
            auto s = steady::now();
            done = addon->collect_ahead(clock_now_ms() + 4);
            *longest_ms = std::max(*longest_ms, ms_since(s));
            ++*slices;
            s = steady::now();
            loop.iterate_once();
            *longest_ms = std::max(*longest_ms, ms_since(s));
            done = done || addon->folder_files_current();
        }
        return ms_since(t);
    };
    double slice_ms = 0;
    int slices = 0;
    double ahead_ms = collect_ahead(&slice_ms, &slices);
    auto first_t = steady::now();
    show(true, nullptr);
    compose();
    const double first_show_ms = ms_since(first_t);
    escape();
    std::printf("first ctrl+p after the scan (the files collected ahead in %d UI turns, longest "
                "%.2f ms, %.1f ms in all) to the first frame %.2f ms\n",
                slices, slice_ms, ahead_ms, first_show_ms);
    // The folder's files listed by `find -type f` and `fdfind -t f`, three runs each, after the
    // scan: their reads find the folder in the page cache, as the scan left it.
    const bool have_fd = !bench_command_output("command -v fdfind").empty();
    range find_r, fd_r;
    for (int i = 0; i < 3; ++i) {
        auto f = steady::now();
        bench_command_output("find '" + root.string() + "' -type f | wc -l");
        find_r.add(ms_since(f));
        if (have_fd) {
            f = steady::now();
            bench_command_output("fdfind -u -t f . '" + root.string() + "' | wc -l");
            fd_r.add(ms_since(f));
        }
    }
    range after_change_r, slice_r, collect_r;

    const std::string query = "tokenstorage";
    range show_r, key_r, fzf_r, ratio_r, symbols_r;
    for (int round = 0; round < rounds; ++round) {
        // The folders move (the same files): collected ahead again, then the first ctrl+p.
        w->folders().folders_reordered();
        ahead_ms = collect_ahead(&slice_ms, &slices);
        auto c = steady::now();
        show(true, nullptr);
        compose();
        const double changed_show_ms = ms_since(c);
        escape();
        after_change_r.add(changed_show_ms);
        slice_r.add(slice_ms);
        collect_r.add(ahead_ms);
        std::printf(
            "round %d: first ctrl+p after the folders changed %.2f ms (collected ahead in %d "
            "UI turns, longest %.2f ms, %.1f ms in all)\n",
            round + 1, changed_show_ms, slices, slice_ms, ahead_ms);
        // ctrl+p to the first rows drawn.
        auto t = steady::now();
        show(true, nullptr);
        compose();
        const double show_ms = ms_since(t);
        const size_t listed = overlay->entries().size();
        if (round == 0 && overlay->files()) {
            std::ofstream out(paths_file);
            for (size_t i = 0; i < overlay->entries().size(); ++i)
                out << overlay->entries()[i].display << '\n';
        }
        std::vector<double> keys, fzf;
        double worst_ratio = 0;
        for (size_t n = 1; n <= query.size(); ++n) {
            const std::string typed = query.substr(0, n);
            auto k = steady::now();
            overlay->set_query(typed);
            compose();
            keys.push_back(ms_since(k));
            if (have_fzf) {
                auto f = steady::now();
                bench_command_output("fzf --filter='" + typed + "' < '" + paths_file.string() +
                                     "' > /dev/null");
                fzf.push_back(ms_since(f));
                worst_ratio = std::max(worst_ratio, keys.back() / fzf.back());
            }
        }
        const bool best = overlay->files() && overlay->files()->size() > 0 &&
                          overlay->entries()[size_t(overlay->files()->item_of_row(0))].display ==
                              "text/token_storage.cpp";
        escape();

        // "@" on the lexed C file.
        w->sheet_list().focus_sheet(c_sheet);
        compose();
        t = steady::now();
        show(false, "@");
        compose();
        const double symbols_ms = ms_since(t);
        auto* plugin = dynamic_cast<goto_symbol_plugin*>(overlay->plugin());
        const size_t symbols = plugin ? plugin->symbols().size() : 0;
        escape();

        std::printf(
            "round %d: ctrl+p to the first frame %.2f ms (%zu entries); keystrokes to frame, "
            "ms:",
            round + 1, show_ms, listed);
        for (double k : keys)
            std::printf(" %.2f", k);
        std::printf("; p99 %.2f ms, worst %.2f ms; fzf --filter per query p50 %.1f ms, worst "
                    "ratio %.3f; best match %s; \"@\" to the first frame %.2f ms (%zu symbols)\n",
                    percentile(keys, 0.99), percentile(keys, 1.0), percentile(fzf, 0.5),
                    worst_ratio, best ? "text/token_storage.cpp" : "another file", symbols_ms,
                    symbols);
        std::fflush(stdout);
        show_r.add(show_ms);
        key_r.add(percentile(keys, 0.99));
        if (have_fzf) {
            fzf_r.add(percentile(fzf, 0.5));
            ratio_r.add(worst_ratio);
        }
        symbols_r.add(symbols_ms);
    }
    std::printf("%d rounds: first ctrl+p after the folders changed %.2f-%.2f ms (longest UI turn "
                "of the collection %.2f-%.2f ms)\n",
                rounds, after_change_r.low, after_change_r.high, slice_r.low, slice_r.high);
    // From adding the folder to the list being ready: the scan, then a whole collection (the
    // first one ran while the C file loaded, so each round's stands for it).
    const double ready_low = scan_ms + collect_r.low, ready_high = scan_ms + collect_r.high;
    std::printf("%d rounds: list ready %.0f-%.0f ms (scan %.0f + collection %.0f-%.0f; goal under "
                "1 s) beside find -type f %.0f-%.0f ms (ratio %.2f-%.2f)",
                rounds, ready_low, ready_high, scan_ms, collect_r.low, collect_r.high, find_r.low,
                find_r.high, ready_low / find_r.high, ready_high / find_r.low);
    if (have_fd)
        std::printf(" and fdfind -t f %.0f-%.0f ms (ratio %.2f-%.2f)", fd_r.low, fd_r.high,
                    ready_low / fd_r.high, ready_high / fd_r.low);
    std::printf("\n");
    std::printf("%d rounds: ctrl+p to the first frame %.1f-%.1f ms; keystroke p99 %.2f-%.2f ms",
                rounds, show_r.low, show_r.high, key_r.low, key_r.high);
    if (have_fzf)
        std::printf("; fzf --filter p50 %.1f-%.1f ms, worst ratio %.3f-%.3f", fzf_r.low, fzf_r.high,
                    ratio_r.low, ratio_r.high);
    std::printf("; \"@\" on 5 MB to the first frame %.1f-%.1f ms\n", symbols_r.low, symbols_r.high);

    w->remove_all_folders();
    c_sheet = nullptr;
    w->release_layers();
    platform.destroy_all();
    px_run_deferred_calls();
    w = nullptr;
    loop.pump_until([] { return ui_work_queue.size() == 0; }, 5000);
    reset_file_reader_pool_for_testing();
    px_shutdown_ui_services();
    fs::remove(paths_file);
    fs::remove(c_file);
    fs::remove_all(root);
    return 0;
}
