#pragma once
// html_popup_window: a plugin's mini-HTML popup at a text position. The document is laid out for
// the maximum width and scrolls past the maximum height; the body's left margin is taken back so
// that the body's text starts at the position. A popup with images shows only once they loaded,
// where it was asked to show. A style function supplies the CSS; asked again when the colour
// scheme changes, the popup restyles in place. UI thread only.

#include <functional>
#include <string>

#include "html_control.h"
#include "text_control_popup_window.h"

class scroll_area_control;

class html_popup_window final : public text_control_popup_window {
public:
    using style_function = std::function<html_control_style_info()>;
    using navigate_function = std::function<void(substring href)>;

    html_popup_window(const std::string& html, style_function style, navigate_function navigate,
                      double max_width, double max_height, default_window_factory& factory,
                      dozudev_text_control& control, int64_t position);
    ~html_popup_window() override;

    // Applies the style function's answer when it changed, refitting the popup; false otherwise.
    bool update_style();

    html_control& html() const { return *m_html; }
    scroll_area_control& area() const { return *m_area; }

private:
    void fit();

    style_function m_style;
    html_control_style_info m_applied;
    vec2 m_max;
    SP<html_control> m_html;
    SP<scroll_area_control> m_area;
};
