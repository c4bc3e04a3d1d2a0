/*
 * Holds a label's text, colours and font and turns them into one glyph run that measuring and
 * drawing share. run() shapes the text on demand and keeps the result in m_run. A new text, a
 * write through font_for_write() or new theme font options drop that run, while colour and shadow
 * changes keep it and only invalidate.
 */
#include "label_control.h"

#include <cmath>

#include "class_info.h"
#include "font.h"
#include "font_registry.h"
#include "property_impl.h"
#include "render_context.h"
#include "theme.h"
#include "tooltip.h"

const class_info* label_control::record() {
    static const class_info r = [] {
        using self = label_control;
        class_info info{"label_control", control_class_info(), property_table::create()};
        property_table& t = *info.properties;
        // Reads go through font(), writes such as "font.size" through font_for_write(), so a theme
        // write cannot leave a run shaped with the old font.
        add_compound_properties<self, font_descriptor>("font", &self::font, &self::font_for_write,
                                                       font_descriptor::get_class_info(), t);
        t.add(std::make_unique<property_impl<self, color_property>>(
            "fg", &self::text_color, &self::set_color, color(0xff000000u)));
        t.add(std::make_unique<property_alias_impl<self, color_property>>(
            "color", &self::text_color, &self::set_color));
        t.add(std::make_unique<property_impl<self, color_property>>(
            "shadow_color", &self::shadow_color, &self::set_shadow_color, color(0xff000000u)));
        t.add(std::make_unique<property_impl<self, vec2>>("shadow_offset", &self::shadow_offset,
                                                          &self::set_shadow_offset, vec2{}));
        return info;
    }();
    return &r;
}

const class_info* label_control::get_class_info() const {
    return record();
}

label_control::label_control(std::string text) : m_text(std::move(text)) {}

label_control::~label_control() {
    // The listener calls set_text() on this label, so it must go first: m_text is declared after
    // it and would otherwise be destroyed before it.
    m_text_binding.reset();
    drop_run();
}

void label_control::drop_run() {
    free_glyph_run(m_run);
    m_run = nullptr;
}

void label_control::set_text(std::string text) {
    if (text == m_text)
        return;
    m_text = std::move(text);
    // The run must go before the parent hears of the change, or a parent that measures at once
    // would get the old text's width.
    drop_run();
    invalidate_all();
    if (control* p = parent())
        p->on_child_changed(*this);
}

void label_control::bind_text(stream_source<std::string>* source) {
    auto binding = std::make_unique<fun_listener<std::string>>(
        [this](const std::string& text) { set_text(text); });
    source->add_listener(binding.get());
    // Moving the pointer leaves the listener at the address the source was given; the former
    // listener is destroyed here.
    m_text_binding = std::move(binding);
    m_text_binding->on_value_changed();
}

void label_control::set_color(color c) {
    if (c == m_text_color)
        return;
    m_text_color = c;
    // The colour is passed in at draw time, so the run stays valid and the size is unchanged.
    invalidate_all();
}

void label_control::set_shadow_color(color c) {
    if (c == m_shadow_color)
        return;
    m_shadow_color = c;
    invalidate_all();
}

void label_control::set_shadow_offset(vec2 offset) {
    if (offset == m_shadow_offset)
        return;
    m_shadow_offset = offset;
    invalidate_all();
    if (control* p = parent())
        p->on_child_changed(*this);
}

font_descriptor* label_control::font_for_write() {
    invalidate_all();
    drop_run();
    // The caller changes the font only after this returns; a call to run() in between would cache
    // the old shape again.
    return &m_font;
}

const glyph_run* label_control::run() {
    if (!m_run) {
        cached_font* f = m_font.get_font();
        m_run =
            f->font()->shape_utf8(reinterpret_cast<const uint8_t*>(m_text.data()), m_text.size());
    }
    return m_run;
}

void label_control::draw(px_render_context& context, const rect&, vec2) {
    cached_font* f = m_font.get_font();
    const glyph_run* r = run();
    // The shadow goes first so that the text lies over it.
    if (m_shadow_offset != vec2{})
        context.draw_glyphs(f, m_shadow_offset, m_shadow_color, r);
    context.draw_glyphs(f, {0, 0}, m_text_color, r);
}

size_constraints label_control::get_size_constraints() {
    const glyph_run* r = run();
    double w = std::ceil(r->width);
    double h = std::ceil(r->height);
    // A positive offset d adds |d - 1|: 3 adds 2, 1 adds 0 and 0.5 adds 0.5. Zero or negative
    // offsets add nothing.
    if (m_shadow_offset.x > 0)
        w += std::fabs(m_shadow_offset.x - 1);
    if (m_shadow_offset.y > 0)
        h += std::fabs(m_shadow_offset.y - 1);
    size_constraints c;
    c.min = c.max = c.preferred = {w, h};
    return c;
}

void label_control::on_theme_changed() {
    int32_t tag = 0;
    if (theme* t = get_theme(); t && t->font_options_tag() != -1)
        tag = t->font_options_tag();
    int32_t old = m_font.flags();
    // Only the bits above the lowest two are compared: old flags 0x13 with tag 0x10 count as
    // unchanged.
    if (tag != (old & ~3)) {
        // The descriptor keeps bold and italic as flags; the theme's options ride on the rest.
        m_font.set_flags(tag | (old & 3));
        drop_run();
        invalidate_all();
    }
    if (control* p = parent())
        p->on_child_changed(*this);
}

bool label_control::has_tooltip() {
    return !tooltip.empty();
}

control* label_control::create_tooltip() {
    return make_tooltip_control(get_theme(), tooltip);
}

void resize_to_fit(control& c) {
    vec2 o = c.frame().origin();
    vec2 s = c.get_size_constraints().min;
    c.set_frame({o.x, o.y, o.x + s.x, o.y + s.y});
}
