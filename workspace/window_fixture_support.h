// What the window fixture programs share: their output lines, the loaders their windows use and
// the waits for loads and for the native window to map.
#pragma once

#include <cairo.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "char_buffer.h"
#include "control.h"
#include "file_reader_pool.h"
#include "headless_window.h"
#include "layout_token_renderer.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "resource_loader.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet.h"
#include "text_buffer.h"
#include "text_buffer_test_support.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "text_sheet.h"
#include "theme.h"
#include "url_protocol.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "window_platform.h"
#include "work_queue.h"

namespace window_fixture {

// One report line; flushed at once, the driving script waits for it.
inline void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Runs the UI work that is due now, the calls deferred to the next turn, and what they make due
// (headless: no loop runs them).
inline void run_due_work() {
    do {
        while (buffer_test::run_due_ui_work() != 0) {
        }
        px_run_deferred_calls();
    } while (buffer_test::run_due_ui_work() != 0);
}

// Runs the UI work until `done` holds; false after `limit`.
template <typename F>
bool run_until(F done, std::chrono::steady_clock::duration limit = std::chrono::seconds(60)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        run_due_work();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Starts reading the shipped "Default.lumarin-theme" into a new theme; `loaded` turns true once
// it has been read (run the UI work to get there).
inline SP<theme> load_default_theme(resource_loader& tree, SP<settings> layer, bool& loaded) {
    SP<theme> look = make_sp<theme>();
    loaded = false;
    look->load(
        substring("Default.lumarin-theme"), tree, std::move(layer),
        [](void* user, SP<theme>) { *static_cast<bool*>(user) = true; }, &loaded);
    return look;
}

// The fixture's font and a steady caret, so the screen and the headless render agree.
inline void set_fixture_text_look(settings& layer) {
    layer.set("font_face", value::construct_from_string("DejaVu Sans Mono"));
    layer.set("caret_style", value::construct_from_string("solid"));
}

// Whether `s` shows its whole text as it will stay: loaded, and coloured by its own syntax (a
// text read while its syntax was still compiling comes first with plain text's).
inline bool settled(const sheet& s) {
    if (s.is_loading())
        return false;
    const auto* text = dynamic_cast<const text_sheet*>(&s);
    return !text || !text->buffer() || text->buffer()->syntax_to_follow() == nullptr;
}

// Starts the file readers and runs the UI work until every one of `sheets` has settled. Bounded
// only by the test's own time limit: a cold syntax compile under the sanitizers on a loaded
// machine takes minutes.
inline void wait_for_loads(const std::vector<SP<sheet>>& sheets) {
    start_file_reading(4);
    run_until(
        [&] {
            return std::all_of(sheets.begin(), sheets.end(),
                               [](const SP<sheet>& s) { return settled(*s); });
        },
        std::chrono::hours(1));
    run_due_work();
}

// Prints "ready <X window id>" once `native` is mapped, then runs `then`.
inline void report_ready_when_mapped(px_window* native, std::function<void()> then = {}) {
    auto* wait = new std::function<void()>;
    *wait = [native, wait, then] {
        GtkWindow* gw = px_window_gtk_window(native);
        if (!gtk_widget_get_mapped(GTK_WIDGET(gw))) {
            ui_work_queue.post_function(*wait, 50);
            return;
        }
        print_line("ready " +
                   std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gw)))));
        if (then)
            then();
        delete wait;
    };
    ui_work_queue.post_function(*wait, 50);
}

// Writes what a headless window shows as a PNG; false when the file cannot be written.
inline bool write_headless_png(px_window& native, const std::string& path) {
    headless_window_backend& b = headless_backend(native);
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(b.pixels().data()), CAIRO_FORMAT_RGB24, b.width(),
        b.height(), b.width() * 4);
    bool ok = cairo_surface_write_to_png(s, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// Writes the render of `root` in `native`, then lets the windows go; the program's exit code.
inline int write_render_and_close(px_window& native, control& root,
                                  headless_window_platform& platform, const std::string& path) {
    bool ok = write_headless_png(native, path);
    root.release_layers();
    platform.destroy_all();
    return ok ? 0 : 1;
}

// "res://" (icons and images) read from the fixture's packages, delivered at once.
class package_protocol final : public url_protocol {
public:
    explicit package_protocol(resource_loader& tree) : m_tree(tree) {}
    const char* scheme() const override { return "res://"; }
    bool read(substring url, char_buffer& out, uint64_t max_size) override {
        return m_tree.read_file(substring(url.begin + 6, url.end), out, max_size);
    }
    void read_async(substring url, std::unique_ptr<read_file_callback> callback,
                    uint64_t max_size) override {
        substring path(url.begin + 6, url.end);
        char_buffer bytes;
        bool ok = m_tree.read_file(path, bytes, max_size);
        callback->on_read_async(path, ok ? bytes.data() : nullptr, ok ? bytes.size() : 0);
        callback->on_read(path, ok ? bytes.data() : nullptr, ok ? bytes.size() : 0);
    }
    bool resolve(substring, char_buffer&) override { return false; }

private:
    resource_loader& m_tree;
};

// The loaders over a package folder below the source tree, with the text services installed and
// the view styles set for as long as this lives.
struct loaders {
    explicit loaders(const char* packages) {
        tree.mount({{"Packages/", std::string(LUMARIN_SOURCE_DIR) + packages}});
        run_due_work();
        install_text_scope_selectors();
        install_layout_token_renderer();
        install_view_editing_services();
        set_view_style_services(&styles);
    }
    ~loaders() { set_view_style_services(nullptr); }
    loaders(const loaders&) = delete;
    loaders& operator=(const loaders&) = delete;

    resource_loader tree{[](substring) {
                             return +[](substring a, substring b) {
                                 return a.compare_nocase_then_bytes(b);
                             };
                         },
                         ".lumarin-package"};
    settings_loader loader{&tree, nullptr};
    text_control_environment environment{tree, &loader};
    SchemeViewStyleServices styles{environment.syntax_loader(), environment.styler_manager()};
};

} // namespace window_fixture
