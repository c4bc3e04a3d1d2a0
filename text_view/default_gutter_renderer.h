#pragma once
// The standard gutter: per line the line highlight, a region set's icon and the line number, in
// the colours of the view's scheme. Made on the stack of one gutter pass with what the view gives
// it.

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
    // "gutter_foreground", and "line_highlight" (or its inactive form), RGBA.
    uint32_t m_number_color = 0xff000000u;
    uint32_t m_highlight_color = 0xffe5e5e5u;
};
