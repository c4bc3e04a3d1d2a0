#pragma once
// TokenRenderer: the per-view object of the text view control that owns a view's layout in its
// buffer's token storage and draws it. The view model makes renderers through the factory that
// the text view control installs, and shares one renderer between views whose layout inputs and
// folds are the same, so that they share one layout.

#include <cstdint>
#include <string>

#include "fold_data.h"
#include "ref_counted.h"
#include "selection_region.h"
#include "vec2.h"

class MeasuringFont;
class TokenStorage;

// A rectangle of layout coordinates: {left, top, right, bottom}; empty unless x0 < x1 and
// y0 < y1.
struct layout_rect {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    bool empty() const { return !(x0 < x1) || !(y0 < y1); }
};

// What a renderer is made with; fixed for its life.
struct token_renderer_params {
    TokenStorage* storage = nullptr;
    // The folds the layout hides (shared with the views' selection state).
    SP<FoldData> folds;
    std::string syntax_path;
    std::string color_scheme_path;
    // Regular, bold, italic, bold italic, and the regular font again for the gutter.
    MeasuringFont* fonts[5] = {};
    // Pixels.
    float tab_width = 0;
    bool word_wrap = false;
    // Pixels; with word wrap on and 0 the text is not wrapped.
    float wrap_width = 0;
    float line_padding_top = 0;
    float line_padding_bottom = 0;
    bool indent_subsequent_lines = false;
};

class TokenRenderer : public ref_counted {
public:
    explicit TokenRenderer(token_renderer_params params) : m_params(std::move(params)) {}

    const token_renderer_params& params() const { return m_params; }
    const FoldData* fold_data() const { return m_params.folds.get(); }

    // Registers the renderer's layout with the storage on first use.
    virtual void ensure_layout() = 0;
    // The index of the layout in the storage; registers it first when needed.
    virtual uint32_t layout_index() = 0;
    // Width and height of the whole laid-out text.
    virtual vec2 content_size() = 0;
    // The text that a rectangle of layout coordinates covers: from the position at its top-left
    // corner to the one at its bottom-right corner.
    virtual SelectionRegion region_in_rect(const layout_rect& r) = 0;
    // The point of a text position in layout coordinates.
    virtual vec2 text_to_layout(int64_t position) = 0;
    // The gutter's width in pixels, with or without line numbers.
    virtual double gutter_width(bool line_numbers) = 0;

protected:
    token_renderer_params m_params;
};

// Makes a renderer; installed by the text view control at start-up (tests install fakes).
using token_renderer_factory = SP<TokenRenderer> (*)(const token_renderer_params& params);
void set_token_renderer_factory(token_renderer_factory factory);
// A renderer from the installed factory; null when none is installed.
SP<TokenRenderer> make_token_renderer(const token_renderer_params& params);
