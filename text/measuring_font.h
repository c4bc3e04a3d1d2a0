#pragma once
// MeasuringFont: what the text model needs of a font to size its tokens and rows. The text view's
// `UnicodeFont` implements it; the text model never draws.

#include "usubstring.h"

class MeasuringFont {
public:
    MeasuringFont() = default;
    MeasuringFont(const MeasuringFont&) = delete;
    MeasuringFont& operator=(const MeasuringFont&) = delete;
    virtual ~MeasuringFont() = default;

    // Advance of one code point, in pixels.
    virtual float char_width(char32_t cp) = 0;
    // Advance of a run of code points, in pixels.
    virtual float measure(usubstring run) = 0;
    // Line height in pixels (without the layout's paddings).
    virtual float height() const = 0;
};
