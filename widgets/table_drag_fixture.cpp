// A real window for the table tests under Xvfb: a scroll area over a table of 50 rows, 20 units
// high, over a source that reorders its rows by drag. Animations are off, so that every frame is
// settled. It prints, one line each:
//   ready <xid> <scale>        the window is mapped
//   selection <ranges>         after every selection change ("2-3 5-9": half-open ranges)
//   order <ids>                after a row drag moved a row
//   cancelled                  a row drag ended without a move
// Usage: table_drag_fixture
#include <gtk/gtk.h>

#include <gdk/gdkx.h>

#include <cstdio>
#include <functional>
#include <string>

#include "animation_settings.h"
#include "control.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "px_runtime.h"
#include "render_context.h"
#include "scroll_area_control.h"
#include "table_control.h"
#include "window_impl.h"
#include "window_platform.h"
#include "work_queue.h"

namespace {

void print_line(const std::string& line) {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

// A row: a grey bar whose shade names its id.
class bar_row : public control {
public:
    explicit bar_row(int32_t id) : id(id) {}
    void draw(px_render_context& c, const rect&, vec2) override {
        uint32_t v = 60 + static_cast<uint32_t>(id * 3);
        c.draw_box({0, 0, width(), height()}, 0xff000000u | (v << 16) | (v << 8) | v, {}, {});
    }
    size_constraints get_size_constraints() override {
        size_constraints s;
        s.preferred = {280, 18};
        return s;
    }
    int32_t id;
};

class payload : public drag_data {
public:
    explicit payload(int32_t id) : drag_data("fixture_row"), id(id) {}
    int32_t id;
};

class reorderable_source : public table_data_source {
public:
    reorderable_source() {
        for (int32_t i = 0; i < 50; ++i)
            ids.push_back(i);
    }
    std::vector<int32_t> ids;
    subscriber* sub = nullptr;
    void set_subscriber(subscriber* s) override { sub = s; }
    SP<control> create_row(int32_t row) override {
        if (row < 0 || row >= size())
            return nullptr;
        return make_sp<bar_row>(ids[row]);
    }
    int32_t size() override { return static_cast<int32_t>(ids.size()); }
    std::unique_ptr<drag_data> create_drag_data(int32_t row) override {
        return std::make_unique<payload>(ids[row]);
    }
    int32_t drop_position(int32_t row, drag_data*) override { return row; }
    void remove_row(int32_t row) override {
        ids.erase(ids.begin() + row);
        sub->begin_changes();
        sub->on_rows_removed(row, 1, true);
        sub->end_changes();
    }
    void drop(int32_t row, drag_data* data) override {
        ids.insert(ids.begin() + row, static_cast<payload*>(data)->id);
        sub->begin_changes();
        sub->on_rows_inserted(row, 1, true);
        sub->end_changes();
    }
    void drag_completed(drag_data*) override {
        std::string line = "order";
        for (int32_t id : ids)
            line += " " + std::to_string(id);
        print_line(line);
    }
    void drag_cancelled(drag_data*) override { print_line("cancelled"); }
};

class printing_handler : public table_control_handler {
public:
    table_control* table = nullptr;
    void on_selection_changed(int32_t) override {
        std::string line = "selection";
        for (const row_range& r : table->selection().ranges)
            line += " " + std::to_string(r.start) + "-" + std::to_string(r.end);
        print_line(line);
    }
};

} // namespace

int main() {
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return 1;
    }
    animation_enabled = false;
    tree_animation_enabled = false;
    default_window_factory factory(gtk_window_platform());
    SP<reorderable_source> source = make_sp<reorderable_source>();
    SP<table_control> table = make_sp<table_control>(source, "table_control", "table_row", false);
    printing_handler handler;
    handler.table = table.get();
    table->set_handler(&handler);
    SP<scroll_area_control> area = make_sp<scroll_area_control>(table.get(), table.get());
    window* w = factory.create_window(300, 500, "table", 0, area);
    if (!w)
        return 1;
    px_window* native = w->native_window();
    px_window_move(native, {0, 0}, false);
    w->show();
    GtkWindow* gw = px_window_gtk_window(native);
    std::function<void()> wait_mapped = [&] {
        if (!gtk_widget_get_mapped(GTK_WIDGET(gw))) {
            ui_work_queue.post_function(wait_mapped, 50);
            return;
        }
        print_line("ready " +
                   std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gw)))) + " " +
                   std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(gw))));
    };
    ui_work_queue.post_function(wait_mapped, 50);
    return px_run_main_loop();
}
