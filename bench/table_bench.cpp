// Tables of 1,000,000 rows made on demand, in a 1,000-unit viewport: scrolled from top to bottom
// in 10,000 steps and then by pages, each frame timed from the viewport change through the slot
// update to a headless paint of the table into an image. Beside it, in the same run, a
// GtkTreeView in fixed-height mode over a GtkListStore of the same rows, scrolled the same way and
// drawn into an image surface. Also: resident memory of our table at 10^4, 10^5 and 10^6 rows, and
// expanding a tree folder of 100,000 files to its first paint.
// Prints "<what> p50_ms <v> p99_ms <v>" and "rss_kib <rows> <v>" lines. Needs an X server for the
// GTK part (run under xvfb-run); without one only our figures are printed.

#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "animation_settings.h"
#include "cairo_render_context.h"
#include "control.h"
#include "flattened_tree_data_source.h"
#include "table_control.h"
#include "tree_control.h"
#include "tree_data_source.h"

namespace {

// At 20 units a row, a viewport 1,000 units high shows 50 rows at a time.
constexpr int view_width = 300, view_height = 1000;
constexpr double row_height = 20;
constexpr int steps = 10000;

using clock_type = std::chrono::steady_clock;

double ms_since(clock_type::time_point t) {
    return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// The list comes in by value, so sorting leaves the caller's copy in time order. It must not be
// empty. The p99 index is size * 99 / 100 in whole numbers: 10,001 samples read index 9,900, while
// 20 samples read index 19, which is the maximum.
void report(const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("%s p50_ms %.3f p99_ms %.3f\n", what, v[v.size() / 2], v[v.size() * 99 / 100]);
    std::fflush(stdout);
}

// The second number in statm is the resident set in pages, and the factor 4 turns it into KiB for
// pages of 4 KiB. If the file can't be opened, both counts stay 0 and so does the result.
long rss_kib() {
    std::ifstream f("/proc/self/statm");
    long pages = 0, resident = 0;
    f >> pages >> resident;
    return resident * 4;
}

class bar_row : public control {
public:
    explicit bar_row(int32_t id) : m_id(id) {}
    void draw(px_render_context& c, const rect&, vec2) override {
        // Odd and even rows differ in shade, so neighbours stay distinguishable in the painted
        // image.
        c.draw_box({0, 0, width(), height()}, m_id % 2 ? 0xff303030u : 0xff282828u, {}, {});
    }
    size_constraints get_size_constraints() override {
        size_constraints s;
        s.preferred = {view_width - 2, row_height - 2};
        return s;
    }

private:
    int32_t m_id;
};

class lazy_source : public table_data_source {
public:
    explicit lazy_source(int32_t rows) : m_rows(rows) {}
    // The row count is fixed at construction, so there is no change to tell a subscriber about and
    // the pointer is dropped.
    void set_subscriber(subscriber*) override {}
    // Rows are built when asked for and not kept here, so the source itself costs the same at any
    // row count. An index outside 0 to m_rows - 1 gives nullptr.
    SP<control> create_row(int32_t row) override {
        return row >= 0 && row < m_rows ? make_sp<bar_row>(row) : nullptr;
    }
    int32_t size() override { return m_rows; }

private:
    int32_t m_rows;
};

// One pixel buffer serves all frames of a run, so its allocation stays out of the timings. The
// last field of pixel_buffer is the row stride in pixels, equal to the width here because rows are
// packed.
struct painter {
    std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t(view_width) * view_height);
    void paint(control& c, double y) {
        pixel_buffer b{pixels.data(), view_width, view_height, view_width};
        cairo_render_context ctx(b, {0, 0, view_width, view_height}, 1);
        ctx.save_state();
        // Shifting by -y brings the scrolled part to the top of the image: at y = 400, the row
        // that starts at 400 lands at 0. paint_tree then gets the visible area in table
        // coordinates, but the offset and the clip in image coordinates, so all three must change
        // together.
        ctx.translate(0, -y);
        rect clip{0, 0, view_width, view_height};
        control::paint_tree(ctx, &c, {0, y, view_width, y + view_height}, {0, -y}, &clip, 1);
        ctx.restore_state();
    }
};

// Scrolls our table top to bottom, then by pages; returns the frame times.
void run_ours(int32_t rows, bool print) {
    SP<lazy_source> source = make_sp<lazy_source>(rows);
    SP<table_control> table = make_sp<table_control>(source, "table_control", "table_row", false);
    // The frame spans the full content, 20,000,000 units for a million rows; scrolling moves the
    // viewport over it and leaves the frame alone.
    table->set_frame({0, 0, view_width, rows * row_height});
    painter p;
    // The first slots are made here, before any clock starts, so that the first sample is an
    // update like the others.
    table->on_viewport_changed({0, 0, view_width, view_height}, {});
    double range = rows * row_height - view_height;
    std::vector<double> frames;
    for (int s = 0; s <= steps; ++s) {
        // Multiplying before dividing makes the last step land exactly on the range. With a
        // million rows the range is 19,999,000, so a step moves about 2,000 units, two viewports,
        // and no row stays visible from one frame to the next. With 10,000 rows a step is about 20
        // units, or one row.
        double y = std::floor(range * s / steps);
        auto t = clock_type::now();
        table->on_viewport_changed({0, y, view_width, y + view_height}, {});
        p.paint(*table, y);
        frames.push_back(ms_since(t));
    }
    std::vector<double> pages;
    // The bound is inclusive because y = range is the last full page: a million rows give 20,000
    // pages.
    for (double y = 0; y <= range; y += view_height) {
        auto t = clock_type::now();
        table->on_viewport_changed({0, y, view_width, y + view_height}, {});
        p.paint(*table, y);
        pages.push_back(ms_since(t));
    }
    if (print) {
        report("ours_steps", frames);
        report("ours_pages", pages);
    }
}

gboolean no_events(gpointer) {
    return G_SOURCE_REMOVE;
}

void run_gtk(int32_t rows) {
    GtkListStore* store = gtk_list_store_new(1, G_TYPE_INT);
    GtkTreeIter it;
    for (int32_t i = 0; i < rows; ++i)
        gtk_list_store_insert_with_values(store, &it, -1, 0, i, -1);
    GtkWidget* view = gtk_tree_view_new_with_model(GTK_TREE_MODEL(store));
    GtkCellRenderer* cell = gtk_cell_renderer_text_new();
    GtkTreeViewColumn* column =
        gtk_tree_view_column_new_with_attributes("row", cell, "text", 0, nullptr);
    // Fixed-height mode requires columns with fixed sizing, so this has to come before the mode is
    // switched on below.
    gtk_tree_view_column_set_sizing(column, GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_column_set_fixed_width(column, view_width - 20);
    gtk_tree_view_append_column(GTK_TREE_VIEW(view), column);
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(view), TRUE);
    gtk_tree_view_set_headers_visible(GTK_TREE_VIEW(view), FALSE);
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_container_add(GTK_CONTAINER(scrolled), view);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window), view_width, view_height);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
    gtk_widget_show_all(window);
    // Drains the events of the first show, so that the adjustment read further down already has
    // its range and page size.
    while (gtk_events_pending())
        gtk_main_iteration();
    GtkAdjustment* adj = gtk_scrollable_get_vadjustment(GTK_SCROLLABLE(view));
    cairo_surface_t* surface =
        cairo_image_surface_create(CAIRO_FORMAT_ARGB32, view_width, view_height);
    // Times one scrolled frame from the new adjustment value to the finished drawing. Creating the
    // cairo context is inside the timing, as it is in painter::paint.
    auto frame = [&](double y) {
        auto t = clock_type::now();
        gtk_adjustment_set_value(adj, y);
        while (gtk_events_pending())
            gtk_main_iteration_do(FALSE);
        // The frame clock's layout phase, which an offscreen window only gets from events.
        GtkAllocation a{0, 0, view_width, view_height};
        gtk_widget_size_allocate(scrolled, &a);
        cairo_t* cr = cairo_create(surface);
        gtk_widget_draw(scrolled, cr);
        cairo_destroy(cr);
        return ms_since(t);
    };
    double range = gtk_adjustment_get_upper(adj) - gtk_adjustment_get_page_size(adj);
    std::vector<double> frames;
    for (int s = 0; s <= steps; ++s)
        frames.push_back(frame(std::floor(range * s / steps)));
    std::vector<double> pages;
    // Pages advance by GTK's own page size, which comes from the allocation and not from
    // view_height.
    for (double y = 0; y <= range; y += gtk_adjustment_get_page_size(adj))
        pages.push_back(frame(y));
    report("gtk_tree_view_steps", frames);
    report("gtk_tree_view_pages", pages);
    cairo_surface_destroy(surface);
    gtk_widget_destroy(window);
    // The view holds its own reference to the model, so this one, left from creating the store,
    // has to be given up separately.
    g_object_unref(store);
    g_idle_add(no_events, nullptr);
}

class folder_node : public tree_node_data_source {
public:
    explicit folder_node(int32_t files) : m_files(files) {}
    SP<control> create_row_control(const row_location& loc) override {
        return loc.node == this ? make_sp<bar_row>(loc.child_index) : nullptr;
    }
    int32_t child_count() const override { return m_files; }
    // No child has a node of its own, so all the files are leaves and the tree is one level deep
    // below the folder.
    tree_node_data_source* child_at(int32_t) const override { return nullptr; }

private:
    int32_t m_files;
};

void run_expand() {
    std::vector<double> times;
    // Everything is rebuilt in each round because toggling changes the tree: a second toggle on
    // the same one would start from an open folder.
    for (int round = 0; round < 20; ++round) {
        tree_data_source root;
        SP<folder_node> folder = make_sp<folder_node>(100000);
        root.insert_child(folder.get(), -1);
        SP<flattened_tree_data_source> flat = make_sp<flattened_tree_data_source>(&root);
        root.set_subscriber(flat.get());
        SP<tree_control> tree = make_sp<tree_control>(flat, "tree_control");
        // The frame is sized for the open state in advance: the folder's row plus 100,000 files.
        tree->set_frame({0, 0, view_width, 100001 * row_height});
        tree->on_viewport_changed({0, 0, view_width, view_height}, {});
        painter p;
        // Paints the closed folder before the clock starts, which leaves the expansion and its
        // paint as the timed work.
        p.paint(*tree, 0);
        auto t = clock_type::now();
        tree->toggle_row(0);
        p.paint(*tree, 0);
        times.push_back(ms_since(t));
        // The root was given a plain pointer to flat, and flat is destroyed before root at the end
        // of the round, so the link is cut first.
        root.set_subscriber(nullptr);
    }
    report("expand_100000_to_first_paint", times);
}

} // namespace

int main(int argc, char** argv) {
    animation_enabled = false;
    tree_animation_enabled = false;
    for (int32_t rows : {10000, 100000, 1000000}) {
        long before = rss_kib();
        // The two smaller sizes scroll just as far in steps but print no frame times; they serve
        // the memory lines.
        run_ours(rows, rows == 1000000);
        std::printf("rss_kib %d %ld\n", rows, rss_kib() - before);
    }
    run_expand();
    // gtk_init_check returns false when there is no display instead of ending the process, and our
    // own figures are already printed by then.
    if (gtk_init_check(&argc, &argv))
        run_gtk(1000000);
    else
        std::printf("gtk_tree_view skipped: no display\n");
    return 0;
}
