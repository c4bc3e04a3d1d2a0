/*
 * Measures and draws text from one FreeType face, which create_gdi_font opens, sizes and hands
 * over in impl. The face has one active size at a time, so advance switches to main_size and
 * rasterize to the size for its scale before either loads a glyph. Both go through impl::load, so
 * the same flags and synthetic styles shape widths and pixels. Advances, sizes and the last
 * outline are cached in impl with no lock, so calls on one font have to come one at a time.
 */
#include "gdi_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_SIZES_H

#include <cmath>
#include <cstring>
#include <strings.h>
#include <unordered_map>
#include <vector>

#include "font_files.h"
#include "freetype_support.h"
#include "geometry.h"
#include "probe_map.h"
#include "text_gamma.h"

namespace {

constexpr int32_t max_pixel_size = 2048;

} // namespace

// With px 10, scale 1.5 and a line height of px + 2, the target is 18: the distance falls to 0 at
// 16 and is 1 at 17, so 16 is returned. max_pixel_size ends the search when the heights never move
// away from the target.
int32_t fit_font_height(int32_t px, double scale,
                        const std::function<int32_t(int32_t)>& line_height_at) {
    if (!(scale > 1))
        return px;
    double target = line_height_at(px) * scale;
    double previous = std::fabs(line_height_at(px) - target);
    while (px < max_pixel_size) {
        double d = std::fabs(line_height_at(px + 1) - target);
        // Only a strictly larger distance stops the search, because neighbouring sizes can share
        // one rounded line height and the walk has to get across such a plateau.
        if (d > previous)
            break;
        previous = d;
        ++px;
    }
    return px;
}

struct gdi_font::impl {
    FT_Face face = nullptr;
    // Mirrors the size the face is using. Switch sizes only through activate, or its comparison
    // may skip a switch that is needed.
    FT_Size active = nullptr;
    FT_Size main_size = nullptr;
    std::string file;
    int32_t index = 0;
    std::string family;
    // The em size after fitting to the UI scale; rasterize applies its own scale on top of this.
    int32_t px = 1;
    int32_t load_flags = FT_LOAD_TARGET_NORMAL;
    FT_Render_Mode render_mode = FT_RENDER_MODE_NORMAL;
    bool embolden = false;
    bool oblique = false;
    float ascent = 0, descent = 0;
    // Has no initial value here: create_gdi_font fills it with -1, which advance takes as not yet
    // measured.
    float ascii[128];
    std::unordered_map<uint32_t, float> advances;
    // Keyed by scale in whole percent, so 1.251 and 1.259 share the size made for whichever came
    // first. The face owns the sizes.
    probe_map<int32_t, FT_Size, -1, scale_percent_home> scaled;
    struct size_metrics {
        float ascent, descent;
    };

    FT_Glyph last_glyph = nullptr; // the hinted outline of the last glyph rasterised
    uint32_t last_id = 0;
    FT_Size last_size = nullptr;

    ~impl() {
        // The kept outline is a separate copy that FT_Done_Face does not free.
        forget_last_glyph();
        if (face)
            FT_Done_Face(face); // frees every FT_Size too
    }
    void forget_last_glyph() {
        if (last_glyph)
            FT_Done_Glyph(last_glyph);
        last_glyph = nullptr;
    }

    void activate(FT_Size s) {
        if (active != s) {
            FT_Activate_Size(s);
            active = s;
        }
    }
    size_metrics current_metrics() const {
        const FT_Size_Metrics& m = face->size->metrics;
        // FreeType gives 1/64 pixels and a negative descender: 950 and -250 become 15 and 4.
        return {std::ceil(float(m.ascender) / 64.0f), std::ceil(float(-m.descender) / 64.0f)};
    }
    // Resizes the active size as a side effect, so callers have to set the size they want
    // afterwards.
    int32_t line_height_at(int32_t pixels) {
        if (FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(pixels)) != 0)
            return 0;
        size_metrics m = current_metrics();
        return static_cast<int32_t>(m.ascent + m.descent);
    }
    // Sets the active size to `pixels` fitted to scale.
    int32_t set_fitted(int32_t pixels, double scale) {
        int32_t fitted =
            fit_font_height(pixels, scale, [this](int32_t p) { return line_height_at(p); });
        // The search usually ends on a probe one pixel past its result, so the chosen size is set
        // again.
        FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(fitted));
        return fitted;
    }

    bool load(uint32_t cp) {
        // A character the face lacks gives index 0, whose missing-glyph shape is then loaded like
        // any other.
        FT_UInt index = FT_Get_Char_Index(face, cp);
        if (FT_Load_Glyph(face, index, load_flags) != 0)
            return false;
        synthesize_style(face->glyph, embolden, oblique);
        return true;
    }

    float advance(uint32_t cp) {
        if (cp < 128 && ascii[cp] >= 0)
            return ascii[cp];
        if (cp >= 128) {
            auto it = advances.find(cp);
            if (it != advances.end())
                return it->second;
        }
        float a = 0;
        if (face) {
            // An earlier rasterize may have left another size active, which would give widths for
            // the wrong scale.
            activate(main_size);
            if (load(cp))
                a = float(face->glyph->advance.x) / 64.0f;
        }
        // A failed load is cached as 0 too, so it is not tried again.
        if (cp < 128)
            ascii[cp] = a;
        else
            advances.emplace(cp, a);
        return a;
    }
};

gdi_font::gdi_font(std::unique_ptr<impl> p) : m(std::move(p)) {}
gdi_font::~gdi_font() = default;

std::unique_ptr<gdi_font> create_gdi_font(const char* face, float size, int32_t flags) {
    auto p = std::make_unique<gdi_font::impl>();
    for (float& a : p->ascii)
        a = -1;
    if (!face)
        face = "";
    bool bold = flags & font_bold, italic = flags & font_italic;
    // Subpixel wins over the other flags, and grey wins over none; with no flag the normal
    // defaults of impl stay.
    if (flags & font_subpixel_antialias) {
        p->load_flags = FT_LOAD_TARGET_LCD;
        p->render_mode = FT_RENDER_MODE_LCD;
    } else if (!(flags & font_gray_antialias) && (flags & font_no_antialias)) {
        p->load_flags = FT_LOAD_TARGET_MONO;
        p->render_mode = FT_RENDER_MODE_MONO;
    }
    size = sanitize_font_size(size);
    // The size is truncated, so 12.9 opens at 12 pixels, and anything below 1 opens at 1.
    p->px = static_cast<int32_t>(size) > 0 ? static_cast<int32_t>(size) : 1;

    FT_Library lib = freetype_library();
    font_file file;
    // Fills p only once the face is open, scalable and sized; a rejected face is closed, so the
    // next fallback starts clean.
    auto open = [&](const font_file& f) {
        FT_Face ft = nullptr;
        if (!lib || FT_New_Face(lib, f.path.c_str(), f.index, &ft) != 0)
            return false;
        if (!FT_IS_SCALABLE(ft) || FT_Set_Pixel_Sizes(ft, 0, static_cast<FT_UInt>(p->px)) != 0) {
            FT_Done_Face(ft);
            return false;
        }
        p->face = ft;
        p->file = f.path;
        p->index = f.index;
        return true;
    };
    const char* generic = generic_family_for(face);
    if (!(find_font_file(face, bold, italic, file) && open(file)) &&
        !(match_generic_font(generic, bold, italic, file) && open(file)) &&
        !(match_generic_font("monospace", bold, italic, file) && open(file))) {
        // No usable font on the machine: a font that measures nothing and draws nothing.
        p->ascent = std::ceil(p->px * 0.8f);
        // At 12 pixels this gives an ascent of 10 and a descent of 3, so layout still has a line
        // height.
        p->descent = std::ceil(p->px * 0.2f);
        return std::unique_ptr<gdi_font>(new gdi_font(std::move(p)));
    }
    if (p->face->family_name)
        p->family = p->face->family_name;
    p->embolden = bold && !(p->face->style_flags & FT_STYLE_FLAG_BOLD);
    p->oblique = italic && !(p->face->style_flags & FT_STYLE_FLAG_ITALIC);
    // FT_New_Face has already made and activated this size. The UI scale fit below resizes it in
    // place, and the metrics have to be read after that.
    p->main_size = p->face->size;
    p->active = p->main_size;
    if (ui_scale() != 1)
        p->px = p->set_fitted(p->px, ui_scale());
    gdi_font::impl::size_metrics metrics = p->current_metrics();
    p->ascent = metrics.ascent;
    p->descent = metrics.descent;
    return std::unique_ptr<gdi_font>(new gdi_font(std::move(p)));
}

font_metrics gdi_font::metrics() {
    return {m->ascent, m->descent, 0};
}

// Each entry's x is the sum of the advances before it: advances 7, 7 and 4 give x 0, 7 and 14 and
// a width of 18. The run is released with free_glyph_run.
glyph_run* gdi_font::measure(const uint32_t* code_points, uint32_t count) {
    glyph_run* run = alloc_glyph_run(count);
    glyph_run_entry* e = glyph_run_entries(run);
    float x = 0;
    for (uint32_t i = 0; i < count; ++i) {
        e[i] = {code_points[i], x, 0, i};
        x += m->advance(code_points[i]);
    }
    run->width = x;
    run->height = m->ascent + m->descent;
    return run;
}

glyph_run* gdi_font::shape_utf8(const uint8_t* bytes, size_t length) {
    return measure_utf8(*this, bytes, length);
}

void gdi_font::rasterize(uint32_t glyph, double x, double y, double scale, pixel_buffer& bitmap) {
    if (!m->face || !bitmap.pixels || !(scale > 0.01 && scale <= 16))
        return;
    double px_x = x * scale, px_y = y * scale;
    if (!(std::fabs(px_x) < 1e6 && std::fabs(px_y) < 1e6))
        return;
    // Truncation sends scales from 1 to just under 1.01 to the main size.
    int64_t percent = static_cast<int64_t>(scale * 100);
    float ascent = m->ascent;
    if (percent == 100) {
        m->activate(m->main_size);
    } else {
        FT_Size* s = m->scaled.find(static_cast<int32_t>(percent));
        if (!s) {
            FT_Size size = nullptr;
            if (FT_New_Size(m->face, &size) != 0)
                return;
            m->scaled.insert(static_cast<int32_t>(percent)) = size;
            // FT_Set_Pixel_Sizes changes the active size, so the new one has to be active first;
            // otherwise main_size would be resized and later advances would change.
            m->activate(size);
            if (scale >= 1) {
                m->set_fitted(m->px, scale);
            } else {
                // Below 1 the request shrinks in proportion (the fit only ever grows a font).
                int32_t smaller = static_cast<int32_t>(m->px * scale);
                FT_Set_Pixel_Sizes(m->face, 0, static_cast<FT_UInt>(smaller > 0 ? smaller : 1));
            }
        } else {
            m->activate(*s);
        }
        // The baseline has to follow the ascent of the size being drawn, not that of the main
        // size.
        ascent = m->current_metrics().ascent;
    }
    // The glyph cache asks for the same glyph six times in a row at sub-pixel offsets: the
    // hinted outline is kept and only moved and rendered again.
    if (!m->last_glyph || m->last_id != glyph || m->last_size != m->active) {
        m->forget_last_glyph();
        if (!m->load(glyph) || FT_Get_Glyph(m->face->glyph, &m->last_glyph) != 0) {
            m->last_glyph = nullptr;
            // With last_glyph null the next call loads again, whatever last_id and last_size hold.
            return;
        }
        m->last_id = glyph;
        m->last_size = m->active;
    }
    // Only x keeps its fraction; y is cut to a whole pixel, so px_y 20.7 with ascent 15 puts the
    // baseline at row 35.
    render_glyph_coverage(m->last_glyph, px_x,
                          static_cast<int32_t>(px_y) + static_cast<int32_t>(ascent), m->render_mode,
                          false, bitmap);
}

rect gdi_font::ink_box(uint32_t glyph) {
    rect box;
    if (m->face && face_ink_box(m->face, m->px, m->ascent, m->embolden, m->oblique, box))
        return box;
    // Reached without a face or when the face has no usable bounding box.
    return fx_font::ink_box(glyph);
}

const uint8_t* gdi_font::gamma_table() {
    return shared_text_gamma_table(1.4f);
}

const std::string& gdi_font::file() const {
    return m->file;
}
int32_t gdi_font::face_index() const {
    return m->index;
}
const std::string& gdi_font::family_name() const {
    return m->family;
}
int32_t gdi_font::pixel_size() const {
    return m->px;
}
int32_t gdi_font::load_flags() const {
    return m->load_flags;
}
uint32_t gdi_font::scaled_size_count() const {
    return m->scaled.size();
}
