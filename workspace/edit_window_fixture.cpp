// A GTK window holding an edit_window with one text sheet per file given, for the window test
// edit_window_xvfb_test.py. It binds the keys of the Default key map and prints, one line each:
//   ready <xid>                  the window is mapped and every file has loaded
//   active <index>               the active sheet changed (index in opening order)
//   stack <i> <j> ...            the focus stack changed (most recent first)
//   furniture <full screen> <distraction free> <status bar> <width> <height>
//                                whenever one of them changes (the window's own layout size)
// ctrl+alt+shift+r runs "resize_window" with width 500 and height 260; ctrl+alt+shift+f and
// ctrl+alt+shift+n turn "show_full_path" on and off (a global command of the fixture's, which
// composes the title again).
// Usage: edit_window_fixture window FILE...          show_full_path off, so titles carry labels
//        edit_window_fixture render DIR FILE...     the same window headless: the frame with each
//                                                  sheet selected, as DIR/render_<i>.png (RGB)
//        edit_window_fixture console FILE           a taller window with the console shown; it
//                                                  also prints "output <last line>",
//                                                  "field <text>" and "height <panel height>"
//        edit_window_fixture render_console DIR FILE  that window headless, as DIR/console.png
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "button_control.h"
#include "command.h"
#include "console_panel.h"
#include "edit_window.h"
#include "file_reader_pool.h"
#include "headless_window.h"
#include "history_text_control.h"
#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "layout_token_renderer.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "px_runtime.h"
#include "resource_loader.h"
#include "settings.h"
#include "settings_loader.h"
#include "sheet_text_control.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "text_control_environment.h"
#include "text_scope_selectors.h"
#include "text_sheet.h"
#include "view_editing.h"
#include "view_style_services.h"
#include "window_composition.h"
#include "window_fixture_support.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

constexpr double window_width = 480, window_height = 160;

using window_fixture::print_line;
using window_fixture::run_due_work;
// One line kept from start-up, as the application's router would replay it.
class fixture_log final : public console_log_source {
public:
    void add_listener(log_listener*) override {}
    void remove_listener(log_listener*) override {}
    void replay_kept_lines(log_listener& l) override {
        l.on_log(log_record{"", "", 0, 0}, "startup, fixture");
    }
};

// "fixture_show_full_path" {"on": bool}: sets "show_full_path" and titles the window again.
class full_path_command final : public command {
public:
    const char* name() const override { return "fixture_show_full_path"; }
    void run(const value& args) override {
        const value* on = args.is_object() ? args.find_key(substring("on")) : nullptr;
        global->set("show_full_path",
                    value::construct_from_bool(on && on->is_bool() && on->as_bool()));
        if (window)
            window->update_title();
    }
    settings* global = nullptr;
    edit_window* window = nullptr;
};

class fixture_services final : public window_services {
public:
    fixture_services() {
        global->set("show_full_path", value::construct_from_bool(false));
        full_path.global = global.get();
    }
    SP<settings> global_settings() override { return global; }
    console_log_source* console_log() override { return &log; }
    command* find_global_command(substring name) override {
        return name == substring(full_path.name()) ? &full_path : nullptr;
    }
    SP<settings> global = make_sp<settings>();
    fixture_log log;
    full_path_command full_path;
};

// Reports what the test watches.
class reporting_window final : public edit_window {
public:
    using edit_window::edit_window;
    std::vector<SP<sheet>> opened;

    void on_sheet_activated(int32_t group, sheet* s) override {
        edit_window::on_sheet_activated(group, s);
        print_line("active " + std::to_string(index_of(s)));
    }
    void report_active() {
        print_line("active " + std::to_string(index_of(sheet_list().active_sheet().get())));
    }
    void on_stack_changed() override {
        std::string line = "stack";
        for (const SP<sheet>& s : sheet_list().stack())
            line += " " + std::to_string(index_of(s.get()));
        print_line(line);
    }

private:
    int index_of(const sheet* s) const {
        for (size_t i = 0; i < opened.size(); ++i)
            if (opened[i].get() == s)
                return int(i);
        return -1;
    }
};

struct world : window_fixture::loaders {
    // A small package set keeps start-up short (the console's windows use the shipped one); the
    // key map is the real one.
    explicit world(bool shipped = false)
        : loaders(shipped ? "/packages" : "/workspace/testdata/Packages") {
        std::ifstream in(std::string(LUMARIN_SOURCE_DIR) +
                         "/packages/Default/Default.lumarin-keymap");
        std::stringstream text;
        text << in.rdbuf();
        value v;
        std::string keymap = text.str();
        if (parse_json(substring(keymap), v))
            keys.add_from_value(v);
    }
    // Opens the files in order and waits for their loads.
    SP<reporting_window> make_window(const std::vector<std::string>& files) {
        SP<reporting_window> w = make_sp<reporting_window>(environment, loader, services);
        for (const std::string& file : files) {
            SP<sheet> s = w->open_file(substring(file), 0, 0);
            w->opened.push_back(s);
            settings& layer = *sheet_text_view(s.get())->view_settings;
            window_fixture::set_fixture_text_look(layer);
            layer.notify_changed();
        }
        window_fixture::wait_for_loads(w->opened);
        return w;
    }

    fixture_services services;
    key_binding_set keys;
};

void focus_active(edit_window& w) {
    SP<sheet> s = w.sheet_list().active_sheet();
    if (auto* text = dynamic_cast<text_sheet*>(s.get()))
        control::set_focus(text->text_control().get());
}

// Starts px and the key names the key map needs; false (said on stderr) when px cannot start.
bool start_px() {
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return false;
    }
    install_key_name_functions();
    return true;
}

// Shows `root` at the screen's top left in a native window that uses the world's key map.
px_window* show_native(default_window_factory& factory, world& w, const SP<reporting_window>& root,
                       double height, const char* title) {
    window* win = factory.create_window(window_width, height, title, 0, root);
    if (!win)
        return nullptr;
    win->set_key_bindings(&w.keys);
    px_window* native = win->native_window();
    px_window_move(native, {0, 0}, false);
    win->show();
    return native;
}

// "furniture <full screen> <distraction free> <status bar> <width> <height>" whenever one
// changes: the toolkit's full-screen state, the window's mode, whether the status bar is shown,
// and the size the window lays itself out at.
void report_furniture(edit_window& root, px_window* native) {
    auto* last = new std::string;
    auto* poll = new std::function<void()>;
    *poll = [&root, native, last, poll] {
        ui_work_queue.post_function(*poll, 50);
        const rect& f = root.frame();
        std::string line = "furniture " + std::to_string(int(px_window_is_fullscreen(native))) +
                           " " + std::to_string(int(root.is_distraction_free())) + " " +
                           std::to_string(int(root.status_bar_attached())) + " " +
                           std::to_string(int(f.x1 - f.x0)) + " " +
                           std::to_string(int(f.y1 - f.y0));
        if (line != *last) {
            *last = line;
            print_line(line);
        }
    };
    ui_work_queue.post_function(*poll, 50);
}

int show_window(const std::vector<std::string>& files) {
    if (!start_px())
        return 1;
    world w;
    // A key of the test's own for "resize_window" (the Default key map binds none).
    value resize;
    if (parse_json(substring("[{\"keys\": [\"ctrl+alt+shift+r\"], \"command\": \"resize_window\", "
                             "\"args\": {\"width\": 500, \"height\": 260}},"
                             " {\"keys\": [\"ctrl+alt+shift+f\"], \"command\": "
                             "\"fixture_show_full_path\", \"args\": {\"on\": true}},"
                             " {\"keys\": [\"ctrl+alt+shift+n\"], \"command\": "
                             "\"fixture_show_full_path\", \"args\": {\"on\": false}}]"),
                   resize))
        w.keys.add_from_value(resize);
    SP<reporting_window> root = w.make_window(files);
    w.services.full_path.window = root.get();
    default_window_factory factory(gtk_window_platform());
    px_window* native = show_native(factory, w, root, window_height, "sheets");
    if (!native)
        return 1;
    focus_active(*root);
    root->update_title();
    root->report_active();
    window_fixture::report_ready_when_mapped(native,
                                             [&root, native] { report_furniture(*root, native); });
    return px_run_main_loop();
}

// Writes DIR/render_<i>.png for every sheet i, each switched to as the window switches.
int render(const std::string& dir, const std::vector<std::string>& files) {
    world w;
    SP<reporting_window> root = w.make_window(files);
    headless_window_platform platform;
    default_window_factory factory(platform);
    window* win = factory.create_window(window_width, window_height, "sheets", 0, root);
    if (!win)
        return 1;
    win->show();
    px_window* native = win->native_window();
    int failed = 0;
    for (size_t index = 0; index < root->opened.size(); ++index) {
        // Shown the way the window shows it: switched to after the window exists.
        root->sheet_list().focus_sheet(root->opened[(index + 1) % root->opened.size()]);
        root->sheet_list().focus_sheet(root->opened[index]);
        focus_active(*root);
        for (int i = 0; i < 3; ++i) {
            run_due_work();
            root->run_pending_updates();
            root->run_pending_layout();
        }
        compose_window_frame(*native, root.get());
        if (!window_fixture::write_headless_png(*native,
                                                dir + "/render_" + std::to_string(index) + ".png"))
            ++failed;
    }
    root->release_layers();
    platform.destroy_all();
    return failed == 0 ? 0 : 1;
}

constexpr double console_window_height = 320;

// The console shown, its fields in the fixture's font with a steady caret.
void show_console(edit_window& w) {
    // The console sits on the window's bottom edge: no status bar below it here.
    if (w.status_bar_attached())
        w.toggle_status_bar();
    console_panel* c = w.console();
    for (dozudev_text_control* t : {static_cast<dozudev_text_control*>(c->output()),
                                    static_cast<dozudev_text_control*>(c->input()->widget())}) {
        settings& layer = *t->view()->view_settings;
        window_fixture::set_fixture_text_look(layer);
        t->view()->apply_settings();
    }
    w.show_panel("console", value());
    control::set_focus(c->input()->widget());
}

std::string last_line(const std::string& text) {
    std::string t = text;
    while (!t.empty() && t.back() == '\n')
        t.pop_back();
    size_t nl = t.rfind('\n');
    return nl == std::string::npos ? t : t.substr(nl + 1);
}

int show_console_window(const std::string& file) {
    if (!start_px())
        return 1;
    world w(true);
    SP<reporting_window> root = w.make_window({file});
    default_window_factory factory(gtk_window_platform());
    px_window* native = show_native(factory, w, root, console_window_height, "console");
    if (!native)
        return 1;
    show_console(*root);
    // Reports the console's state whenever it changes.
    struct state {
        std::string output, field;
        double height = -1;
        bool ready = false;
        bool reported_button = false;
    };
    auto* seen = new state;
    std::function<void()>* poll = new std::function<void()>;
    edit_window* e = root.get();
    *poll = [native, poll, seen, e] {
        GtkWindow* gw = px_window_gtk_window(native);
        if (!seen->ready && gtk_widget_get_mapped(GTK_WIDGET(gw))) {
            seen->ready = true;
            print_line("ready " +
                       std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gw)))));
        }
        console_panel* c = e->console();
        std::string output = last_line(c->output_text());
        if (output != seen->output)
            print_line("output " + (seen->output = output));
        std::string field = c->input()->text();
        if (field != seen->field)
            print_line("field " + (seen->field = field));
        if (seen->ready && !seen->reported_button) {
            seen->reported_button = true;
            rect b = c->input()->dropdown_button()->frame_in_window();
            print_line("dropdown " + std::to_string(int((b.x0 + b.x1) / 2)) + " " +
                       std::to_string(int((b.y0 + b.y1) / 2)));
        }
        double height = e->shown_panel() == c ? c->height() : 0;
        if (height != seen->height) {
            seen->height = height;
            print_line("height " + std::to_string(int(height)) + " " +
                       std::to_string(int(c->frame_in_window().y0)));
        }
        ui_work_queue.post_function(*poll, 50);
    };
    ui_work_queue.post_function(*poll, 50);
    return px_run_main_loop();
}

int render_console(const std::string& dir, const std::string& file) {
    world w(true);
    SP<reporting_window> root = w.make_window({file});
    headless_window_platform platform;
    default_window_factory factory(platform);
    window* win = factory.create_window(window_width, console_window_height, "console", 0, root);
    if (!win)
        return 1;
    win->show();
    px_window* native = win->native_window();
    focus_active(*root);
    show_console(*root);
    for (int i = 0; i < 3; ++i) {
        run_due_work();
        root->run_pending_updates();
        root->run_pending_layout();
    }
    compose_window_frame(*native, root.get());
    if (std::getenv("FIXTURE_DEBUG")) {
        std::function<void(control*, int)> dump = [&](control* c, int depth) {
            rect f = c->frame_in_window();
            std::fprintf(stderr, "%*s%s %g %g %g %g\n", depth * 2, "", c->class_string(), f.x0,
                         f.y0, f.x1, f.y1);
            for (control* k = c->first_child(); k; k = k->next_sibling())
                dump(k, depth + 1);
        };
        dump(root.get(), 0);
    }
    return window_fixture::write_render_and_close(*native, *root, platform, dir + "/console.png");
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "window" && argc > 2)
        return show_window(std::vector<std::string>(argv + 2, argv + argc));
    if (mode == "render" && argc > 3)
        return render(argv[2], std::vector<std::string>(argv + 3, argv + argc));
    if (mode == "console" && argc == 3)
        return show_console_window(argv[2]);
    if (mode == "render_console" && argc == 4)
        return render_console(argv[2], argv[3]);
    std::fputs("usage: edit_window_fixture window FILE... | render DIR FILE...\n", stderr);
    return 2;
}
