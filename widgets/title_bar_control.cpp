/*
 * Puts a coloured band above a content control and lets the band shrink to nothing. The band's
 * height comes from outside through set_band_height; a new colour or a window change sets it back
 * to 0, so it has to be given again afterwards. Full-screen events set a flag, and layout turns
 * flag and height into the frames of band and content.
 */
#include "title_bar_control.h"

#include "class_info.h"
#include "layer.h"
#include "property_impl.h"
#include "px_event.h"
#include "px_gtk_window_geometry.h"
#include "render_context.h"
#include "window.h"

void title_bar_background_control::draw(px_render_context& context, const rect& dirty, vec2) {
    if (height() == 0)
        return;
    // The cast relies on this control being added only to a title_bar_control, as that class's
    // constructor does.
    auto* bar = static_cast<title_bar_control*>(parent());
    rect r = rect_intersect({0, 0, width(), height()}, dirty);
    if (r.empty())
        return;
    texture_ref fill;
    fill.tint = bar->bg();
    context.draw_texture(r, fill);
}

std::unique_ptr<layer> title_bar_background_control::create_layer(layer* parent_layer) {
    if (height() == 0)
        return nullptr;
    return control::create_layer(parent_layer);
}

const class_info* title_bar_control::record() {
    static const class_info r = [] {
        using self = title_bar_control;
        class_info info{"title_bar_control", control_class_info(), property_table::create()};
        info.properties->add(std::make_unique<property_impl<self, color_property>>(
            "fg", &self::fg, &self::set_fg, color(0)));
        info.properties->add(std::make_unique<property_impl<self, color_property>>(
            "bg", &self::bg, &self::set_bg, color(0)));
        return info;
    }();
    return &r;
}
const class_info* title_bar_control::get_class_info() const {
    return record();
}

title_bar_control::title_bar_control(control* content)
    : is_full_screen(&px_window_is_fullscreen), m_background(new title_bar_background_control),
      m_content(content) {
    set_class("title_bar");
    add_child(m_background.get());
    add_child(content);
    control::set_focus(content);
}

void title_bar_control::set_fg(color c) {
    // An unchanged colour must stop here, because colors_changed would drop the band's height.
    if (c == m_fg)
        return;
    m_fg = c;
    colors_changed();
}

void title_bar_control::set_bg(color c) {
    if (c == m_bg)
        return;
    m_bg = c;
    colors_changed();
}

void title_bar_control::set_band_height(double h) {
    if (h == m_band_height)
        return;
    m_band_height = h;
    set_needs_layout();
}

void title_bar_control::colors_changed() {
    // Tested before the height is cleared, as only an open band changes the layout. With a band of
    // 30, a new colour gives the content the full height until set_band_height is called again.
    if (m_band_height != 0)
        set_needs_layout();
    m_band_height = 0;
    invalidate_all();
}

void title_bar_control::on_window_changed() {
    colors_changed();
}

void title_bar_control::layout() {
    if (!first_child())
        return;
    // The flag is checked against the window itself: without a native window, or with one that is
    // not full screen, the band comes back. Layout clears the flag but never sets it.
    if (m_collapsed) {
        window* w = get_window();
        px_window* native = w ? w->native_window() : nullptr;
        if (!native || !is_full_screen(native))
            m_collapsed = false;
    }
    double w = width(), h = height();
    if (!m_collapsed) {
        m_background->set_frame({0, 0, w, m_band_height});
        // A rect holds corners, not sizes: with a height of 400 and a band of 30 the content runs
        // from 30 to 400.
        m_content->set_frame({0, m_band_height, w, h});
    } else {
        m_background->set_frame({0, 0, w, 0});
        m_content->set_frame({0, 0, w, h});
    }
}

bool title_bar_control::on_event(const px_event& event) {
    if (event.type == event_entered_full_screen || event.type == event_left_full_screen) {
        m_collapsed = event.type == event_entered_full_screen;
        set_needs_layout();
        // Returning false leaves the event unhandled although the bar has reacted to it.
        return false;
    }
    return control::on_event(event);
}
