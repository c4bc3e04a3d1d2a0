// The text control's fold buttons: one button in the gutter per foldable or folded line shown,
// reused across layouts by position, fading with the pointer when "fade_fold_buttons" is on; and
// the wrappers of the phantoms shown, reused across layouts by phantom id.

#include <algorithm>
#include <cmath>

#include "button_control.h"
#include "class_info.h"
#include "control_animation.h"
#include "fold_buttons.h"
#include "font_factory.h"
#include "layout_walks.h"
#include "measuring_font.h"
#include "phantom_object.h"
#include "px_event.h"
#include "render_context.h"
#include "scheme_globals.h"
#include "text_buffer.h"
#include "text_buffer_view.h"
#include "text_control.h"
#include "text_control_folds.h"
#include "theme_rule.h"
#include "token_storage.h"

namespace {

// Lays out, paints and fades the buttons in the gutter beside foldable lines, and keeps a wrapper
// control for each phantom that meets the viewport. A layout call lists the lines in view, reuses,
// creates or removes child buttons to match them, then applies the current opacity through
// step_fold_fade. Pointer events change the state in m_fold_fade, and when that asks for a
// restart, an added animation drives step_fold_fade over time. The pointer update has to come
// before the layout, because the layout reads that state to decide whether there are buttons at
// all.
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
    // The marker is half the shorter side, rounded down to whole pixels and centred: a 13 by 13
    // button gives s = 6 and x = y = 3, so the folded box spans 3 to 9 and the open bar is 2 high,
    // from 5 to 7.
    double s = std::floor(std::min(w, h) * 0.5);
    double x = std::floor((w - s) / 2), y = std::floor((h - s) / 2);
    // Full fade gives alpha 160 and a fade of 0.5 gives 80. The clamp keeps the product within
    // what a uint8_t can hold.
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
    // With fading on and the state hidden, lines stays empty, so the loop below removes the
    // buttons that are left.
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
    // Centres the button on the text height: a font of 16 and a size of 13 give o = 1. A font
    // smaller than the button gives a negative offset.
    double o = std::floor((font - size) / 2);
    std::vector<SP<fold_button_control>> kept;
    size_t next = 0;
    // Merges two lists that both run down the gutter: old buttons and new lines. A button survives
    // when a line sits at exactly its old y. This relies on m_fold_buttons being stored in line
    // order, as the end of this method leaves it.
    for (const SP<fold_button_control>& b : m_fold_buttons) {
        while (next < lines.size() && b->frame().y0 > o + lines[next].y)
            ++next;
        if (next < lines.size() && o + lines[next].y == b->frame().y0) {
            const fold_button_line& e = lines[next];
            if (e.folded)
                b->remove_attributes(attribute_expanded, true);
            else
                b->add_attributes(attribute_expanded, true);
            // The reused button may now stand for another block, so its position is rewritten; the
            // click callback reads it from here.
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
    // The kept buttons are in line order and carry their line's point, so one index is enough to
    // pair them; a line that does not match the next kept button gets a new one.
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
        // The button is captured as a raw pointer, since a counted one stored in its own callback
        // would keep it alive forever. Position and expanded state are read at the click, because
        // a reused button changes both.
        b->set_callback([raw, view] {
            toggle_fold_button(*view, raw->fold_position,
                               (raw->attributes() & attribute_expanded) != 0);
        });
        b->set_frame({x, o + e.y, x + size, o + e.y + size});
        add_child(b.get());
        all.push_back(b);
    }
    m_fold_buttons = std::move(all);
    // A new button starts with fade 1; this brings it to the current opacity at once instead of
    // letting it show fully in the middle of a fade.
    step_fold_fade(now());
}

bool dozudev_text_control::step_fold_fade(double t) {
    bool fade_enabled = m_view->draw.fade_fold_buttons;
    bool more = m_fold_fade.step(t, fade_enabled);
    float opacity = float(m_fold_fade.opacity(t, fade_enabled));
    for (const SP<fold_button_control>& b : m_fold_buttons) {
        // A button is repainted only when its opacity really changed, so a layout or tick with a
        // steady fade costs no drawing.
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
        // The fade learns of the move first: if this takes it out of the hidden state, the layout
        // that follows can already create the buttons.
        restart = m_fold_fade.on_move(in_gutter, event.velocity, t);
        if (in_gutter)
            layout_fold_buttons();
    } else if (event.type == px_event_leave) {
        // No layout here, so the existing buttons stay in place while they fade out.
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

// ---- phantoms ----

rect phantom_wrapper_control::clip_rect() const {
    // Works from the wrapper's frame back to the text area's edges. With the parent at x 0 and 800
    // wide, text_offset 41 and the wrapper at x 21, the clip runs from 20 to 779: the first 20
    // pixels, which lie over the gutter, are cut.
    rect own = frame();
    rect outer = parent() ? parent()->frame() : rect{};
    return {text_offset - outer.x0 - own.x0, -own.y0, outer.width() - own.x0,
            outer.height() - own.y0};
}

void phantom_wrapper_control::draw(px_render_context& context, const rect&, vec2) {
    // The clip stays in force while the child paints.
    context.clip_rect(clip_rect());
}

void dozudev_text_control::drop_phantom_wrappers() {
    m_phantom_wrappers.for_each([this](int64_t, SP<phantom_wrapper_control>& w) {
        if (w)
            remove_child(w.get());
    });
    m_phantom_wrappers = phantom_map<SP<phantom_wrapper_control>>();
}

void dozudev_text_control::layout_phantoms() {
    TextBufferView& v = *m_view;
    TokenStorage& storage = v.buffer->storage();
    std::vector<object_rect> found;
    if (!storage.phantoms().empty() && v.renderer) {
        // The layout index read below has to be current before rectangles are taken from it.
        v.renderer->ensure_layout();
        double z = v.zoom_level > 0 ? double(v.zoom_level) : 1.0;
        layout_rect clip{v.viewport_position.x * z, v.viewport_position.y * z,
                         (v.viewport_position.x + v.viewport_size.x) * z,
                         (v.viewport_position.y + v.viewport_size.y) * z};
        object_rects(storage, v.renderer->layout_index(), found, clip, -1);
        // The walk hands over whole nodes: keep what the viewport meets.
        found.erase(std::remove_if(found.begin(), found.end(),
                                   [&clip](const object_rect& o) {
                                       return o.y1 <= clip.y0 || o.y0 >= clip.y1;
                                   }),
                    found.end());
    }
    // When nothing is in view but wrappers remain from an earlier layout, the method goes on, so
    // that the last loop can remove them.
    if (found.empty() && m_phantom_wrappers.size() == 0)
        return;
    double e = text_offset() + 1;
    phantom_map<SP<phantom_wrapper_control>> next;
    for (const object_rect& o : found) {
        const PhantomEntry* entry = nullptr;
        // The rectangle names only the object; the entry supplies the id under which its wrapper
        // is kept. Objects that belong to no phantom are skipped.
        for (const PhantomEntry& p : storage.phantoms())
            if (p.token && p.token->object == o.object) {
                entry = &p;
                break;
            }
        if (!entry)
            continue;
        int64_t id = int64_t(entry->id);
        rect f{o.x0 + e, o.y0, o.x1 + e, o.y1};
        SP<phantom_wrapper_control> w;
        if (SP<phantom_wrapper_control>* kept = m_phantom_wrappers.find(id))
            w = *kept;
        if (!w) {
            w = make_sp<phantom_wrapper_control>();
            if (control* shown = o.object->create_control())
                w->add_child(SP<control>(shown).get());
            w->set_z_order(1);
            w->text_offset = e;
            w->set_frame(f);
            add_child(w.get());
        } else {
            w->text_offset = e;
            if (!(w->frame() == f))
                w->set_frame(f);
        }
        // The child fills the wrapper in the wrapper's own coordinates, for new and reused
        // wrappers alike, so a resized phantom resizes its control.
        for (const SP<control>& child : w->children())
            child->set_frame({0, 0, f.width(), f.height()});
        next.insert(id, w);
    }
    // Wrappers whose id did not come up again leave the control. Doing this after the loop lets
    // reused ones stay attached throughout.
    m_phantom_wrappers.for_each([this, &next](int64_t id, SP<phantom_wrapper_control>& w) {
        if (w && !next.find(id))
            remove_child(w.get());
    });
    m_phantom_wrappers = std::move(next);
}
