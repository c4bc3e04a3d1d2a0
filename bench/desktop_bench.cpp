// The desktop services: a 200-item menu refreshed as it opens (target: under 2 ms), and copy and
// paste of 1 MB and 50 MB to and from xclip beside xclip to xclip in the same run (target: within
// 1.5x). Needs an X server: run under xvfb-run.
#include <X11/Xlib.h>
#include <benchmark/benchmark.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "px_clipboard.h"
#include "px_event.h"
#include "px_gtk_menu.h"
#include "px_gtk_window.h"
#include "px_runtime.h"

namespace {

void pump() {
    while (gtk_events_pending())
        gtk_main_iteration_do(FALSE);
}

// Runs a command to its end while this process serves its selections; the output is dropped.
void run_pumping(std::vector<std::string> args, const std::string& input = {}) {
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    GPid pid = 0;
    gint in_fd = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr,
                                  GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD |
                                              G_SPAWN_STDOUT_TO_DEV_NULL),
                                  nullptr, nullptr, &pid, &in_fd, nullptr, nullptr, nullptr))
        return;
    std::thread writer([&] {
        size_t done = 0;
        while (done < input.size()) {
            ssize_t n = write(in_fd, input.data() + done, input.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        close(in_fd);
    });
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) != pid) {
        pump();
        g_usleep(200);
    }
    writer.join();
    g_spawn_close_pid(pid);
}

// Serves the text from an xclip and waits until the server names that xclip the clipboard's
// owner (it claims the clipboard after it has read all of its input); false when it never does.
bool serve_from_xclip(const std::string& text) {
    // This process gives the clipboard up first, so that a new owner can be told apart.
    gtk_clipboard_clear(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    pump();
    GdkDisplay* display = gdk_display_get_default();
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    Atom clipboard = gdk_x11_get_xatom_by_name_for_display(display, "CLIPBOARD");
    Window before = XGetSelectionOwner(x, clipboard);
    run_pumping({"xclip", "-i", "-selection", "clipboard"}, text);
    gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (g_get_monotonic_time() < deadline) {
        Window owner = XGetSelectionOwner(x, clipboard);
        // GDK also knows other programs' windows, as foreign ones.
        GdkWindow* known = gdk_x11_window_lookup_for_display(display, owner);
        if (owner != None && owner != before &&
            (!known || gdk_window_get_window_type(known) == GDK_WINDOW_FOREIGN))
            return true;
        pump();
        g_usleep(1000);
    }
    return false;
}

std::string text_of(size_t size) {
    std::string text;
    text.reserve(size);
    while (text.size() < size)
        text += "some text \xC3\xA9t\xC3\xA9\n";
    text.resize(size);
    return text;
}

struct state_delegate final : px_menu_delegate {
    void on_item_chosen(const char*, px_window*) override {}
    void item_state(const char*, px_window*, px_menu_item_state& state) override {
        state.checked = !state.checked;
        state.keys = {{'k', px_mod_ctrl, 0}};
    }
};

void BM_MenuRefresh200(benchmark::State& state) {
    static px_window* window = px_create_window(nullptr, nullptr, 300, 200, "bench", 0);
    menu_item root;
    menu_item file;
    file.caption = "File";
    file.mnemonic = "F";
    std::vector<std::string> captions(200);
    for (int i = 0; i < 200; ++i) {
        captions[size_t(i)] = "Item " + std::to_string(i);
        menu_item item;
        item.caption = i % 10 == 9 ? "-" : captions[size_t(i)].c_str();
        item.command = "command";
        item.checkbox = i % 2 == 0;
        file.children.push_back(item);
    }
    root.children.push_back(file);
    state_delegate delegate;
    px_set_menu_delegate(&delegate);
    px_window_set_menu(window, &root);
    GList* tops = gtk_container_get_children(GTK_CONTAINER(px_window_menu_bar(window)));
    GtkWidget* menu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(tops->data));
    g_list_free(tops);
    for (auto _ : state) {
        // What the menu's opening and closing do: refresh every item, put back what was hidden.
        px_refresh_menu_bar_menu(window, menu, true);
        px_refresh_menu_bar_menu(window, menu, false);
    }
    px_set_menu_delegate(nullptr);
    px_window_set_menu(window, nullptr);
}
BENCHMARK(BM_MenuRefresh200)->Unit(benchmark::kMillisecond);

void BM_CopyReadByXclip(benchmark::State& state) {
    std::string text = text_of(size_t(state.range(0)) << 20);
    gint64 copying_us = 0;
    for (auto _ : state) {
        gint64 start = g_get_monotonic_time();
        px_set_clipboard(text, {}, {});
        copying_us += g_get_monotonic_time() - start;
        run_pumping({"xclip", "-o", "-selection", "clipboard"});
    }
    // The share of the copy itself; the rest is xclip's read.
    state.counters["copy_ms"] =
        benchmark::Counter(double(copying_us) / 1000, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_CopyReadByXclip)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PasteFromXclip(benchmark::State& state) {
    std::string text = text_of(size_t(state.range(0)) << 20);
    if (!serve_from_xclip(text)) {
        state.SkipWithError("xclip did not take the clipboard");
        return;
    }
    std::string pasted;
    for (auto _ : state) {
        px_get_clipboard(&pasted, {}, nullptr);
        benchmark::DoNotOptimize(pasted.data());
    }
    state.counters["ok"] = pasted == text;
}
BENCHMARK(BM_PasteFromXclip)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer of the copy as a whole: an xclip takes the text and claims the clipboard, another
// reads it.
void BM_XclipCopyReadByXclip(benchmark::State& state) {
    std::string text = text_of(size_t(state.range(0)) << 20);
    for (auto _ : state) {
        if (!serve_from_xclip(text)) {
            state.SkipWithError("xclip did not take the clipboard");
            return;
        }
        run_pumping({"xclip", "-o", "-selection", "clipboard"});
    }
}
BENCHMARK(BM_XclipCopyReadByXclip)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer: xclip reading what another xclip serves.
void BM_XclipToXclip(benchmark::State& state) {
    std::string text = text_of(size_t(state.range(0)) << 20);
    if (!serve_from_xclip(text)) {
        state.SkipWithError("xclip did not take the clipboard");
        return;
    }
    for (auto _ : state)
        run_pumping({"xclip", "-o", "-selection", "clipboard"});
}
BENCHMARK(BM_XclipToXclip)->Arg(1)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    if (!px_init())
        return 1;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
