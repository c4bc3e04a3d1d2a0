#pragma once
// FontFactory: where a view gets its measuring fonts and how it scales lengths by the UI scale.
// The rendering subsystem implements it; the view model only asks.

#include <cstdint>

#include "substring.h"

class MeasuringFont;

class FontFactory {
public:
    // Font styles.
    static constexpr uint32_t bold = 1;
    static constexpr uint32_t italic = 2;

    virtual ~FontFactory() = default;
    // The font of `face` at `size` points in `style`; owned by the factory and never null (an
    // unknown face falls back to a default one). "#Null" is the stand-in of a view with no font
    // settings yet.
    virtual MeasuringFont* font(substring face, double size, uint32_t style) = 0;
    // A length times the UI scale, rounded to whole pixels.
    virtual double dpi_scale_round(double length) const = 0;
};
