// A real window for the table tests under Xvfb: a scroll area over a table of 50 rows, 20 units
// high, over a source that reorders its rows by drag. Animations are off, so that every frame is
// settled. It prints, one line each:
//   ready <xid> <scale>        the window is mapped
//   selection <ranges>         after every selection change ("2-3 5-9": half-open ranges)
//   order <ids>                after a row drag moved a row
//   cancelled                  a row drag ended without a move
//   rendered <path>            while a row drag moves: the window's controls painted headless
//                              into that PNG (RENDER_DIR from the environment), for comparison
//                              with a screenshot of the same moment
// With "tree FOLDER" it shows instead a tree of the folder (read once, folders first, each level
// in the catalogue's name order), the arrows 12 units wide at the left of each folder's row, and
// prints "rows <count>" whenever the count of rows changes.
// Usage: table_drag_fixture [tree FOLDER]
#include <gtk/gtk.h>

#include <gdk/gdkx.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "animation_settings.h"
#include "cairo_render_context.h"
#include "catalogue.h"
#include "control.h"
#include "flattened_tree_data_source.h"
#include "json.h"
#include "px_gtk_window.h"
#include "px_gtk_window_geometry.h"
#include "px_runtime.h"
#include "render_context.h"
#include "scroll_area_control.h"
#include "table_control.h"
#include "theme.h"
#include "tree_control.h"
#include "tree_data_source.h"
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

// Paints the window's controls without the platform into dir/name (PNG); returns the path.
std::string render_headless(control& root, const char* dir, const char* name) {
    root.run_pending_layout();
    int32_t width = static_cast<int32_t>(root.width());
    int32_t height = static_cast<int32_t>(root.height());
    // The window clears its frame to opaque black before it paints the controls.
    std::vector<uint32_t> pixels(size_t(width) * height, 0xff000000u);
    pixel_buffer b{pixels.data(), width, height, width};
    {
        cairo_render_context ctx(b, {0, 0, width, height}, 1);
        rect clip{0, 0, double(width), double(height)};
        control::paint_tree(ctx, &root, {0, 0, double(width), double(height)}, {0, 0}, &clip, 1);
    }
    std::string path = std::string(dir) + "/" + name;
    cairo_surface_t* s =
        cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(pixels.data()),
                                            CAIRO_FORMAT_ARGB32, width, height, width * 4);
    cairo_surface_write_to_png(s, path.c_str());
    cairo_surface_destroy(s);
    return path;
}

// A folder read once from disk: sub-folders as nodes, files as plain rows.
class folder_node : public tree_node_data_source {
public:
    folder_node(const std::filesystem::path& path, tree_node_data_source* parent, int32_t id)
        : tree_node_data_source(parent), m_id(id) {
        std::vector<std::string> dirs, files;
        for (const auto& e : std::filesystem::directory_iterator(path))
            (e.is_directory() ? dirs : files).push_back(e.path().filename().string());
        auto order = [](const std::string& a, const std::string& b) {
            return catalogue_default_name_order(substring(a), substring(b)) < 0;
        };
        std::sort(dirs.begin(), dirs.end(), order);
        std::sort(files.begin(), files.end(), order);
        for (const auto& d : dirs)
            m_folders.push_back(make_sp<folder_node>(path / d, this, id * 10 + 1));
        m_files = static_cast<int32_t>(files.size());
    }
    SP<control> create_row_control(const row_location& loc) override {
        if (loc.node != this)
            return nullptr;
        return make_sp<bar_row>(loc.child_index < 0 ? m_id : m_id + 1 + loc.child_index);
    }
    int32_t child_count() const override {
        return static_cast<int32_t>(m_folders.size()) + m_files;
    }
    tree_node_data_source* child_at(int32_t i) const override {
        return i >= 0 && i < static_cast<int32_t>(m_folders.size()) ? m_folders[i].get() : nullptr;
    }

private:
    int32_t m_id;
    std::vector<SP<folder_node>> m_folders;
    int32_t m_files = 0;
};

class folder_root : public tree_data_source {
public:
    SP<control> create_row_control(const row_location& loc) override {
        if (loc.node == this)
            return make_sp<bar_row>(loc.child_index);
        return nullptr;
    }
};

class printing_tree : public tree_control {
public:
    using tree_control::tree_control;
    void end_changes() override {
        tree_control::end_changes();
        if (batch_depth() == 0 && source()->size() != m_last) {
            m_last = source()->size();
            print_line("rows " + std::to_string(m_last));
        }
    }

private:
    int32_t m_last = -1;
};

SP<theme> arrow_theme() {
    value v;
    parse_json(substring(R"([
        {"class": "disclosure_button_control", "content_margin": [6, 6],
         "layer0.opacity": 1.0, "layer0.tint": [40, 90, 220]}
    ])"),
               v);
    SP<theme> t = make_sp<theme>();
    t->parse_rules(v.as_array(), nullptr);
    return t;
}

void wait_until_mapped(window* w) {
    GtkWindow* gw = px_window_gtk_window(w->native_window());
    auto wait = std::make_shared<std::function<void()>>();
    *wait = [gw, wait] {
        if (!gtk_widget_get_mapped(GTK_WIDGET(gw))) {
            ui_work_queue.post_function(*wait, 50);
            return;
        }
        print_line("ready " +
                   std::to_string(GDK_WINDOW_XID(gtk_widget_get_window(GTK_WIDGET(gw)))) + " " +
                   std::to_string(gtk_widget_get_scale_factor(GTK_WIDGET(gw))));
    };
    ui_work_queue.post_function(*wait, 50);
}

int run_tree(const char* folder) {
    animation_enabled = false;
    tree_animation_enabled = false;
    default_window_factory factory(gtk_window_platform());
    folder_root root;
    SP<folder_node> top = make_sp<folder_node>(folder, &root, 1);
    root.insert_child(top.get(), -1);
    SP<flattened_tree_data_source> flat = make_sp<flattened_tree_data_source>(&root);
    root.set_subscriber(flat.get());
    SP<printing_tree> tree = make_sp<printing_tree>(flat, "tree_control");
    tree->set_indent_offset(16);
    SP<scroll_area_control> area = make_sp<scroll_area_control>(tree.get(), tree.get());
    SP<theme> look = arrow_theme();
    window* w = factory.create_window(300, 500, "tree", 0, area);
    if (!w)
        return 1;
    area->set_theme(look.get());
    px_window_move(w->native_window(), {0, 0}, false);
    w->show();
    print_line("rows " + std::to_string(flat->size()));
    wait_until_mapped(w);
    // After the rows changed and the window painted them: the same painted headless.
    const char* render_dir = std::getenv("RENDER_DIR");
    int32_t rendered_rows = flat->size();
    std::function<void()> render = [&] {
        ui_work_queue.post_function(render, 200);
        if (!render_dir || flat->size() == rendered_rows || tree->batch_depth() != 0)
            return;
        rendered_rows = flat->size();
        print_line("rendered " + render_headless(*area, render_dir, "tree.png"));
    };
    ui_work_queue.post_function(render, 200);
    int rc = px_run_main_loop();
    root.set_subscriber(nullptr);
    return rc;
}

} // namespace

int main(int argc, char** argv) {
    if (!px_init()) {
        std::fputs("Unable to init px\n", stderr);
        return 1;
    }
    if (argc == 3 && std::string(argv[1]) == "tree")
        return run_tree(argv[2]);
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
    // While a row drag runs, the whole window painted without the platform, each time the dragged
    // row has moved and the window has painted.
    const char* render_dir = std::getenv("RENDER_DIR");
    double last_y = -1;
    std::function<void()> render = [&] {
        ui_work_queue.post_function(render, 100);
        control* dragged = table->dragged_control();
        if (!render_dir || !dragged || dragged->frame_in_window().y0 == last_y)
            return;
        last_y = dragged->frame_in_window().y0;
        print_line("rendered " + render_headless(*area, render_dir, "headless.png") + " " +
                   std::to_string(last_y));
    };
    ui_work_queue.post_function(render, 100);
    return px_run_main_loop();
}
