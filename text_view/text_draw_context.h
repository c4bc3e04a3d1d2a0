#pragma once
// text_draw_context: the state of one drawing pass of the token renderer. The text walk hands it
// every visible piece of a token (collect_run), with the token's style; the pass then fills the
// token backgrounds (with their continuations across soft wraps) and draws the runs' glyphs in
// their style's colour and font. Made on the stack by the pass and emptied with it. UI thread
// only.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "canvas.h"
#include "color.h"
#include "layout_walks.h"
#include "style.h"
#include "token_renderer.h"

class RegionSet;
class StyleCache;
class UnicodeFont;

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
// background to the clip's right edge; (per run) blanks and TABs show their marks.
constexpr uint32_t text_draw_scaled = 0x1;
constexpr uint32_t text_draw_fill_line_end = 0x2;
constexpr uint32_t text_draw_white_space = 0x4;

// The indentation of one visual line.
struct indent_record {
    // The text top of the line (its top plus the top padding) and its height.
    double y = 0;
    double height = 0;
    // The layout's tab width.
    float indent_width = 0;
    // Nothing but blanks and TABs before the line feed: the depth comes from the line below.
    bool blank = false;
    // Not a line of the clip: the first line below the shown text, which only lends its depth to
    // the blank lines above it.
    bool below = false;
    uint16_t depth = 0;
    // Two lines lie in one block at level l when their counters for levels 0..l are equal.
    uint16_t counters[32] = {};
};

// A fold marker: where its reserved space starts, the text top of its line, its width.
struct fold_marker_place {
    double x = 0;
    double y = 0;
    double width = 0;
};

// The decorations of a pass that come from the view's appearance.
struct text_draw_options {
    // "indent_guide_options" bits (indent_guide_* of view_draw_settings.h).
    uint8_t indent_guide_flags = 0;
    uint8_t white_space_all = 0;
    uint8_t white_space_selection = 0;
    // Selected runs take the find highlight's style.
    uint8_t find_highlight = 0;
    const Style* find_highlight_style = nullptr;
    uint32_t invisibles = 0;
    uint32_t guide = 0;
    uint32_t active_guide = 0;
    uint32_t stack_guide = 0;
    uint32_t fold_marker = 0;
    // The underlines of misspelled words.
    float_color misspelling{1, 0, 0, 1};
};

class text_draw_context final : public layout_walk_visitor {
public:
    // `record`: the layout's parameters (fonts, paddings); `styler` may be null (default style).
    text_draw_context(Canvas* canvas, uint32_t flags, const layout_rect& clip,
                      const layout_record& record, StyleCache* styler, bool debug);

    const std::vector<text_run>& runs() const { return m_runs; }
    double line_height() const { return m_line_height; }
    // Before the walk: the decorations to collect and draw.
    void set_options(const text_draw_options& options) { m_options = options; }
    // The index of the walked layout in the storage (for the state the walk starts in).
    void set_layout_index(uint32_t k) { m_layout_index = k; }
    const std::vector<indent_record>& indent_records() const { return m_indent; }
    const std::vector<fold_marker_place>& fold_markers() const { return m_fold_markers; }
    // The caret line's indentation, for the active guides.
    void set_active_indent(const layout_state& state);
    // Appends the indentation of the first line below the shown text.
    void add_indent_below(const layout_state& state, bool reached_limit);

    // The walk's callbacks.
    void enter_node(const TokenStorage::node& n, int64_t offset, int64_t rows_before,
                    double top) override;
    void run(const TokenRecord* token, const char32_t* begin, const char32_t* end, int64_t position,
             double x, double row_top, double width) override;
    void newline(const TokenRecord* token, int64_t position, double x, double row_top,
                 double width) override;
    void fold_marker(int64_t fold_begin, double x, double row_top, double width) override;
    void line_started(const layout_state& state, double row_top) override;
    void row_wrapped(double row_top) override;

    // One visible segment of the current token at (x, text top y).
    void collect_run(double x, double y, int64_t position, double right, const char32_t* begin,
                     const char32_t* end);
    // Token backgrounds, then the continuations of backgrounds across soft wraps.
    void draw_backgrounds();
    // The parts of runs inside the regions of `set` take `style`.
    void restyle_runs(const RegionSet& set, const Style* style);
    // The parts of runs inside the regions of `set` are drawn selected.
    void mark_selected_runs(const RegionSet& set);
    // The glyphs of every run in its style's colour and font, with underlines and white-space
    // marks.
    void draw_runs();
    // The indent guides of the collected lines whose x lies in the clip.
    void draw_indent_guides();
    // The fold markers' images (nothing until they are loaded, or when they cannot be).
    void draw_fold_markers();

private:
    struct fill_list {
        const Style* style;
        std::vector<canvas_rect> rects;
    };
    void set_token(const TokenRecord* token);
    UnicodeFont* font_for(const Style& style) const;
    void push_run(const Style* style, double x, double y, int64_t position, double right,
                  const char32_t* begin, const char32_t* end, size_t from, size_t to);
    template <class Effect> void split_runs(const RegionSet& set, Effect&& effect);
    // The style a run is drawn in (a selected run under the find highlight takes its style).
    const Style& drawn_style(const text_run& r) const;
    // `run`: the run's text inside m_line (see run_in_line).
    void draw_run(const text_run& r, const Style& style, uint32_t flags, usubstring run);
    void add_indent(double row_top, bool blank);
    void set_misspellings(const TokenRecord* token, const Style* style);
    // The x of the active part's edges.
    double part_left(const text_run& r, UnicodeFont* font) const;
    double part_right(const text_run& r, UnicodeFont* font) const;
    // Run i's text inside m_line, the text of the runs around it that follow one another on its
    // row in its font (shaped together, so that ligatures form across token boundaries). The
    // parts of one piece cut at regions share its text. Asked in run order.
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
    text_draw_options m_options;
    uint32_t m_layout_index = UINT32_MAX;
    // Misspelled words of the current token: packed spans (end << 8 | start), the style of their
    // parts, and the copies of token styles that carry the underline (one per style and pass).
    std::vector<uint32_t> m_spans;
    const Style* m_underline_style = nullptr;
    std::unordered_map<const Style*, std::unique_ptr<Style>> m_derived_styles;
    Style* m_misspelling_style = nullptr;
    std::unique_ptr<Style> m_misspelling_storage;
    // Indentation: the records, the walk's current depth and counters, and whether the visual line
    // at `m_row_top` has a record.
    std::vector<indent_record> m_indent;
    layout_state m_indent_state;
    bool m_row_recorded = false;
    double m_row_top = -1.0;
    layout_state m_active_indent;
    std::vector<fold_marker_place> m_fold_markers;
    std::u32string m_line;
    size_t m_line_end = 0;
    size_t m_line_at = 0;
    // The start in m_line of the piece last handed out.
    const char32_t* m_line_piece = nullptr;
    size_t m_line_piece_at = 0;
};

// The place and image of a fold marker at a base font size: the reserved width, the image size,
// and whether the large image is drawn.
struct fold_marker_image {
    double reserved = 0;
    double width = 0;
    double height = 0;
    bool large = false;
};
fold_marker_image fold_marker_image_for(double font_size);
// Whether a paint since the last call left fold markers out because their image was still being
// read (it loads on first use); clears the mark. A control that painted then paints again once
// the image is there. UI thread only.
bool take_fold_markers_waiting();

// The 8-bit RGBA (red lowest) of a colour scheme colour: each channel × 255 + 0.5, truncated.
uint32_t style_rgba(float r, float g, float b, float a);
