/*
 * Measures and draws text with one cached font, placing drawn glyphs by the advances that
 * measuring uses. Measuring splits a run into right-to-left stretches, shaped whole, and the rest,
 * which goes through the advance cache. Drawing has two ways: if the font joins characters, the
 * run is shaped together with its neighbours in the line and its glyphs are moved onto the
 * measured positions; otherwise it is drawn piece by piece with the same split as measuring. The
 * password font sends bullets through that cache in place of the text. Shaped runs are kept in
 * limited maps that are emptied whole when full.
 */
#include "px_unicode_font.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "font_registry.h"
#include "glyph_advance_cache.h"
#include "glyph_cache.h"
#include "grapheme.h"
#include "px_canvas.h"
#include "render_context.h"

namespace {

constexpr char32_t bullet = 0x2022;
// Bullets are built and measured in pieces of this many.
constexpr size_t bullet_piece = 256;

// Tests whole ranges, so digits and marks inside them, such as the Arabic-Indic digits, count as
// right-to-left too.
bool is_rtl(char32_t c) {
    return (c >= 0x0590 && c <= 0x08ff) || (c >= 0xfb1d && c <= 0xfdff) ||
           (c >= 0xfe70 && c <= 0xfeff) || (c >= 0x10800 && c <= 0x10fff) ||
           (c >= 0x1e800 && c <= 0x1efff);
}

// May stand between two right-to-left characters of one stretch.
bool is_neutral(char32_t c) {
    if (c == ' ')
        return true;
    if (c > ' ' && c < 0x7f)
        return !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
    return (c >= 0x0300 && c <= 0x036f) || c == 0x200c || c == 0x200d || c == 0x00a0;
}

// Ends a stretch shaped whole: these are laid out and drawn one by one (tabs, control
// characters as their codes) or shaped apart (right-to-left text).
bool breaks_stretch(char32_t c) {
    return c == '\t' || c == '\n' || c > 0x10ffff || is_control_character(c) || is_rtl(c);
}

// The mark of a glyph that does not start a cluster; drawing also uses it for "no cluster seen
// yet".
constexpr uint32_t no_cluster = 0xffffffffu;

color to_color(uint32_t rgba) {
    return static_cast<color>(rgba);
}

} // namespace

// Finds the first right-to-left stretch, or {end, end} if there is none, so callers can loop with
// p = s.end. Neutrals stay inside only when another right-to-left letter follows: with letters at
// 3 and 4, a comma at 5, a blank at 6, letters at 7 and 8, a blank at 9 and a digit at 10, the
// stretch is 3 up to but not including 9.
rtl_stretch find_rtl_stretch(const char32_t* from, const char32_t* end) {
    const char32_t* p = from;
    while (p < end && !is_rtl(*p))
        ++p;
    if (p == end)
        return {end, end};
    const char32_t* begin = p;
    const char32_t* last = p + 1;
    for (++p; p < end; ++p) {
        if (is_rtl(*p))
            last = p + 1;
        else if (!is_neutral(*p))
            break;
    }
    // Marks after the last letter belong to it.
    while (last < end && *last >= 0x0300 && *last <= 0x036f)
        ++last;
    return {begin, last};
}

// Takes over the caller's reference to the font, which the destructor gives back. The base class
// gets the size rounded up to a whole number.
px_unicode_font::px_unicode_font(cached_font* font)
    : UnicodeFont(std::ceil(font->size())), m_font(font),
      m_cache(glyph_advance_cache_for_font(font)) {
    font_metrics m = font->font()->metrics();
    m_ascent = m.ascent;
    m_descent = m.descent;
}

px_unicode_font::~px_unicode_font() {
    for (auto& entry : m_rtl_runs)
        free_glyph_run(entry.second);
    drop_stretches();
    if (m_placed)
        free_glyph_run(m_placed);
    release_font(m_font);
}

// A line break is given the width of a blank.
float px_unicode_font::measure_char(char32_t cp) {
    return m_cache->char_advance(cp == '\n' ? ' ' : cp)->width;
}

// The map owns the run. A later call with a new stretch may empty the full map and free it, so use
// the result before asking for another.
const glyph_run* px_unicode_font::rtl_run(usubstring stretch) {
    std::u32string key(stretch.begin, stretch.end);
    auto found = m_rtl_runs.find(key);
    if (found != m_rtl_runs.end())
        return found->second;
    if (m_rtl_runs.size() >= max_rtl_runs) {
        for (auto& entry : m_rtl_runs)
            free_glyph_run(entry.second);
        m_rtl_runs.clear();
    }
    std::vector<uint32_t> points(stretch.begin, stretch.end);
    glyph_run* run = m_font->font()->measure(points.data(), static_cast<uint32_t>(points.size()));
    m_rtl_runs.emplace(std::move(key), run);
    return run;
}

// Splits exactly as draw_by_characters does; a different split here would move the drawn text off
// its measured width.
float px_unicode_font::text_width(usubstring run) {
    float width = 0;
    for (const char32_t* p = run.begin; p < run.end;) {
        rtl_stretch s = find_rtl_stretch(p, run.end);
        if (s.begin > p)
            width += m_cache->text_width(usubstring(p, s.begin));
        if (s.begin < s.end)
            width += rtl_run(usubstring(s.begin, s.end))->width;
        p = s.end;
    }
    return width;
}

glyph_box px_unicode_font::glyph_bounds(char32_t cp) {
    // A code point above 0x7fffffff would turn negative as a key, so all of these share the entry
    // of U+FFFD.
    int32_t key = cp > 0x7fffffff ? 0xfffd : static_cast<int32_t>(cp);
    if (glyph_box* found = m_bounds.find(key))
        return *found;
    glyph_box box;
    const glyph_run* run = m_cache->char_advance(static_cast<uint32_t>(key));
    // Code points that do not give exactly one glyph keep the default box, and that result is
    // cached as well.
    if (run->count == 1) {
        const glyph_variant& v =
            m_font->glyph_cache_for(100)->lookup(run->entries()[0].glyph).variants[0];
        box = {double(v.left), double(v.top), double(v.left) + v.width, double(v.top) + v.height};
    }
    m_bounds.insert(key) = box;
    return box;
}

// Tells whether shaping characters together gives other glyphs than shaping each alone. The probes
// run once, as m_joins is negative until then. Only glyph numbers and their count are compared, so
// a font that merely shifts glyphs, as kerning does, is not counted as joining.
bool px_unicode_font::joins_characters() {
    if (m_joins >= 0)
        return m_joins != 0;
    // Pairs and triples where coding fonts put ligatures and contextual forms, and where text
    // fonts put theirs.
    static const char32_t* const probes[] = {
        U"->", U"=>", U"<-",  U"==",  U"===", U"!=", U"<=", U">=",  U"::",  U"&&",  U"||", U"//",
        U"/*", U"*/", U"++",  U"--",  U"<<",  U">>", U"..", U"...", U"|>",  U"<>",  U"~>", U"<!--",
        U"__", U"#{", U"0x1", U"1x2", U"www", U"fi", U"fl", U"ff",  U"ffi", U"ffl", U"Th", U"st"};
    m_joins = 0;
    for (const char32_t* probe : probes) {
        usubstring text(probe);
        std::vector<uint32_t> points(text.begin, text.end);
        glyph_run* whole =
            m_font->font()->measure(points.data(), static_cast<uint32_t>(points.size()));
        // A ligature such as one glyph for the two characters of "fi" already differs in count; a
        // contextual form keeps the count and differs in a glyph number.
        bool same = whole->count == points.size();
        for (uint32_t i = 0; same && i < whole->count; ++i) {
            const glyph_run* alone = m_cache->char_advance(points[i]);
            same = alone->count == 1 && alone->entries()[0].glyph == whole->entries()[i].glyph;
        }
        free_glyph_run(whole);
        if (!same) {
            m_joins = 1;
            break;
        }
    }
    return m_joins != 0;
}

// Ends the life of every reference that shaped() has returned.
void px_unicode_font::drop_stretches() {
    for (auto& entry : m_stretches)
        free_glyph_run(entry.second.run);
    m_stretches.clear();
    m_stretch_code_points = 0;
}

// Shapes a stretch and records for each glyph the index of the code point its cluster starts at.
// The reference holds until the next drop_stretches, which a later call here may cause. A stretch
// longer than the code point limit is still stored, after the map has been emptied.
const px_unicode_font::shaped_stretch& px_unicode_font::shaped(usubstring stretch) {
    auto found = m_stretches.find(stretch.view());
    if (found != m_stretches.end())
        return found->second;
    if (m_stretches.size() >= max_stretches ||
        m_stretch_code_points + stretch.size() > max_stretch_code_points)
        drop_stretches();
    std::vector<uint32_t> points(stretch.begin, stretch.end);
    shaped_stretch s;
    s.run = m_font->font()->measure(points.data(), static_cast<uint32_t>(points.size()));
    // The font marks the first glyph of each cluster with the code point it starts at.
    const glyph_run_entry* e = s.run->entries();
    s.clusters.resize(s.run->count);
    // Glyphs without a mark take the cluster before them: marks 0, none, 2 give clusters 0, 0, 2.
    uint32_t cluster = 0;
    for (uint32_t i = 0; i < s.run->count; ++i) {
        if (e[i].extra != no_cluster) {
            // Clusters that run backwards or point past the text cannot be searched by halves, so
            // the caller must fall back to drawing by characters.
            if (e[i].extra < cluster || e[i].extra >= points.size())
                s.ordered = false;
            cluster = e[i].extra;
        }
        s.clusters[i] = cluster;
    }
    m_stretch_code_points += stretch.size();
    return m_stretches.emplace(stretch.view(), std::move(s)).first->second;
}

void px_unicode_font::draw_text(Canvas* canvas, vec2 position, usubstring run, uint32_t rgba,
                                bool show_spaces, uint32_t space_rgba) {
    // The run serves as its own line, so no neighbours influence its shaping.
    draw_text_in_line(canvas, position, run, run, rgba, show_spaces, space_rgba);
}

// Draws a run as it looks within its line, so that a ligature or contextual form is not changed by
// a split between two colours. The run must lie inside the line; if not, or if any character in it
// breaks a stretch, it is drawn by characters.
void px_unicode_font::draw_text_in_line(Canvas* canvas, vec2 position, usubstring run,
                                        usubstring line, uint32_t rgba, bool show_spaces,
                                        uint32_t space_rgba) {
    auto* target = dynamic_cast<px_canvas*>(canvas);
    if (!target || run.empty())
        return;
    // The minimap never draws runs of leading white space.
    if (target->is_minimap() && run[0] == ' ')
        return;
    px_render_context& context = target->context();
    // Marked blanks are the advance cache's to draw.
    bool whole =
        !show_spaces && line.begin <= run.begin && run.end <= line.end && joins_characters();
    for (const char32_t* p = run.begin; whole && p < run.end; ++p)
        whole = !breaks_stretch(*p);
    if (!whole) {
        draw_by_characters(context, position, run, rgba, show_spaces, space_rgba);
        return;
    }
    // Widens the run on both sides by up to stretch_context characters, stopping at the line's
    // ends and at characters that break a stretch. These neighbours only affect the shaping; their
    // glyphs are not drawn here.
    const char32_t* lo = run.begin;
    while (lo > line.begin && size_t(run.begin - lo) < stretch_context && !breaks_stretch(lo[-1]))
        --lo;
    const char32_t* hi = run.end;
    while (hi < line.end && size_t(hi - run.end) < stretch_context && !breaks_stretch(*hi))
        ++hi;
    const shaped_stretch& s = shaped(usubstring(lo, hi));
    if (!s.ordered) {
        draw_by_characters(context, position, run, rgba, show_spaces, space_rgba);
        return;
    }
    // The run's glyphs: those whose cluster starts inside it.
    auto first = std::lower_bound(s.clusters.begin(), s.clusters.end(), uint32_t(run.begin - lo));
    // If "->" becomes one glyph of cluster 0, the run holding "-" draws it and the run holding ">"
    // finds no glyphs, so it is not drawn twice.
    auto last = std::lower_bound(first, s.clusters.end(), uint32_t(run.end - lo));
    uint32_t count = static_cast<uint32_t>(last - first);
    if (count == 0)
        return;
    // The buffer is reused between draws and at least doubles: with room for 40 glyphs, a need for
    // 41 allocates 80.
    if (count > m_placed_capacity) {
        if (m_placed)
            free_glyph_run(m_placed);
        m_placed_capacity = std::max(count, 2 * m_placed_capacity);
        m_placed = alloc_glyph_run(m_placed_capacity);
    }
    glyph_run_entry* out = glyph_run_entries(m_placed);
    const glyph_run_entry* e = s.run->entries();
    // Each cluster starts where the layout puts its first character (the run measured as
    // text_width measures it); its glyphs keep their places relative to that start.
    const char32_t* p = run.begin;
    // x is the layout position at p, cluster_x the layout start of the current cluster and
    // shaped_x where shaping put its first glyph. Glyphs shaped at 30 and 34 in a cluster laid out
    // at 28 land at 28 and 32.
    float x = 0, cluster_x = 0, shaped_x = 0;
    uint32_t cluster = no_cluster, placed = 0;
    for (size_t i = size_t(first - s.clusters.begin()); i < size_t(last - s.clusters.begin());
         ++i) {
        if (s.clusters[i] != cluster) {
            cluster = s.clusters[i];
            const char32_t* at = lo + cluster;
            while (p < at) {
                const char32_t* next =
                    p + 1 == run.end || p[1] < 0x300 ? p + 1 : next_grapheme_cluster(p, run.end);
                // A cluster that starts inside a grapheme is placed at the grapheme's start, since
                // the layout has no position within it.
                if (next > at)
                    break;
                x += next - p > 1 ? m_cache->cluster_advance(usubstring(p, next))->width
                                  : char_width(*p);
                p = next;
            }
            cluster_x = x;
            shaped_x = e[i].x;
        }
        // A lone blank has no ink.
        bool alone = (i == 0 || s.clusters[i - 1] != cluster) &&
                     (i + 1 == s.clusters.size() || s.clusters[i + 1] != cluster);
        // A blank whose cluster has several glyphs is kept, since one of them may have ink.
        if (alone && lo[cluster] == ' ')
            continue;
        out[placed++] = {e[i].glyph, cluster_x + (e[i].x - shaped_x), e[i].y, 0};
    }
    m_placed->count = placed;
    m_placed->width = x;
    m_placed->height = float(m_cache->line_height());
    if (placed > 0)
        context.draw_glyphs(m_font, position, to_color(rgba), m_placed);
}

// Draws the pieces left to right, each advancing x by its measured width. Right-to-left stretches
// use the same cached run that text_width took its width from.
void px_unicode_font::draw_by_characters(px_render_context& context, vec2 position, usubstring run,
                                         uint32_t rgba, bool show_spaces, uint32_t space_rgba) {
    double x = position.x;
    for (const char32_t* p = run.begin; p < run.end;) {
        rtl_stretch s = find_rtl_stretch(p, run.end);
        if (s.begin > p) {
            usubstring piece(p, s.begin);
            m_cache->draw_text(context, x, position.y, to_color(rgba), piece, show_spaces,
                               to_color(space_rgba));
            x += m_cache->text_width(piece);
        }
        if (s.begin < s.end) {
            const glyph_run* shaped = rtl_run(usubstring(s.begin, s.end));
            context.draw_glyphs(m_font, vec2{x, position.y}, to_color(rgba), shaped);
            x += shaped->width;
        }
        p = s.end;
    }
}

// The character is ignored, so widths reveal only how many there are.
float px_password_font::measure_char(char32_t) {
    return cache().char_advance(bullet)->width;
}

// Counts one bullet per code point, in pieces that fit the fixed array: 600 characters are
// measured as 256, 256 and 88.
float px_password_font::text_width(usubstring run) {
    char32_t bullets[bullet_piece];
    std::fill(std::begin(bullets), std::end(bullets), bullet);
    float width = 0;
    for (size_t left = run.size(); left > 0;) {
        size_t n = std::min(left, bullet_piece);
        width += cache().text_width(usubstring(bullets, bullets + n));
        left -= n;
    }
    return width;
}

// Only the run's length reaches the drawing; its first character is looked at just for the minimap
// rule. Pieces are cut as in text_width, so the drawn bullets end at the measured width.
void px_password_font::draw_text(Canvas* canvas, vec2 position, usubstring run, uint32_t rgba,
                                 bool show_spaces, uint32_t space_rgba) {
    auto* target = dynamic_cast<px_canvas*>(canvas);
    if (!target || run.empty())
        return;
    if (target->is_minimap() && run[0] == ' ')
        return;
    char32_t bullets[bullet_piece];
    std::fill(std::begin(bullets), std::end(bullets), bullet);
    double x = position.x;
    for (size_t left = run.size(); left > 0;) {
        size_t n = std::min(left, bullet_piece);
        usubstring piece(bullets, bullets + n);
        cache().draw_text(target->context(), x, position.y, to_color(rgba), piece, show_spaces,
                          to_color(space_rgba));
        x += cache().text_width(piece);
        left -= n;
    }
}
