// A real window for the splitter and scroll tests under Xvfb: a grid of two columns split at
// half, a plain left cell, a 1-unit red border, and on the right a scroll area over striped
// content of 20-unit lines. It prints, one line each, whenever what it shows changes:
//   ready <xid> <scale>                    the window is mapped (scale: device pixels per unit)
//   layout <left x1> <border x0> <border x1> <right x0>    after a layout of the grid
//   scroll <x> <y>                         the content's scroll position
//   bar <track y0> <track y1> <puck y0> <puck y1> <range>  the vertical bar in window units,
//                                          range = content height less the viewport's
//   cursor <name>                          the X server's cursor (XFixes) changed
// Usage: grid_scroll_fixture
#include <gtk/gtk.h>

// After GTK: Xlib's macros would clash with names in the headers above.
#include <X11/extensions/Xfixes.h>
#include <gdk/gdkx.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>

#include "control.h"
#include "grid_layout_control.h"
#include "json.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "px_runtime.h"
#include "render_context.h"
#include "scroll_area_control.h"
#include "scroll_bar_control.h"
#include "theme.h"
#include "value.h"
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
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::round(v * 100) / 100);
    return buf;
}

class fill_control : public control {
public:
    explicit fill_control(color c) : m_color(c) {}
    void draw(px_render_context& context, const rect&, vec2) override {
        context.draw_box({0, 0, width(), height()}, m_color, {}, {});
    }
    bool is_opaque() const override { return true; }

private:
    color m_color;
};

constexpr double line_height = 20;

class striped_content : public control, public scroll_target {
public:
    void draw(px_render_context& c, const rect& dirty, vec2) override {
        auto first = int64_t(std::floor(dirty.y0 / line_height));
        auto last = int64_t(std::ceil(dirty.y1 / line_height));
        for (int64_t r = first; r < last; ++r)
            c.draw_box({dirty.x0, double(r) * line_height, dirty.x1, double(r + 1) * line_height},
                       r % 2 ? 0xff404040u : 0xff606060u, {}, {});
    }
    bool is_opaque() const override { return true; }
    size_constraints get_size_constraints() override {
        size_constraints s;
        s.preferred = {200, 4000};
        return s;
    }
    void set_scroller(scroller*) override {}
    void on_viewport_changed(const rect&, const rect&) override {}
    void set_scroll_position(vec2 p) override {
        if (p == m_position)
            return;
        m_position = p;
        print_line("scroll " + num(p.x) + " " + num(p.y));
    }
    vec2 scroll_position() const override { return m_position; }
    vec2 line_step() const override { return {line_height, line_height}; }
    bool scrolls_horizontally() const override { return false; }

private:
    vec2 m_position;
};

class logging_grid : public grid_layout_control {
public:
    void layout() override {
        grid_layout_control::layout();
        if (cell_controls().size() < 2 || borders().empty())
            return;
        std::string line = "layout " + num(cell_controls()[0]->frame().x1) + " " +
                           num(borders()[0]->frame().x0) + " " + num(borders()[0]->frame().x1) +
                           " " + num(cell_controls()[1]->frame().x0);
        if (line != m_last) {
            m_last = line;
            print_line(line);
        }
    }

private:
    std::string m_last;
};

SP<theme> fixture_theme() {
    value v;
    parse_json(substring(R"([
        {"class": "scroll_track_control", "layer0.opacity": 1.0, "layer0.tint": [235, 235, 235]},
        {"class": "puck_control", "layer0.opacity": 1.0, "layer0.tint": [40, 90, 220],
         "content_margin": [6, 10]},
        {"class": "puck_control", "attributes": ["horizontal"], "content_margin": [10, 6]}
    ])"),
               v);
    SP<theme> t = make_sp<theme>();
    t->parse_rules(v.as_array(), nullptr);
    return t;
}

} // namespace

int main() {
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return 1;
    }
    SP<theme> look = fixture_theme();
    default_window_factory factory(gtk_window_platform());
    SP<logging_grid> grid = make_sp<logging_grid>();
    grid_layout layout;
    layout.cols = {0, 0.5, 1};
    layout.rows = {0, 1};
    layout.cells = {{0, 0, 1, 1}, {1, 0, 2, 1}};
    grid->set_layout_value(layout);
    grid->set_border_size(1);
    grid->set_border_color(make_color(255, 0, 0));
    SP<fill_control> left = make_sp<fill_control>(make_color(40, 160, 64));
    SP<striped_content> content = make_sp<striped_content>();
    SP<scroll_area_control> area = make_sp<scroll_area_control>(content.get(), content.get());
    grid->set_cell_controls({left.get(), area.get()});
    window* w = factory.create_window(601, 400, "splitter", 0, grid);
    if (!w)
        return 1;
    grid->set_theme(look.get());
    area->set_theme(look.get());
    px_window* native = w->native_window();
    px_window_move(native, {0, 0}, false);
    w->show();

    GtkWindow* gw = px_window_gtk_window(native);
    Display* x = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    std::string last_bar, last_cursor;
    std::function<void()> watch = [&] {
        if (scroll_bar_control* bar = area->vertical_bar()) {
            rect t = bar->track()->frame_in_window(), p = bar->puck()->frame_in_window();
            double range = area->content_size().y - area->viewport_size().y;
            std::string line = "bar " + num(t.y0) + " " + num(t.y1) + " " + num(p.y0) + " " +
                               num(p.y1) + " " + num(range);
            if (line != last_bar) {
                last_bar = line;
                print_line(line);
            }
        }
        std::string name;
        if (XFixesCursorImage* image = XFixesGetCursorImage(x)) {
            if (image->name)
                name = image->name;
            XFree(image);
        }
        if (name != last_cursor) {
            last_cursor = name;
            print_line("cursor " + name);
        }
        ui_work_queue.post_function(watch, 30);
    };
    std::function<void()> wait_mapped = [&] {
        if (!gtk_widget_get_mapped(GTK_WIDGET(gw))) {
            ui_work_queue.post_function(wait_mapped, 50);
            return;
        }
        print_line("ready " +
                   std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gw)))) + " " +
                   num(gtk_widget_get_scale_factor(GTK_WIDGET(gw))));
        watch();
    };
    ui_work_queue.post_function(wait_mapped, 50);
    return px_run_main_loop();
}
