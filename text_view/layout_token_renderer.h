#pragma once
// The text view control's token renderer: the layout of the base renderer (registered with the
// buffer's token storage on first use, released when it dies), with the gutter measured for the
// screen and drawn by the standard gutter renderer, and the drawing pass that paints the text.

#include "token_renderer.h"

class LayoutTokenRenderer final : public TokenRenderer {
public:
    explicit LayoutTokenRenderer(token_renderer_params params);

    double gutter_width(bool line_numbers) override;
    // The drawing pass: token backgrounds, then the glyphs of every visible run. The gutter's
    // highlights, rulers, regions, selections, guides and markers are not drawn yet.
    void draw(Canvas* canvas, draw_flags flags, const layout_rect& clip, vec2 viewport_size,
              const RegionSet& selection, const std::vector<region_draw_entry>& entries,
              const SelectionRegion& bracket, const SelectionRegion& tag,
              const SelectionRegion& tag_2, const ViewDrawSettings& settings,
              std::vector<layout_rect>* line_highlight_rects) override;
    std::unique_ptr<gutter_renderer>
    make_gutter_renderer(const default_gutter_params& params) override;
};

// Installs LayoutTokenRenderer as the view model's renderer factory.
void install_layout_token_renderer();
