#pragma once
// The popup the HTML control's pixel tests draw: paragraphs, a link, code spans, a list, bordered
// and rounded boxes, and a scheme-like sheet whose colours are custom properties on the root.

#include <cstdint>

#include "html_control.h"

namespace html_popup_test {

constexpr int32_t width = 260, height = 200;
constexpr uint32_t link_color = 0xff1060c0u, background = 0xfffdf6e3u;
constexpr const char* link_href = "res://Packages/x/symbol.md";

inline const char css[] =
    "html { --fg: #202020; --bg: #fdf6e3; --link: #1060c0; --code: #a03030; --edge: #808080;"
    " background-color: var(--bg); color: var(--fg); font-family: \"DejaVu Sans\";"
    " font-size: 13px; padding: 4px }"
    " a { color: var(--link) }"
    " code { font-family: \"DejaVu Sans Mono\"; color: var(--code) }"
    " .box { border: 1px solid var(--edge); border-radius: 5px; padding: 4px;"
    " background-color: #e8e4d8; margin-top: 6px }";

inline const char html[] =
    "<p>Returns the <code>value</code> of the <a href=\"res://Packages/x/symbol.md\">symbol</a>"
    " under the caret.</p>"
    "<ul><li>first entry</li><li>second <code>call()</code></li></ul>"
    "<div class=box>A bordered box with rounded corners and text that wraps.</div>"
    "<div style=\"border: 2px solid var(--link); margin-top: 6px; padding: 2px\">square</div>";

// The popup, laid out at its width.
inline SP<html_control> make_control() {
    SP<html_control> c(new html_control);
    html_control_style_info style;
    style.css = css;
    c->set_style_info(style);
    c->set_frame({0, 0, double(width), double(height)});
    c->set_html(substring(html), 0);
    return c;
}

// The placed text item whose text is `text`, or null.
inline const minihtml::placed_item* find_item(html_control& c, const char* text) {
    for (const minihtml::layout_line& line : c.layout_result().lines)
        for (const minihtml::placed_item& item : line.items)
            if (item.text.view() == text)
                return &item;
    return nullptr;
}

} // namespace html_popup_test
