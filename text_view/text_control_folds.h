#pragma once
// fold_button_control: a fold button in the text control's gutter. Its "expanded" attribute is
// set while its block is open; `fade` follows the gutter's fade. UI thread only.

#include <cstdint>

#include "button_control.h"

class fold_button_control final : public button_control {
public:
    static const class_info* static_class_info();
    const class_info* get_class_info() const override;
    // Draws the theme's button, and a small marker of its own over it (a bar open, a box folded).
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;

    // The start of the first line of the block the button folds.
    int64_t fold_position = 0;
    float fade = 1;
};

// phantom_wrapper_control: holds the control that shows one phantom inside the text control. It
// draws nothing itself; it clips to the text area right of `text_offset` so that a phantom (and
// whatever its child paints) never covers the gutter.
class phantom_wrapper_control final : public control {
public:
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    // The parent's text offset plus one, in the parent's coordinates.
    double text_offset = 0;
    // The clip in the wrapper's own coordinates.
    rect clip_rect() const;
};
