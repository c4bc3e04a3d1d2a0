#pragma once
// The standard gutter: per line the line highlight, a region set's icon and the line number. Made
// on the stack of one gutter pass with what the view gives it. Nothing is painted until the
// drawing pass exists; the geometry the pass reads (the number column and the margin) is here.

#include <vector>

#include "token_renderer.h"

class default_gutter_renderer final : public gutter_renderer {
public:
    explicit default_gutter_renderer(const default_gutter_params& params);

    void draw_line(Canvas* canvas, double text_top, double top, double bottom, int32_t row,
                   bool full, bool number, int64_t line_start) override;
    float margin_width() const override { return m_margin_width; }
    float column_right() const override { return m_column_right; }

    bool show_line_numbers() const { return m_show_line_numbers; }
    bool active() const { return m_active; }
    float number_right() const { return m_number_right; }
    MeasuringFont* font() const { return m_font; }
    const std::vector<gutter_icon>& icons() const { return *m_icons; }
    // The icon at a line start, or null.
    const gutter_icon* icon_at(int64_t line_start) const;

private:
    bool m_show_line_numbers;
    bool m_active;
    float m_number_right;
    float m_column_right;
    float m_margin_width;
    MeasuringFont* m_font;
    const std::vector<gutter_icon>* m_icons;
};
