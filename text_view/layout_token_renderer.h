#pragma once
// The text view control's token renderer: the layout of the base renderer (registered with the
// buffer's token storage on first use, released when it dies), with the gutter measured for the
// screen and drawn by the standard gutter renderer, and the drawing pass that paints the text.

#include "token_renderer.h"

class RegionSet;
struct region_shape;

// Where a fold button goes: the y of its line, the start of the line it folds from, and whether
// the text there is folded.
struct fold_button_place {
    double y = 0;
    int64_t position = 0;
    uint8_t folded = 0;
};

class LayoutTokenRenderer final : public TokenRenderer {
public:
    explicit LayoutTokenRenderer(token_renderer_params params);

    double gutter_width(bool line_numbers) override;
    // The drawing pass: token backgrounds, the line highlight, rulers, region entries, indent
    // guides, the selection, the glyphs (restyled by regions, brackets and tags, and marked where
    // selected), marks of empty regions, fold markers and bracket and tag underlines.
    void draw(Canvas* canvas, draw_flags flags, const layout_rect& clip, vec2 viewport_size,
              const RegionSet& selection, const std::vector<region_draw_entry>& entries,
              const SelectionRegion& bracket, const SelectionRegion& tag,
              const SelectionRegion& tag_2, const ViewDrawSettings& settings,
              std::vector<layout_rect>* line_highlight_rects) override;
    // Hands every logical line in `clip` to `lines`, with its highlight: full when its start is in
    // `highlight_lines` (its rectangle right of the gutter goes to `line_highlight_rects`), else
    // the number column's when it is in `number_lines`.
    void draw_gutter(Canvas* canvas, gutter_renderer& lines, const layout_rect& clip,
                     const std::vector<int64_t>& highlight_lines,
                     const std::vector<int64_t>& number_lines,
                     std::vector<layout_rect>* line_highlight_rects) override;
    std::unique_ptr<gutter_renderer>
    make_gutter_renderer(const default_gutter_params& params) override;

    // The regions of `set` that touch `visible`, as polygons (or run backgrounds when `scaled`).
    void draw_regions(Canvas* canvas, const layout_rect& clip, const SelectionRegion& visible,
                      const RegionSet& set, const Style* style, bool outline, bool fill,
                      bool scaled, uint32_t outline_color, const region_shape& shape);
    void draw_empty_region_marks(Canvas* canvas, const SelectionRegion& visible,
                                 const RegionSet& set, uint32_t color, bool overwrite);
    // The fold buttons of the lines in `r`: one on the line above every deeper block (folding from
    // the block's first line) and one on every line where folded text begins.
    void fold_button_lines(const layout_rect& r, std::vector<fold_button_place>& out);
};

// Installs LayoutTokenRenderer as the view model's renderer factory.
void install_layout_token_renderer();
