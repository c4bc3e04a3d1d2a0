#pragma once
// A view for the editing tests: a plain buffer, a font of fixed advances (10 px a cell, CJK two
// cells, 16 px high) and the layout renderer of the text model, in a viewport of 10 lines.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "font_factory.h"
#include "layout_test_support.h"
#include "settings.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_test_support.h"
#include "text_buffer_view.h"
#include "ustring.h"
#include "value.h"

namespace editing_test {

class fixed_fonts final : public FontFactory {
public:
    MeasuringFont* get_font(substring, float, uint32_t) override { return &m_font; }
    double dpi_scale_round(double length) const override { return std::round(length); }

    test_font m_font{10, 16};
};

inline constexpr double cell = 10;
inline constexpr double line = 16;

struct ViewFixture : ::testing::Test {
    void TearDown() override {
        if (view)
            view->remove_listeners(this);
        view = nullptr;
        buffer_test::run_due_ui_work();
    }

    SP<TextBuffer> buffer = buffer_test::make_buffer();
    fixed_fonts fonts;
    SP<TextBufferView> view;
    SP<settings> layer = make_sp<settings>();

    // A view of `text` with its settings, 10 lines high and 400 px wide.
    void open(const std::u32string& text) {
        if (buffer->size() != 0) {
            SelectionRegion all(0, buffer->size());
            buffer->erase(all);
        }
        buffer->insert(0, usubstring(text), true);
        view = make_sp<TextBufferView>(buffer, &fonts);
        view->set_settings(layer);
        view->viewport_size = {400, 10 * line};
        view->set_viewport_width(400);
        buffer->clear_undo_history();
    }
    void set(const char* key, value v) {
        layer->set(substring(key), std::move(v));
        if (view)
            view->apply_settings();
    }
    void select(std::vector<SelectionRegion> regions) {
        RegionSet set;
        for (const SelectionRegion& r : regions)
            set.add(r);
        view->selection->selection = set;
    }
    void caret(int64_t p) { select({SelectionRegion(p, p)}); }
    std::vector<SelectionRegion> regions() const { return view->selection->selection.regions(); }
    std::string text() const { return ustring_to_string(buffer->text()); }
};

// "[a,b] [c,d]" for messages.
inline std::string describe(const std::vector<SelectionRegion>& regions) {
    std::string out;
    for (const SelectionRegion& r : regions)
        out += (out.empty() ? "[" : " [") + std::to_string(r.a) + "," + std::to_string(r.b) + "]";
    return out;
}

using spans = std::vector<std::pair<int64_t, int64_t>>;
inline spans spans_of(const std::vector<SelectionRegion>& regions) {
    spans out;
    for (const SelectionRegion& r : regions)
        out.push_back({r.a, r.b});
    return out;
}

} // namespace editing_test
