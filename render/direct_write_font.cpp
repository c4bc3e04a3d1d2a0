#include "direct_write_font.h"

#include <fontconfig/fontconfig.h>
#include <fribidi.h>
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <vector>

#include "font_files.h"
#include "freetype_support.h"
#include "geometry.h"
#include "text_gamma.h"

namespace {

constexpr uint32_t no_source = 0xffffffffu;

struct face_entry {
    font_file file;
    FT_Face shaping = nullptr; // sized for layout; HarfBuzz holds a reference
    hb_font_t* hb = nullptr;
    FT_Face raster = nullptr; // a second handle, resized per scale while rasterising
    FT_F26Dot6 raster_size = 0;
    bool embolden = false;
    bool oblique = false;
    // A face of colour bitmaps only (the usual emoji font): glyphs are drawn from its strike
    // nearest the size, scaled, and shaped with the face's design metrics.
    bool colour = false;
    int32_t strike = 0;
    double strike_ppem = 0;
};

// The strike to scale from for `pixels`: the smallest at least that large, else the largest.
int32_t choose_strike(FT_Face face, double pixels) {
    int32_t best = -1;
    for (int32_t i = 0; i < face->num_fixed_sizes; ++i) {
        double ppem = double(face->available_sizes[i].y_ppem) / 64.0;
        if (ppem <= 0)
            continue;
        if (best < 0) {
            best = i;
            continue;
        }
        double current = double(face->available_sizes[best].y_ppem) / 64.0;
        bool fits = ppem >= pixels, current_fits = current >= pixels;
        if (fits ? !current_fits || ppem < current : !current_fits && ppem > current)
            best = i;
    }
    return best;
}

// One HarfBuzz glyph as the run builder needs it.
struct shaped_glyph {
    uint32_t id;
    uint32_t cluster;
    float advance;
    float dx, dy;
};

// A stretch of text of one script at one bidi embedding level (odd: right to left), in logical
// order.
struct text_item {
    uint32_t start, length;
    hb_script_t script;
    uint8_t level;
};

// The glyphs one shaping call appended (already in visual order within themselves) and the level
// of their text, so that whole pieces can be reordered for display.
struct shaped_piece {
    uint32_t begin, end;
    uint8_t level;
};

bool is_neutral_script(hb_script_t script) {
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED ||
           script == HB_SCRIPT_UNKNOWN || script == HB_SCRIPT_INVALID;
}

// Cuts the text into items by bidi level (the Unicode bidirectional algorithm, over a
// left-to-right paragraph as the platform's text layout has by default) and by script: blanks,
// punctuation, digits and marks take the script of the text before them, or of the first letter
// when they lead.
void itemize(const uint32_t* text, uint32_t count, std::vector<text_item>& items,
             std::vector<uint8_t>& levels) {
    items.clear();
    levels.assign(count, 0);
    // Only code points from U+0590 on are right to left or embed; below that every character
    // of a left-to-right paragraph resolves to level 0.
    bool bidi = false;
    for (uint32_t i = 0; i < count && !bidi; ++i)
        bidi = text[i] >= 0x590;
    if (bidi) {
        // Values that are no code points are classified as HarfBuzz shapes them, as U+FFFD.
        std::vector<FriBidiChar> chars(text, text + count);
        for (FriBidiChar& c : chars)
            if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
                c = 0xfffd;
        std::vector<FriBidiCharType> types(count);
        std::vector<FriBidiBracketType> brackets(count);
        std::vector<FriBidiLevel> resolved(count);
        fribidi_get_bidi_types(chars.data(), static_cast<FriBidiStrIndex>(count), types.data());
        fribidi_get_bracket_types(chars.data(), static_cast<FriBidiStrIndex>(count), types.data(),
                                  brackets.data());
        FriBidiParType direction = FRIBIDI_PAR_LTR;
        if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(),
                                                static_cast<FriBidiStrIndex>(count), &direction,
                                                resolved.data()) != 0)
            for (uint32_t i = 0; i < count; ++i)
                levels[i] = static_cast<uint8_t>(resolved[i]);
    }
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    uint32_t start = 0;
    hb_script_t script = HB_SCRIPT_COMMON;
    for (uint32_t i = 0; i < count; ++i) {
        hb_script_t here = hb_unicode_script(unicode, text[i]);
        bool letter = !is_neutral_script(here);
        if (i > start && (levels[i] != levels[start] ||
                          (letter && !is_neutral_script(script) && here != script))) {
            items.push_back({start, i - start, script, levels[start]});
            start = i;
        }
        if (letter)
            script = here;
    }
    if (count > start)
        items.push_back({start, count - start, script, levels[start]});
    // An item of neutrals alone before the first letter takes the script of the text after it.
    for (size_t i = items.size(); i-- > 1;)
        if (is_neutral_script(items[i - 1].script))
            items[i - 1].script = items[i].script;
}

// The display order of pieces at the given levels (the bidirectional algorithm's rule L2: from
// the highest level down to the lowest odd one, every maximal sequence at that level or above is
// reversed). False when nothing is right to left and the order stays.
bool reorder_pieces(std::vector<shaped_piece>& pieces) {
    uint8_t highest = 0, lowest_odd = 0xff;
    for (const shaped_piece& p : pieces) {
        highest = std::max(highest, p.level);
        if (p.level & 1)
            lowest_odd = std::min(lowest_odd, p.level);
    }
    if (lowest_odd == 0xff)
        return false;
    for (int level = highest; level >= lowest_odd; --level)
        for (size_t i = 0; i < pieces.size();) {
            if (pieces[i].level < level) {
                ++i;
                continue;
            }
            size_t end = i;
            while (end < pieces.size() && pieces[end].level >= level)
                ++end;
            std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(i),
                         pieces.begin() + static_cast<std::ptrdiff_t>(end));
            i = end;
        }
    return true;
}

} // namespace

struct direct_write_font::impl {
    int32_t flags = 0;
    bool hinted = false; // GDI-compatible measuring: hinted advances at whole pixels
    float em = 0;
    FT_F26Dot6 char_size = 64;
    int32_t pixel_size = 1;
    int32_t shaping_load_flags = FT_LOAD_NO_HINTING;
    int32_t raster_load_flags = FT_LOAD_TARGET_LIGHT;
    FT_Render_Mode render_mode = FT_RENDER_MODE_LCD;
    bool bold = false, italic = false;
    float ascent = 0, descent = 0, line_height = 0;
    std::string family;
    std::string request; // the family asked of fontconfig for fallbacks
    std::vector<hb_feature_t> features;
    std::vector<face_entry> faces;
    hb_buffer_t* buffer = nullptr;

    // Fallbacks: fontconfig's sorted list for the request (made on the first uncovered cluster),
    // the face each of its fonts became (-1 not yet opened, -2 unusable), and the face chosen per
    // code point (0: no font holds it, the requested face shows its missing glyph).
    FcFontSet* sorted = nullptr;
    bool sorted_made = false;
    std::vector<int32_t> sorted_faces;
    std::unordered_map<uint32_t, uint32_t> fallback_of;

    // The hinted outline of the last glyph rasterised, reused for its six sub-pixel variants.
    FT_Glyph last_glyph = nullptr;
    uint32_t last_id = 0;
    FT_F26Dot6 last_size = 0;

    std::vector<shaped_glyph> shaped;
    std::vector<uint8_t> cluster_marks;
    std::vector<text_item> items;
    std::vector<uint8_t> levels;
    std::vector<shaped_piece> pieces;
    std::vector<shaped_glyph> visual;
    // The item being shaped: its level and script.
    uint8_t item_level = 0;
    hb_script_t item_script = HB_SCRIPT_INVALID;

    ~impl() {
        if (last_glyph)
            FT_Done_Glyph(last_glyph);
        for (face_entry& f : faces) {
            if (f.hb)
                hb_font_destroy(f.hb);
            if (f.shaping)
                FT_Done_Face(f.shaping);
            if (f.raster)
                FT_Done_Face(f.raster);
        }
        if (buffer)
            hb_buffer_destroy(buffer);
        if (sorted)
            FcFontSetDestroy(sorted);
    }

    // Opens a face for shaping; false when FreeType cannot use it.
    bool open_face(const font_file& file, face_entry& out) {
        FT_Library lib = freetype_library();
        FT_Face ft = nullptr;
        if (!lib || FT_New_Face(lib, file.path.c_str(), file.index, &ft) != 0)
            return false;
        if (!FT_IS_SCALABLE(ft) && FT_HAS_COLOR(ft))
            return open_colour_face(file, ft, out);
        bool sized = hinted ? FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(pixel_size)) == 0
                            : FT_Set_Char_Size(ft, 0, char_size, 72, 72) == 0;
        if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0 || !sized) {
            FT_Done_Face(ft);
            return false;
        }
        out.file = file;
        out.shaping = ft;
        out.hb = hb_ft_font_create_referenced(ft);
        hb_ft_font_set_load_flags(out.hb, shaping_load_flags);
        out.embolden = bold && !(ft->style_flags & FT_STYLE_FLAG_BOLD);
        out.oblique = italic && !(ft->style_flags & FT_STYLE_FLAG_ITALIC);
        return true;
    }

    // A colour bitmap face has no outlines to size: HarfBuzz shapes it with the design advances
    // of its metrics tables at the font's size, and glyphs are scaled from a strike.
    bool open_colour_face(const font_file& file, FT_Face ft, face_entry& out) {
        int32_t strike = choose_strike(ft, hinted ? double(pixel_size) : double(em));
        if (strike < 0 || FT_Select_Size(ft, strike) != 0) {
            FT_Done_Face(ft);
            return false;
        }
        hb_face_t* face = hb_ft_face_create_referenced(ft);
        hb_font_t* font = hb_font_create(face);
        hb_face_destroy(face);
        int scale = hinted ? pixel_size * 64 : static_cast<int>(char_size);
        hb_font_set_scale(font, scale, scale);
        out.file = file;
        out.shaping = ft;
        out.hb = font;
        out.colour = true;
        out.strike = strike;
        out.strike_ppem = double(ft->available_sizes[strike].y_ppem) / 64.0;
        return true;
    }

    void typography() {
        auto add = [this](const char* tag, bool on) {
            features.push_back({hb_tag_from_string(tag, 4), on ? 1u : 0u, HB_FEATURE_GLOBAL_START,
                                HB_FEATURE_GLOBAL_END});
        };
        add("liga", !(flags & font_no_liga));
        add("clig", !(flags & font_no_clig));
        add("calt", !(flags & font_no_calt));
        if (flags & font_dlig)
            add("dlig", true);
        for (int i = 0; i < 10; ++i) {
            if (!(flags & (font_ss01 << i)))
                continue;
            char tag[5] = {'s', 's', char('0' + (i + 1) / 10), char('0' + (i + 1) % 10), 0};
            add(tag, true);
        }
    }

    // Shapes [start, start + length) of the text with one face, in the direction and script of
    // the item being shaped, appending to `shaped` (in visual order) and to `pieces`. Clusters
    // are code-point positions in the whole text; the rest of the text is context.
    void shape_segment(uint32_t face, const uint32_t* text, uint32_t count, uint32_t start,
                       uint32_t length) {
        size_t first = shaped.size();
        hb_buffer_clear_contents(buffer);
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_GRAPHEMES);
        // Surrogates and values past U+10FFFF become U+FFFD.
        hb_buffer_add_utf32(buffer, text, static_cast<int>(count), start, static_cast<int>(length));
        hb_buffer_set_direction(buffer, item_level & 1 ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        // Text of neutrals alone keeps HarfBuzz's own guess (the default script).
        if (!is_neutral_script(item_script))
            hb_buffer_set_script(buffer, item_script);
        hb_buffer_guess_segment_properties(buffer);
        hb_shape(faces[face].hb, buffer, features.data(), static_cast<unsigned>(features.size()));
        unsigned n = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &n);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, nullptr);
        for (unsigned i = 0; i < n; ++i) {
            uint32_t glyph = info[i].codepoint & 0xffff;
            hb_position_t advance = pos[i].x_advance;
            // Faces have no glyph for a tab: it shows as a blank (text views lay tabs out).
            if (glyph == 0 && info[i].cluster < count && text[info[i].cluster] == '\t') {
                hb_codepoint_t space = 0;
                if (hb_font_get_nominal_glyph(faces[face].hb, ' ', &space)) {
                    glyph = space & 0xffff;
                    advance = hb_font_get_glyph_h_advance(faces[face].hb, space);
                }
            }
            shaped.push_back({face << 16 | glyph, info[i].cluster, float(advance) / 64.0f,
                              float(pos[i].x_offset) / 64.0f, -float(pos[i].y_offset) / 64.0f});
        }
        pieces.push_back(
            {static_cast<uint32_t>(first), static_cast<uint32_t>(shaped.size()), item_level});
    }

    bool make_sorted() {
        if (sorted_made)
            return sorted != nullptr;
        sorted_made = true;
        FcPattern* pattern = FcPatternCreate();
        if (!pattern)
            return false;
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.c_str()));
        FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
        FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        sorted = FcFontSort(nullptr, pattern, FcTrue, nullptr, &result);
        FcPatternDestroy(pattern);
        if (sorted)
            sorted_faces.assign(size_t(sorted->nfont), -1);
        return sorted != nullptr;
    }

    // The face for an uncovered cluster that starts with `cp`.
    uint32_t fallback_face(uint32_t cp) {
        auto known = fallback_of.find(cp);
        if (known != fallback_of.end())
            return known->second;
        uint32_t chosen = 0;
        if (make_sorted()) {
            for (int i = 0; i < sorted->nfont; ++i) {
                FcPattern* font = sorted->fonts[i];
                FcCharSet* charset = nullptr;
                if (sorted_faces[size_t(i)] == -2 ||
                    FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch ||
                    !FcCharSetHasChar(charset, cp))
                    continue;
                if (sorted_faces[size_t(i)] == -1) {
                    FcChar8* path = nullptr;
                    int index = 0;
                    FcPatternGetInteger(font, FC_INDEX, 0, &index);
                    sorted_faces[size_t(i)] = -2;
                    if (FcPatternGetString(font, FC_FILE, 0, &path) != FcResultMatch || !path)
                        continue;
                    font_file file{reinterpret_cast<const char*>(path), index};
                    // The requested face lacks the glyph even if its character set says
                    // otherwise: never fall back to itself.
                    if (file.path == faces[0].file.path && file.index == faces[0].file.index)
                        continue;
                    if (faces.size() >= 0xffff)
                        break; // glyph ids keep the face in 16 bits
                    face_entry entry;
                    if (!open_face(file, entry))
                        continue;
                    sorted_faces[size_t(i)] = static_cast<int32_t>(faces.size());
                    faces.push_back(entry);
                }
                chosen = static_cast<uint32_t>(sorted_faces[size_t(i)]);
                break;
            }
        }
        fallback_of.emplace(cp, chosen);
        return chosen;
    }

    glyph_run* layout_runs(const uint32_t* text, uint32_t count) {
        shaped.clear();
        pieces.clear();
        if (count > 0 && !faces.empty()) {
            // Each script and each direction is shaped on its own (Arabic joins only when shaped
            // as Arabic, and right-to-left text comes out mirrored); the pieces are then put in
            // display order.
            itemize(text, count, items, levels);
            for (const text_item& item : items) {
                item_level = item.level;
                item_script = item.script;
                shape_in_pieces(text, count, item.start, item.length);
            }
            if (reorder_pieces(pieces)) {
                visual.clear();
                for (const shaped_piece& p : pieces)
                    visual.insert(visual.end(), shaped.data() + p.begin, shaped.data() + p.end);
                shaped.swap(visual);
            }
        }
        glyph_run* run = alloc_glyph_run(static_cast<uint32_t>(shaped.size()));
        glyph_run_entry* e = glyph_run_entries(run);
        float x = 0;
        uint32_t previous = no_source;
        for (size_t i = 0; i < shaped.size(); ++i) {
            const shaped_glyph& g = shaped[i];
            e[i] = {g.id, x + g.dx, g.dy, g.cluster != previous ? g.cluster : no_source};
            previous = g.cluster;
            x += g.advance;
        }
        run->width = x;
        run->height = line_height;
        return run;
    }

    // HarfBuzz attaches each mark by searching back over the marks before it, which makes a base
    // with thousands of marks quadratic. Past max_marks marks in a row, the further marks are
    // shaped in pieces of their own that count as part of the base's cluster.
    static constexpr uint32_t max_marks = 64;

    static bool is_mark(uint32_t cp) {
        if (cp < 0x300)
            return false;
        switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), cp)) {
        case HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK:
        case HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK:
            return true;
        default:
            return false;
        }
    }

    void shape_in_pieces(const uint32_t* text, uint32_t count, uint32_t start, uint32_t length) {
        uint32_t piece = start, marks = 0, base = start;
        bool piece_of_marks = false;
        for (uint32_t i = start; i < start + length; ++i) {
            if (!is_mark(text[i])) {
                marks = 0;
                base = i;
                continue;
            }
            if (++marks <= max_marks || (marks - 1) % max_marks != 0)
                continue;
            shape_range(text, count, piece, i - piece, piece_of_marks ? base : no_source);
            piece = i;
            piece_of_marks = true;
        }
        shape_range(text, count, piece, start + length - piece, piece_of_marks ? base : no_source);
    }

    // Shapes [start, start + length) with the requested face, and again with fallback faces
    // when glyphs are missing. With `cluster` the glyphs all join that cluster.
    void shape_range(const uint32_t* text, uint32_t count, uint32_t start, uint32_t length,
                     uint32_t cluster) {
        size_t first = shaped.size();
        shape_segment(0, text, count, start, length);
        bool missing = false;
        for (size_t i = first; i < shaped.size(); ++i)
            if ((shaped[i].id & 0xffff) == 0)
                missing = true;
        if (missing)
            reshape_with_fallbacks(text, count, start, length, first);
        if (cluster != no_source)
            for (size_t i = first; i < shaped.size(); ++i)
                shaped[i].cluster = cluster;
    }

    // The first shaping met missing glyphs: cut the range into runs of clusters the requested
    // face covers and runs of clusters that each fallback covers, and shape each run with its
    // face, in place of the glyphs from `first` on.
    void reshape_with_fallbacks(const uint32_t* text, uint32_t count, uint32_t start,
                                uint32_t length, size_t first) {
        // Per code point of the range: bit 1 starts a cluster, bit 2 the cluster has a missing
        // glyph.
        cluster_marks.assign(length, 0);
        for (size_t i = first; i < shaped.size(); ++i) {
            const shaped_glyph& g = shaped[i];
            if (g.cluster < start || g.cluster - start >= length)
                continue;
            cluster_marks[g.cluster - start] |= 1;
            if ((g.id & 0xffff) == 0)
                cluster_marks[g.cluster - start] |= 2;
        }
        cluster_marks[0] |= 1;
        shaped.resize(first);
        while (!pieces.empty() && pieces.back().begin >= first)
            pieces.pop_back();
        uint32_t segment_start = 0, segment_face = 0;
        for (uint32_t at = 0; at < length;) {
            uint32_t end = at + 1;
            while (end < length && !(cluster_marks[end] & 1))
                ++end;
            uint32_t face = (cluster_marks[at] & 2) ? fallback_face(text[start + at]) : 0;
            if (at > segment_start && face != segment_face) {
                shape_segment(segment_face, text, count, start + segment_start, at - segment_start);
                segment_start = at;
            }
            segment_face = face;
            at = end;
        }
        shape_segment(segment_face, text, count, start + segment_start, length - segment_start);
    }

    // The rasterising handle of a face, sized for the scale; null when it cannot be opened.
    FT_Face raster_face(face_entry& f, double scale) {
        if (!f.raster) {
            FT_Library lib = freetype_library();
            if (!lib || FT_New_Face(lib, f.file.path.c_str(), f.file.index, &f.raster) != 0) {
                f.raster = nullptr;
                return nullptr;
            }
            if (f.colour && FT_Select_Size(f.raster, f.strike) != 0) {
                FT_Done_Face(f.raster);
                f.raster = nullptr;
                return nullptr;
            }
        }
        // A colour face keeps its strike; the bitmap is scaled as it is copied.
        if (f.colour)
            return f.raster;
        double pixels = (hinted ? double(pixel_size) : double(em)) * scale;
        FT_F26Dot6 size = static_cast<FT_F26Dot6>(std::lround(pixels * 64));
        if (size < 64)
            size = 64;
        if (f.raster_size != size) {
            if (FT_Set_Char_Size(f.raster, 0, size, 72, 72) != 0)
                return nullptr;
            f.raster_size = size;
        }
        return f.raster;
    }
};

direct_write_font::direct_write_font(std::unique_ptr<impl> p) : m(std::move(p)) {}
direct_write_font::~direct_write_font() = default;

std::unique_ptr<direct_write_font> create_direct_write_font(const char* face, float size,
                                                            int32_t flags) {
    if (!face)
        face = "";
    auto p = std::make_unique<direct_write_font::impl>();
    p->flags = flags;
    p->bold = flags & font_bold;
    p->italic = flags & font_italic;
    p->hinted = flags & (font_dwrite_cleartype_classic | font_dwrite_cleartype_natural);
    p->em = sanitize_font_size(size) * static_cast<float>(ui_scale());
    if (!(p->em >= 1))
        p->em = 1;
    if (p->em > 2048)
        p->em = 2048;
    p->char_size = static_cast<FT_F26Dot6>(std::lround(double(p->em) * 64));
    p->pixel_size = static_cast<int32_t>(p->em) > 0 ? static_cast<int32_t>(p->em) : 1;
    p->shaping_load_flags = p->hinted ? FT_LOAD_DEFAULT : FT_LOAD_NO_HINTING;
    if (flags & font_no_antialias) {
        p->raster_load_flags = FT_LOAD_TARGET_MONO;
        p->render_mode = FT_RENDER_MODE_MONO;
    }

    font_file file;
    face_entry primary;
    const char* generic = generic_family_for(face);
    std::string family;
    if (find_font_file(face, p->bold, p->italic, file) && p->open_face(file, primary)) {
        p->request = face;
    } else if (match_generic_font(generic, p->bold, p->italic, file, &family) &&
               p->open_face(file, primary)) {
        p->request = generic;
    } else {
        return nullptr;
    }
    p->faces.push_back(primary);
    FT_Face ft = primary.shaping;
    if (ft->family_name)
        p->family = ft->family_name;
    if (p->hinted) {
        const FT_Size_Metrics& sm = ft->size->metrics;
        p->ascent = std::ceil(float(sm.ascender) / 64.0f);
        p->descent = std::ceil(float(-sm.descender) / 64.0f);
        p->line_height = p->ascent + p->descent;
    } else {
        float s = p->em / float(ft->units_per_EM);
        p->ascent = std::ceil(float(ft->ascender) * s);
        p->descent = std::ceil(float(-ft->descender) * s);
        p->line_height = std::ceil(float(ft->height) * s);
    }
    p->buffer = hb_buffer_create();
    if (!hb_buffer_allocation_successful(p->buffer))
        return nullptr;
    p->typography();
    return std::unique_ptr<direct_write_font>(new direct_write_font(std::move(p)));
}

font_metrics direct_write_font::metrics() {
    return {m->ascent, m->descent, m->line_height - m->ascent - m->descent};
}

glyph_run* direct_write_font::measure(const uint32_t* code_points, uint32_t count) {
    // HarfBuzz takes the length as an int.
    if (count > 0x3fffffffu)
        count = 0x3fffffffu;
    return m->layout_runs(code_points, count);
}

glyph_run* direct_write_font::shape_utf8(const uint8_t* bytes, size_t length) {
    return measure_utf8(*this, bytes, length);
}

void direct_write_font::rasterize(uint32_t glyph, double x, double y, double scale,
                                  pixel_buffer& bitmap) {
    uint32_t face_index = glyph >> 16;
    if (face_index >= m->faces.size() || !bitmap.pixels || !(scale > 0.01 && scale <= 16))
        return;
    double px_x = x * scale, baseline = std::round((y + double(m->ascent)) * scale);
    if (!(std::fabs(px_x) < 1e6 && std::fabs(baseline) < 1e6))
        return;
    face_entry& f = m->faces[face_index];
    FT_Face ft = m->raster_face(f, scale);
    if (!ft)
        return;
    if (!m->last_glyph || m->last_id != glyph || m->last_size != f.raster_size) {
        if (m->last_glyph)
            FT_Done_Glyph(m->last_glyph);
        m->last_glyph = nullptr;
        int32_t load = f.colour ? FT_LOAD_COLOR : m->raster_load_flags;
        if (FT_Load_Glyph(ft, glyph & 0xffff, load) != 0)
            return;
        synthesize_style(ft->glyph, f.embolden, f.oblique);
        if (FT_Get_Glyph(ft->glyph, &m->last_glyph) != 0) {
            m->last_glyph = nullptr;
            return;
        }
        m->last_id = glyph;
        m->last_size = f.raster_size;
    }
    if (f.colour) {
        if (m->last_glyph->format != FT_GLYPH_FORMAT_BITMAP)
            return;
        const auto* image = reinterpret_cast<FT_BitmapGlyph>(m->last_glyph);
        double pixels = (m->hinted ? double(m->pixel_size) : double(m->em)) * scale;
        double factor = pixels / f.strike_ppem;
        copy_colour_bitmap(image->bitmap, px_x + double(image->left) * factor,
                           baseline - double(image->top) * factor, factor, bitmap);
        return;
    }
    render_glyph_coverage(m->last_glyph, px_x, static_cast<int32_t>(baseline), m->render_mode,
                          (m->flags & font_gray_antialias) != 0, bitmap);
}

rect direct_write_font::ink_box(uint32_t glyph) {
    uint32_t face = glyph >> 16;
    rect box;
    if (face < m->faces.size()) {
        const face_entry& f = m->faces[face];
        double em = m->hinted ? double(m->pixel_size) : double(m->em);
        if (face_ink_box(f.shaping, em, m->ascent, f.embolden, f.oblique, box))
            return box;
    }
    return fx_font::ink_box(glyph);
}

bool direct_write_font::has_color_glyph(uint32_t glyph) {
    uint32_t face = glyph >> 16;
    return face < m->faces.size() && m->faces[face].colour;
}

const uint8_t* direct_write_font::gamma_table() {
    return shared_text_gamma_table(1.0f);
}

uint32_t direct_write_font::face_count() const {
    return static_cast<uint32_t>(m->faces.size());
}
const std::string& direct_write_font::face_file(uint32_t face) const {
    return m->faces[face].file.path;
}
int32_t direct_write_font::face_file_index(uint32_t face) const {
    return m->faces[face].file.index;
}
const std::string& direct_write_font::family_name() const {
    return m->family;
}
float direct_write_font::em_size() const {
    return m->em;
}
