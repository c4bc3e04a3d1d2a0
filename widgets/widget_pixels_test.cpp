// Pixels of widgets painted headless at scales 1, 1.5 and 2, checked against the geometry they
// must show: the gauge's columns, the puck's offset and length, a border's device rectangle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "cairo_render_context.h"
#include "grid_layout_control.h"
#include "headless_window.h"
#include "layer.h"
#include "progress_bar_control.h"
#include "scroll_bar_control.h"
#include "scroll_test_support.h"
#include "window_composition.h"

namespace {

// Paints widgets into memory and measures the result in device pixels. The first tests build a
// control, lay it out, paint it with paint() and compare runs of equal pixels with edges computed
// from the frame and the scale. The last one goes through a headless window and its layers
// instead, and compares two whole windows that reached one scroll position by different routes.
// The flat colours must stay distinct, since a shape's edge is found where the pixel value
// changes.
constexpr color pixels_grey = make_color(60, 60, 60);
constexpr color pixels_blue = make_color(30, 90, 220);
constexpr color yellow = make_color(240, 200, 20);

// Pixels are stored row by row without gaps. Nothing checks the coordinates given to at(), so
// callers must stay inside width and height.
struct painted {
    std::vector<uint32_t> pixels;
    int32_t width = 0, height = 0;
    uint32_t at(int32_t x, int32_t y) const {
        return pixels[size_t(y) * size_t(width) + size_t(x)];
    }
    // The device columns of row y whose pixel equals that of (x, y).
    std::pair<int32_t, int32_t> run_at(int32_t x, int32_t y) const {
        uint32_t p = at(x, y);
        int32_t a = x, b = x;
        while (a > 0 && at(a - 1, y) == p)
            --a;
        while (b + 1 < width && at(b + 1, y) == p)
            ++b;
        // The end is exclusive: if columns 5 to 7 match, the result is {5, 8}, so second minus
        // first is the width.
        return {a, b + 1};
    }
    // The same search along column x: it returns the first row of the run and the row after its
    // last.
    std::pair<int32_t, int32_t> run_down(int32_t x, int32_t y) const {
        uint32_t p = at(x, y);
        int32_t a = y, b = y;
        while (a > 0 && at(x, a - 1) == p)
            --a;
        while (b + 1 < height && at(x, b + 1) == p)
            ++b;
        return {a, b + 1};
    }
};

painted paint(control* root, double scale) {
    painted out;
    // Rounded up, so a width of 201 at scale 1.5 (301.5) gives 302 columns.
    out.width = int32_t(std::ceil(root->width() * scale));
    out.height = int32_t(std::ceil(root->height() * scale));
    // Starts at zero, so a pixel that nothing has painted still reads 0; the border test relies on
    // this.
    out.pixels.assign(size_t(out.width) * size_t(out.height), 0);
    cairo_render_context context({out.pixels.data(), out.width, out.height, out.width},
                                 {0, 0, out.width, out.height}, scale);
    rect all{0, 0, root->width(), root->height()};
    control::paint_tree(context, root, all, {0, 0}, &all, 1);
    return out;
}

// These tests set no theme, so the opacity has to be given along with the tint.
void fill_layer(themed_control* c, color tint) {
    c->layer0()->set_tint(tint);
    c->layer0()->set_opacity(1);
}

} // namespace

TEST(WidgetPixels, GaugeSpansProgressOfTheWidthLessTheRightMargin) {
    for (double scale : {1.0, 1.5, 2.0}) {
        for (float progress : {0.0f, 0.5f, 1.0f, 0.37f}) {
            SCOPED_TRACE(std::to_string(scale) + " " + std::to_string(progress));
            SP<progress_bar_control> bar = make_sp<progress_bar_control>();
            fill_layer(bar.get(), pixels_grey);
            fill_layer(bar->gauge(), pixels_blue);
            bar->set_content_margin({4, 2, 6, 2});
            bar->set_frame({0, 0, 206, 12});
            bar->set_progress(progress);
            bar->layout();
            painted p = paint(bar.get(), scale);
            // Halfway down the 12-unit bar, clear of the 2-unit margins at top and bottom.
            int32_t y = int32_t(6 * scale);
            // The right edge is measured from the bar's left side, not from the gauge's: at
            // progress 0.5 and scale 1 the gauge runs from 4 to 0.5 × 200 = 100. At progress 0 the
            // right edge lies left of the left one, so no column counts as inside.
            double left = 4 * scale, right = progress * (206 - 6) * scale;
            for (int32_t x = 0; x < p.width; ++x) {
                double centre = x + 0.5;
                bool in_gauge = centre > left && centre < right;
                // The comparison is strict, so an edge on a whole column skips nothing: with left
                // at 4, the centres 3.5 and 4.5 are each exactly 0.5 away and both are checked.
                if (std::fabs(centre - left) < 0.5 || std::fabs(centre - right) < 0.5)
                    continue; // an edge pixel may blend
                // The reference pixel lies just inside the gauge's left edge. At progress 0 there
                // is no gauge there and the bar's own pixels would match it, so the progress term
                // turns the left side false.
                EXPECT_EQ(p.at(x, y) == p.at(int32_t(left) + 1, y) && progress > 0.1f, in_gauge)
                    << "column " << x;
                // Stops at the first wrong column; a shifted edge would otherwise report many.
                if (testing::Test::HasFailure())
                    return;
            }
        }
    }
}

TEST(WidgetPixels, PuckLiesAtItsOffsetAndLength) {
    // The range is 1000 - 250 = 750 vertically. The source is declared ahead of the bars, which
    // keep its address while they are laid out and painted.
    struct fake : scroll_data_source {
        vec2 position{0, 300}, content{100, 1000}, viewport{100, 250};
        void add_subscriber(subscriber*) override {}
        void remove_subscriber(subscriber*) override {}
        void request_scroll(vec2, bool) override {}
        vec2 scroll_position(bool) const override { return position; }
        vec2 content_size() const override { return content; }
        vec2 viewport_size() const override { return viewport; }
        vec2 line_step() const override { return {10, 10}; }
    } source;
    for (double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        SP<scroll_bar_control> bar =
            make_sp<scroll_bar_control>(&source, scroll_bar_control::vertical);
        fill_layer(bar->track(), pixels_grey);
        fill_layer(bar->puck(), yellow);
        bar->set_frame({0, 0, 12, 400});
        bar->layout();
        // L = 400 × 250 / 1000 = 100; O = 300 / 750 × 300 = 120.
        EXPECT_EQ(bar->puck()->frame(), (rect{0, 120, 12, 220}));
        painted p = paint(bar.get(), scale);
        // Unit row 150 is inside the puck. At scale 1.5 the probe is pixel (9, 225), and the run
        // must go from 180 to 330.
        auto run = p.run_down(int32_t(6 * scale), int32_t(150 * scale));
        EXPECT_EQ(run.first, int32_t(120 * scale));
        EXPECT_EQ(run.second, int32_t(220 * scale));
        // Unit row 50 is track above the puck, and must differ from it in colour.
        EXPECT_NE(p.at(int32_t(6 * scale), int32_t(50 * scale)),
                  p.at(int32_t(6 * scale), int32_t(150 * scale)));
    }
}

TEST(WidgetPixels, BorderFillsExactlyItsDeviceRect) {
    for (double scale : {1.0, 1.5, 2.0}) {
        SCOPED_TRACE(scale);
        drag_keeping_window w;
        // The window and the later paint() call must use one scale, as the border's frame is
        // checked against device pixels.
        w.scale = scale;
        SP<grid_layout_control> grid = make_sp<grid_layout_control>();
        w.set_root(grid);
        // The odd width puts the middle edge at 100.5, which is not a whole pixel at scale 1.
        grid->set_frame({0, 0, 201, 60});
        grid_layout l;
        l.cols = {0, 0.5, 1};
        l.cells = {{0, 0, 1, 1}, {1, 0, 2, 1}};
        grid->set_layout_value(l);
        grid->set_border_size(2);
        grid->set_border_color(pixels_blue);
        grid->run_pending_layout();
        // The two cells share a single inner edge, hence one border. An ASSERT, because the next
        // line indexes the list.
        ASSERT_EQ(grid->borders().size(), 1u);
        rect b = grid->borders()[0]->frame();
        painted p = paint(grid.get(), scale);
        int32_t y = p.height / 2;
        // One column inside the border's left edge, so that a rounded edge cannot put the probe in
        // the cell beside it.
        auto run = p.run_at(int32_t(std::floor(b.x0 * scale)) + 1, y);
        EXPECT_EQ(run.first, int32_t(std::lround(b.x0 * scale)));
        EXPECT_EQ(run.second, int32_t(std::lround(b.x1 * scale)));
        // 2, 3 and 4 device pixels at the three scales.
        EXPECT_EQ(double(run.second - run.first), 2 * scale);
        // The top row has the same colour, so the border reaches the grid's upper edge.
        EXPECT_EQ(p.at(run.first, y), p.at(run.first, 0));
        EXPECT_EQ(p.at(run.first - 1, y), 0u); // the cells paint nothing
        EXPECT_EQ(p.at(run.second, y), 0u);
    }
}

namespace {

// Opaque stripes of 7-unit rows in their own layer (tiled or basic) or in the viewport's.
class layered_stripes : public control, public scroll_target {
public:
    enum kind { tiled, basic, none };
    explicit layered_stripes(kind k) : m_kind(k) {}
    void draw(px_render_context& c, const rect& dirty, vec2) override {
        // Widens the dirty span to whole rows: 10 to 30 gives first 1 and last 5, so rows 1 to 4
        // cover 7 to 35. A row's colour depends only on its index, and the pattern repeats every
        // 21 units, so content misplaced by another distance shows.
        auto first = int64_t(std::floor(dirty.y0 / 7));
        auto last = int64_t(std::ceil(dirty.y1 / 7));
        for (int64_t r = first; r < last; ++r)
            c.draw_box({dirty.x0, double(r) * 7, dirty.x1, double(r + 1) * 7},
                       r % 3 ? (r % 3 == 1 ? pixels_blue : yellow) : pixels_grey, {}, {});
    }
    // Holds because draw() covers the dirty rectangle completely.
    bool is_opaque() const override { return true; }
    std::unique_ptr<layer> create_layer(layer* parent) override {
        if (m_kind == none)
            return nullptr;
        px_window* native = get_window()->native_window();
        if (m_kind == basic)
            return std::make_unique<basic_layer>(native, frame().size(), z_order(), true);
        int32_t tw, th, cols, rows;
        // The grid is chosen for 120 by 90, the size of the window scrolled_window opens, so the
        // two change together. The last four arguments are outputs and have no value before the
        // call.
        tiled_layer::choose_grid(120, 90, 7, tw, th, cols, rows);
        (void)parent;
        return std::make_unique<tiled_layer>(native, tw, th, cols, rows, z_order());
    }
    size_constraints get_size_constraints() override {
        size_constraints s;
        // Far taller than the 90-unit viewport, so the test's offsets up to 300 stay in range.
        s.preferred = {100, 2000};
        return s;
    }
    void set_scroller(scroller*) override {}
    void on_viewport_changed(const rect&, const rect&) override {}
    void set_scroll_position(vec2 p) override { m_position = p; }
    vec2 scroll_position() const override { return m_position; }
    bool scrolls_horizontally() const override { return false; }

private:
    kind m_kind;
    vec2 m_position;
};

struct scrolled_window {
    recording_window w;
    SP<layered_stripes> content;
    SP<scroll_area_control> area;
    scrolled_window(layered_stripes::kind k, double scale) {
        // The native window is in place before the root is attached, because create_layer() asks
        // the window for it.
        w.native_storage = make_headless_window(120, 90, scale);
        w.native = w.native_storage.get();
        content = make_sp<layered_stripes>(k);
        // The content is passed twice, once as the control to show and once as its scroll target.
        area = make_sp<scroll_area_control>(content.get(), content.get());
        area->smooth_scrolling = false;
        area->set_frame({0, 0, 120, 90});
        w.set_root(area);
        frame();
    }
    void frame() {
        // Layout runs first, so that the composed frame uses current positions.
        area->run_pending_layout();
        compose_window_frame(*w.native, area.get());
    }
    std::vector<uint32_t> pixels() { return headless_backend(*w.native).pixels(); }
};

} // namespace

// Scrolling moves the content without repainting what it covers in the viewport's layer: step by
// step, the window shows what a fresh window scrolled straight to the end shows, whether the
// content has a tiled layer, a basic one, or paints into the viewport's. (At scale 1.5 a layered
// content scrolled to a third of a unit differs from the fresh window in edge pixels, with or
// without the viewport's saving: the layers' placement at fractional scales, not the scrolling.)
TEST(WidgetPixels, ScrolledStepByStepShowsWhatAFreshWindowShows) {
    for (double scale : {1.0, 2.0}) {
        for (auto k : {layered_stripes::tiled, layered_stripes::basic, layered_stripes::none}) {
            SCOPED_TRACE(std::to_string(scale) + " kind " + std::to_string(int(k)));
            scrolled_window stepped(k, scale);
            // A frame is composed after each step, so every move starts from pixels already shown.
            // 41.5 lands on half a pixel at scale 1, the jump to 300 exceeds the viewport's height
            // and leaves no overlap, and 290 goes back up.
            for (double y : {13.0, 40.0, 41.5, 300.0, 290.0})
                stepped.area->scroll_to({0, y}, false, true), stepped.frame();
            scrolled_window fresh(k, scale);
            fresh.area->scroll_to({0, 290}, false, true);
            fresh.frame();
            // Checked apart from the pixels, so a wrong position can be told from wrong painting.
            EXPECT_EQ(stepped.content->frame(), fresh.content->frame());
            EXPECT_TRUE(stepped.pixels() == fresh.pixels());
        }
    }
}
