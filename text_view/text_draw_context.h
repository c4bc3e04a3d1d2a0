#pragma once
// text_draw_context: the state of one drawing pass of the token renderer. The text walk hands it
// every visible piece of a token (collect_run), with the token's style; the pass then fills the
// token backgrounds (with their continuations across soft wraps) and draws the runs' glyphs in
// their style's colour and font. Made on the stack by the pass and emptied with it. UI thread
// only.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "canvas.h"
#include "layout_walks.h"
#include "token_renderer.h"

class StyleCache;
class UnicodeFont;
struct Style;

// One visible piece of a token.
struct text_run {
    const Style* style = nullptr;
    // The left edge and the text top of its row (the row top plus the top padding).
    double x = 0;
    double y = 0;
    int64_t position = 0;
    double right = 0;
    const char32_t* begin = nullptr;
    const char32_t* end = nullptr;
    // The part painted in the run's style: indices into [begin, end).
    uint8_t active_start = 0;
    uint8_t active_end = 0;
    uint8_t selected = 0;
};

// Flags of a pass: the pass draws at a scale other than 1; a run that ends a line fills its
// background to the clip's right edge.
constexpr uint32_t text_draw_scaled = 0x1;
constexpr uint32_t text_draw_fill_line_end = 0x2;

class text_draw_context final : public layout_walk_visitor {
public:
    // `record`: the layout's parameters (fonts, paddings); `styler` may be null (default style).
    text_draw_context(Canvas* canvas, uint32_t flags, const layout_rect& clip,
                      const layout_record& record, StyleCache* styler, bool debug);

    const std::vector<text_run>& runs() const { return m_runs; }
    double line_height() const { return m_line_height; }

    // The walk's callbacks.
    void enter_node(const TokenStorage::node& n, int64_t offset, int64_t rows_before,
                    double top) override;
    void run(const TokenRecord* token, const char32_t* begin, const char32_t* end, int64_t position,
             double x, double row_top, double width) override;
    void newline(const TokenRecord* token, int64_t position, double x, double row_top,
                 double width) override;
    void fold_marker(int64_t fold_begin, double x, double row_top, double width) override;

    // One visible segment of the current token at (x, text top y).
    void collect_run(double x, double y, int64_t position, double right, const char32_t* begin,
                     const char32_t* end);
    // Token backgrounds, then the continuations of backgrounds across soft wraps.
    void draw_backgrounds();
    // The glyphs of every run in its style's colour and font.
    void draw_runs();

private:
    struct fill_list {
        const Style* style;
        std::vector<canvas_rect> rects;
    };
    void set_token(const TokenRecord* token);
    UnicodeFont* font_for(const Style& style) const;
    // Run i inside m_line, the text of the runs around it that follow one another on its row in
    // its font (shaped together, so that ligatures form across token boundaries). Asked in run
    // order.
    usubstring run_in_line(size_t i);

    Canvas* m_canvas;
    uint32_t m_flags;
    layout_rect m_clip;
    const layout_record& m_record;
    StyleCache* m_styler;
    bool m_debug;
    double m_line_height;
    double m_padding_top;
    const TokenRecord* m_token = nullptr;
    const Style* m_token_style = nullptr;
    std::vector<text_run> m_runs;
    // Soft-wrap continuations per style with a background, and the one of the current style.
    std::unordered_map<const Style*, size_t> m_fill_index;
    std::vector<fill_list> m_fills;
    fill_list* m_current_fill = nullptr;
    double m_previous_top = -1.0;
    double m_previous_right = 0;
    // Debug pass: tokens counted in the node, nodes counted in the pass.
    int64_t m_token_index = 0;
    int64_t m_node_index = -1;
    std::u32string m_line;
    size_t m_line_end = 0;
    size_t m_line_at = 0;
};

// The 8-bit RGBA (red lowest) of a colour scheme colour: each channel × 255 + 0.5, truncated.
uint32_t style_rgba(float r, float g, float b, float a);
