/*
 * Positions in the main view are divided by scale() and reduced by the minimap's own scroll to
 * land in the control. Scrolling goes through sync_scroll, which places the second view; painting
 * and hit tests then both derive the box from the two views through viewport_box. Input runs the
 * other way: a press either centres the clicked text in the main view or starts a drag whose
 * handler turns pointer positions into scroll positions. The wrap width has to be passed on before
 * content heights are read, because those depend on where lines break.
 */
#include "minimap_control.h"

#include <algorithm>
#include <cmath>

#include "class_info.h"
#include "clock.h"
#include "control_animation.h"
#include "drag_handler.h"
#include "font_factory.h"
#include "property_impl.h"
#include "px_canvas.h"
#include "px_event.h"
#include "render_context.h"
#include "scheme_globals.h"
#include "settings.h"
#include "styler.h"
#include "text_buffer.h"
#include "text_buffer_selection.h"
#include "text_buffer_view.h"
#include "theme_rule.h"
#include "view_editing.h"
#include "window.h"

namespace {

// Follows the pointer after a press on the box (or beside it, when a click does not jump there).
class minimap_drag_handler final : public drag_handler {
public:
    // The parameter is already moved from when m_main is set, so the later initialisers read
    // m_minimap, which relies on the order of the fields. m_start is taken before follow can
    // scroll, so Escape returns to the position before the press.
    minimap_drag_handler(SP<dozudev_minimap_control> minimap, vec2 press)
        : m_minimap(std::move(minimap)), m_main(m_minimap->main_view()),
          m_start(m_main->viewport_position) {
        rect area = m_minimap->frame_in_window();
        rect box = m_minimap->viewport_box(area);
        // The edges are floored as in draw, so the test matches the painted box. A press inside
        // keeps its distance from the box's top for the whole drag; one outside uses half the
        // height, which centres the box on the pointer.
        if (press.y >= std::floor(box.y0) && press.y < std::floor(box.y1)) {
            m_grab = press.y - box.y0;
        } else {
            m_grab = box.height() / 2;
            follow(press);
        }
    }

    int32_t on_pointer_event(const px_event& e) override {
        switch (e.type) {
        case px_event_key:
            if (e.down && e.key == px_key_escape) {
                m_main->set_viewport_position(m_start, true);
                return drag_done;
            }
            return drag_continue;
        case px_event_button:
            // A button event with clicks at 0 is the release.
            return e.button == 1 && e.clicks == 0 ? drag_done : drag_continue_handled;
        case px_event_move:
            follow(e.position);
            return drag_continue_handled;
        default:
            return drag_continue;
        }
    }

private:
    void follow(vec2 pointer) {
        rect area = m_minimap->frame_in_window();
        rect box = m_minimap->viewport_box(area);
        TextBufferView& mini = *m_minimap->minimap_view();
        // t is the wanted distance from the area's top to the box's top. With an area 600 high,
        // scaled content of 1000 and a box of 100, travel is 500, so t = 250 scrolls to half the
        // limit.
        double t = pointer.y - m_grab - area.y0;
        double content = mini.renderer->content_size().y / m_minimap->scale();
        double travel = std::min(area.height(), content) - box.height();
        // Past the bottom the box stays at the end: nothing below this view clamps the position.
        double fraction = std::clamp(t / std::max(1.0, travel), 0.0, 1.0);
        double limit = m_main->content_scroll_limit().y;
        m_main->set_viewport_position({0, std::floor(fraction * limit)}, false);
    }

    SP<dozudev_minimap_control> m_minimap;
    SP<TextBufferView> m_main;
    vec2 m_start;
    double m_grab = 0;
};

} // namespace

// The minimap takes its width from the text it mirrors, so the width is found by repeated
// substitution. With available 1000, scale 10 and most 150 it runs 100, 90, 91, 90 and so on,
// ending at 90. A zero, negative or NaN scale gives 0.
double minimap_preferred_width(double available, double scale, double most) {
    double w = 0;
    if (!(scale > 0))
        return 0;
    for (int i = 0; i < 10; ++i)
        w = std::min(most, std::floor((available - w) / scale));
    return std::max(0.0, w);
}

dozudev_minimap_control::dozudev_minimap_control(SP<TextBufferView> main_view, FontFactory* fonts)
    : m_main(std::move(main_view)) {
    m_view = make_sp<TextBufferView>(m_main->buffer, fonts);
    m_view->set_settings(m_main->view_settings);
    m_view->selection = m_main->selection;
    TextBuffer& buffer = *m_main->buffer;
    // The callback holds a raw this; passing this as the owner as well is what lets the destructor
    // find the registrations.
    auto repaint = [this] { invalidate_all(); };
    buffer.add_load_callback(this, repaint);
    buffer.add_modified_listener(this, repaint);
    buffer.add_selection_modified_listener(this, repaint);
    m_view->add_changed_listener(this, repaint);
    m_view->add_fold_listener(this, repaint);
    // The find results (and other named regions) change in the shared selection state.
    m_view->selection->region_listeners.add(this, repaint);
    sync_scroll();
}

dozudev_minimap_control::~dozudev_minimap_control() {
    // The buffer and the selection are shared with the main view and can outlive this control, so
    // a callback left behind would run on a destroyed object.
    m_main->buffer->remove_listeners(this);
    m_view->remove_listeners(this);
    m_view->selection->region_listeners.remove_owner(this);
}

const class_info* dozudev_minimap_control::static_class_info() {
    using self = dozudev_minimap_control;
    // Built on the first call and kept, so the returned pointer stays valid. The defaults below
    // repeat the field initialisers and must change with them.
    static const class_info info = [] {
        class_info i{"minimap_control", control_class_info(), property_table::create()};
        i.properties->add(std::make_unique<property_impl<self, color_property>>(
            "viewport_color", &self::viewport_color, &self::set_viewport_color,
            make_color(68, 68, 68, 96)));
        i.properties->add(std::make_unique<property_impl<self, float>>(
            "viewport_opacity", &self::viewport_opacity, &self::set_viewport_opacity, 1.0f));
        return i;
    }();
    return &info;
}

void dozudev_minimap_control::set_viewport_color(color c) {
    if (c == m_viewport_color)
        return;
    m_viewport_color = c;
    invalidate_all();
}

void dozudev_minimap_control::set_viewport_opacity(float opacity) {
    if (opacity == m_viewport_opacity)
        return;
    m_viewport_opacity = opacity;
    invalidate_all();
}

const class_info* dozudev_minimap_control::get_class_info() const {
    return static_class_info();
}

double dozudev_minimap_control::scale() const {
    // A line height of 20 gives 10. The fallback of 1 keeps the divisions by the scale finite
    // before there is a usable line height.
    double s = m_main->line_height() * 0.5;
    return s > 0 ? s : 1.0;
}

void dozudev_minimap_control::follow_wrap_width() {
    // Both views must break lines at the same places, or scaled positions would not correspond. A
    // positive wrap_width wins, 0 means the main view's text width, and anything else uses its
    // viewport width.
    double w = m_main->draw.word_wrap && m_main->draw.wrap_width > 0 ? m_main->draw.wrap_width
                                                                     : m_main->viewport_size.x;
    if (m_main->draw.word_wrap && m_main->draw.wrap_width == 0)
        w = m_main->text_width;
    m_view->set_viewport_width(float(w));
}

void dozudev_minimap_control::sync_scroll() {
    follow_wrap_width();
    double s = scale();
    m_view->zoom_level = float(s);
    double main_content = m_main->renderer->content_size().y;
    double main_height = m_main->viewport_size.y;
    double y = 0;
    // Equal heights would divide by zero. Content shorter than the view gives a fraction that is
    // not positive and becomes 0; scrolling past the end is capped at 1.
    if (std::fabs(main_content - main_height) > 0.001) {
        double f = std::min(1.0, m_main->viewport_position.y / (main_content - main_height));
        if (!(f > 0))
            f = 0;
        // Only the part of the scaled content that does not fit is scrolled: 1000 high in a frame
        // of 600 leaves 400, so a main view halfway down puts the minimap at 200.
        double overflow = std::max(0.0, m_view->renderer->content_size().y / s - frame().height());
        y = std::floor(overflow * f);
    }
    m_view->viewport_position = {0, y};
    m_view->shown_position = {0, y};
    invalidate_all();
}

rect dozudev_minimap_control::viewport_box(const rect& area) const {
    double e = 1.0 / scale();
    // At scale 10, a main position of 4500 with the minimap scrolled to 200 puts the box 250 below
    // the area's top.
    vec2 top_left = m_main->viewport_position * e - m_view->viewport_position;
    vec2 size = m_main->viewport_size * e;
    return {area.x0 + top_left.x, area.y0 + top_left.y, area.x0 + top_left.x + size.x,
            area.y0 + top_left.y + size.y};
}

namespace {

// Sets the hover attribute once the pointer has rested over the minimap for the hover delay.
class hover_animation final : public control_animation {
public:
    hover_animation(dozudev_minimap_control& minimap, double start)
        : m_minimap(minimap), m_start(start) {}
    substring property_name() const override { return substring("hover_animation"); }
    bool step(double now) override {
        // Returning true keeps the wait running. The start comes from the control's now(), so the
        // time passed here must be on the same base.
        if (now < m_start + dozudev_minimap_control::hover_delay)
            return true;
        m_minimap.add_attributes(attribute_hover, true);
        return false;
    }

private:
    dozudev_minimap_control& m_minimap;
    double m_start;
};

} // namespace

double dozudev_minimap_control::now() const {
    return clock ? clock() : double(clock_now_ms()) / 1000.0;
}

void dozudev_minimap_control::on_pointer_move(const px_event& event) {
    if (attributes() & attribute_hover)
        return;
    // A pointer on its way in (where it will be in 0.1 s) shows the box at once.
    vec2 ahead = event.position + event.velocity * 0.1;
    rect f = visible_frame_in_window();
    // A still pointer would predict its own position and skip the wait, hence the test for
    // movement.
    bool moving = event.velocity.x != 0 || event.velocity.y != 0;
    if (moving && ahead.x >= f.x0 && ahead.x < f.x1 && ahead.y >= f.y0 && ahead.y < f.y1) {
        remove_animation(substring("hover_animation"));
        add_attributes(attribute_hover, true);
        return;
    }
    add_animation(std::make_unique<hover_animation>(*this, now()));
}

bool dozudev_minimap_control::on_pointer_leave() {
    // A wait still pending would otherwise set the hover attribute after the pointer has left.
    remove_animation(substring("hover_animation"));
    remove_attributes(attribute_hover, true);
    return control::on_pointer_leave();
}

bool dozudev_minimap_control::on_event(const px_event& event) {
    if (event.type == px_event_move)
        on_pointer_move(event);
    if (event.type != px_event_button || event.button != 1 || event.clicks == 0)
        return control::on_event(event);
    rect area = frame_in_window();
    rect box = viewport_box(area);
    vec2 p = event.position;
    bool in_box = p.y >= std::floor(box.y0) && p.y < std::floor(box.y1);
    bool jump = true;
    if (m_main->view_settings)
        m_main->view_settings->get_bool(substring("minimap_scroll_to_clicked_text"), jump);
    if (!in_box && jump) {
        // The minimap's scroll is added before scaling up to layout units: 300 down the control,
        // scrolled by 200 at scale 10, is layout y 5000.
        vec2 local{p.x - area.x0, p.y - area.y0 + m_view->viewport_position.y};
        int64_t point = m_view->text_point_at_layout(local * scale());
        view_show_point_at_center(*m_main, point, true);
    } else if (window* w = get_window()) {
        // The handler holds a counted reference, so the control lives as long as the drag.
        w->start_drag(make_sp<minimap_drag_handler>(SP<dozudev_minimap_control>(this), p));
    }
    return true;
}

void dozudev_minimap_control::draw(px_render_context& context, const rect& dirty, vec2) {
    follow_wrap_width();
    color background = make_color(255, 255, 255);
    if (auto* styler = dynamic_cast<Styler*>(m_view->buffer->storage().styler()))
        if (styler->scheme())
            background = color_from_float_color(styler->scheme()->globals().background);
    context.draw_box(dirty, background, {}, {});
    double s = scale();
    if (!m_view->buffer->loading()) {
        context.save_state();
        // The scroll is in control pixels, so it is applied before the shrinking scale; the clip
        // below is in layout units and is multiplied by s instead.
        context.translate(0, -m_view->viewport_position.y);
        context.scale(1 / s, 1 / s);
        px_canvas canvas(context, true);
        double top = m_view->viewport_position.y * s;
        layout_rect clip{0, top, width() * s, top + height() * s};
        m_view->draw_text(&canvas, clip, false, nullptr);
        context.restore_state();
    }
    if (m_viewport_opacity != 0) {
        rect box = viewport_box({0, 0, width(), height()});
        color c = m_viewport_color;
        // Opacity is stored unclamped and limited here; an alpha of 96 at opacity 0.5 becomes 48.
        uint8_t a =
            uint8_t(std::lround(color_alpha(c) * std::clamp(double(m_viewport_opacity), 0.0, 1.0)));
        c = (c & 0x00ffffffu) | (color(a) << 24);
        float r = float(ui_scale() > 0 ? ui_scale() : 1.0);
        corner_radii radii{{r, r, r, r}};
        context.draw_box({std::floor(box.x0), std::floor(box.y0), width(), std::floor(box.y1)}, c,
                         radii, {});
    }
}

size_constraints dozudev_minimap_control::get_size_constraints() {
    size_constraints c;
    // Without a parent the available width is 0, and so is the preferred width.
    double available = parent() ? parent()->width() - m_main->text_x_offset() : 0;
    double most = std::floor(150 / std::max(1.0, dpi_scale()));
    c.preferred = {minimap_preferred_width(available, scale(), most), 0};
    return c;
}

void dozudev_minimap_control::layout() {
    control::layout();
    m_view->viewport_size = {width(), height()};
    // Comes after the size is set, so that lines wrap by the main view's width and not the narrow
    // control's.
    follow_wrap_width();
}
