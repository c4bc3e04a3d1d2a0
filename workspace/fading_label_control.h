#pragma once
// fading_label_control: the label of sheet tabs. When its text is wider than the label, the last
// 8 units fade into the background (a smooth step of the background laid back over the text, from
// alpha 96 at the fade start to 255 at the right edge) instead of being cut hard. A target whose
// pixels cannot be read back gets the plain label. UI thread only.

#include <cstdint>
#include <string>

#include "label_control.h"

class fading_label_control : public label_control {
public:
    static constexpr double fade_width = 8;
    static constexpr double min_fade_start = 5;

    explicit fading_label_control(std::string text) : label_control(std::move(text)) {}

    // Where the fade begins in a label of this width.
    static double fade_start(double width);
    // The alpha of the background laid over column i of a fade `columns` wide.
    static uint8_t fade_alpha(int32_t i, int32_t columns);

    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
};
