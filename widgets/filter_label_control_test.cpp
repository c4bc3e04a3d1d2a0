#include "filter_label_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "arena.h"
#include "cairo_render_context.h"
#include "font_test_support.h"
#include "glyph_advance_cache.h"
#include "recording_render_context_test_support.h"
#include "theme_rule.h"
#include "unicode.h"

namespace {

const bool filter_label_control_fonts_pinned = (pin_test_fonts(LUMARIN_SOURCE_DIR), true);

std::string bonus_string(const std::string& text) {
    char_buffer b;
    return fuzzy_char_bonuses(text, b).to_string();
}

std::string elide_fixed(const std::string& text, double width, float advance = 10) {
    ustring cps = utf8_to_u32string(text);
    elided_text e = elide_filter_text(
        cps, bonus_string(text), [&](char32_t, bool) { return advance; }, width, match_mask());
    return utf32_to_string(e.code_points);
}

TEST(FilterLabel, ElisionWithFixedAdvances) {
    struct {
        double width;
        const char* shown;
    } cases[] = {
        {110, "abc/def/ghi"}, {100, "abc/d\u2026/ghi"}, {80, "abc/\u2026ghi"},
        {60, "ab\u2026ghi"},  {40, "a\u2026hi"},        {0, "a\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(elide_fixed("abc/def/ghi", c.width), c.shown);
    }
    EXPECT_EQ(elide_fixed("a", 0), "a");
    EXPECT_EQ(elide_fixed("", 0), "");
}

TEST(FilterLabel, ElisionMovesMarksAndKeepsMatchedCharacters) {
    const std::string text = "abc/def/ghi";
    ustring cps = utf8_to_u32string(text);
    match_mask marks;
    marks.set(4); // d
    marks.set(9); // h
    elided_text e = elide_filter_text(
        cps, bonus_string(text), [](char32_t, bool) { return 10.0f; }, 80, marks);
    // unmarked, d goes before the inner letters b and c (abc/\u2026ghi); marked, it outlasts them
    EXPECT_EQ(utf32_to_string(e.code_points), "a\u2026/d\u2026ghi");
    std::vector<size_t> set;
    for (size_t i = 0; i < match_mask::limit; ++i)
        if (e.marks.test(i))
            set.push_back(i);
    EXPECT_EQ(set, (std::vector<size_t>{3, 6}));
}

// A wide glyph at a large size has a drop priority above 127: it must stay among the first to go
// rather than wrap round to the last.
TEST(FilterLabel, DropPrioritySaturates) {
    ustring cps = U"aWbc";
    std::string bonuses = {static_cast<char>(-41), 45, 45, 45};
    elided_text e = elide_filter_text(
        cps, bonuses, [](char32_t c, bool) { return c == 'W' ? 100.0f : 10.0f; }, 125,
        match_mask());
    EXPECT_EQ(utf32_to_string(e.code_points), "a\u2026bc");
}

TEST(FilterLabel, QuickPanelWidth) {
    struct {
        double window, content;
        quick_panel_margins margins;
        double extra, width;
    } cases[] = {
        {1000, 300, {}, 0, 600}, {700, 300, {}, 0, 560},  {2000, 900, {10, 3, 20, 4}, 5, 943},
        {1000, 900, {}, 0, 800}, {2000, 592, {}, 0, 600}, {2000, 593, {}, 0, 601},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quick_panel_width(c.window, c.content, c.margins, c.extra), c.width)
            << c.window << " " << c.content;
}

TEST(FilterLabel, MeasuresWithTheBoldFontForMarks) {
    SP<filter_label_control> label(new filter_label_control(false, false));
    label->set_text("mmmm");
    double plain = label->get_size_constraints().preferred.x;
    ASSERT_GT(plain, 0);
    glyph_advance_cache* normal = label->normal_cache();
    glyph_advance_cache* bold = label->match_cache();
    ASSERT_NE(normal, bold);
    EXPECT_EQ(label->match_font()->flags() & 1, 1);
    EXPECT_EQ(plain, std::ceil(4 * normal->char_advance('m')->width));
    EXPECT_EQ(label->get_size_constraints().preferred.y, normal->line_height() + 2);
    match_mask m;
    m.set(0);
    m.set(1);
    label->set_marks(m);
    label->reset_measured_size();
    EXPECT_EQ(label->get_size_constraints().preferred.x,
              std::ceil(2 * bold->char_advance('m')->width + 2 * normal->char_advance('m')->width));

    // A new size re-derives the bold font and measures again.
    label->font_for_write()->set_size(20);
    EXPECT_EQ(label->match_font()->size(), 0);
    label->ensure_fonts(); // as the next draw does
    double larger = label->get_size_constraints().preferred.x;
    EXPECT_GT(larger, plain);
    EXPECT_EQ(label->match_font()->size(), 20);
}

TEST(FilterLabel, MaxTextWidthEstimatesBelow100Entries) {
    arena a;
    std::vector<filter_item> items;
    for (int i = 0; i < 98; ++i)
        items.emplace_back("ab", a, true);
    items.emplace_back("iiiiiiiiii\tignored after the tab", a, true);
    SP<filter_label_control> label(new filter_label_control(true, false));
    const double n_width = filter_label_measure_width(*label, "n");
    const double i_width = filter_label_measure_width(*label, "iiiiiiiiii\tignored after the tab");
    EXPECT_EQ(filter_items_max_text_width(items, nullptr, false, "row", "label"), n_width * 10);
    items.emplace_back("ab", a, true);
    EXPECT_EQ(filter_items_max_text_width(items, nullptr, false, "row", "label"), i_width);
    EXPECT_EQ(filter_items_max_text_width({}, nullptr, false, "row", "label"), 0);
}

struct glyph_call {
    cached_font* font;
    double x;
    color colour;
    uint32_t glyphs;
};

class glyph_recorder : public recording_render_context {
public:
    void draw_glyphs(cached_font* font, vec2 origin, color c, const glyph_run* run) override {
        glyphs.push_back({font, origin.x, c, run->count});
    }
    std::vector<glyph_call> glyphs;
};

constexpr color red = make_color(255, 0, 0);
constexpr color blue = make_color(0, 0, 255);
constexpr color green = make_color(0, 255, 0);
constexpr color grey = make_color(9, 9, 9);

SP<filter_label_control> coloured_label(const char* text) {
    SP<filter_label_control> label(new filter_label_control(false, false));
    label->set_text(text);
    label->set_fg(red);
    label->set_match_fg(blue);
    label->set_selected_fg(green);
    label->set_selected_match_fg(grey);
    label->set_frame({0, 0, 500, 20});
    return label;
}

TEST(FilterLabel, DrawsMatchedLettersInTheBoldFontAndMatchColour) {
    SP<filter_label_control> label = coloured_label("ab/cd e");
    match_mask m;
    m.set(0);
    m.set(4);
    label->set_marks(m);
    glyph_recorder r;
    label->draw(r, {}, {});
    glyph_advance_cache* normal = label->normal_cache();
    glyph_advance_cache* bold = label->match_cache();
    ASSERT_EQ(r.glyphs.size(), 6u); // the blank only advances
    double x = 0;
    const char* text = "ab/cd e";
    for (size_t i = 0, call = 0; i < 7; ++i) {
        const bool marked = i == 0 || i == 4;
        glyph_advance_cache* cache = marked ? bold : normal;
        if (text[i] != ' ') {
            SCOPED_TRACE(i);
            EXPECT_EQ(r.glyphs[call].font, cache->font());
            EXPECT_EQ(r.glyphs[call].colour, marked ? blue : red);
            EXPECT_DOUBLE_EQ(r.glyphs[call].x, x);
            ++call;
        }
        x += cache->char_advance(static_cast<uint32_t>(text[i]))->width;
    }

    // without marks the whole text goes through the normal cache in the text colour
    label->set_marks(match_mask());
    glyph_recorder plain;
    label->draw(plain, {}, {});
    ASSERT_FALSE(plain.glyphs.empty());
    for (const glyph_call& c : plain.glyphs) {
        EXPECT_EQ(c.font, normal->font());
        EXPECT_EQ(c.colour, red);
    }
}

// The same label rasterised: a pixel is in the match colour exactly under the matched letters.
// The text is red and the marks blue on a transparent raster, so a pixel's red and blue bytes
// say which ink it holds (premultiplied, so a half-covered blue pixel still has no red).
TEST(FilterLabel, OnlyMatchedLettersArePaintedInTheMatchColour) {
    const char* text = "ab/cd eg";
    const bool marked[] = {true, false, false, false, true, false, false, true};
    for (double scale : {1.0, 2.0}) {
        SCOPED_TRACE(scale);
        SP<filter_label_control> label = coloured_label(text);
        match_mask m;
        for (size_t i = 0; i < 8; ++i)
            if (marked[i])
                m.set(i);
        label->set_marks(m);
        // Tall enough for any face the label picks: its own frame is 20 high.
        const auto width = static_cast<int32_t>(std::ceil(500 * scale));
        const auto rows = static_cast<int32_t>(std::ceil(60 * scale));
        std::vector<uint32_t> pixels(size_t(width) * size_t(rows), 0);
        {
            cairo_render_context context({pixels.data(), width, rows, width}, {0, 0, width, rows},
                                         scale);
            label->draw(context, {}, {});
        }
        glyph_advance_cache* normal = label->normal_cache();
        glyph_advance_cache* bold = label->match_cache();
        ASSERT_NE(normal, nullptr);
        ASSERT_NE(bold, nullptr);
        // Device columns of each letter, from the advances the label lays out with.
        std::vector<std::pair<double, double>> spans;
        double x = 0;
        for (size_t i = 0; i < 8; ++i) {
            glyph_advance_cache* cache = marked[i] ? bold : normal;
            const double advance = cache->char_advance(static_cast<uint32_t>(text[i]))->width;
            spans.emplace_back(x * scale, (x + advance) * scale);
            x += advance;
        }
        // Ink per letter and colour, counted in the letter's columns less a margin at each side
        // where a neighbour's overhang may reach; ink in no letter's columns and beyond the
        // margins is ink where no letter stands.
        const double margin = 1.5 * scale;
        std::vector<int> red_ink(8, 0), blue_ink(8, 0);
        for (int32_t y = 0; y < rows; ++y) {
            for (int32_t col = 0; col < width; ++col) {
                const uint32_t p = pixels[size_t(y) * size_t(width) + size_t(col)];
                const uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
                EXPECT_EQ(g, 0u) << col << "," << y;
                if (r == 0 && b == 0)
                    continue;
                const double centre = col + 0.5;
                EXPECT_GE(centre, spans.front().first - margin) << col << "," << y;
                EXPECT_LE(centre, spans.back().second + margin) << col << "," << y;
                for (size_t i = 0; i < spans.size(); ++i) {
                    if (centre > spans[i].first + margin && centre < spans[i].second - margin) {
                        if (b != 0)
                            ++blue_ink[i];
                        if (r != 0)
                            ++red_ink[i];
                    }
                }
            }
        }
        for (size_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(std::string(1, text[i]));
            if (text[i] == ' ') {
                EXPECT_EQ(red_ink[i] + blue_ink[i], 0);
            } else if (marked[i]) {
                EXPECT_GT(blue_ink[i], 0);
                EXPECT_EQ(red_ink[i], 0);
            } else {
                EXPECT_GT(red_ink[i], 0);
                EXPECT_EQ(blue_ink[i], 0);
            }
        }
    }
}

TEST(FilterLabel, SelectedRowsAndBlending) {
    SP<control> row(new control);
    SP<control> cell(new control);
    SP<filter_label_control> label = coloured_label("x");
    row->add_child(cell.get());
    cell->add_child(label.get());
    color text, match;
    label->current_colours(text, match);
    EXPECT_EQ(text, red);
    EXPECT_EQ(match, blue);
    row->add_attributes(attribute_selected, false);
    label->current_colours(text, match);
    EXPECT_EQ(text, green);
    EXPECT_EQ(match, grey);

    label->set_fg_blend(true);
    label->current_colours(text, match); // a blend colour of zero bytes changes nothing
    EXPECT_EQ(text, green);
    label->set_blend_colour(0xffffffff);
    label->set_selected_fg(make_color(0, 0, 0, 128));
    label->current_colours(text, match);
    EXPECT_EQ(text, make_color(127, 127, 127, 255));
    EXPECT_EQ(match, grey); // opaque: itself, with the blend colour's alpha
}

// The room is the label's own width or that of the control four levels up, whichever ends first.
TEST(FilterLabel, ShortensToTheRoomOfItsList) {
    SP<control> levels[4];
    for (auto& l : levels)
        l = SP<control>(new control);
    for (int i = 0; i < 3; ++i)
        levels[i]->add_child(levels[i + 1].get());
    SP<filter_label_control> label = coloured_label("abc/def/ghi");
    levels[3]->add_child(label.get());
    levels[0]->set_frame({0, 0, 0, 20});
    glyph_recorder r;
    label->draw(r, {}, {});
    // nothing fits: the first letter and one ellipsis
    uint32_t glyphs = 0;
    for (const glyph_call& c : r.glyphs)
        glyphs += c.glyphs;
    EXPECT_EQ(glyphs, 2u);
    levels[0]->set_frame({0, 0, 1000, 20});
    glyph_recorder wide;
    label->draw(wide, {}, {});
    glyphs = 0;
    for (const glyph_call& c : wide.glyphs)
        glyphs += c.glyphs;
    EXPECT_EQ(glyphs, 11u);
}

} // namespace
