#pragma once
// html_phantom: a phantom made of mini-HTML. It keeps the HTML, the style the view gives it and
// the sizes it measured at its last four widths, and makes container controls that show an
// html_control inside the phantom's padding. Also the view's base CSS for phantoms and popups.
// UI thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "control.h"
#include "html_control.h"
#include "phantom_object.h"

class value;

// The face of a view's "font_face" setting when it is a string, else "Consolas".
std::string text_control_html_font_face(const value* font_face);
// The "font_size" setting (a real or an integer, else 10) clamped to 2..128 points, in pixels.
int32_t text_control_html_font_size(const value* font_size);
// "html { font-family: "<family>"; font-size: <px> } body { margin: 0 }" and the extra CSS. The
// family is written as a CSS string ('"' and '\' escaped), and nothing is cut.
std::string text_control_html_css(const value* font_face, const value* font_size,
                                  substring extra_css);
// The bit one "font_options" word adds to a phantom style's font flags (0 for "bold", "italic"
// and unknown words: bold and italic come from the HTML).
int32_t font_options_size_flag(substring word);

class html_phantom_container_control : public control {
public:
    // Padding in device units: left, top, right, bottom.
    void set_padding(const double (&padding)[4]);
    const double* padding() const { return m_padding; }

    void layout() override;
    size_constraints get_size_constraints() override;
    void on_child_changed(control& child) override;

private:
    double m_padding[4] = {0, 0, 0, 0};
};

class html_phantom : public PhantomObject {
public:
    using style_function = std::function<html_control_style_info()>;

    html_phantom(std::string html, int32_t kind, style_function style,
                 std::function<void(substring)> navigate);

    phantom_size size_for_width(double width) override;
    control* create_control() override;
    bool refresh_style() override;

    int64_t id = -1;
    // Logical units: left, top, right, bottom.
    double padding[4] = {0, 0, 0, 0};

    const html_control_style_info& style() const { return m_style; }
    // Layouts run to answer size_for_width (for tests of the cache).
    int32_t measured() const { return m_measured; }

private:
    struct cache_entry {
        bool used = false;
        double width = 0;
        phantom_size size;
    };

    std::function<void(substring)> m_navigate;
    std::string m_html;
    int32_t m_kind;
    style_function m_style_function;
    html_control_style_info m_style;
    cache_entry m_cache[4];
    int32_t m_next = 0;
    int32_t m_measured = 0;
};
