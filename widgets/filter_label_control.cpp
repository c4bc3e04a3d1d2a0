/*
 * Measures and draws one line of text whose marked characters use a second, bold font and colour,
 * and shortens it with ellipses when it is too wide. ensure_fonts derives the match font and sets
 * both advance caches, so it has to run before anything reads a width. Measuring keeps its result
 * in m_measured until it is zeroed; drawing elides afresh on each call. The free functions at the
 * end reuse the label to size a panel around its items.
 */
#include "filter_label_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "class_info.h"
#include "font.h"
#include "glyph_advance_cache.h"
#include "property_impl.h"
#include "render_context.h"
#include "theme.h"
#include "theme_rule.h"
#include "themed_control.h"

namespace {

constexpr char32_t ellipsis = 0x2026;
constexpr int32_t bold_flag = 1;

// Composites c over the blend colour; a blend colour of four zero bytes leaves c as it is.
color blend_over(color blend, color c) {
    if (blend == 0)
        return c;
    float_color b = float_color_from_color(blend);
    float_color f = float_color_from_color(c);
    float_color r = color_blend(b, f);
    // The result keeps the blend colour's alpha, whatever color_blend worked out.
    r.a = b.a;
    auto to_byte = [](float v) { return static_cast<uint8_t>(std::trunc(v * 255 + 0.5f)); };
    return make_color(to_byte(r.r), to_byte(r.g), to_byte(r.b), to_byte(r.a));
}

// The decoded range may lie in scratch, which ends with this function, so the code points are
// copied out.
void decode_text(substring text, std::u32string& out) {
    fuzzy_scratch scratch;
    usubstring cps = fuzzy_decode(text, scratch);
    out.assign(cps.begin, cps.end);
}

} // namespace

const class_info* filter_label_control::record() {
    static const class_info r = [] {
        using self = filter_label_control;
        class_info info{"filter_label_control", control_class_info(), property_table::create()};
        property_table& t = *info.properties;
        // Theme writes to the font come through font_for_write, which resets the derived match
        // font; reads use font() and leave it alone.
        add_compound_properties<self, filter_font_descriptor>(
            "font", &self::font, &self::font_for_write, filter_font_descriptor::get_class_info(),
            t);
        t.add(std::make_unique<property_impl<self, color_property>>("fg", &self::fg, &self::set_fg,
                                                                    0xff000000u));
        t.add(std::make_unique<property_impl<self, color_property>>(
            "match_fg", &self::match_fg, &self::set_match_fg, 0xff000000u));
        t.add(std::make_unique<property_impl<self, color_property>>("bg", &self::bg, &self::set_bg,
                                                                    0xffffffffu));
        t.add(std::make_unique<property_impl<self, color_property>>(
            "selected_fg", &self::selected_fg, &self::set_selected_fg, 0xff000000u));
        t.add(std::make_unique<property_impl<self, color_property>>(
            "selected_match_fg", &self::selected_match_fg, &self::set_selected_match_fg,
            0xff000000u));
        t.add(std::make_unique<property_impl<self, color_property>>(
            "selected_bg", &self::selected_bg, &self::set_selected_bg, 0xffffffffu));
        t.add(std::make_unique<property_impl<self, bool>>("fg_blend", &self::fg_blend,
                                                          &self::set_fg_blend, false));
        return info;
    }();
    return &r;
}

const class_info* filter_label_control::get_class_info() const {
    return record();
}

filter_label_control::filter_label_control(bool large, bool monospace)
    : m_font(large, monospace), m_match_font(large, monospace) {}

filter_label_control::~filter_label_control() = default;

// The reset runs before the caller has written anything. That works because it just clears the
// match font; ensure_fonts copies from m_font later, when the new values are in place.
filter_font_descriptor* filter_label_control::font_for_write() {
    on_font_changed();
    return &m_font;
}

void filter_label_control::on_font_changed() {
    invalidate_all();
    // All three values go back to unset, which is the state ensure_fonts takes as a request to
    // derive them again. A locked match font keeps its own face and size.
    if (!m_match_font.locked()) {
        m_match_font.set_face(std::string());
        m_match_font.set_size(0);
        m_match_font.set_flags(0);
        m_match_cache = nullptr;
    }
}

void filter_label_control::ensure_fonts() {
    // Once derived, the flags contain the bold bit, so this test fails until on_font_changed
    // clears them. An unset size is copied as 0, and both descriptors were built with the same
    // large and monospace values, so they resolve it to the same points.
    if (m_match_font.size() == 0 && m_match_font.face().empty() && m_match_font.flags() == 0) {
        m_match_font.set_face(m_font.face());
        m_match_font.set_size(m_font.size());
        m_match_font.set_flags(m_font.flags() | bold_flag);
        m_match_cache = nullptr;
    }
    // The descriptors drop their fonts when face, size or flags change, so a cache still made for
    // the font a descriptor holds is current.
    cached_font* normal = m_font.font();
    cached_font* match = m_match_font.font();
    if (m_normal_cache && m_match_cache && m_normal_cache->font() == normal &&
        m_match_cache->font() == match)
        return;
    // Widths measured with the former fonts no longer hold.
    m_measured = {0, 0};
    m_normal_cache = glyph_advance_cache_for_font(normal);
    m_match_cache = glyph_advance_cache_for_font(match);
}

void filter_label_control::set_fg(color c) {
    if (c != m_fg) {
        m_fg = c;
        invalidate_all();
    }
}
void filter_label_control::set_match_fg(color c) {
    if (c != m_match_fg) {
        m_match_fg = c;
        invalidate_all();
    }
}
void filter_label_control::set_selected_fg(color c) {
    if (c != m_selected_fg) {
        m_selected_fg = c;
        invalidate_all();
    }
}
void filter_label_control::set_selected_match_fg(color c) {
    if (c != m_selected_match_fg) {
        m_selected_match_fg = c;
        invalidate_all();
    }
}
void filter_label_control::set_fg_blend(bool b) {
    if (b != m_fg_blend) {
        m_fg_blend = b;
        invalidate_all();
    }
}

void filter_label_control::current_colours(color& text_colour, color& match_colour) const {
    // The row that holds the label (its parent's parent) carries the selection.
    const control* row = parent() ? parent()->parent() : nullptr;
    const bool selected = row && (row->attributes() & attribute_selected) != 0;
    text_colour = selected ? m_selected_fg : m_fg;
    match_colour = selected ? m_selected_match_fg : m_match_fg;
    if (m_fg_blend) {
        text_colour = blend_over(m_blend_colour, text_colour);
        match_colour = blend_over(m_blend_colour, match_colour);
    }
}

// Needs ensure_fonts first, as the caches start out unset. A newline takes the width of a space,
// as it does when drawn.
float filter_label_control::advance(char32_t c, bool marked) {
    glyph_advance_cache* cache = marked ? m_match_cache : m_normal_cache;
    return cache->char_advance(c == '\n' ? ' ' : c)->width;
}

size_constraints filter_label_control::get_size_constraints() {
    // {0, 0} stands for not measured yet.
    if (m_measured.x == 0 && m_measured.y == 0) {
        ensure_fonts();
        std::u32string cps;
        decode_text(m_text, cps);
        double sum = 0;
        for (size_t i = 0; i < cps.size(); ++i)
            sum += advance(cps[i], m_marks.test(i));
        // Rounds the width up to a whole device pixel: at scale 1.5 a sum of 101 is 151.5 pixels,
        // becomes 152, and is returned as about 101.33.
        const double s = dpi_scale();
        m_measured = {std::ceil(s * sum) / s,
                      static_cast<double>(m_normal_cache->line_height() + 2)};
    }
    size_constraints c;
    c.min = c.max = c.preferred = m_measured;
    return c;
}

void filter_label_control::on_theme_changed() {
    if (resize_to_preferred_if_changed() && parent())
        parent()->on_child_changed(*this);
}

// The stored width was rounded for the old scale.
void filter_label_control::on_scale_changed() {
    m_measured = {0, 0};
}

void filter_label_control::draw(px_render_context& context, const rect&, vec2) {
    color text_colour, match_colour;
    current_colours(text_colour, match_colour);
    ensure_fonts();

    // The label may be laid out wider than what is visible, so its right edge is also limited by
    // the width of the control four parents up. With fewer ancestors its own frame is the limit.
    double right = frame().x1;
    const control* up = this;
    for (int i = 0; i < 4 && up; ++i)
        up = up->parent();
    if (up)
        right = std::min(right, up->width());
    const double available = right - frame().x0;

    char_buffer bonus_buffer;
    substring bonuses = fuzzy_char_bonuses(m_text, bonus_buffer);
    std::u32string cps;
    decode_text(m_text, cps);
    elided_text shown =
        elide_filter_text(cps, bonuses, *m_normal_cache, *m_match_cache, available, m_marks);

    // Without marks the whole text shares one font and colour and goes out in a single call.
    if (!shown.marks.any()) {
        m_normal_cache->draw_text(context, 0, 0, text_colour, shown.code_points, false, 0);
        return;
    }
    double x = 0;
    for (size_t i = 0; i < shown.code_points.size(); ++i) {
        const char32_t c = shown.code_points[i];
        const bool marked = shown.marks.test(i);
        glyph_advance_cache* cache = marked ? m_match_cache : m_normal_cache;
        const glyph_run* run = cache->char_advance(c == '\n' ? ' ' : c);
        if (c != ' ')
            context.draw_glyphs(cache->font(), {x, 0}, marked ? match_colour : text_colour, run);
        x += run->width;
    }
}

// Zeroes the stored size so that get_size_constraints measures this text. The label keeps the text
// afterwards.
double filter_label_measure_width(filter_label_control& label, substring text) {
    label.set_text(text);
    label.reset_measured_size();
    return label.get_size_constraints().preferred.x;
}

// Removes the character with the highest key until the text fits. With widths of 7, an ellipsis of
// 10, no bonuses and a limit of 30, "abcdef" (42) first has b replaced (45), then loses c (38), d
// (31) and e (24), leaving a, an ellipsis and f.
elided_text elide_filter_text(usubstring code_points, substring bonuses,
                              const std::function<float(char32_t, bool)>& advance, double width,
                              const match_mask& marks) {
    struct record {
        char32_t c;
        float advance;
        int8_t priority;
        bool marked;
    };
    std::vector<record> r;
    r.reserve(code_points.size());
    double total = 0;
    for (size_t i = 0; i < code_points.size(); ++i) {
        const char32_t c = code_points[i];
        const bool marked = marks.test(i);
        const float a = advance(c == '\n' ? ' ' : c, marked);
        int bonus = i < bonuses.size() ? static_cast<int8_t>(bonuses.begin[i]) : 0;
        // A higher value goes sooner. With no bonus and a width of 7, a plain letter scores 7, a
        // marked one -48 and a slash -54, so matches and separators outlast ordinary letters.
        int p = bonus - (marked ? 55 : 0) - (c == '/' && i > 0 ? 61 : 0) +
                static_cast<int>(std::ceil(a));
        // Saturated, not wrapped: a wide glyph must stay among the first to go.
        r.push_back({c, a, static_cast<int8_t>(std::clamp(p, -128, 127)), marked});
        total += a;
    }
    const float e = std::ceil(advance(ellipsis, false));
    // The first character is never a candidate, so the result can still be wider than the limit.
    while (total > width && r.size() > 1) {
        size_t pick = 0;
        int best = 0;
        auto is_ellipsis = [&](size_t j) { return j < r.size() && r[j].c == ellipsis; };
        for (size_t i = 1; i < r.size(); ++i) {
            // The extra 100 makes an existing gap grow before a new one opens; on equal keys the
            // leftmost wins.
            const bool near = is_ellipsis(i - 1) || is_ellipsis(i + 1);
            int key = r[i].priority + (near ? 100 : 0);
            if (pick == 0 || key > best) {
                best = key;
                pick = i;
            }
        }
        // Reached when just the first character and an ellipsis remain: nothing else is left to
        // remove.
        if (r[pick].c == ellipsis)
            break;
        const bool before = is_ellipsis(pick - 1), after = is_ellipsis(pick + 1);
        if (!before && !after) {
            // This can widen the text, when the ellipsis is wider than the character it replaces;
            // the loop then goes on.
            total += e - r[pick].advance;
            r[pick] = {ellipsis, e, -128, false};
            continue;
        }
        total -= r[pick].advance;
        // Removing the character between two ellipses would leave them side by side, so the one
        // after it goes too, with its width.
        if (before && after) {
            total -= e;
            r.erase(r.begin() + static_cast<ptrdiff_t>(pick),
                    r.begin() + static_cast<ptrdiff_t>(pick) + 2);
        } else {
            r.erase(r.begin() + static_cast<ptrdiff_t>(pick));
        }
    }
    elided_text out;
    // Marks are set again by position in the shortened text, since the old indexes no longer
    // apply.
    for (size_t i = 0; i < r.size(); ++i) {
        out.code_points.push_back(r[i].c);
        if (r[i].marked)
            out.marks.set(i);
    }
    return out;
}

elided_text elide_filter_text(usubstring code_points, substring bonuses,
                              glyph_advance_cache& normal, glyph_advance_cache& match, double width,
                              const match_mask& marks) {
    return elide_filter_text(
        code_points, bonuses,
        [&](char32_t c, bool marked) { return (marked ? match : normal).char_advance(c)->width; },
        width, marks);
}

double filter_items_max_text_width(const std::vector<filter_item>& items, theme* t, bool monospace,
                                   const char* row_class, const char* label_class) {
    if (items.empty())
        return 0;
    // A temporary row and label with the caller's classes, so the theme styles the label as it
    // would in a real list before it is measured.
    SP<themed_control> row(new themed_control);
    row->set_class(row_class);
    SP<filter_label_control> label(new filter_label_control(true, monospace));
    label->set_class(label_class);
    row->add_child(label.get());
    row->set_theme(t);
    double widest = 0;
    if (items.size() < 100) {
        size_t longest = 0;
        for (const filter_item& item : items) {
            // Counts bytes up to the first tab: "ab\tcd" counts 2.
            const char* tab =
                static_cast<const char*>(std::memchr(item.text.begin, '\t', item.text.size()));
            longest = std::max(longest,
                               static_cast<size_t>((tab ? tab : item.text.end) - item.text.begin));
        }
        widest = filter_label_measure_width(*label, "n") * static_cast<double>(longest);
    } else {
        for (const filter_item& item : items)
            widest = std::max(widest, filter_label_measure_width(*label, item.text));
    }
    row->remove_child(label.get());
    return widest;
}

// The cap of four fifths of the window beats the minimum of 600: a window 700 wide gives 560,
// while one 1000 wide gives between 600 and 800.
double quick_panel_width(double window_width, double content_width,
                         const quick_panel_margins& margins, double extra) {
    return std::min(
        std::floor(window_width * 4 / 5),
        std::max(600.0, content_width + margins.left + margins.right + extra + dpi_scale_round(8)));
}
