#include "layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "composite_render_context.h"
#include "px_surface.h"

namespace {

// A window stand-in: a scale and the invalidated areas.
class test_host final : public px_surface_host {
public:
    explicit test_host(double scale = 1) : scale(scale) {}
    double surface_scale() const override { return scale; }
    void invalidate_area(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
        invalidated.push_back({x0, y0, x1, y1});
    }
    double scale;
    std::vector<irect> invalidated;
};

std::vector<px_surface_placement*> order(const px_placement_list& list) {
    std::vector<px_surface_placement*> out;
    for (px_surface_placement* n = list.head; n; n = n->next)
        out.push_back(n);
    return out;
}

TEST(SurfacePlacement, EqualZKeepsInsertionOrderAndMovingKeepsThePlace) {
    test_host host;
    auto s = px_create_surface(&host, 10, 10, true);
    px_surface_placement* a =
        px_window_place_surface(nullptr, nullptr, s.get(), 0, 0, 0, 0, 10, 10, 2);
    px_surface_placement* b =
        px_window_place_surface(nullptr, nullptr, s.get(), 0, 0, 0, 0, 10, 10, 1);
    px_surface_placement* c =
        px_window_place_surface(nullptr, nullptr, s.get(), 0, 0, 0, 0, 10, 10, 2);
    EXPECT_EQ(order(host.placements), (std::vector<px_surface_placement*>{b, a, c}));
    // Moving the first z-2 node keeps it in front of the second.
    host.invalidated.clear();
    EXPECT_EQ(px_window_place_surface(a, nullptr, s.get(), 5, 5, 0, 0, 10, 10, 2), a);
    EXPECT_EQ(order(host.placements), (std::vector<px_surface_placement*>{b, a, c}));
    // Old and new areas are invalidated.
    EXPECT_EQ(host.invalidated, (std::vector<irect>{{0, 0, 10, 10}, {5, 5, 15, 15}}));
    // A change of z re-inserts.
    px_window_place_surface(a, nullptr, s.get(), 5, 5, 0, 0, 10, 10, 0);
    EXPECT_EQ(order(host.placements), (std::vector<px_surface_placement*>{a, b, c}));
    host.invalidated.clear();
    c->remove();
    EXPECT_EQ(host.invalidated, (std::vector<irect>{{0, 0, 10, 10}}));
    a->remove();
    b->remove();
    EXPECT_EQ(host.placements.head, nullptr);
    EXPECT_EQ(host.placements.tail, nullptr);
}

TEST(SurfacePlacement, RoundingOfPositions) {
    // Nearest, exact halves toward zero.
    struct cas {
        double v, scale;
        int32_t device;
    };
    for (cas c : std::vector<cas>{{1, 1.5, 1},
                                  {3, 1.5, 4},
                                  {5, 1.5, 7},
                                  {7, 1.5, 10},
                                  {5, 0.5, 2},
                                  {2.6, 1, 3},
                                  {4, 1.5, 6},
                                  {-3, 1, -3},
                                  {-1, 1.5, -1},
                                  {-3, 1.5, -4},
                                  {-1.2, 1, -1},
                                  {0, 1.5, 0}})
        EXPECT_EQ(px_round_to_device(c.v, c.scale), c.device) << c.v << " × " << c.scale;
    EXPECT_EQ(px_round_to_device(1e12, 2), std::numeric_limits<int32_t>::max());
    EXPECT_EQ(px_round_to_device(std::nan(""), 2), 0);
}

TEST(Surface, TooLargeOrOverflowingSurfacesGetNoPixels) {
    test_host host;
    struct cas {
        double w, h;
        bool pixels;
    };
    for (cas c : std::vector<cas>{{100, 100, true},
                                  {8192, 8192, true},    // exactly 256 MB
                                  {8192, 8193, false},   // just over
                                  {65536, 65536, false}, // 16 GB
                                  {3e9, 3e9, false},     // device size saturates
                                  {0, 10, false}}) {
        auto s = px_create_surface(&host, c.w, c.h, false);
        EXPECT_EQ(s->can_hold_pixels(), c.pixels) << c.w << " x " << c.h;
    }
    // A layer over such a surface has nothing to paint into.
    basic_layer big(&host, {65536, 65536}, 0, false);
    EXPECT_TRUE(big.place(nullptr, {0, 0}, {65536, 65536}, {0, 0, 100, 100}));
    EXPECT_EQ(big.begin_paint(), nullptr);
    EXPECT_FALSE(big.has_contents());
    EXPECT_EQ(big.surface()->pixels, nullptr);
}

TEST(Surface, RenderContextClipsTheDirtyRectAndReturnsIt) {
    test_host host(2);
    auto s = px_create_surface(&host, 10, 8, false);
    EXPECT_EQ(s->width, 20);
    EXPECT_EQ(s->height, 16);
    px_surface_placement* p =
        px_window_place_surface(nullptr, nullptr, s.get(), 100, 50, 2, 2, 6, 4, 0);
    host.invalidated.clear();
    rect dirty{-5, -5, 50, 50};
    auto context = s->create_render_context(p, dirty);
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(dirty, (rect{0, 0, 10, 8}));
    EXPECT_EQ(context->get_clip(), (irect{0, 0, 20, 16}));
    // The window area where the part is shown: [origin, origin + size) moved to the position.
    EXPECT_EQ(host.invalidated, (std::vector<irect>{{100, 50, 106, 54}}));
    p->remove();
}

TEST(Surface, ReleasedPixelsGoToTheNextSurfaceOfTheSameSizeCleared) {
    test_host host;
    // An opaque surface: nothing clears its pixels but the allocation.
    auto paint_all = [](px_surface& s, uint32_t value) {
        rect dirty{0, 0, double(s.width), double(s.height)};
        auto context = s.create_render_context(nullptr, dirty);
        EXPECT_NE(context, nullptr);
        context = nullptr;
        std::fill(s.pixels.get(), s.pixels.get() + size_t(s.width) * size_t(s.height), value);
    };
    auto a = px_create_surface(&host, 37, 23, true);
    paint_all(*a, 0xffabcdefu);
    const uint32_t* memory = a->pixels.get();
    int64_t kept = px_surface_spare_bytes();
    a = nullptr;
    EXPECT_EQ(px_surface_spare_bytes(), kept + 37 * 23 * 4);
    // Another size gets memory of its own; the same size takes the kept memory, all zero.
    auto other = px_create_surface(&host, 23, 37 + 1, true);
    paint_all(*other, 1);
    EXPECT_NE(other->pixels.get(), memory);
    auto b = px_create_surface(&host, 37, 23, true);
    rect dirty{0, 0, 1, 1};
    ASSERT_NE(b->create_render_context(nullptr, dirty), nullptr);
    EXPECT_EQ(b->pixels.get(), memory);
    EXPECT_EQ(px_surface_spare_bytes(), kept);
    EXPECT_EQ(std::count(b->pixels.get(), b->pixels.get() + 37 * 23, 0u), 37 * 23);
    // release_dib keeps the memory too; the kept total never passes the limit.
    b->release_dib();
    EXPECT_EQ(b->pixels, nullptr);
    EXPECT_EQ(px_surface_spare_bytes(), kept + 37 * 23 * 4);
    // A smaller surface takes kept memory up to four times its size, cleared where it paints,
    // and gives all of it back.
    auto tiny = px_create_surface(&host, 10, 10, true); // 851 / 4 > 100: not that memory
    ASSERT_NE(tiny->create_render_context(nullptr, dirty), nullptr);
    EXPECT_NE(tiny->pixels.get(), memory);
    auto small = px_create_surface(&host, 20, 20, true);
    ASSERT_NE(small->create_render_context(nullptr, dirty), nullptr);
    EXPECT_EQ(small->pixels.get(), memory);
    EXPECT_EQ(small->pixel_count, size_t(37 * 23));
    EXPECT_EQ(std::count(small->pixels.get(), small->pixels.get() + 400, 0u), 400);
    int64_t before = px_surface_spare_bytes();
    small = nullptr;
    EXPECT_EQ(px_surface_spare_bytes(), before + 37 * 23 * 4);
    // Five surfaces of 16 MiB released together: the oldest kept memory goes first and the
    // newest 64 MiB stay.
    std::vector<std::unique_ptr<px_surface>> big;
    for (int i = 0; i < 5; ++i) {
        big.push_back(px_create_surface(&host, 2048, 2048, true));
        rect all{0, 0, 2048, 2048};
        ASSERT_NE(big.back()->create_render_context(nullptr, all), nullptr);
    }
    const uint32_t* last = big.back()->pixels.get();
    big.clear();
    EXPECT_EQ(px_surface_spare_bytes(), px_surface_spare_limit);
    auto again = px_create_surface(&host, 2048, 2048, true);
    rect all{0, 0, 2048, 2048};
    ASSERT_NE(again->create_render_context(nullptr, all), nullptr);
    EXPECT_EQ(again->pixels.get(), last);
}

TEST(Surface, FreshPixelMemoryOfEitherKindReadsZeroWithoutAClear) {
    // A small surface takes heap memory, a large one mapped memory with its pages in place (kept
    // memory, cleared, is only ever of its own kind: kept blocks are at most four times the size);
    // fresh memory is not cleared again for its first render context, so it must be zero as made.
    test_host host;
    struct size_case {
        int32_t w, h;
        bool mapped;
    };
    for (size_case c : {size_case{10, 10, false}, size_case{300, 200, true}}) {
        auto s = px_create_surface(&host, c.w, c.h, false);
        rect corner{0, 0, 2, 2};
        auto context = s->create_render_context(nullptr, corner);
        ASSERT_NE(context, nullptr);
        context->draw_box({0, 0, 2, 2}, 0xffff0000u, {}, {});
        context = nullptr;
        EXPECT_EQ(s->pixels.get_deleter().bytes != 0, c.mapped) << c.w;
        const size_t count = size_t(c.w) * size_t(c.h);
        EXPECT_EQ(std::count(s->pixels.get(), s->pixels.get() + count, 0u),
                  std::ptrdiff_t(count - 4))
            << c.w << " x " << c.h;
    }
}

TEST(BasicLayer, Tables) {
    test_host host;
    // 0 × 10: no surface, placing succeeds, nothing to paint.
    basic_layer empty(&host, {0, 10}, 0, false);
    EXPECT_EQ(empty.surface(), nullptr);
    EXPECT_TRUE(empty.place(nullptr, {0, 0}, {0, 10}, {0, 0, 0, 10}));
    EXPECT_EQ(empty.begin_paint(), nullptr);

    basic_layer l(&host, {10.2, 10}, 0, false);
    EXPECT_TRUE(l.place(nullptr, {0, 0}, {10.7, 10}, {0, 0, 10, 10})); // same ceiling
    EXPECT_FALSE(l.place(nullptr, {0, 0}, {11.2, 10}, {0, 0, 10, 10}));
    EXPECT_TRUE(l.needs_paint());
    EXPECT_EQ(l.dirty_rect(), (rect{0, 0, 11, 10})); // before the first paint: all of it
    EXPECT_NE(l.begin_paint(), nullptr);
    EXPECT_FALSE(l.needs_paint());
    EXPECT_TRUE(l.has_contents());

    // Placing again identically marks nothing.
    EXPECT_TRUE(l.place(nullptr, {0, 0}, {10.7, 10}, {0, 0, 10, 10}));
    EXPECT_FALSE(l.needs_paint());
    // Moving the visible part marks exactly the new visible part.
    EXPECT_TRUE(l.place(nullptr, {0, 0}, {10.7, 10}, {0, 5, 10, 10}));
    EXPECT_TRUE(l.needs_paint());
    EXPECT_EQ(l.dirty_rect(), (rect{0, 5, 10, 10}));
    l.begin_paint();

    l.invalidate({0.5, 0.5, 1.5, 1.5});
    EXPECT_EQ(l.dirty_rect(), (rect{0, 0, 2, 2}));
    l.begin_paint();
    l.discard_contents();
    EXPECT_FALSE(l.has_contents());
    EXPECT_EQ(l.dirty_rect(), (rect{0, 0, 11, 10}));
}

// Counts rasterised tiles.
struct tile_counter {
    std::vector<int32_t> painted;
    static void observe(void* user, int32_t index) {
        static_cast<tile_counter*>(user)->painted.push_back(index);
    }
};

// Draws a distinct box per content row of 10 units, so every tile's drawing differs.
void draw_rows(px_render_context& c, const irect& visible, uint32_t salt = 0) {
    for (int32_t y = visible.y0; y < visible.y1; y += 10)
        c.draw_box({double(visible.x0), double(y), double(visible.x1), double(y + 10)},
                   0xff000000u | (uint32_t(y * 2654435761u) ^ salt), {}, {});
}

void paint(tiled_layer& l, uint32_t salt = 0) {
    irect v = l.visible();
    auto c = l.begin_paint();
    draw_rows(*c, v, salt);
}

TEST(TiledLayer, Tables) {
    test_host host;
    tiled_layer l(&host, 100, 100, 1, 3, 0);
    // Visible content 130..250 covers rows 100..300.
    EXPECT_TRUE(l.place(nullptr, {0, -130}, {100, 1000}, {0, 0, 100, 120}));
    EXPECT_EQ(l.visible(), (irect{0, 100, 100, 300}));
    int shown = 0;
    for (const auto& t : l.tiles())
        shown += t.placement != nullptr;
    EXPECT_EQ(shown, 2);
    paint(l);
    l.invalidate({0.5, 0.5, 1.5, 1.5});
    EXPECT_EQ(l.dirty(), (irect{0, 0, 2, 100}));
    // A paint whose dirty rect meets no shown tile fans out to nothing.
    auto none = l.begin_paint();
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(static_cast<multi_render_context&>(*none).child_count(), 0u);
    none->draw_box({0, 0, 100, 1000}, 0xff000000u, {}, {});
    none.reset();
    l.invalidate({0, 1000, 10, 1010}); // far below what is shown
    auto still_none = l.begin_paint();
    EXPECT_EQ(static_cast<multi_render_context&>(*still_none).child_count(), 0u);
    still_none.reset();
    // Too small a grid: false.
    EXPECT_FALSE(l.place(nullptr, {0, 0}, {100, 1000}, {0, 0, 100, 301}));
}

TEST(TiledLayer, ScrollingReusesTilesAndRepaintsOnlyNewRows) {
    test_host host;
    const int32_t cols = 3, rows = 4;
    tiled_layer l(&host, 50, 100, cols, rows, 0);
    tile_counter counter;
    l.set_paint_observer(&tile_counter::observe, &counter);
    rect view{0, 0, 150, 300};
    ASSERT_TRUE(l.place(nullptr, {0, 0}, {150, 5000}, view));
    paint(l);
    EXPECT_EQ(counter.painted.size(), size_t(cols * 3));

    // Down by one tile row: exactly one new row of tiles rasterises.
    counter.painted.clear();
    ASSERT_TRUE(l.place(nullptr, {0, -100}, {150, 5000}, view));
    EXPECT_EQ(l.dirty(), (irect{0, 300, 150, 400}));
    paint(l);
    EXPECT_EQ(counter.painted.size(), size_t(cols));

    // Back up: the first row is still painted somewhere in the grid.
    counter.painted.clear();
    ASSERT_TRUE(l.place(nullptr, {0, 0}, {150, 5000}, view));
    if (l.needs_paint())
        paint(l);
    EXPECT_EQ(counter.painted.size(), 0u);
}

TEST(TiledLayer, TileInvalidatedWhileHiddenRepaintsWhenShown) {
    test_host host;
    tiled_layer l(&host, 100, 100, 1, 3, 0);
    tile_counter counter;
    l.set_paint_observer(&tile_counter::observe, &counter);
    rect view{0, 0, 100, 200};
    ASSERT_TRUE(l.place(nullptr, {0, 0}, {100, 5000}, view));
    paint(l);
    ASSERT_TRUE(l.place(nullptr, {0, -100}, {100, 5000}, view)); // row 0 hidden, row 200 new
    paint(l);
    // Row 0 changes while hidden.
    l.invalidate({0, 0, 100, 100});
    counter.painted.clear();
    paint(l, 0x00ffffffu);
    EXPECT_EQ(counter.painted.size(), 0u); // not shown: only marked stale
    // Shown again: it repaints although nothing new was invalidated.
    ASSERT_TRUE(l.place(nullptr, {0, 0}, {100, 5000}, view));
    EXPECT_TRUE(l.needs_paint());
    counter.painted.clear();
    paint(l, 0x00ffffffu);
    EXPECT_EQ(counter.painted.size(), 1u);
}

TEST(TiledLayer, ReusedTileWithIdenticalDrawingAtAnotherPositionRepaints) {
    test_host host;
    tiled_layer l(&host, 100, 100, 1, 1, 0); // one tile: it must be reused
    tile_counter counter;
    l.set_paint_observer(&tile_counter::observe, &counter);
    // The same drawing for whatever part is shown: one box over the whole content.
    auto paint_same = [&] {
        auto c = l.begin_paint();
        c->draw_box({0, 0, 100, 100000}, 0xff336699u, {}, {});
    };
    rect view{0, 0, 100, 100};
    ASSERT_TRUE(l.place(nullptr, {0, 0}, {100, 100000}, view));
    paint_same();
    ASSERT_TRUE(l.place(nullptr, {0, -500}, {100, 100000}, view));
    counter.painted.clear();
    paint_same();
    // The tile now showing row 500 repaints although its calls equal the old ones.
    EXPECT_EQ(counter.painted.size(), 1u);
}

} // namespace
