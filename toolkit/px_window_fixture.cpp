// The window fixture that px_window_xvfb_test.py drives: a small control tree shown in a real GTK
// window (or rendered headless into a PNG), with every input event the window's handler gets
// written to stdout, one line each.
//
//   --show                 shows the tree in a 320 × 200 window; prints "ready <X window id>"
//                          after the first frame; Escape released closes it
//   --render FILE --scale S  composes the same tree headless at scale S into FILE (PNG, RGB)
//   --print-scale          prints "scale <px_global_scale>"
//   --runtime              runs the loop checks with windows (a timed item, a modal level)
//   --windows              places a dialog on its owner and moves a popup with its owner
//   --drop                 a drop target window at (0, 0) and a uri-list drag source at (400, 0)

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "clock.h"
#include "control.h"
#include "headless_window.h"
#include "px_gtk_window.h"
#include "px_runtime.h"
#include "render_context.h"
#include "window_composition.h"
#include "work_queue.h"

namespace {

constexpr double fixture_width = 320, fixture_height = 200;

// A box with a border and a diagonal line: edges at fractional device positions show any
// mismatch of scale or rounding between the screen and the headless frame.
class box_control final : public control {
public:
    box_control(color fill, color edge) : m_fill(fill), m_edge(edge) {}
    void draw(px_render_context& context, const rect& /*dirty*/, vec2 /*offset*/) override {
        rect r{0, 0, width(), height()};
        box_border border;
        for (int i = 0; i < 4; ++i) {
            border.styles[i] = 1;
            border.widths[i] = 2;
            border.colors[i] = m_edge;
        }
        corner_radii radii;
        for (float& v : radii.radii)
            v = 6;
        context.draw_box(r, m_fill, radii, border);
        context.draw_line({4, 4}, {width() - 4, height() - 4}, m_edge,
                          stroke_style{.antialias = true}, 1.5f);
    }

private:
    color m_fill, m_edge;
};

class background_control final : public control {
public:
    void draw(px_render_context& context, const rect& /*dirty*/, vec2 /*offset*/) override {
        context.draw_box({0, 0, width(), height()}, make_color(0xf4, 0xf1, 0xe8), {}, {});
        vec2 triangle[3] = {{250, 150}, {310, 190}, {230, 190}};
        context.draw_polygon(triangle, 3, make_color(0x2a, 0x6f, 0x97), make_color(0, 0, 0), 1, 0,
                             stroke_style{});
    }
    bool is_opaque() const override { return true; }
};

SP<control> make_fixture_tree() {
    SP<control> root = make_sp<background_control>();
    root->set_frame({0, 0, fixture_width, fixture_height});
    struct {
        rect frame;
        color fill, edge;
    } boxes[] = {
        {{10, 10, 150, 90}, make_color(0xe0, 0x4f, 0x3a), make_color(0x40, 0x10, 0x10)},
        {{100.5, 60.25, 220, 140}, make_color(0x5d, 0xa8, 0x5b, 0xc0), make_color(0, 0x30, 0)},
        {{180, 20, 300, 70.75}, make_color(0xf2, 0xc1, 0x2e), make_color(0x30, 0x30, 0x30)},
    };
    for (const auto& b : boxes) {
        SP<control> c = make_sp<box_control>(b.fill, b.edge);
        c->set_frame(b.frame);
        root->add_child(c.get());
    }
    return root;
}

void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string number(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", v);
    return buffer;
}

// Logs every event; closes the window when Escape is released. Takes nothing, so typed text goes
// on to the input method.
class logging_handler final : public px_window_event_handler {
public:
    explicit logging_handler(SP<control> root) : m_root(std::move(root)) {}
    control* frame_root() override { return m_root.get(); }
    bool close_requested() override { return true; }

    bool handle_event(const px_event& e) override {
        std::string at = number(e.position.x) + "," + number(e.position.y);
        switch (e.type) {
        case px_event_key:
            print_line(std::string("key ") + (e.down ? "down " : "up ") + std::to_string(e.key) +
                       " mods " + std::to_string(e.modifiers));
            if (!e.down && e.key == px_key_escape)
                px_window_close(e.window, 0);
            break;
        case px_event_char:
            print_line("char " + std::to_string(e.code_point));
            break;
        case px_event_button:
            print_line("button " + std::to_string(e.button) + " clicks " +
                       std::to_string(e.clicks) + " at " + at + " mods " +
                       std::to_string(e.modifiers));
            break;
        case px_event_move:
            print_line("move " + at);
            break;
        case px_event_wheel:
            print_line("wheel " + number(e.notches_x) + "," + number(e.notches_y) + " at " + at);
            break;
        case px_event_focus_in:
            print_line("focus_in");
            break;
        case px_event_close:
            print_line("closed");
            break;
        default:
            break;
        }
        return false;
    }

private:
    SP<control> m_root;
};

// Waits for the first frame on screen, then tells the driver the X window.
gboolean announce_when_drawn(GtkWidget* widget, GdkFrameClock*, gpointer) {
    GdkWindow* gdk_window = gtk_widget_get_window(gtk_widget_get_toplevel(widget));
    print_line("ready " + std::to_string(gdk_x11_window_get_xid(gdk_window)));
    return G_SOURCE_REMOVE;
}

int show() {
    SP<control> root = make_fixture_tree();
    px_window* window = px_create_window(std::make_unique<logging_handler>(root), nullptr,
                                         fixture_width, fixture_height, "fixture", 0);
    if (!window)
        return 2;
    px_window_show(window);
    // The frame after the first draw: by then the screen holds the composed frame.
    GtkWidget* area = px_window_gtk_widget(window);
    g_signal_connect_after(area, "draw", G_CALLBACK(+[](GtkWidget* w, cairo_t*, gpointer) {
                               static bool once = false;
                               if (!once) {
                                   once = true;
                                   gdk_display_sync(gtk_widget_get_display(w));
                                   gtk_widget_add_tick_callback(w, announce_when_drawn, nullptr,
                                                                nullptr);
                               }
                               return FALSE;
                           }),
                           nullptr);
    return px_run_main_loop();
}

int render(const char* path, double scale) {
    SP<control> root = make_fixture_tree();
    std::unique_ptr<px_window> window = make_headless_window(fixture_width, fixture_height, scale);
    compose_window_frame(*window, root.get());
    headless_window_backend& b = headless_backend(*window);
    // Opaque RGB, as the screen has it.
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(b.pixels().data()), CAIRO_FORMAT_RGB24, b.width(),
        b.height(), b.width() * 4);
    cairo_status_t status = cairo_surface_write_to_png(s, path);
    cairo_surface_destroy(s);
    return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

// A handler for the loop checks: allows closing, paints nothing.
class quiet_handler final : public px_window_event_handler {
public:
    bool handle_event(const px_event&) override { return false; }
    bool close_requested() override { return true; }
};

int runtime() {
    px_window* main_window =
        px_create_window(std::make_unique<quiet_handler>(), nullptr, 200, 100, "main", 0);
    px_window_show(main_window);
    // A timed item with a window open and no input: best of six, lateness is the machine's.
    auto timer = std::make_shared<int64_t>(INT64_MAX);
    auto attempt = std::make_shared<std::function<void(int)>>();
    *attempt = [timer, attempt, main_window](int left) {
        int64_t due = clock_now_ms() + 500;
        ui_work_queue.post_function(
            [timer, attempt, main_window, due, left] {
                *timer = std::min(*timer, clock_now_ms() - due + 500);
                if (*timer > 530 && left > 1) {
                    (*attempt)(left - 1);
                    return;
                }
                print_line("timer " + std::to_string(*timer));
                *attempt = nullptr;
                // A modal window closed with 7.
                px_window* modal = px_create_window(std::make_unique<quiet_handler>(), main_window,
                                                    120, 80, "modal", px_window_modal);
                ui_work_queue.post_function(
                    [main_window, modal] {
                        bool sensitive =
                            gtk_widget_get_sensitive(GTK_WIDGET(px_window_gtk_window(main_window)));
                        print_line(std::string("modal shown, owner sensitive ") +
                                   (sensitive ? "1" : "0"));
                        px_defer_window_call([] { print_line("deferred window call"); });
                        px_window_close(modal, 7);
                    },
                    50);
                int32_t result = px_run_modal(modal);
                print_line("modal returned " + std::to_string(result));
                print_line(std::string("owner sensitive ") +
                           (gtk_widget_get_sensitive(GTK_WIDGET(px_window_gtk_window(main_window)))
                                ? "1"
                                : "0"));
                ui_work_queue.post_function(
                    [main_window] {
                        print_line("outer goes on");
                        print_line("frame bytes " +
                                   std::to_string(px_window_frame_bytes(main_window)));
                        // The frame goes 2 s after the last paint; nothing paints meanwhile.
                        auto poll = std::make_shared<std::function<void(int)>>();
                        *poll = [poll, main_window](int left) {
                            if (px_window_frame_bytes(main_window) == 0 || left == 0) {
                                print_line("frame bytes " +
                                           std::to_string(px_window_frame_bytes(main_window)));
                                px_window_close(main_window, 0);
                                // Last: this destroys the running function object.
                                *poll = nullptr;
                                return;
                            }
                            ui_work_queue.post_function([poll, left] { (*poll)(left - 1); }, 250);
                        };
                        (*poll)(40);
                    },
                    0);
            },
            500);
    };
    (*attempt)(6);
    int32_t code = px_run_main_loop();
    print_line("main loop " + std::to_string(code));
    return 0;
}

// Polls every 50 ms until done() holds (or 10 s passed), then runs then(). Always from a later
// work item, so that the window system's events are handled in between.
void when(std::function<bool()> done, std::function<void()> then, int left = 200) {
    ui_work_queue.post_function(
        [done, then, left] {
            if (done() || left == 0)
                then();
            else
                when(done, then, left - 1);
        },
        50);
}

vec2 screen_origin(px_window* w) {
    gint x = 0, y = 0;
    if (GdkWindow* g = gtk_widget_get_window(GTK_WIDGET(px_window_gtk_window(w))))
        gdk_window_get_origin(g, &x, &y);
    return {double(x), double(y)};
}

bool mapped(px_window* w) {
    return gtk_widget_get_mapped(GTK_WIDGET(px_window_gtk_window(w)));
}

// Placement of owned windows: a dialog centred on its owner, a popup following its owner.
int windows() {
    px_window* owner =
        px_create_window(std::make_unique<quiet_handler>(), nullptr, 800, 600, "owner", 0);
    gtk_window_move(px_window_gtk_window(owner), 100, 100);
    px_window_show(owner);
    px_window* dialog = nullptr;
    px_window* popup = nullptr;
    when([owner] { return mapped(owner) && screen_origin(owner).x == 100; },
         [&] {
             dialog = px_create_window(std::make_unique<quiet_handler>(), owner, 400, 300, "dialog",
                                       px_window_dialog);
             px_window_show(dialog);
             when([&] { return mapped(dialog); },
                  [&] {
                      vec2 at = screen_origin(dialog);
                      print_line("dialog at " + number(at.x) + "," + number(at.y));
                      popup = px_create_window(std::make_unique<quiet_handler>(), owner, 100, 50,
                                               "popup", px_window_popup);
                      gtk_window_move(px_window_gtk_window(popup), 150, 150);
                      px_window_show(popup);
                      when([&] { return mapped(popup) && screen_origin(popup).x == 150; },
                           [&] {
                               gtk_window_move(px_window_gtk_window(owner), 160, 130);
                               when([&] { return screen_origin(popup).x != 150; },
                                    [&] {
                                        vec2 p = screen_origin(popup);
                                        print_line("popup at " + number(p.x) + "," + number(p.y));
                                        px_window_close(popup, 0);
                                        px_window_close(dialog, 0);
                                        px_window_close(owner, 0);
                                    });
                           });
                  });
         });
    int32_t code = px_run_main_loop();
    print_line("main loop " + std::to_string(code));
    return 0;
}

// Logs dropped files (path bytes in hex, so that non-UTF-8 names show exactly) and closes after
// the second.
class drop_handler final : public px_window_event_handler {
public:
    bool handle_event(const px_event& e) override {
        if (e.type != px_event_drop_file)
            return false;
        std::string hex;
        for (unsigned char c : e.path.view()) {
            char buffer[3];
            std::snprintf(buffer, sizeof buffer, "%02x", c);
            hex += buffer;
        }
        print_line("drop " + hex + " multiple " + std::to_string(int(e.multiple)));
        if (++m_drops == 2)
            px_window_close(e.window, 0);
        return true;
    }
    bool close_requested() override { return true; }

private:
    int m_drops = 0;
};

// A plain GTK drag source offering a uri-list: two local files (one name not UTF-8) and a remote
// URI that is no file here.
void on_drag_data_get(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
    static const char list[] = "file:///tmp/a%20b.txt\r\n# comment\r\nhttp://example.com/x\r\n"
                               "file://localhost/tmp/%E9t%E9\r\n";
    gtk_selection_data_set(data, gdk_atom_intern_static_string("text/uri-list"), 8,
                           reinterpret_cast<const guchar*>(list), sizeof list - 1);
}

int drop() {
    px_window* target =
        px_create_window(std::make_unique<drop_handler>(), nullptr, 200, 100, "drop target", 0);
    px_window_show(target);
    GtkWidget* source = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source), box);
    gtk_window_set_default_size(GTK_WINDOW(source), 100, 100);
    gtk_window_move(GTK_WINDOW(source), 400, 0);
    static const GtkTargetEntry uri_target = {const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &uri_target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(on_drag_data_get), nullptr);
    gtk_widget_show_all(source);
    when([=] { return mapped(target) && gtk_widget_get_mapped(source); },
         [=] { print_line("ready"); });
    int32_t code = px_run_main_loop();
    gtk_widget_destroy(source);
    return code;
}

} // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--render" && argc >= 5)
        return render(argv[2], std::atof(argv[4]));
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return 1;
    }
    if (mode == "--print-scale") {
        print_line("scale " + number(px_global_scale()));
        return 0;
    }
    if (mode == "--show")
        return show();
    if (mode == "--runtime")
        return runtime();
    if (mode == "--windows")
        return windows();
    if (mode == "--drop")
        return drop();
    std::fputs("usage: px_window_fixture --show | --render FILE --scale S | --print-scale | "
               "--runtime\n",
               stderr);
    return 2;
}
