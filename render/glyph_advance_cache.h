#pragma once
// Shaped runs of single code points and of multi-code-point clusters, kept per font, so that text
// views and filtered lists measure and draw UTF-32 text without shaping it anew. Clusters are the
// system's grapheme clusters (next_grapheme_cluster): combining marks, variation selectors and
// skin tones after a base, pairs of regional indicators, zero-width-joiner sequences. Control
// characters (below 32 other than tab and line feed, and 127 to 159) show as their six-character
// code, such as <0x1b>, drawn at a quarter of the colour's alpha. UI thread only.

#include <cstdint>
#include <string>
#include <unordered_map>

#include "arena.h"
#include "color.h"
#include "font.h"
#include "probe_map.h"
#include "usubstring.h"

class cached_font;
class px_render_context;

class glyph_advance_cache {
public:
    // Holds one reference to the font for its whole life.
    explicit glyph_advance_cache(cached_font* font);
    ~glyph_advance_cache();
    glyph_advance_cache(const glyph_advance_cache&) = delete;
    glyph_advance_cache& operator=(const glyph_advance_cache&) = delete;

    cached_font* font() const { return m_font; }
    int32_t line_height() const { return m_line_height; }
    // The advances of 'i' and 'm' differ by less than 0.001.
    bool monospace() const { return m_monospace; }

    // The run of one code point (its width is the advance), shaped on first use.
    const glyph_run* char_advance(uint32_t cp);
    // The run of a code-point sequence, shaped whole on first use.
    const glyph_run* cluster_advance(usubstring cluster);
    // The sum of the advances of the text's clusters and characters; a line feed measures as a
    // blank.
    float text_width(usubstring text);
    // Draws the text with its top left at (x, y): at most 32 glyphs of one colour per
    // draw_glyphs call. With show_spaces a blank shows as U+00B7 in space_colour.
    void draw_text(px_render_context& context, double x, double y, color colour, usubstring text,
                   bool show_spaces, color space_colour);

    // Clusters and operator runs held now.
    uint32_t cluster_count() const {
        return m_cluster_used + static_cast<uint32_t>(m_operator_runs.size());
    }
    bool has_cluster(usubstring cluster) const;

    // Operator runs differ with every line of code: they are kept only up to these bounds, past
    // which the kept ones are dropped together and the runs drawn from then on kept afresh.
    static constexpr uint32_t max_operator_runs = 1024;
    static constexpr size_t max_operator_code_points = 65536;

private:
    struct cluster_slot {
        const char32_t* begin = nullptr;
        const char32_t* end = nullptr;
        glyph_run* run = nullptr;
    };
    cluster_slot* find_cluster(usubstring cluster) const;
    float advance_of(char32_t cp) {
        if (cp < 128 && m_ascii[cp] >= 0)
            return m_ascii[cp];
        float width = char_advance(cp)->width;
        if (cp < 128)
            m_ascii[cp] = width;
        return width;
    }
    void grow_clusters(uint32_t capacity);
    // The run of a stretch of operator characters, shaped whole (so that ligatures form).
    const glyph_run* operator_run(usubstring run);
    void drop_operator_runs();

    cached_font* m_font;
    int32_t m_line_height;
    bool m_monospace = false;
    probe_map<int32_t, glyph_run*, -1, code_point_home> m_code_points;
    cluster_slot* m_clusters = nullptr;
    uint32_t m_cluster_capacity = 0;
    uint32_t m_cluster_used = 0;
    arena m_arena{4096, 4096};
    std::unordered_map<std::u32string, glyph_run*> m_operator_runs;
    size_t m_operator_code_points = 0;
    float m_ascii[128]; // the widths of ASCII runs, -1 until measured: most text is ASCII
};

// The font's cache, made on first use and kept (with its font) until the process exits.
glyph_advance_cache* glyph_advance_cache_for_font(cached_font* font);

// Below 32 other than tab and line feed, and 127 to 159.
bool is_control_character(uint32_t cp);
