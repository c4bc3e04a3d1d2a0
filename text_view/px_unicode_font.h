#pragma once
// The real fonts of the text view: px_unicode_font over a registry font and its glyph-advance
// cache, and px_password_font, which measures and draws every code point as a bullet (U+2022).
// Made and owned by the canvas font factory (px_canvas_font_factory.h). UI thread only.
//
// In a font whose glyphs change with their neighbours (ligatures, contextual alternates: found by
// shaping a few common pairs and triples once), left-to-right text is shaped in whole stretches (a
// run with the text beside it on its row, up to tabs, line feeds, control and right-to-left
// characters), so that those forms come out as the font means them even where a token boundary
// cuts them; each cluster's glyphs are then put where the layout puts its first character, so
// carets and glyphs agree. Other fonts draw character by character from the advance cache, which
// costs less on rows drawn for the first time.
//
// Right-to-left text: a stretch of right-to-left characters inside a run (with the blanks,
// punctuation and marks between them) is measured and drawn as one shaped run, placed right to
// left within its own extent, so Hebrew reads in order and Arabic joins. The layout measures runs
// through text_width, so the layout and the drawing agree on that width. Nothing is reordered
// across runs.

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "probe_map.h"
#include "unicode_font.h"

class cached_font;
class glyph_advance_cache;
class px_render_context;
struct glyph_run;

class px_unicode_font : public UnicodeFont {
public:
    // Takes over one reference to `font`, given back when the font is destroyed.
    explicit px_unicode_font(cached_font* font);
    ~px_unicode_font() override;

    cached_font* font() const { return m_font; }

    float ascent() override { return m_ascent; }
    float descent() override { return m_descent; }
    float text_width(usubstring run) override;
    glyph_box glyph_bounds(char32_t cp) override;
    void draw_text(Canvas* canvas, vec2 position, usubstring run, uint32_t rgba, bool show_spaces,
                   uint32_t space_rgba) override;
    void draw_text_in_line(Canvas* canvas, vec2 position, usubstring run, usubstring line,
                           uint32_t rgba, bool show_spaces, uint32_t space_rgba) override;

    // Whether the font's glyphs change with their neighbours, so that text is shaped in stretches.
    bool joins_characters();

    // Right-to-left stretches held shaped now; bounded like the cache's operator runs.
    size_t rtl_run_count() const { return m_rtl_runs.size(); }
    static constexpr size_t max_rtl_runs = 1024;
    // Left-to-right stretches held shaped now: differing with every line of text, they are kept
    // up to these bounds, past which all are dropped together and kept afresh.
    size_t stretch_count() const { return m_stretches.size(); }
    static constexpr size_t max_stretches = 1024;
    static constexpr size_t max_stretch_code_points = 65536;
    // How far a stretch reaches beyond the run drawn, on each side.
    static constexpr size_t stretch_context = 64;

protected:
    // A newline measures as a blank.
    float measure_char(char32_t cp) override;
    glyph_advance_cache& cache() { return *m_cache; }
    // The shaped run of a right-to-left stretch, in display order.
    const glyph_run* rtl_run(usubstring stretch);

private:
    // A stretch shaped whole, and per glyph the code point (from the stretch's start) where the
    // glyph's cluster starts; `ordered` when those never fall, as left-to-right shaping gives.
    struct shaped_stretch {
        glyph_run* run = nullptr;
        std::vector<uint32_t> clusters;
        bool ordered = true;
    };
    struct stretch_hash {
        using is_transparent = void;
        size_t operator()(std::u32string_view s) const {
            return std::hash<std::u32string_view>()(s);
        }
    };
    const shaped_stretch& shaped(usubstring stretch);
    void drop_stretches();
    // Each character through the advance cache, right-to-left stretches shaped whole.
    void draw_by_characters(px_render_context& context, vec2 position, usubstring run,
                            uint32_t rgba, bool show_spaces, uint32_t space_rgba);

    cached_font* m_font;
    glyph_advance_cache* m_cache;
    float m_ascent;
    float m_descent;
    probe_map<int32_t, glyph_box, -1, code_point_home> m_bounds;
    std::unordered_map<std::u32string, glyph_run*> m_rtl_runs;
    std::unordered_map<std::u32string, shaped_stretch, stretch_hash, std::equal_to<>> m_stretches;
    size_t m_stretch_code_points = 0;
    int m_joins = -1; // -1 until probed
    // The glyphs of one run placed for drawing; grown as needed.
    glyph_run* m_placed = nullptr;
    uint32_t m_placed_capacity = 0;
};

class px_password_font final : public px_unicode_font {
public:
    using px_unicode_font::px_unicode_font;

    // As many bullets as the run has code points.
    float text_width(usubstring run) override;
    void draw_text(Canvas* canvas, vec2 position, usubstring run, uint32_t rgba, bool show_spaces,
                   uint32_t space_rgba) override;
    // Bullets never join their neighbours.
    void draw_text_in_line(Canvas* canvas, vec2 position, usubstring run, usubstring, uint32_t rgba,
                           bool show_spaces, uint32_t space_rgba) override {
        draw_text(canvas, position, run, rgba, show_spaces, space_rgba);
    }

protected:
    float measure_char(char32_t cp) override;
};

// Where a run's right-to-left stretches lie: [begin, end) of the first stretch at or after
// `from`, or {end, end} when there is none. A stretch starts and ends with a right-to-left
// character and holds only right-to-left characters, blanks, punctuation and combining marks.
struct rtl_stretch {
    const char32_t* begin;
    const char32_t* end;
};
rtl_stretch find_rtl_stretch(const char32_t* from, const char32_t* end);
