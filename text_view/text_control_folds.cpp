// The text control's fold buttons: one button in the gutter per foldable or folded line shown,
// reused across layouts by position, fading with the pointer when "fade_fold_buttons" is on.

#include <algorithm>
#include <cmath>

#include "button_control.h"
#include "class_info.h"
#include "control_animation.h"
#include "fold_buttons.h"
#include "font_factory.h"
#include "measuring_font.h"
#include "px_event.h"
#include "render_context.h"
#include "scheme_globals.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_folds.h"
#include "theme_rule.h"

namespace {

class fold_button_animation final : public control_animation {
public:
    explicit fold_button_animation(dozudev_text_control& control) : m_control(control) {}
    substring property_name() const override { return substring("fold_button_animation"); }
    bool step(double time_seconds) override { return m_control.step_fold_fade(time_seconds); }

private:
    dozudev_text_control& m_control;
};

} // namespace

const class_info* fold_button_control::static_class_info() {
    static const class_info info{"fold_button_control", button_control::record(),
                                 property_table::create()};
    return &info;
}

const class_info* fold_button_control::get_class_info() const {
    return static_class_info();
}

void fold_button_control::draw(px_render_context& context, const rect& dirty, vec2 offset) {
    button_control::draw(context, dirty, offset);
    if (fade <= 0)
        return;
    double w = width(), h = height();
    double s = std::floor(std::min(w, h) * 0.5);
    double x = std::floor((w - s) / 2), y = std::floor((h - s) / 2);
    uint8_t a = uint8_t(std::lround(160 * std::clamp(double(fade), 0.0, 1.0)));
    color c = make_color(110, 110, 110, a);
    if (attributes() & attribute_expanded)
        context.draw_box({x, y + s / 2 - 1, x + s, y + s / 2 + 1}, c, {}, {});
    else
        context.draw_box({x, y, x + s, y + s}, c, {}, {});
}

void dozudev_text_control::layout_fold_buttons() {
    TextBufferView& v = *m_view;
    bool fade_enabled = v.draw.fade_fold_buttons;
    std::vector<fold_button_line> lines;
    if (v.draw.gutter && v.draw.fold_buttons &&
        (m_fold_fade.state() != fold_fade::hidden || !fade_enabled)) {
        double z = v.zoom_level > 0 ? double(v.zoom_level) : 1.0;
        double y0 = v.viewport_position.y * z;
        lines = fold_button_lines(v, y0, y0 + v.viewport_size.y * z);
    }
    FontFactory* f = v.font_factory;
    auto scaled = [f](double value) { return f ? f->dpi_scale_round(value) : std::round(value); };
    double x =
        v.renderer->gutter_width(v.draw.line_numbers != 0) + scaled(0) - scaled(4) - frame().x0;
    double font = v.draw.fonts[0] ? double(v.draw.fonts[0]->height()) : v.line_height();
    double size = scaled(13);
    double o = std::floor((font - size) / 2);
    std::vector<SP<fold_button_control>> kept;
    size_t next = 0;
    for (const SP<fold_button_control>& b : m_fold_buttons) {
        while (next < lines.size() && b->frame().y0 > o + lines[next].y)
            ++next;
        if (next < lines.size() && o + lines[next].y == b->frame().y0) {
            const fold_button_line& e = lines[next];
            if (e.folded)
                b->remove_attributes(attribute_expanded, true);
            else
                b->add_attributes(attribute_expanded, true);
            b->fold_position = e.point;
            b->set_frame({x, o + e.y, x + size, o + e.y + size});
            kept.push_back(b);
            ++next;
        } else {
            remove_child(b.get());
        }
    }
    // Entries still without a button get one.
    std::vector<SP<fold_button_control>> all;
    size_t k = 0;
    for (const fold_button_line& e : lines) {
        if (k < kept.size() && kept[k]->fold_position == e.point) {
            all.push_back(kept[k++]);
            continue;
        }
        SP<fold_button_control> b = make_sp<fold_button_control>();
        if (!e.folded)
            b->add_attributes(attribute_expanded, false);
        b->fold_position = e.point;
        fold_button_control* raw = b.get();
        SP<TextBufferView> view = m_view;
        b->set_callback([raw, view] {
            toggle_fold_button(*view, raw->fold_position,
                               (raw->attributes() & attribute_expanded) != 0);
        });
        b->set_frame({x, o + e.y, x + size, o + e.y + size});
        add_child(b.get());
        all.push_back(b);
    }
    m_fold_buttons = std::move(all);
    step_fold_fade(now());
}

bool dozudev_text_control::step_fold_fade(double t) {
    bool fade_enabled = m_view->draw.fade_fold_buttons;
    bool more = m_fold_fade.step(t, fade_enabled);
    float opacity = float(m_fold_fade.opacity(t, fade_enabled));
    for (const SP<fold_button_control>& b : m_fold_buttons) {
        if (b->fade != opacity) {
            b->fade = opacity;
            b->invalidate_all();
        }
    }
    return more;
}

void dozudev_text_control::on_gutter_pointer(const px_event& event) {
    double t = now();
    bool restart = false;
    if (event.type == px_event_move) {
        rect visible = visible_frame_in_window();
        bool in_gutter =
            event.position.x >= visible.x0 && event.position.x < visible.x0 + text_offset();
        restart = m_fold_fade.on_move(in_gutter, event.velocity, t);
        if (in_gutter)
            layout_fold_buttons();
    } else if (event.type == px_event_leave) {
        restart = m_fold_fade.on_leave(t);
    }
    if (restart)
        add_animation(std::make_unique<fold_button_animation>(*this));
}

bool dozudev_text_control::on_pointer_leave() {
    on_gutter_pointer([] {
        px_event e{};
        e.type = px_event_leave;
        return e;
    }());
    return false;
}
