#pragma once
// The cascade of the mini-HTML engine: which properties exist, how selectors match, in which
// order the sheets apply (user agent, then the control's sheet, then the document's style
// elements, then inline styles; specificity only orders rules within one sheet), and how the
// specified values resolve into each element's css_style.
//
// Styling walks the tree with an explicit stack, so a deep document costs heap, not stack.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "html/css.h"
#include "html/css_style.h"

namespace minihtml {
class element_node;
class document;
} // namespace minihtml

struct css_length {
    double value = 0;
    css_unit unit = css_unit::px;
};

constexpr css_length css_auto_length{std::numeric_limits<double>::infinity(), css_unit::px};

struct css_specified_style {
    // Not inherited.
    int32_t display = 0;
    int32_t position = 0;
    uint32_t background_color = 0x00FFFFFF;
    css_length offsets[4] = {css_auto_length, css_auto_length, css_auto_length, css_auto_length};
    css_length margins[4];
    css_length paddings[4];
    int32_t border_styles[4] = {0, 0, 0, 0};
    css_length border_widths[4];
    uint32_t border_colors[4] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
    css_length corner_radii[4];
    css_length width = css_auto_length;
    css_length height = css_auto_length;
    // Inherited.
    float root_font_size = 16;
    std::vector<substring> font_families;
    bool bold = false;
    bool italic = false;
    float font_size = 16;
    bool underline = false;
    uint32_t color = 0xFF000000;
    css_length line_height{1, css_unit::em};
    const minihtml::font_face* font_face = nullptr;

    static css_specified_style initial();
    void reset_non_inherited();
    // Preset: width and height already in `out` stay when this style's are auto.
    void resolve(css_style& out) const;
    // A length in px against this style's font sizes.
    float resolve_length(const css_length& length) const;
};

// Bound custom properties; an element's bindings are undone when its subtree is styled.
struct css_variable_scope {
    css_variable_table table;
    // (name, the binding it replaced) in the order first bound by the element being styled.
    using undo_list = std::vector<std::pair<std::string, std::optional<css_value_list>>>;

    void bind(const std::string& name, const css_value_list& values, undo_list& undo);
    void restore(undo_list& undo);
};

// Sum over the compounds of 65536 per id, 256 per class and 1 per tag.
uint32_t css_selector_specificity(const css_selector& selector);
bool css_compound_matches(const css_compound_selector& compound, const minihtml::element_node& e);
// The last compound matches the element, each earlier one a further ancestor.
bool css_selector_matches(const css_selector& selector, const minihtml::element_node& e);

struct css_rule_list : std::vector<css_rule> {
    // Stable, ascending.
    void sort_by_specificity();
};

// The rules of one list by what their last compound requires of an element: its id, else its
// first class, else its tag; rules requiring none of them are tried on every element. Styling an
// element then tries only the rules it could match, instead of every rule of every sheet. Holds
// views into the list, which must outlive it unchanged.
class css_rule_index {
public:
    explicit css_rule_index(const css_rule_list& rules);
    // Positions in the list of the rules that may match `e` (every rule that does is among them),
    // ascending, so that they apply in the list's order.
    void candidates(const minihtml::element_node& e, std::vector<uint32_t>& out) const;

private:
    using buckets = std::unordered_map<std::string_view, std::vector<uint32_t>>;
    buckets m_by_id;
    buckets m_by_class;
    buckets m_by_tag;
    std::vector<uint32_t> m_everywhere;
};

// Applies one declaration (variables substituted first; ill-fitting values ignored).
void css_apply_declaration(const css_declaration& declaration, const css_specified_style& parent,
                           const css_style& parent_style, css_specified_style& target,
                           css_variable_scope& scope, css_variable_scope::undo_list& undo);

// The built-in user-agent sheet, applied first to every document.
extern const char html_control_user_agent_css[];
