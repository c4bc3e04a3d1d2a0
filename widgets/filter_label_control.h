#pragma once
// filter_label_control: one line of an entry of a filtered list. It draws the entry's text in its
// font, the characters the query matched in a bold version of that font and in their own colour,
// and, when the text is wider than the room the list gives it, a shortened text in which the least
// important characters (inner characters of words, unmatched before matched, far from the ends
// of path components) are replaced by one "…". UI thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "control.h"
#include "filter_font_descriptor.h"
#include "fuzzy_match.h"

class glyph_advance_cache;
class theme;

class filter_label_control : public control {
public:
    static const class_info* record();

    filter_label_control(bool large, bool monospace);
    ~filter_label_control() override;

    // The text is not copied: its bytes must outlive the label (the list's arena holds them).
    // Setting either does not re-measure by itself; the row builder sets both right after
    // construction.
    void set_text(substring text) { m_text = text; }
    void set_marks(const match_mask& marks) { m_marks = marks; }
    substring text() const { return m_text; }
    const match_mask& marks() const { return m_marks; }
    // Clears the measured size, so that the next get_size_constraints measures again.
    void reset_measured_size() { m_measured = {0, 0}; }

    // The fonts; writing through font_for_write invalidates the label and drops the derived
    // match font.
    filter_font_descriptor* font() { return &m_font; }
    filter_font_descriptor* font_for_write();
    filter_font_descriptor* match_font() { return &m_match_font; }
    // Derives the match font when unset and fetches both advance caches for the current fonts.
    void ensure_fonts();
    glyph_advance_cache* normal_cache() const { return m_normal_cache; }
    glyph_advance_cache* match_cache() const { return m_match_cache; }

    color fg() const { return m_fg; }
    void set_fg(color c);
    color match_fg() const { return m_match_fg; }
    void set_match_fg(color c);
    color bg() const { return m_bg; }
    void set_bg(color c) { m_bg = c; }
    color selected_fg() const { return m_selected_fg; }
    void set_selected_fg(color c);
    color selected_match_fg() const { return m_selected_match_fg; }
    void set_selected_match_fg(color c);
    color selected_bg() const { return m_selected_bg; }
    void set_selected_bg(color c) { m_selected_bg = c; }
    bool fg_blend() const { return m_fg_blend; }
    void set_fg_blend(bool b);
    // Not a theme property: the auto-complete rows set it to their background colour.
    color blend_colour() const { return m_blend_colour; }
    void set_blend_colour(color c) { m_blend_colour = c; }

    // The text and match colours as drawn now (selection and blending applied).
    void current_colours(color& text_colour, color& match_colour) const;

    // ---- control ----
    const class_info* get_class_info() const override;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    size_constraints get_size_constraints() override;
    void on_theme_changed() override;
    void on_scale_changed() override;

private:
    void on_font_changed();
    float advance(char32_t c, bool marked);

    filter_font_descriptor m_font;
    filter_font_descriptor m_match_font;
    glyph_advance_cache* m_normal_cache = nullptr;
    glyph_advance_cache* m_match_cache = nullptr;
    vec2 m_measured{0, 0};
    substring m_text;
    match_mask m_marks;
    color m_fg = 0xff000000;
    color m_match_fg = 0xff000000;
    color m_bg = 0xffffffff;
    color m_selected_fg = 0xff000000;
    color m_selected_match_fg = 0xff000000;
    color m_selected_bg = 0xffffffff;
    bool m_fg_blend = false;
    color m_blend_colour = 0;
};

// The text of the label set to text, measured: its preferred width.
double filter_label_measure_width(filter_label_control& label, substring text);

// The shortened text: code points are dropped or replaced by U+2026 until their advances fit in
// width (the first code point always stays). advance(c, marked) gives a code point's advance;
// the ellipsis is measured unmarked. The marks are moved along.
struct elided_text {
    std::u32string code_points;
    match_mask marks;
};
elided_text elide_filter_text(usubstring code_points, substring bonuses,
                              const std::function<float(char32_t, bool)>& advance, double width,
                              const match_mask& marks);
elided_text elide_filter_text(usubstring code_points, substring bonuses,
                              glyph_advance_cache& normal, glyph_advance_cache& match, double width,
                              const match_mask& marks);

// The widest entry of a list, measured with a large label of label_class inside a row of
// row_class under the theme: the width of "n" times the longest text (up to its first tab) in
// bytes for fewer than 100 entries, the real widths from 100 on. 0 for an empty list.
double filter_items_max_text_width(const std::vector<filter_item>& items, theme* t, bool monospace,
                                   const char* row_class, const char* label_class);

struct quick_panel_margins {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
};
// The width of a quick panel or command palette overlay.
double quick_panel_width(double window_width, double content_width,
                         const quick_panel_margins& margins, double extra);
