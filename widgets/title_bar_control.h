#pragma once
// title_bar_control: the top of a window that the toolkit draws itself: a band in the window's
// title colour above the window's content, collapsed while the window is full screen. UI thread
// only.

#include "color.h"
#include "control.h"

struct px_window;

// Paints the band in the title bar's background colour.
class title_bar_background_control : public control {
public:
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    std::unique_ptr<layer> create_layer(layer* parent_layer) override;
};

class title_bar_control : public control {
public:
    // Raw events the window offers along the focus chain when it enters and leaves full screen.
    static constexpr int32_t event_entered_full_screen = 17;
    static constexpr int32_t event_left_full_screen = 18;

    static const class_info* record();

    // Adds the background, then the content, which takes the focus.
    explicit title_bar_control(control* content);

    color fg() const { return m_fg; }
    color bg() const { return m_bg; }
    void set_fg(color c);
    void set_bg(color c);
    // The band's height; the window code that owns the title bar sets it.
    void set_band_height(double h);
    double band_height() const { return m_band_height; }
    bool collapsed() const { return m_collapsed; }

    // Whether a native window is full screen (a seam for tests; the platform's by default).
    bool (*is_full_screen)(px_window*);

    // ---- control ----
    const class_info* get_class_info() const override;
    void layout() override;
    bool on_event(const px_event& event) override;
    void on_window_changed() override;

private:
    void colors_changed();

    bool m_collapsed = false;
    double m_band_height = 0;
    SP<title_bar_background_control> m_background;
    SP<control> m_content;
    color m_fg = 0;
    color m_bg = 0;
};
