// Real windows for the tab drag and popup tests under Xvfb.
//
// "tab_drag_fixture drag": two windows side by side, A at (0, 0) and B at (640, 0), each a scroll
// area over a tab strip of ten tabs (ids 0..9 and 100..109). It prints, one line each:
//   ready <xid A> <xid B> <scale>        both windows are mapped
//   origin <A|B> <x> <y> <w> <h>         each window's client area on the screen, in units
//   tabs <A|B> <centre x> ...            the tabs' centres in window units, when they change
//   rows <A|B> <id> ...                  a source's rows, at start and after every change
//   drop <A|B> <index>                   a strip took a drop at that row
//   image <xid> <grab x> <grab y>        a drag started; its image window and grab offset
//   state <A|B> <count> <selected>       a strip's tab count or selection changed
//   outside <x> <y> <id>                 a tab was released outside every window (screen units)
//
// "tab_drag_fixture popups": a small owner window and eight popups of 200 × 120 units anchored at
// the corners and edge middles of the monitor, placements [0, 4, 2, 6]. It prints
//   screen <x0> <y0> <x1> <y1> <scale>   the monitor in units, and the window scale
//   popup <n> <xid> <placement> <x> <y> <w> <h>   where popup_placement_position puts each
#include <gtk/gtk.h>

#include <gdk/gdkx.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "control.h"
#include "drag_operation.h"
#include "json.h"
#include "popup_window.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "px_runtime.h"
#include "render_context.h"
#include "scroll_area_control.h"
#include "tab_control.h"
#include "table_data_source.h"
#include "tabset_control.h"
#include "theme.h"
#include "value.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

// Flushes after each line, because stdout into a pipe is block buffered and a test waiting for the
// line would otherwise not see it while the main loop runs.
void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// Rounds to two decimals and drops trailing zeros: 66.666 prints as 66.67 and 40 as 40. %g keeps
// six significant digits, so 12345.67 would come out as 12345.7.
std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", std::round(v * 100) / 100);
    return buf;
}

// The window must be realized, since GTK has no GdkWindow for it earlier, and the display must be
// X11.
std::string xid_of(window* w) {
    GtkWindow* gw = px_window_gtk_window(w->native_window());
    return std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gw))));
}

// False for a null window or one without a native window yet, so the polling loops can call it at
// any time.
bool mapped(window* w) {
    return w && w->native_window() &&
           gtk_widget_get_mapped(GTK_WIDGET(px_window_gtk_window(w->native_window())));
}

// A plain coloured box that fills whatever frame it is given; the size is only what it asks for.
class fill_control : public control {
public:
    fill_control(color c, vec2 size) : m_color(c), m_size(size) {}
    void draw(px_render_context& context, const rect&, vec2) override {
        context.draw_box({0, 0, width(), height()}, m_color, {}, {});
    }
    size_constraints get_size_constraints() override {
        size_constraints s;
        s.preferred = m_size;
        return s;
    }

private:
    color m_color;
    vec2 m_size;
};

// Carries a row's id from one strip to the other. The sources recognise it by its type, with a
// dynamic_cast, and not by the tag string.
class tab_payload : public drag_data {
public:
    explicit tab_payload(int32_t id) : drag_data("fixture_tab"), id(id) {}
    int32_t id;
};

// The rows are nothing but a list of ids, and the controls made for them all look alike, so the
// printed lines are what tells rows apart. Each change edits the list first and then goes through
// notify, which tells the subscriber and prints the new rows.
class fixture_source : public table_data_source {
public:
    fixture_source(std::string name, int32_t first) : name(std::move(name)) {
        for (int32_t i = 0; i < 10; ++i)
            ids.push_back(first + i);
    }
    void set_subscriber(subscriber* s) override { m_sub = s; }
    SP<control> create_row(int32_t row) override {
        if (row < 0 || row >= size())
            return nullptr;
        return content();
    }
    int32_t size() override { return static_cast<int32_t>(ids.size()); }
    // Making the payload leaves the row in place; it goes only when remove_row is called.
    std::unique_ptr<drag_data> create_drag_data(int32_t row) override {
        if (row < 0 || row >= size())
            return nullptr;
        return std::make_unique<tab_payload>(ids[size_t(row)]);
    }
    void remove_row(int32_t row) override {
        if (row < 0 || row >= size())
            return;
        // Erased before the notice, so a subscriber that asks for size() while handling it gets
        // the new count.
        ids.erase(ids.begin() + row);
        notify(false, row);
    }
    // A payload of another type is ignored and prints nothing. Only the id is copied out of the
    // payload, which is not freed here.
    void drop(int32_t row, drag_data* data) override {
        auto* p = dynamic_cast<tab_payload*>(data);
        if (!p)
            return;
        // The row may equal size(), which appends: with 10 rows, a drop at 12 lands at 10.
        row = std::clamp(row, 0, size());
        ids.insert(ids.begin() + row, p->id);
        // Printed before notify, so a "drop" line comes ahead of the "rows" line that shows its
        // result.
        print_line("drop " + name + " " + std::to_string(row));
        notify(true, row);
    }
    SP<control> drag_preview(drag_data* data) override {
        return dynamic_cast<tab_payload*>(data) ? content() : nullptr;
    }
    void print_rows() {
        std::string line = "rows " + name;
        for (int32_t id : ids)
            line += " " + std::to_string(id);
        print_line(line);
    }

    std::string name;
    std::vector<int32_t> ids;

private:
    static SP<control> content() {
        return make_sp<fill_control>(make_color(30, 30, 90), vec2{60, 20});
    }
    // Call this after ids has changed. The rows are printed last, and also when there is no
    // subscriber.
    void notify(bool inserted, int32_t row) {
        if (m_sub) {
            m_sub->begin_changes();
            if (inserted)
                m_sub->on_rows_inserted(row, 1, true);
            else
                m_sub->on_rows_removed(row, 1, true);
            m_sub->end_changes();
        }
        print_rows();
    }
    subscriber* m_sub = nullptr;
};

// A strip that is its own handler, so it needs no separate object that has to outlive it. It
// starts real drag operations and reports their image windows; the selection is left to the
// polling in run_drag, and so the handler's selection call stays empty.
class fixture_strip : public tabset_control, public tabset_control_handler {
public:
    fixture_strip(default_window_factory& factory, SP<fixture_source> source)
        : tabset_control(factory, source), m_factory(factory) {
        set_handler(this);
    }
    void start_drag_operation(tab_control* tab, std::unique_ptr<drag_data> data,
                              vec2 pointer) override {
        // The grab offset runs from the tab's top left corner to the pointer, both in window
        // units. A test can take it from the pointer's place to find where the image window should
        // be.
        vec2 grab = pointer - tab->frame_in_window().origin();
        SP<drag_operation> op = drag_operation::start(get_window(), tab, m_factory, this,
                                                      std::move(data), pointer, grab);
        if (op->image_window())
            print_line("image " + xid_of(op->image_window()) + " " + num(grab.x) + " " +
                       num(grab.y));
    }
    void on_tab_selected(int32_t) override {}
    void on_tab_close(int32_t) override {}
    void on_tab_context_menu(vec2, int32_t) override {}
    void on_tab_dropped_outside(vec2 p, drag_data* d) override {
        auto* payload = dynamic_cast<tab_payload*>(d);
        // A payload of a foreign type prints the id -1.
        print_line("outside " + num(p.x) + " " + num(p.y) + " " +
                   std::to_string(payload ? payload->id : -1));
    }
    void on_double_click() override {}

private:
    default_window_factory& m_factory;
};

// Used by both modes, but it reaches only the controls that are handed it: each scroll area and
// strip in run_drag, each popup in run_popups.
SP<theme> fixture_theme() {
    value v;
    parse_json(substring(R"([
        {"class": "tab_control", "layer0.opacity": 1.0, "layer0.tint": [220, 140, 40],
         "content_margin": [8, 6]},
        {"class": "tab_control", "attributes": ["selected"], "layer0.tint": [250, 200, 60]},
        {"class": "tool_tip_control", "layer0.opacity": 1.0, "layer0.tint": [60, 160, 60]}
    ])"),
               v);
    SP<theme> t = make_sp<theme>();
    t->parse_rules(v.as_array(), nullptr);
    return t;
}

// One window with all that belongs to it. last_tabs and last_state hold the lines last printed;
// they start empty, so the first check prints both.
struct side {
    std::string name;
    SP<fixture_source> source;
    SP<fixture_strip> strip;
    SP<scroll_area_control> area;
    window* w = nullptr;
    std::string last_tabs, last_state;
};

// Creates both windows, waits until they are mapped, then polls the strips and prints what
// changed. The closures below refer to locals of this function, which is sound because it does not
// return before the main loop ends.
int run_drag(default_window_factory& factory, theme* look) {
    side sides[2];
    const vec2 origins[2] = {{0, 0}, {640, 0}};
    for (int i = 0; i < 2; ++i) {
        side& s = sides[i];
        s.name = i == 0 ? "A" : "B";
        s.source = make_sp<fixture_source>(s.name, i == 0 ? 0 : 100);
        s.strip = make_sp<fixture_strip>(factory, s.source);
        s.area = make_sp<scroll_area_control>(s.strip.get(), s.strip.get());
        s.w = factory.create_window(600, 60, s.name.c_str(), 0, s.area);
        if (!s.w)
            return 1;
        s.area->set_theme(look);
        s.strip->set_theme(look);
        // Moved before it is shown, so that the two windows do not first appear on top of each
        // other.
        px_window_move(s.w->native_window(), origins[i], false);
        s.w->show();
        // The starting rows are printed here, ahead of the "ready" line.
        s.source->print_rows();
    }
    // Runs again and again by posting a copy of itself, and prints a line only when it differs
    // from the last one, so a strip at rest is silent.
    std::function<void()> watch = [&] {
        for (side& s : sides) {
            std::string tabs = "tabs " + s.name;
            for (int32_t i = 0; i < s.strip->tab_count(); ++i) {
                tab_control* t = s.strip->tab_at(i);
                rect f = t ? t->frame_in_window() : rect{};
                tabs += " " + num((f.x0 + f.x1) / 2);
            }
            // Centres are held back while this window is dragging. last_tabs is not updated then
            // either, so the first check after the drag prints the final places if they differ.
            // The state line below has no such hold and can appear in mid-drag.
            if (tabs != s.last_tabs && !s.w->is_dragging()) {
                s.last_tabs = tabs;
                print_line(tabs);
            }
            std::string state = "state " + s.name + " " + std::to_string(s.strip->tab_count()) +
                                " " + std::to_string(s.strip->selected());
            if (state != s.last_state) {
                s.last_state = state;
                print_line(state);
            }
        }
        ui_work_queue.post_function(watch, 30);
    };
    // Polls because a window is mapped some time after show() returns, and its X id and place on
    // the screen are wanted for the lines below.
    std::function<void()> wait_mapped = [&] {
        if (!mapped(sides[0].w) || !mapped(sides[1].w)) {
            ui_work_queue.post_function(wait_mapped, 50);
            return;
        }
        // The scale is that of window A alone and stands for both.
        print_line("ready " + xid_of(sides[0].w) + " " + xid_of(sides[1].w) + " " +
                   num(sides[0].w->dpi_scale()));
        for (side& s : sides) {
            vec2 o = factory.platform().client_origin(s.w->native_window());
            vec2 z = factory.platform().client_size(s.w->native_window());
            print_line("origin " + s.name + " " + num(o.x) + " " + num(o.y) + " " + num(z.x) + " " +
                       num(z.y));
        }
        // Started only now, so the first "tabs" and "state" lines follow "ready" and "origin".
        watch();
    };
    ui_work_queue.post_function(wait_mapped, 50);
    return px_run_main_loop();
}

int run_popups(default_window_factory& factory, theme* look) {
    SP<control> owner_root = make_sp<fill_control>(make_color(90, 90, 90), vec2{100, 60});
    window* owner = factory.create_window(100, 60, "owner", 0, owner_root);
    if (!owner)
        return 1;
    px_window_move(owner->native_window(), {500, 400}, false);
    owner->show();
    window_platform& platform = factory.platform();
    // Takes the monitor that holds the point (1, 1). m has to stay a local of this function, as b
    // refers into it and the posted closure still reads it later.
    px_monitor_hit m = platform.monitor_at({1, 1});
    const rect& b = m.bounds;
    double mx = (b.x0 + b.x1) / 2, my = (b.y0 + b.y1) / 2;
    // Top left corners of anchors 40 wide and 20 high, hence the 40 and 20 taken off at the far
    // edges. On a 1920 × 1080 monitor at (0, 0) the last one is (1880, 1060), and its anchor ends
    // exactly in the corner.
    const vec2 corners[8] = {
        {b.x0, b.y0},    {mx, b.y0},        {b.x1 - 40, b.y0}, {b.x0, my},
        {b.x1 - 40, my}, {b.x0, b.y1 - 20}, {mx, b.y1 - 20},   {b.x1 - 40, b.y1 - 20}};
    // Holds a reference to each popup until the main loop ends; the one inside the loop goes at
    // the end of its turn.
    std::vector<SP<popup_window>> popups;
    // Tries again until the owner is mapped, then shows all eight popups in one go and does not
    // post itself again.
    std::function<void()> show = [&] {
        if (!mapped(owner)) {
            ui_work_queue.post_function(show, 50);
            return;
        }
        print_line("screen " + num(b.x0) + " " + num(b.y0) + " " + num(b.x1) + " " + num(b.y1) +
                   " " + num(owner->dpi_scale()));
        for (int i = 0; i < 8; ++i) {
            SP<popup_window> p = make_sp<popup_window>(factory);
            p->set_theme(look);
            p->add_child(make_sp<fill_control>(make_color(60, 160, 60), vec2{200, 120}).get());
            rect anchor{corners[i].x, corners[i].y, corners[i].x + 40, corners[i].y + 20};
            // show_at returns the placement it settled on out of the four. The position is then
            // computed again from that placement, the size and the anchor, so the line gives the
            // expected place and not one read back from the window.
            int32_t used = p->show_at(owner, anchor, {0, 4, 2, 6});
            vec2 size = p->get_size_constraints().preferred;
            vec2 q = popup_placement_position(size, anchor, used, &platform);
            // A popup without a native window prints no line, and the others keep their numbers.
            if (p->popup_native_window())
                print_line("popup " + std::to_string(i) + " " + xid_of(p->popup_native_window()) +
                           " " + std::to_string(used) + " " + num(q.x) + " " + num(q.y) + " " +
                           num(size.x) + " " + num(size.y));
            popups.push_back(p);
        }
    };
    ui_work_queue.post_function(show, 50);
    return px_run_main_loop();
}

} // namespace

// Any argument other than "popups", or none at all, runs the drag mode. The theme and the factory
// live here, so they outlast the main loop that both modes run.
int main(int argc, char** argv) {
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return 1;
    }
    SP<theme> look = fixture_theme();
    default_window_factory factory(gtk_window_platform());
    if (argc > 1 && std::strcmp(argv[1], "popups") == 0)
        return run_popups(factory, look.get());
    return run_drag(factory, look.get());
}
