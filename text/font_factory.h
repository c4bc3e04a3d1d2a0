#pragma once
// FontFactory: where a view gets its measuring fonts and how it scales lengths by the UI scale.
// The text view control implements it (px_canvas_font_factory); the view model only asks.

#include <cstdint>

#include "font_option_words.h"
#include "substring.h"

class MeasuringFont;

class FontFactory {
public:
    virtual ~FontFactory() = default;
    // The font of `face` at `points` with the option bits `flags` (font_option_words.h: bold,
    // italic, antialiasing, typography, the password bit). Owned by the factory, never null, and
    // the same object for the same request. "#Null" is the stand-in of a view with no font
    // settings yet; a face that is not installed falls back to a default one.
    virtual MeasuringFont* get_font(substring face, float points, uint32_t flags) = 0;
    // A length times the UI scale, rounded to whole pixels.
    virtual double dpi_scale_round(double length) const = 0;
};
