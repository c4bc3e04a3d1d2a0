#pragma once

// Fonts for view benchmarks: every face is one fixed-pitch measuring font (8 by 16), so layouts
// cost what the text model does, not what a real font would.

#include <cmath>

#include "fixed_advance_font.h"
#include "font_factory.h"

class bench_fixed_fonts final : public FontFactory {
public:
    MeasuringFont* get_font(substring, float, uint32_t) override { return &m_font; }
    double dpi_scale_round(double length) const override { return std::round(length); }

private:
    fixed_advance_font m_font{8, 16};
};
