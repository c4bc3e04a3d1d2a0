/*
 * Turns the settings a colour scheme gives into the editor's colours, sizes and CSS, filling gaps
 * from values already settled. The constructor supplies the starting values, and
 * SelectorStyler::apply_globals then works through the keys in a fixed order, because later
 * fallbacks read earlier results such as the background, foreground, caret and selection. It first
 * picks seven hues out of the scheme's rules with closest_rule_color and uses them later for the
 * accent, the region rules and the CSS variables. Its last step changes the rules themselves.
 * to_value hands the resulting colours out as hex strings.
 */
#include "scheme_globals.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <string_view>

#include "styler.h"
#include "value.h"

// Parallel to scheme_base_hues: the same index must mean the same colour in both, and index 4
// doubles as the fallback accent. The spelling matters too, since these names become the "region."
// scopes and the CSS variables that the default style sheets refer to.
const char* const scheme_base_hue_names[scheme_base_hue_count] = {
    "redish", "orangish", "yellowish", "greenish", "bluish", "purplish", "pinkish"};
const float scheme_base_hues[scheme_base_hue_count] = {0.0f,  0.1f,  0.17f, 0.3f,
                                                       0.55f, 0.76f, 0.87f};

namespace {

// Two weights of the derived colours are one step off the float nearest their decimal; every
// scheme's look depends on them, so they are kept bit for bit.
const float weight_line_highlight_background = std::bit_cast<float>(0x3E4CCCCCu); // 0.19999999
const float weight_bracket_background = std::bit_cast<float>(0x3EB33334u);        // 0.35000002

// The weights are neither clamped nor normalised, so callers pass pairs that sum to 1, give or
// take rounding. Alpha is mixed like the other channels. With weights 0.75 on white and 0.25 on
// black the result is a grey of 0.75.
float_color mix(float a, const float_color& x, float b, const float_color& y) {
    return float_color{a * x.r + b * y.r, a * x.g + b * y.g, a * x.b + b * y.b, a * x.a + b * y.a};
}

// Works only behind the variable block that apply_globals puts in front of it; a variable renamed
// there would leave the colours here unresolved.
const char* const default_popup_css =
    "html { background-color: color(var(--background) blend(#fff 95%)); color: "
    "var(--foreground); } html.light { background-color: color(var(--background) blend(#000 "
    "95%)); } a { color: var(--bluish); } .error, .deleted { color: var(--redish); } .warning, "
    ".modified { color: var(--orangish); } .success, .inserted { color: var(--greenish); } ";

const char* const default_phantom_css =
    "html { background-color: #00000000; color: var(--foreground); } a { color: var(--bluish); "
    "} .error, .deleted { background-color: color(var(--redish) blend(var(--background) 30%)); "
    "color: var(--foreground); } .warning, .modified { background-color: color(var(--orangish) "
    "blend(var(--background) 30%)); color: var(--foreground); } .success, .inserted { "
    "background-color: color(var(--greenish) blend(var(--background) 30%)); color: "
    "var(--foreground); }";

// A decimal at the start of the text (blanks and a sign first); 0 when there is none. Far values
// stop growing instead of overflowing.
int32_t read_leading_int(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Wider than the result on purpose: n is at most INT32_MAX before each step, so n * 10 + 9
    // still fits, and the clamp below brings it back into range. Negating the clamped value cannot
    // overflow either. "-12px" gives -12, as reading stops at the first non-digit.
    int64_t n = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        n = n * 10 + (text[i++] - '0');
        if (n > INT32_MAX)
            n = INT32_MAX;
    }
    return int32_t(negative ? -n : n);
}

std::string hex(const float_color& c) {
    // Room for the longest form, "#rrggbbaa": nine characters and the closing NUL.
    char out[10];
    return color_to_hex(c, out);
}

} // namespace

// These values survive a load wherever apply_globals neither finds a key nor derives a
// replacement, as with the fold marker and the find highlight.
SchemeGlobals::SchemeGlobals()
    : shadow(float_color_from_color(make_color(32, 32, 32))),
      fold_marker(float_color_from_color(make_color(255, 221, 51))) {
    selection.foreground = {1, 1, 1, 1};
    selection.background = {0, 0, 1, 1};
    inactive_selection.foreground = {1, 1, 1, 1};
    inactive_selection.background = {0.6f, 0.6f, 0.6f, 1};
    highlight.foreground = {1, 1, 1, 1};
    highlight.background = {0, 0, 1, 1};
    find_highlight.foreground = {0, 0, 0, 1};
    find_highlight.background = float_color_from_color(make_color(255, 231, 146));
}

value SchemeGlobals::to_value() const {
    // The pointers refer to this object's own fields, so the table must not outlive the call. The
    // keys do not all map alike: "selection" and "find_highlight" report a background, while
    // "highlight" reports a foreground.
    const std::pair<const char*, const float_color*> entries[] = {
        {"foreground", &foreground},
        {"background", &background},
        {"caret", &caret},
        {"rulers", &rulers},
        {"accent", &accent},
        {"invisibles", &invisibles},
        {"selection", &selection.background},
        {"line_highlight", &line_highlight},
        {"selection_foreground", &selection.foreground},
        {"selection_border", &selection_border},
        {"inactive_selection", &inactive_selection.background},
        {"inactive_selection_foreground", &inactive_selection.foreground},
        {"misspelling", &misspelling},
        {"minimap_border", &minimap_border},
        {"gutter", &gutter},
        {"gutter_foreground", &gutter_foreground},
        {"shadow", &shadow},
        {"guide", &guide},
        {"active_guide", &active_guide},
        {"stack_guide", &stack_guide},
        {"highlight", &highlight.foreground},
        {"find_highlight_foreground", &find_highlight.foreground},
        {"find_highlight", &find_highlight.background},
    };
    value_object members;
    for (const auto& [key, colour] : entries)
        members.emplace(key, value::construct_from_string(hex(*colour)));
    return value::construct_object_move(std::move(members));
}

float_color SelectorStyler::closest_rule_color(float_color hue) const {
    // From here on r, g and b hold hue, saturation and lightness.
    float_color h = rgb_to_hsl(hue);
    float best_cost = 128;
    const SchemeRule* best = nullptr;
    for (const SchemeRule& rule : m_rules) {
        // An unset foreground is no colour of the scheme: as a hue it would win for greys and
        // make "--redish" or a region rule invisible.
        if (!rule.foreground.is_set())
            continue;
        float_color c = rgb_to_hsl(rule.foreground);
        // Hue weighs most: a distance of 0.1 already costs 1.8. Near-greys and very dark or very
        // light colours pay a flat 5 each, because their hue is hardly visible. Milder differences
        // count only past a threshold: against a saturation of 1, a rule at 0.4 pays 0.6, but one
        // at 0.6 pays nothing.
        float cost = 18 * hue_distance(h.r, c.r);
        if (c.g < 0.1f)
            cost += 5;
        else if (std::fabs(h.g - c.g) > 0.5f)
            cost += std::fabs(h.g - c.g);
        if (c.b < 0.15f || c.b > 0.85f)
            cost += 5;
        else if (std::fabs(h.b - c.b) > 0.3f)
            cost += 2 * std::fabs(h.b - c.b);
        // Strictly less, so the earlier of two equally good rules wins.
        if (cost < best_cost) {
            best_cost = cost;
            best = &rule;
        }
    }
    // With no usable rule, or when the winner is plain opaque black, the requested hue itself is
    // returned, so the caller receives a colour in either case.
    if (!best || best->foreground == float_color{0, 0, 0, 1})
        return hue;
    return best->foreground;
}

void SelectorStyler::apply_globals(const scheme_globals_map& globals,
                                   const css_variable_table* variables,
                                   const std::vector<SchemeRuleDefinition>& definitions) {
    SchemeGlobals& g = m_globals;
    auto find = [&](const char* key) -> const SchemeString* {
        auto it = globals.find(key);
        return it == globals.end() ? nullptr : &it->second;
    };
    // Over background: composited over the background as it stands (the background itself when
    // the value is no colour). Plain: written only when set.
    auto over = [&](const char* key, float_color& destination) {
        const SchemeString* v = find(key);
        if (v)
            parse_scheme_color_over(*v, g.background, variables, destination);
        // Reports that the key is present, not that its value was a colour. A fallback guarded by
        // this result is therefore skipped even for a value that does not parse.
        return v != nullptr;
    };
    auto plain = [&](const char* key, float_color& destination) {
        const SchemeString* v = find(key);
        if (v)
            parse_scheme_color_into(*v, variables, destination);
        return v != nullptr;
    };

    // 1. Base hues, matched against the rules as converted.
    float_color hues[scheme_base_hue_count];
    for (int i = 0; i < scheme_base_hue_count; ++i)
        hues[i] = closest_rule_color(hsl_to_rgb(float_color{scheme_base_hues[i], 1, 0.5f, 1}));

    // 2-5.
    plain("background", g.background);
    // The background is what translucent colours are composited on, so it must be opaque and
    // settled before the first call of over, which reads it afresh each time.
    g.background.a = 1;
    const float_color& bg = g.background;
    // All three channels must be below 0.5 to count as dark here; a single bright one gives 5. A
    // positive "shadow_width" replaces either value further down.
    g.shadow_width = bg.r < 0.5f && bg.g < 0.5f && bg.b < 0.5f ? 8 : 5;
    g.gutter = bg;
    over("caret", g.caret);
    if (over("foreground", g.foreground)) {
        // Both selections follow the text colour only if the scheme gives one; otherwise the
        // constructor's white stays. The keys for selection text are read later and so take
        // precedence.
        g.selection.foreground = g.foreground;
        g.inactive_selection.foreground = g.foreground;
    }
    const float_color& fg = g.foreground;
    g.gutter_foreground = mix(0.5f, bg, 0.5f, fg);
    g.rulers = mix(0.75f, bg, 0.25f, fg);
    over("rulers", g.rulers);
    // 6-7.
    if (!over("accent", g.accent))
        g.accent = hues[4];
    if (!over("invisibles", g.invisibles))
        g.invisibles = mix(0.35f, fg, 0.65f, bg);
    // 8-9.
    plain("selection", g.selection.background);
    // The inactive background and the border start from the active selection, so it has to be read
    // first. Their own keys come later and overwrite these values.
    g.inactive_selection.background = mix(0.5f, bg, 0.5f, g.selection.background);
    g.selection_border = color_scale_value(g.selection.background, 0.75f);
    plain("line_highlight", g.line_highlight);
    g.line_highlight_over_background =
        mix(0.8f, g.line_highlight, weight_line_highlight_background, bg);
    // The mix also shifted alpha towards the opaque background: a highlight with alpha 0.5 came
    // out near 0.6. The scheme's own alpha is put back.
    g.line_highlight_over_background.a = g.line_highlight.a;
    // 10-16.
    if (over("selection_foreground", g.selection.foreground))
        g.inactive_selection.foreground = g.selection.foreground;
    plain("selection_border", g.selection_border);
    if (const SchemeString* v = find("selection_border_width")) {
        int32_t width = read_leading_int(v->text);
        // Zero is allowed and means no width, a negative number keeps the default, and anything
        // above 4 is cut to 4.
        if (width >= 0)
            g.selection_border_width = std::min(width, 4);
    }
    if (const SchemeString* v = find("selection_corner_style")) {
        if (v->text == "round")
            g.selection_corner_style = 1;
        else if (v->text == "cut")
            g.selection_corner_style = 2;
        else if (v->text == "square")
            g.selection_corner_style = 0;
    }
    if (const SchemeString* v = find("selection_corner_radius")) {
        int32_t radius = read_leading_int(v->text);
        // The style must be read before the radius, because a square style forces the radius to 0.
        // In turn a radius of 0, which is also what text without a number reads as, makes the
        // corners square. A negative radius changes nothing for the other styles.
        if (radius == 0 || g.selection_corner_style == 0) {
            g.selection_corner_radius = 0;
            g.selection_corner_style = 0;
        } else if (radius > 0) {
            g.selection_corner_radius = std::min(radius, 10);
        }
    }
    plain("inactive_selection", g.inactive_selection.background);
    over("inactive_selection_foreground", g.inactive_selection.foreground);
    over("misspelling", g.misspelling);
    // 18-24.
    g.minimap_border = mix(0.5f, bg, 0.5f, g.caret);
    over("minimap_border", g.minimap_border);
    over("gutter", g.gutter);
    over("gutter_foreground", g.gutter_foreground);
    if (!over("shadow", g.shadow))
        g.shadow = color_scale_value(bg, 0.5f);
    if (const SchemeString* v = find("shadow_width")) {
        int32_t width = read_leading_int(v->text);
        // Unlike the border width, zero is ignored here and there is no upper limit.
        if (width > 0)
            g.shadow_width = width;
    }
    g.guide = mix(0.85f, bg, 0.15f, fg);
    over("guide", g.guide);
    g.active_guide = mix(0.65f, bg, 0.35f, fg);
    over("active_guide", g.active_guide);
    // Taken after "active_guide" has been read, so a scheme that sets only that key colours the
    // stack guide as well.
    g.stack_guide = g.active_guide;
    over("stack_guide", g.stack_guide);
    g.highlight.foreground = mix(0.25f, bg, 0.75f, g.caret);
    if (find("highlight")) {
        // Drops the caret-based mix once the key is present, so a value that sets no colour ends
        // as opaque black. "find_highlight" below gets the same treatment in place of its default.
        g.highlight.foreground = {0, 0, 0, 1};
        plain("highlight", g.highlight.foreground);
    }
    g.highlight.background = g.highlight.foreground;
    over("find_highlight_foreground", g.find_highlight.foreground);
    if (find("find_highlight")) {
        g.find_highlight.background = {0, 0, 0, 1};
        plain("find_highlight", g.find_highlight.background);
    }
    over("fold_marker", g.fold_marker);

    // 25-26. Bracket and tag underlines.
    Style brackets;
    brackets.foreground = {};
    brackets.selection_foreground = {};
    brackets.background = {};
    brackets.underline_color = mix(weight_bracket_background, bg, 0.65f, g.caret);
    brackets.underline_style = 1;
    g.brackets = brackets;
    g.bracket_contents = brackets;
    g.tags = brackets;
    // Tags differ from the two bracket styles only in this default, the number that
    // "stippled_underline" selects below.
    g.tags.underline_style = 3;
    if (over("brackets", g.brackets.foreground))
        g.bracket_contents.foreground = g.brackets.foreground;
    const std::pair<const char*, Style*> decorations[] = {
        {"brackets", &g.brackets}, {"bracket_contents", &g.bracket_contents}, {"tags", &g.tags}};
    for (const auto& decoration : decorations) {
        // Plain locals: clang 14 refuses structured bindings captured by the lambda below.
        const char* prefix = decoration.first;
        Style* style = decoration.second;
        std::string key(prefix);
        // Despite the key's ending, this sets the underline colour. The text takes it over only if
        // the options ask for that, so it must be read before them.
        over((key + "_foreground").c_str(), style->underline_color);
        const SchemeString* options = find((key + "_options").c_str());
        if (!options)
            continue;
        // Given options replace the default underline instead of adding to it: "bold" alone leaves
        // no underline, while "bold underline" has both.
        style->underline_style = 0;
        bool recolour = false;
        for_each_scheme_word(options->text, [&](std::string_view word) {
            if (word == "underline")
                style->underline_style = 1;
            else if (word == "stippled_underline")
                style->underline_style = 3;
            else if (word == "squiggly_underline")
                style->underline_style = 2;
            else if (word == "bold")
                style->bold = 1;
            else if (word == "italic")
                style->italic = 1;
            // Tested apart from the chain above because "bold" and "italic" do two things: they
            // set their flag and also recolour the text.
            if (word == "foreground" || word == "bold" || word == "italic")
                recolour = true;
        });
        if (recolour)
            style->foreground = style->underline_color;
    }

    // 27. Default region rules, unless the scheme defines one of the name itself.
    for (int i = 0; i < scheme_base_hue_count; ++i) {
        std::string scope = std::string("region.") + scheme_base_hue_names[i];
        bool defined = false;
        for (const SchemeRuleDefinition& d : definitions)
            defined = defined || d.scope.text == scope;
        // A definition counts only when its whole scope text equals the name; a longer selector
        // that merely contains it does not stop the default rule.
        if (defined)
            continue;
        SchemeRuleDefinition definition;
        definition.scope.text = scope;
        SchemeRule rule;
        rule.foreground = hues[i];
        rule.background = mix(0.5f, hues[i], 0.5f, g.selection.background);
        add_rule(definition, rule);
    }

    // 28-30. The CSS of popups and phantoms.
    std::string block = "html { --background: " + hex(bg) + "; --foreground: " + hex(fg) + "; ";
    for (int i = 0; i < scheme_base_hue_count; ++i)
        block += std::string("--") + scheme_base_hue_names[i] + ": " + hex(hues[i]) + "; ";
    block += "} ";
    g.html_class = rgb_to_hsl(bg).b < 0.5f ? "dark" : "light";
    const SchemeString* popup = find("popup_css");
    const SchemeString* phantom = find("phantom_css");
    if (popup)
        g.popup_css = block + popup->text;
    if (phantom)
        g.phantom_css = block + phantom->text;
    if (!popup) {
        g.popup_css = block + default_popup_css;
        if (!phantom)
            g.phantom_css = block + default_phantom_css;
    } else if (!phantom) {
        // A scheme with only popup CSS uses it for phantoms too, and the variable block is already
        // inside. The reverse does not hold: with only phantom CSS, popups get the default sheet.
        g.phantom_css = g.popup_css;
    }

    // 31. Translucent rule colours are composited over the background once, here.
    for (SchemeRule& rule : m_rules) {
        // Runs after the region rules are added, so that translucent ones among them can be
        // composited too. Unset colours are skipped and stay unset, and opaque ones need no
        // blending.
        if (rule.foreground.is_set() && rule.foreground.a != 1)
            rule.foreground = blend_over(rule.foreground, bg);
        if (rule.background.is_set() && rule.background.a != 1)
            rule.background = blend_over(rule.background, bg);
    }
}
