#pragma once
// The text view control's token renderer: the layout of the base renderer (registered with the
// buffer's token storage on first use, released when it dies), with the gutter measured for the
// screen and drawn by the standard gutter renderer. Drawing the text comes with the drawing pass.

#include "token_renderer.h"

class LayoutTokenRenderer final : public TokenRenderer {
public:
    explicit LayoutTokenRenderer(token_renderer_params params);

    double gutter_width(bool line_numbers) override;
    std::unique_ptr<gutter_renderer>
    make_gutter_renderer(const default_gutter_params& params) override;
};

// Installs LayoutTokenRenderer as the view model's renderer factory.
void install_layout_token_renderer();
