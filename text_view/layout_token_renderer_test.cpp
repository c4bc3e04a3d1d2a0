// The layout half of the token renderer under the view model: views with equal layout inputs
// share one renderer and one layout, the renderer's layout goes with its last user, and the
// view's conversions agree with the layout queries asked directly.

#include <gtest/gtest.h>

#include <cmath>

#include "fixed_advance_font.h"
#include "font_factory.h"
#include "layout_token_renderer.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "token_storage.h"
#include "value.h"
#include "work_queue.h"

namespace {

class fixed_fonts final : public FontFactory {
public:
    MeasuringFont* get_font(substring, float size, uint32_t) override {
        return size > 11 ? &m_large : &m_font;
    }
    double dpi_scale_round(double length) const override { return std::round(length); }

private:
    fixed_advance_font m_font{10, 16};
    fixed_advance_font m_large{12, 20};
};

struct RendererSharing : ::testing::Test {
    void SetUp() override { install_layout_token_renderer(); }
    void TearDown() override {
        buffer_test::run_due_ui_work();
        set_token_renderer_factory(nullptr);
    }
    fixed_fonts fonts;
    SP<TextBuffer> buffer = buffer_test::make_buffer();
    TokenStorage& storage() { return buffer->storage(); }
};

} // namespace

TEST_F(RendererSharing, EqualViewsShareOneLayout) {
    buffer->insert(0, usubstring(U"alpha beta\n\tgamma delta epsilon\nzeta"), true);
    SP<TextBufferView> main = make_sp<TextBufferView>(buffer, &fonts);
    SP<TextBufferView> minimap = make_sp<TextBufferView>(buffer, &fonts);
    minimap->selection = main->selection;
    minimap->reset_renderer();
    // Layouts are made when first needed.
    EXPECT_EQ(storage().layout_count(), 0u);
    EXPECT_EQ(minimap->renderer, main->renderer);
    main->layout_point_of(3);
    minimap->layout_point_of(3);
    EXPECT_EQ(storage().layout_count(), 1u);

    // A width change with automatic wrap splits them.
    SP<settings> wrap = make_sp<settings>();
    wrap->set(substring("word_wrap"), value::construct_from_bool(true));
    main->set_settings(wrap);
    minimap->set_settings(wrap);
    EXPECT_EQ(minimap->renderer, main->renderer);
    main->set_viewport_width(60);
    EXPECT_NE(minimap->renderer, main->renderer);
    main->layout_point_of(3);
    minimap->layout_point_of(3);
    EXPECT_EQ(storage().layout_count(), 2u);
    minimap->set_viewport_width(60);
    EXPECT_EQ(minimap->renderer, main->renderer);
    EXPECT_EQ(storage().layout_count(), 1u);

    // Separate selection states never share: each has its own folds.
    SP<TextBufferView> other = make_sp<TextBufferView>(buffer, &fonts);
    other->set_settings(wrap);
    other->set_viewport_width(60);
    // The posted change notifications hold the views until they have run.
    buffer_test::run_due_ui_work();
    EXPECT_NE(other->renderer, main->renderer);
    other->layout_point_of(3);
    EXPECT_EQ(storage().layout_count(), 2u);

    // A fold gives both views of the state one new renderer and layout.
    SelectionRegion r(2, 8);
    EXPECT_TRUE(main->fold(r));
    EXPECT_EQ(minimap->renderer, main->renderer);
    main->layout_point_of(3);
    EXPECT_EQ(storage().layout_count(), 2u);
    other.reset();
    EXPECT_EQ(storage().layout_count(), 1u);
    minimap.reset();
    main.reset();
    EXPECT_EQ(storage().layout_count(), 0u);
}

TEST_F(RendererSharing, ConversionsEqualTheLayoutQueries) {
    std::u32string text;
    for (int i = 0; i < 40; ++i)
        text += U"line " + std::u32string(static_cast<size_t>(i % 13), U'w') + U"\tend\n";
    buffer->insert(0, usubstring(text), true);
    SP<TextBufferView> view = make_sp<TextBufferView>(buffer, &fonts);
    SP<settings> layer = make_sp<settings>();
    layer->set(substring("word_wrap"), value::construct_from_bool(true));
    layer->set(substring("wrap_width"), value::construct_from_int(12));
    layer->set(substring("line_padding_top"), value::construct_double(2.0));
    view->set_settings(layer);
    uint32_t k = view->renderer->layout_index();
    for (float zoom : {1.0f, 0.5f}) {
        view->zoom_level = zoom;
        for (int64_t p = 0; p <= buffer->size(); p += 7) {
            layout_xy want = storage().layout_point(k, p);
            vec2 got = view->layout_point_of(p);
            EXPECT_EQ(got.x, std::floor(want.x + 0.5));
            EXPECT_EQ(got.y, std::floor(want.y + 0.5));
            vec2 window{got.x / zoom, got.y / zoom};
            EXPECT_EQ(view->text_point_at_window(window),
                      storage().position_at_point(k, {got.x, got.y}, hit_row_mode::nearest));
        }
    }
    // The renderer's sizes read the same layout.
    vec2 size = view->renderer->content_size();
    layout_xy end = storage().layout_point(k, buffer->size());
    // The rows above the last one, the last one (16 + 2 padding) and the 1-pixel border.
    EXPECT_EQ(size.y, end.y - 2.0 + 18.0 + 1.0);
    EXPECT_LE(size.x, 120.0 + 40.0);
    SelectionRegion all = view->renderer->region_in_rect({0, 0, 100, 1e9});
    EXPECT_EQ(all, SelectionRegion(0, buffer->size()));
    EXPECT_EQ(view->renderer->gutter_width(false), 14);
    // 41 rows: two digits of 10 pixels.
    EXPECT_EQ(view->renderer->gutter_width(true), 14 + 20 + 3);
}
