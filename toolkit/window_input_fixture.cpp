// A toolkit window for the window-input tests under Xvfb: a text control that takes typing, a
// button with a tooltip, and a resize handle, with the key bindings ctrl+k ctrl+b, ctrl+b and
// j j. It prints what reaches the controls, one line each:
//   ready <xid> <client x> <client y>     the window is mapped and focused
//   cmd <name>                            a key binding ran
//   text <content>                        the text control's content changed
//   tooltip <x> <y> <w> <h>               a tooltip window was shown (client origin, size)
//   drag <x> <y> / drag end               the resize drag followed the pointer / ended
// Usage: window_input_fixture [--bottom]     (--bottom: the window's client area ends 35 units
//                                             above the bottom of the first monitor)
//        window_input_fixture --render-tip FILE --scale S
//                                             composes the tooltip's tree headless at scale S
//                                             into FILE (PNG, RGB), as the screen should show it
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "control.h"
#include "drag_handler.h"
#include "headless_window.h"
#include "json.h"
#include "key_bindings.h"
#include "key_names.h"
#include "px_event.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "px_runtime.h"
#include "render_context.h"
#include "resize_handle.h"
#include "value.h"
#include "window_composition.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

std::string num(double v) {
    return std::to_string(int64_t(v < 0 ? v - 0.5 : v + 0.5));
}

class text_control : public control {
public:
    bool accepts_focus() const override { return true; }
    bool accepts_text_input() override { return true; }
    bool on_event(const px_event& e) override {
        if (e.type != px_event_char)
            return false;
        text += char(e.code_point);
        print_line("text " + text);
        return true;
    }
    bool on_input_sequence_end() override {
        committed = text;
        return true;
    }
    bool on_input_sequence_cancel() override {
        text = committed;
        print_line("text " + text);
        return true;
    }
    bool run_command(substring name, const value&) override {
        print_line("cmd " + std::string(name.view()));
        committed = text;
        return true;
    }
    std::string text, committed;
};

// Opaque, with rounded edges and a diagonal at fractional device positions: a screenshot matches
// its headless render only if the tooltip window paints at the right size, scale and offset.
class tip_control : public control {
public:
    tip_control() { set_frame({0, 0, 120, 20}); }
    bool is_opaque() const override { return true; }
    void draw(px_render_context& context, const rect& /*dirty*/, vec2 /*offset*/) override {
        context.draw_box({0, 0, width(), height()}, make_color(0xff, 0xfb, 0xd8), {}, {});
        box_border border;
        for (int i = 0; i < 4; ++i) {
            border.styles[i] = 1;
            border.widths[i] = 1.5f;
            border.colors[i] = make_color(0x50, 0x40, 0x10);
        }
        corner_radii radii;
        for (float& v : radii.radii)
            v = 4;
        context.draw_box({1.25, 1.25, width() - 1.25, height() - 1.25},
                         make_color(0xe8, 0xd0, 0x70, 0xc0), radii, border);
        context.draw_line({6, 4.5}, {width() - 6, height() - 4.5}, make_color(0x20, 0x30, 0x90),
                          stroke_style{true}, 1.5f);
    }
    size_constraints get_size_constraints() override {
        size_constraints c;
        c.preferred = {120, 20};
        return c;
    }
};

class tip_button : public control {
public:
    bool has_tooltip() override { return true; }
    control* create_tooltip() override {
        auto* tip = new tip_control;
        tip->add_ref();
        return tip;
    }
};

class print_drag : public drag_handler {
public:
    int32_t on_pointer_event(const px_event& e) override {
        if (e.type == px_event_move)
            print_line("drag " + num(e.position.x) + " " + num(e.position.y));
        if (e.type == px_event_button && e.clicks == 0) {
            print_line("drag end");
            return drag_done;
        }
        return drag_continue_handled;
    }
    int32_t cursor() override { return 24; }
};

class root_control : public control {
public:
    void collect_resize_handles(std::vector<resize_handle>& out) override {
        out.push_back({{300, 0, 304, 300}, 24, this, 0});
    }
    SP<drag_handler> create_resizer(int32_t, const px_event&) override {
        return make_sp<print_drag>();
    }
};

// Prints the tooltip windows the window opens: they are the GTK windows made after it.
void watch_tooltips(px_window* main_window) {
    static px_window* last = nullptr;
    for (px_window* w : px_window_list()) {
        if (w == main_window || w == last)
            continue;
        GtkWindow* gw = px_window_gtk_window(w);
        if (!gw || !gtk_widget_get_mapped(GTK_WIDGET(gw)))
            continue;
        last = w;
        vec2 o = px_window_client_origin(w);
        vec2 s = px_window_client_size(w);
        print_line("tooltip " + num(o.x) + " " + num(o.y) + " " + num(s.x) + " " + num(s.y));
    }
    ui_work_queue.post_function([main_window] { watch_tooltips(main_window); }, 50);
}

int render_tip(const char* path, double scale) {
    SP<control> tip = make_sp<tip_control>();
    std::unique_ptr<px_window> window = make_headless_window(tip->width(), tip->height(), scale);
    compose_window_frame(*window, tip.get());
    headless_window_backend& b = headless_backend(*window);
    cairo_surface_t* s = cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(b.pixels().data()), CAIRO_FORMAT_RGB24, b.width(),
        b.height(), b.width() * 4);
    cairo_status_t status = cairo_surface_write_to_png(s, path);
    cairo_surface_destroy(s);
    return status == CAIRO_STATUS_SUCCESS ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc >= 5 && std::string(argv[1]) == "--render-tip")
        return render_tip(argv[2], std::atof(argv[4]));
    bool bottom = argc > 1 && std::string(argv[1]) == "--bottom";
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return 1;
    }
    install_key_name_functions();
    key_binding_set keys;
    value v;
    parse_json(substring(R"([{"keys":["ctrl+k","ctrl+b"],"command":"two"},
                             {"keys":["ctrl+b"],"command":"own"},
                             {"keys":["j","j"],"command":"exit_insert"}])"),
               v);
    keys.add_from_value(v);

    default_window_factory factory(gtk_window_platform());
    SP<root_control> root = make_sp<root_control>();
    SP<text_control> text = make_sp<text_control>();
    text->set_frame({10, 10, 210, 40});
    root->add_child(text.get());
    SP<tip_button> button = make_sp<tip_button>();
    button->set_frame({50, 100, 150, 130});
    root->add_child(button.get());
    window* w = factory.create_window(400, 300, "input", 0, root);
    if (!w)
        return 1;
    w->set_key_bindings(&keys);
    px_window* native = w->native_window();
    double top = 0;
    if (bottom) {
        std::vector<px_monitor> monitors = px_monitors();
        top = (monitors.empty() ? 1024.0 : monitors[0].bounds.y1) - 135;
    }
    px_window_move(native, {0, top}, false);
    w->show();
    control::set_focus(text.get());
    std::function<void()> wait_mapped;
    wait_mapped = [&] {
        GtkWindow* gw = px_window_gtk_window(native);
        if (!gtk_widget_get_mapped(GTK_WIDGET(gw))) {
            ui_work_queue.post_function(wait_mapped, 50);
            return;
        }
        vec2 o = px_window_client_origin(native);
        print_line("ready " +
                   std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gw)))) + " " +
                   num(o.x) + " " + num(o.y));
        watch_tooltips(native);
    };
    ui_work_queue.post_function(wait_mapped, 50);
    return px_run_main_loop();
}
