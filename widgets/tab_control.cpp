/*
 * Turns pointer events on one tab into requests to its strip (select, close, drag, context menu),
 * and places and paints the tab's content and close button. A child that changes size marks the
 * tab for layout, and the tab then reports itself to its parent. Painting depends on the strip
 * too, which says how far the neighbours cover the tab on each side. The owner pointer is raw and
 * can be null or cleared during the tab's life, so each use reads it afresh and checks it.
 */
#include "tab_control.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "class_info.h"
#include "command.h"
#include "geometry.h"
#include "pixels.h"
#include "pointer_scaling.h"
#include "property_impl.h"
#include "px_event.h"
#include "render_context.h"
#include "tabset_control.h"
#include "value.h"
#include "window.h"

namespace {

// "context_menu": asks the strip's handler for a menu at the pointer of the event that ran it.
class tab_context_menu_command final : public command {
public:
    explicit tab_context_menu_command(tab_control* tab) : m_tab(tab) {}
    const char* name() const override { return "context_menu"; }
    // Arguments that are no object, or that hold no "event" object, leave the point at (0, 0), and
    // the menu is still asked for there.
    void run(const value& args) override {
        int32_t x = 0, y = 0;
        if (args.is_object()) {
            const value_object* event = nullptr;
            if (value_object_get_object(args.as_object(), "event", event) && event)
                command_args_get_xy(*event, x, y);
        }
        tabset_control* owner = m_tab->owner();
        if (!owner)
            return;
        // The index is looked up in the strip instead of taken from the tab's stored one. A tab
        // the strip no longer lists stays at -1 and asks for nothing.
        int32_t index = -1;
        for (int32_t i = 0; i < owner->tab_count(); ++i)
            if (owner->tab_at(i) == m_tab)
                index = i;
        if (index >= 0 && owner->handler())
            owner->handler()->on_tab_context_menu({double(x), double(y)}, index);
    }

private:
    tab_control* m_tab;
};

// Out-of-range input is clamped first, since casting a float beyond the byte's range is undefined.
// Adding a half makes the cast round: 0.5 gives 127.5 + 0.5 = 128.
uint8_t to_byte(float c) {
    return static_cast<uint8_t>(std::clamp(c, 0.0f, 1.0f) * 255 + 0.5f);
}

} // namespace

// ---- tab_close_button ----

const class_info* tab_close_button::record() {
    // Built once, on the first call, and kept until the program ends, so the returned pointer
    // stays valid and can be compared.
    static const class_info r = [] {
        using self = tab_close_button;
        class_info info{"tab_close_button", button_control::record(), property_table::create()};
        info.properties->add(std::make_unique<property_impl<self, int32_t>>(
            "accent_tint_index", &self::accent_tint_index, &self::set_accent_tint_index, -1));
        info.properties->add(std::make_unique<property_impl<self, color_property>>(
            "accent_tint_modifier", &self::accent_tint_modifier, &self::set_accent_tint_modifier,
            0u));
        return info;
    }();
    return &r;
}

const class_info* tab_close_button::get_class_info() const {
    return record();
}

void tab_close_button::set_accent_tint_index(int32_t index) {
    if (index == m_accent_tint_index)
        return;
    m_accent_tint_index = index;
    apply_accent_tint();
}

void tab_close_button::set_accent_tint_modifier(color modifier) {
    if (modifier == m_accent_tint_modifier)
        return;
    m_accent_tint_modifier = modifier;
    apply_accent_tint();
}

// A negative index means no tint and returns without a repaint. An index of layer_count or more
// tints nothing but still repaints. accent_color is a plain field with no setter, so writing it
// has no effect on the layer until this is called.
void tab_close_button::apply_accent_tint() {
    if (m_accent_tint_index < 0)
        return;
    if (m_accent_tint_index < layer_count) {
        float_color f = color_blend(float_color_from_color(accent_color),
                                    float_color_from_color(m_accent_tint_modifier));
        // Red goes in the lowest byte and alpha in the highest: opaque red packs to 0xff0000ff.
        color packed = color(to_byte(f.r)) | color(to_byte(f.g)) << 8 | color(to_byte(f.b)) << 16 |
                       color(to_byte(f.a)) << 24;
        layer(m_accent_tint_index)->set_tint(packed);
    }
    invalidate_all();
}

// ---- tab_control ----

const class_info* tab_control::record() {
    static const class_info r = [] {
        using self = tab_control;
        class_info info{"tab_control", themed_control::record(), property_table::create()};
        info.properties->add(std::make_unique<property_impl<self, double>>(
            "max_margin_trim", &self::max_margin_trim, &self::set_max_margin_trim, 0.0));
        return info;
    }();
    return &r;
}

const class_info* tab_control::get_class_info() const {
    return record();
}

tab_control::tab_control(tabset_control* owner, control* content)
    : m_owner(owner), m_close_button(make_sp<tab_close_button>()) {
    if (content)
        add_child(content);
    // The owner is read when the button is clicked, not when the tab is built, so a click on a tab
    // whose owner was since cleared does nothing.
    m_close_button->set_callback([this] {
        if (m_owner)
            m_owner->close_tab(this);
    });
    add_child(m_close_button.get());
}

tab_control::~tab_control() = default;

// Skips the close button by pointer, so the result is right wherever the button stands among the
// children. Null when the button is the only child.
control* tab_control::content() const {
    control* first = nullptr;
    for (control* c = first_child(); c; c = c->next_sibling())
        if (c != m_close_button.get())
            first = first ? first : c;
    return first;
}

void tab_control::set_max_margin_trim(double trim) {
    // The scaled and rounded value is what is compared and stored, so max_margin_trim() returns
    // that and not the argument.
    double s = dpi_scale_round(trim);
    if (s == m_max_margin_trim)
        return;
    m_max_margin_trim = s;
    if (control* p = parent())
        p->on_child_changed(*this);
}

// Margins plus content, plus a scaled gap of 6 and the close button when that has a width. With
// side margins of 20, a 60 wide content and a 16 wide button at scale 1 this is 20 + 60 + 20 + 6 +
// 16 = 122.
size_constraints tab_control::get_size_constraints() {
    vec2 p = content() ? content()->get_size_constraints().preferred : vec2{};
    rect m = content_margin();
    size_constraints c;
    c.preferred = {m.x0 + p.x + m.x1, m.y0 + p.y + m.y1};
    double bw = m_close_button->get_size_constraints().preferred.x;
    if (bw > 0)
        c.preferred.x += dpi_scale_round(6) + bw;
    return c;
}

void tab_control::layout() {
    double w = width(), h = height();
    // The button gets its minimum size before anything else, because its width decides below
    // whether it fits. Its old position is kept until the new one is known.
    rect bf = m_close_button->frame();
    vec2 bmin = m_close_button->get_size_constraints().min;
    m_close_button->set_frame({bf.x0, bf.y0, bf.x0 + bmin.x, bf.y0 + bmin.y});

    control* c = content();
    vec2 p = c ? c->get_size_constraints().preferred : vec2{};
    // The button may squeeze the content down to 12 units, or to its preferred width if that is
    // less, before it has to go.
    double narrow = std::min(p.x, 12.0);
    rect m = content_margin();
    double left = m.x0, right = m.x1;
    double f = get_size_constraints().preferred.x;
    if (f > w) {
        // Half the shortage comes off each side, up to the trim limit. Wanting 140 in 135 with a
        // trim of 10 gives t = 2.5: a left margin of 20 becomes 17 and a right one 17.5.
        double t = std::min(m_max_margin_trim, (f - w) / 2);
        left = std::max(0.0, m.x0 - std::ceil(t));
        right = std::max(0.0, m.x1 - t);
    }
    double gap = dpi_scale_round(6);
    double bw = m_close_button->width();
    bool shows = bw > 0 && bw + gap + narrow <= w - (left + right);
    double bx = shows ? w - right - bw : std::ceil(w) + 1;
    double end = shows ? bx - gap : w - right;
    // Content that is cut short may run a little past its end: 5 units into the gap before the
    // button, or 2 into the right margin when there is no button.
    if (p.x > end - left)
        end += shows ? 5 : 2;
    end = std::ceil(end);
    // A tab that slid keeps its height only to rounding (its edges moved by fractional amounts:
    // 28 may read 27.999999999999996), and the centring rounds at halves: the noise is taken off
    // first, or the content would sit a unit higher after some slides and not after others.
    double room = std::round((h - m.y0 - m.y1 - p.y) * 256) / 256;
    // Content taller than the space between the margins starts at the top margin and overflows
    // downwards.
    double y0 = std::max(m.y0, std::round(room / 2) + m.y0);
    if (c)
        c->set_frame({left, y0, end, y0 + p.y});
    m_close_button->set_position({bx, y0});
    m_hit_mask.clear();
    m_hit_mask_width = m_hit_mask_height = 0;
}

void tab_control::on_child_changed(control&) {
    set_needs_layout();
    if (control* p = parent())
        p->on_child_changed(*this);
}

// The flag is up only while the base class tests the point. A draw made during that time takes the
// plain path, so neither the fade nor the covered-on-both-sides case changes its outcome.
bool tab_control::hit_test(vec2 point) {
    m_in_hit_test = true;
    bool hit = themed_control::hit_test(point);
    m_in_hit_test = false;
    return hit;
}

void tab_control::add_commands(std::vector<command*>& out) {
    themed_control::add_commands(out);
    out.push_back(new tab_context_menu_command(this));
}

bool tab_control::on_event(const px_event& event) {
    if (event.type != px_event_button || !m_owner)
        return themed_control::on_event(event);
    if (event.button == 1 && event.clicks >= 1 &&
        !(event.modifiers & (px_mod_ctrl | px_mod_alt | px_mod_super))) {
        // Selecting calls out to the strip's handler, which may let go of this tab. The extra
        // reference keeps it alive until the drag handler has been created with its own.
        SP<tab_control> keep(this);
        m_owner->select_tab(m_index, tab_select_always_notify);
        if (window* w = get_window())
            w->start_drag(make_sp<tab_drag_handler>(this, event.position,
                                                    event.position - frame_in_window().origin()));
        return true;
    }
    // A count of 0 marks a release. Return straight after close_tab without touching members, as
    // the tab may be gone by then.
    if (event.button == 3 && event.clicks == 0) {
        m_owner->close_tab(this);
        return true;
    }
    return false;
}

void tab_control::draw(px_render_context& context, const rect& dirty, vec2 offset) {
    if (m_in_hit_test || !m_owner) {
        themed_control::draw(context, dirty, offset);
        return;
    }
    // Overlaps under 1e-10 count as none, so rounding noise in the tab positions does not start a
    // fade. Covered on both sides, the tab paints nothing.
    auto [left, right] = m_owner->neighbour_overlaps(this);
    if (left < 1e-10 && right < 1e-10) {
        themed_control::draw(context, dirty, offset);
        return;
    }
    if (left > 1e-10 && right > 1e-10)
        return;
    double f = dpi_scale_round(6);
    double w = width(), h = height();
    // The band lies inside the covered part, against its inner edge. A left overlap of 13 at scale
    // 1 gives a band from 7 to 13.
    if (right > 1e-10)
        draw_with_fade(context, dirty, {w - right, 0, w - right + f, h * 0.2}, true);
    else
        draw_with_fade(context, dirty, {left - f, 0, left, h * 0.2}, false);
}

// Saves the pixels behind the band, draws the tab, then blends the saved pixels back with an alpha
// that grows towards the covered side. The copy must be taken before the draw, or it would hold
// the tab itself.
void tab_control::draw_with_fade(px_render_context& context, const rect& dirty, const rect& band,
                                 bool covered_right) {
    double w = width(), h = height();
    context.save_state();
    if (covered_right)
        context.clip_rect({0, 0, band.x1 - 1, h});
    else
        context.clip_rect({band.x0 + 1, 0, w, h});

    vec2 s = context.get_scale(), o = context.get_origin();
    // The band is worked out in local units, but pixels are addressed in device ones. It is then
    // cut to the clip and to the buffer, which keeps the loops below inside the pixel memory.
    rect device{std::ceil(band.x0 * s.x + o.x), std::ceil(band.y0 * s.y + o.y),
                std::ceil(band.x1 * s.x + o.x), std::ceil(band.y1 * s.y + o.y)};
    irect b = rect_to_irect_clamped(device);
    irect clip = context.get_clip();
    b = {std::max(b.x0, clip.x0), std::max(b.y0, clip.y0), std::min(b.x1, clip.x1),
         std::min(b.y1, clip.y1)};
    pixel_buffer pixels;
    // Without pixel access, or with nothing of the band visible, the tab is still drawn, cut by
    // the clip but not faded.
    bool have = context.get_pixels(pixels) && !b.empty();
    if (have) {
        b = {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, pixels.width),
             std::min(b.y1, pixels.height)};
        have = !b.empty();
    }
    std::vector<uint32_t> copy;
    int32_t bw = 0, bh = 0;
    if (have) {
        bw = b.x1 - b.x0;
        bh = b.y1 - b.y0;
        std::vector<uint8_t> ramp(static_cast<size_t>(bw));
        for (int32_t i = 0; i < bw; ++i) {
            double u = double(i) / bw;
            // Smoothstep, flat at both ends. Five columns covered on the left get alphas 255, 228,
            // 165, 89 and 26.
            double v = 255 * (3 - 2 * u) * u * u;
            ramp[static_cast<size_t>(i)] = static_cast<uint8_t>(covered_right ? v : 255 - v);
        }
        copy.resize(static_cast<size_t>(bw) * static_cast<size_t>(bh));
        for (int32_t y = 0; y < bh; ++y) {
            const uint32_t* row = pixels.pixels + static_cast<ptrdiff_t>(b.y0 + y) * pixels.stride;
            for (int32_t x = 0; x < bw; ++x) {
                uint32_t px = row[b.x0 + x];
                uint32_t a = ramp[static_cast<size_t>(x)];
                // Colours are multiplied by the alpha, as the source-over blend takes
                // premultiplied pixels. The background's own alpha is dropped, so it counts as
                // opaque.
                uint32_t r = ((px >> 16) & 0xff) * a / 255;
                uint32_t g = ((px >> 8) & 0xff) * a / 255;
                uint32_t bl = (px & 0xff) * a / 255;
                copy[static_cast<size_t>(y) * bw + x] = a << 24 | r << 16 | g << 8 | bl;
            }
        }
    }
    themed_control::draw(context, dirty, {});
    if (have)
        blend_argb_source_over(pixels.pixels, pixels.stride, b.x0, b.y0, copy.data(), bw, bw, bh);
    context.restore_state();
}

// ---- tab_drag_handler ----

tab_drag_handler::tab_drag_handler(tab_control* tab, vec2 press_point, vec2 grab_offset)
    : m_tab(tab), m_press_point(press_point), m_grab_offset(grab_offset) {}

// Only the press of Escape or the release of the left button ends the drag; other keys and buttons
// leave it running.
int32_t tab_drag_handler::on_pointer_event(const px_event& event) {
    switch (event.type) {
    case px_event_key:
        return event.key == px_key_escape && event.down ? drag_done : drag_continue;
    case px_event_button:
        return event.button == 1 && event.clicks == 0 ? drag_done : drag_continue;
    case px_event_move: {
        vec2 d = event.position - m_press_point;
        // Compares squares to avoid a root, and strictly: a move of 3 gives 9 and does not start,
        // 3.1 gives 9.61 and does. No flag records the start, so every later move beyond the limit
        // that arrives here calls the strip again.
        if (d.x * d.x + d.y * d.y > 9) {
            if (tabset_control* owner = m_tab->owner())
                owner->begin_tab_drag(m_tab.get(), event.position, m_grab_offset);
        }
        return drag_continue_handled;
    }
    default:
        return drag_continue;
    }
}
