#pragma once
// UnicodeFont: the text view's font over UTF-32 code points, the base of the real font
// (px_unicode_font.h), the bullet font of password views and the NullFont of views without font
// settings. Every width the layout, carets, rulers, tab stops and wrapping need comes from here, so
// the advance of one code point is cached: code points 32-127 in a table (one array read), the
// others in an open-addressing map with triangular probing, doubled from 2 whenever its capacity
// falls below 2 × count + 2. Caches only grow. UI thread only.

#include <cstdint>

#include "measuring_font.h"
#include "probe_map.h"
#include "vec2.h"

class Canvas;

// The ink box of a glyph relative to its origin (the top left of its line cell), in pixels.
struct glyph_box {
    double x0 = 0;
    double y0 = 0;
    double x1 = 0;
    double y1 = 0;

    friend bool operator==(const glyph_box&, const glyph_box&) = default;
};

class UnicodeFont : public MeasuringFont {
public:
    // `size`: the nominal line size in pixels, rounded up to a whole number.
    explicit UnicodeFont(float size);

    // The nominal line size in pixels.
    float size() const { return m_size; }
    // The cached advance of one code point; a miss measures through measure_char once.
    float char_width(char32_t cp) final;
    float measure(usubstring run) final { return text_width(run); }
    float height() const final { return m_size; }

    virtual float ascent() = 0;
    virtual float descent() = 0;
    // The advance of a run as the font draws it (clusters and shaped runs whole).
    virtual float text_width(usubstring run) = 0;
    virtual glyph_box glyph_bounds(char32_t cp) = 0;
    // Draws `run` with the top left of its line cell at `position`. With `show_spaces` a blank
    // shows as a middle dot in `space_rgba`. Colours are RGBA, red in the lowest byte.
    virtual void draw_text(Canvas* canvas, vec2 position, usubstring run, uint32_t rgba,
                           bool show_spaces, uint32_t space_rgba) = 0;
    // Draws `run`, a piece of `line` (what is drawn beside it on its row in this font), as
    // draw_text does, but shaped with its neighbours, so that a ligature or a contextual form
    // whose characters lie in two tokens forms as in one run. Glyphs keep the places text_width
    // gives their characters, where carets and the layout put them. The default draws the run
    // alone.
    virtual void draw_text_in_line(Canvas* canvas, vec2 position, usubstring run, usubstring line,
                                   uint32_t rgba, bool show_spaces, uint32_t space_rgba) {
        (void)line;
        draw_text(canvas, position, run, rgba, show_spaces, space_rgba);
    }

protected:
    // The uncached advance of one code point.
    virtual float measure_char(char32_t cp) = 0;

private:
    float cache_advance(char32_t cp);

    float m_size;
    float m_ascii[96]; // code points 32-127; -1 until measured
    probe_map<int32_t, float, -1, code_point_home> m_advances;
};

// The font of the face "#Null": fixed invented metrics (size 10, ascent 7, descent 3, every code
// point 10 wide, a run 10 per code point) and no ink at all.
class NullFont final : public UnicodeFont {
public:
    NullFont() : UnicodeFont(10) {}

    float ascent() override { return 7; }
    float descent() override { return 3; }
    float text_width(usubstring run) override;
    glyph_box glyph_bounds(char32_t) override { return {0, 0.1, 10, 0.9}; }
    void draw_text(Canvas*, vec2, usubstring, uint32_t, bool, uint32_t) override {}

protected:
    float measure_char(char32_t) override { return 10; }
};
