#pragma once
// TokenRenderer: the per-view object of the text view control that owns a view's layout in its
// buffer's token storage and draws it. The view model makes renderers through the factory that
// the text view control installs, and shares one renderer between views whose layout inputs and
// folds are the same, so that they share one layout.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "fold_data.h"
#include "layout_tracker.h"
#include "ref_counted.h"
#include "region_set.h"
#include "selection_region.h"
#include "vec2.h"
#include "view_services.h"

// The drawing surface (canvas.h); the view model only passes it on.
class Canvas;
class MeasuringFont;
class TokenStorage;
struct ViewDrawSettings;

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

// One drawn named region set (or the selected-word matches) of a text draw.
struct region_draw_entry {
    const Style* style = nullptr;
    // The regions also restyle the text runs inside them.
    uint8_t style_text = 0;
    uint8_t draw_empty = 0;
    uint8_t empty_as_overwrite = 0;
    uint8_t outline = 0;
    uint8_t fill = 0;
    // Fills and outlines of non-empty regions.
    rgba8 fill_color;
    // Underlines and empty regions.
    rgba8 line_color;
    // 0 none, 1 solid, 2 squiggly, 3 stippled.
    uint8_t underline = 0;
    // Not owned; alive during the draw.
    const RegionSet* regions = nullptr;
};

// An icon of a region set in the gutter, at the start of a line.
struct gutter_icon {
    int64_t line = 0;
    int32_t texture = 0;
    rgba8 tint;

    friend bool operator==(const gutter_icon&, const gutter_icon&) = default;
};

// Flags of a text draw, combined with |.
enum draw_flags : uint32_t {
    draw_none = 0,
    draw_active = 0x1,         // the view has the focus
    draw_overwrite = 0x2,      // carets draw in overwrite mode
    draw_find_highlight = 0x4, // find results are highlighted
    draw_scaled = 0x8,         // the view is zoomed away from 1:1
};
constexpr draw_flags operator|(draw_flags a, draw_flags b) {
    return draw_flags(uint32_t(a) | uint32_t(b));
}
constexpr draw_flags operator&(draw_flags a, draw_flags b) {
    return draw_flags(uint32_t(a) & uint32_t(b));
}

// Draws one line of the gutter: highlight, icon and number.
class gutter_renderer {
public:
    virtual ~gutter_renderer() = default;
    // `text_top` is the line top plus the top padding; `full` and `number` are the highlights.
    virtual void draw_line(Canvas* canvas, double text_top, double top, double bottom, int32_t row,
                           bool full, bool number, int64_t line_start) = 0;
    virtual float margin_width() const = 0;
    virtual float column_right() const = 0;
};

// What the view gives the standard gutter renderer of one gutter pass.
struct default_gutter_params {
    double gutter_width = 0;
    bool line_numbers = false;
    bool active = false;
    const ViewDrawSettings* settings = nullptr;
    MeasuringFont* font = nullptr;
    // Ordered by line; not owned.
    const std::vector<gutter_icon>* icons = nullptr;
};

// The base renderer owns the view's layout and answers the geometric questions from it (UI thread
// only); it draws nothing. The text view control's renderer derives from it and draws.
class TokenRenderer : public ref_counted {
public:
    explicit TokenRenderer(token_renderer_params params) : m_params(std::move(params)) {}
    // Drops the renderer's use of its layout; the last use removes the layout from the storage.
    ~TokenRenderer() override;
    TokenRenderer(const TokenRenderer&) = delete;
    TokenRenderer& operator=(const TokenRenderer&) = delete;

    const token_renderer_params& params() const { return m_params; }
    const FoldData* fold_data() const { return m_params.folds.get(); }
    // The layout registered so far (none before the first use).
    bool has_layout() const { return m_handle.entry != nullptr; }

    // Registers the renderer's layout with the storage on first use.
    virtual void ensure_layout();
    // The index of the layout in the storage; registers it first when needed.
    virtual uint32_t layout_index();
    // Width and height of the whole laid-out text (the height with a pixel for the selection
    // border).
    virtual vec2 content_size();
    // The text that a rectangle of layout coordinates covers: every tree node whose rows meet
    // the rectangle vertically.
    virtual SelectionRegion region_in_rect(const layout_rect& r);
    // The point of a text position in layout coordinates, rounded to whole pixels.
    virtual vec2 text_to_layout(int64_t position);
    // The gutter's width in pixels, with or without line numbers (at one pixel per unit here).
    virtual double gutter_width(bool line_numbers);

    // Paints the text in `clip` (layout coordinates). `flags` are the draw_* bits; the entries'
    // styles and region sets, the selection and the settings stay alive during the call.
    // `line_highlight_rects` are the highlighted lines the gutter pass collected. Lexes the text
    // as far as the clip shows it (never further); the base renderer draws nothing, the text view
    // control's renderer paints.
    virtual void draw(Canvas* canvas, draw_flags flags, const layout_rect& clip, vec2 viewport_size,
                      const RegionSet& selection, const std::vector<region_draw_entry>& entries,
                      const SelectionRegion& bracket, const SelectionRegion& tag,
                      const SelectionRegion& tag_2, const ViewDrawSettings& settings,
                      std::vector<layout_rect>* line_highlight_rects);
    // Paints the gutter lines in `clip` through `lines` and appends the rectangle of every fully
    // highlighted line to `line_highlight_rects`.
    virtual void draw_gutter(Canvas* canvas, gutter_renderer& lines, const layout_rect& clip,
                             const std::vector<int64_t>& highlight_lines,
                             const std::vector<int64_t>& number_lines,
                             std::vector<layout_rect>* line_highlight_rects);
    // The standard gutter renderer for one gutter pass.
    virtual std::unique_ptr<gutter_renderer>
    make_gutter_renderer(const default_gutter_params& params);

protected:
    token_renderer_params m_params;
    layout_handle m_handle;
};

// Makes a renderer; installed by the text view control at start-up (tests install fakes).
using token_renderer_factory = SP<TokenRenderer> (*)(const token_renderer_params& params);
void set_token_renderer_factory(token_renderer_factory factory);
// A renderer from the installed factory; the base renderer (layout, no drawing) when none is
// installed.
SP<TokenRenderer> make_token_renderer(const token_renderer_params& params);
