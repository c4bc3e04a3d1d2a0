/*
 * Shows a piece of HTML as a padded control and measures how large it gets at a given width. An
 * html_phantom holds the source, the style and the link callback, and builds a fresh container
 * with an HTML control inside on each request. Measuring goes through the same construction, so
 * sizes include the padding. The free functions at the top turn font settings into CSS and pixel
 * sizes.
 */
#include "html_phantom.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "font.h"
#include "font_option_words.h"
#include "font_registry.h"
#include "geometry.h"
#include "value.h"

std::string text_control_html_font_face(const value* font_face) {
    return font_face && font_face->is_string() ? font_face->as_string() : "Consolas";
}

int32_t text_control_html_font_size(const value* font_size) {
    double points = !font_size                ? 10
                    : font_size->is_real()    ? font_size->as_double()
                    : font_size->is_integer() ? double(font_size->as_int64())
                                              : 10;
    // NaN would pass through the clamp, and its conversion to an integer is undefined.
    if (std::isnan(points))
        points = 10;
    points = std::clamp(points, 2.0, 128.0);
    // Points become pixels at 96 per inch, rounded to nearest: 10 points give 13.33 and so 13, 12
    // give 16.
    return int32_t(points * 96 / 72 + 0.5);
}

std::string text_control_html_css(const value* font_face, const value* font_size,
                                  substring extra_css) {
    std::string family = font_face_family(text_control_html_font_face(font_face));
    std::string quoted;
    for (char c : family) {
        // A quote or backslash in the family name would otherwise end or alter the quoted CSS
        // string.
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    char size[64];
    std::snprintf(size, sizeof size, "%f", double(text_control_html_font_size(font_size)));
    return "html { font-family: \"" + quoted + "\"; font-size: " + size + " } body { margin: 0 }" +
           extra_css.to_string();
}

int32_t font_options_size_flag(substring word) {
    // Bold and italic come from the HTML itself.
    return open_font_flags(font_option_flag(word) & ~(font_option_bold | font_option_italic));
}

// The order is left, top, right, bottom. Unchanged values return early, which spares the parent a
// needless layout.
void html_phantom_container_control::set_padding(const double (&padding)[4]) {
    if (std::equal(padding, padding + 4, m_padding))
        return;
    std::copy(padding, padding + 4, m_padding);
    set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

void html_phantom_container_control::layout() {
    if (control* child = first_child())
        child->set_frame(
            {m_padding[0], m_padding[1], width() - m_padding[2], height() - m_padding[3]});
}

size_constraints html_phantom_container_control::get_size_constraints() {
    control* child = first_child();
    if (!child)
        return {vec2{0, 0}, vec2{INFINITY, INFINITY}, vec2{0, 0}};
    size_constraints c = child->get_size_constraints();
    vec2 grow{m_padding[0] + m_padding[2], m_padding[1] + m_padding[3]};
    c.min = c.min + grow;
    c.max = c.max + grow;
    c.preferred = c.preferred + grow;
    return c;
}

void html_phantom_container_control::on_child_changed(control&) {
    if (control* p = parent())
        p->on_child_changed(*this);
}

html_phantom::html_phantom(std::string html, int32_t kind, style_function style,
                           std::function<void(substring)> navigate)
    : m_navigate(std::move(navigate)), m_html(std::move(html)), m_kind(kind),
      m_style_function(std::move(style)) {
    if (m_style_function)
        m_style = m_style_function();
}

// Returns a new control that the caller must take over, as size_for_width does with an SP. It gets
// the style held at this moment.
control* html_phantom::create_control() {
    auto* container = new html_phantom_container_control;
    double device[4];
    for (int i = 0; i < 4; ++i)
        device[i] = dpi_scale_round(padding[i]);
    container->set_padding(device);
    SP<html_control> html(new html_control);
    html->set_style_info(m_style);
    html->set_html(substring(m_html), m_kind);
    html->navigate = m_navigate;
    container->add_child(html.get());
    return container;
}

// Keeps the last four measured widths, compared exactly; a fifth overwrites the oldest slot, and a
// hit doesn't change that order. On a miss a temporary control is laid out at the width with
// height 0 first, because the preferred height depends on where the text wraps.
phantom_size html_phantom::size_for_width(double width) {
    for (const cache_entry& e : m_cache)
        if (e.used && e.width == width)
            return e.size;
    ++m_measured;
    SP<control> c(create_control());
    c->set_frame({0, 0, width, 0});
    c->run_pending_layout();
    size_constraints sc = c->get_size_constraints();
    phantom_size size{sc.preferred.x, sc.preferred.y};
    m_cache[m_next] = {true, width, size};
    m_next = (m_next + 1) % 4;
    return size;
}

// True means the style changed and the cached sizes, measured with the old one, are gone. Controls
// created earlier aren't touched here, so the caller has to replace them.
bool html_phantom::refresh_style() {
    if (!m_style_function)
        return false;
    html_control_style_info now = m_style_function();
    if (html_style_strings_equal(now, m_style))
        return false;
    m_style = now;
    for (cache_entry& e : m_cache)
        e = cache_entry{};
    m_next = 0;
    return true;
}
