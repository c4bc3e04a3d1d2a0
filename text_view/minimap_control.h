#pragma once
// dozudev_minimap_control: the narrow picture of the whole buffer beside a text control. It owns a
// second view over the buffer that shares the main view's selection, draws it scaled down so that
// each line of the main view is 2 pixels high, marks what the main view shows with a translucent
// box, follows the main view's scrolling (sync_scroll, which the owner calls on every viewport
// change) and scrolls the main view when clicked or dragged.
//
// UI thread only.

#include <functional>

#include "color.h"
#include "control.h"
#include "geometry.h"
#include "ref_counted.h"

class FontFactory;
class TextBufferView;

class dozudev_minimap_control : public control {
public:
    dozudev_minimap_control(SP<TextBufferView> main_view, FontFactory* fonts);
    ~dozudev_minimap_control() override;

    static const class_info* static_class_info();
    const class_info* get_class_info() const override;

    // Follows the main view: the wrap width, the scale and the scroll; then repaints.
    void sync_scroll();
    // The main view's visible area in the minimap, over a rectangle of the control.
    rect viewport_box(const rect& area) const;
    // Half the main view's line height: one main line becomes 2 pixels.
    double scale() const;
    const SP<TextBufferView>& minimap_view() const { return m_view; }
    const SP<TextBufferView>& main_view() const { return m_main; }

    // The box's colour and opacity (0 hides it): theme properties "viewport_color" and
    // "viewport_opacity" of the class, so that a theme can fade the box in on hover. A change
    // repaints.
    color viewport_color() const { return m_viewport_color; }
    void set_viewport_color(color c);
    float viewport_opacity() const { return m_viewport_opacity; }
    void set_viewport_opacity(float opacity);

    // The clock of the hover wait, in seconds (monotonic by default; tests replace it).
    std::function<double()> clock;
    // Hovering: the pointer that rests over the minimap (or is on its way in) sets the control's
    // hover attribute, so a theme can fade the box in; the wait is 0.05 s.
    static constexpr double hover_delay = 0.05;

    // ---- control ----
    bool on_event(const px_event& event) override;
    bool on_pointer_leave() override;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    size_constraints get_size_constraints() override;
    void layout() override;

private:
    void follow_wrap_width();
    void on_pointer_move(const px_event& event);
    double now() const;

    SP<TextBufferView> m_main;
    SP<TextBufferView> m_view;
    color m_viewport_color = make_color(68, 68, 68, 96);
    float m_viewport_opacity = 1;
};

// The minimap's preferred width beside a text area `available` wide (the parent's width less the
// main view's gutter and margin): iterated towards available / (scale + 1), never over `most`.
double minimap_preferred_width(double available, double scale, double most);
