#pragma once
// A control class with one property of every kind, for tests and fuzzing of the property
// system: "count" (int32), "flags" (unsigned), "weight" (double), "alpha" (float), "enabled"
// (bool), "title" (string), "color", "offset" (vec2), "margin" (rect), "colour" (an alias of
// "color"), and "font.face", "font.size", "font.bold", "font.italic" over a font_descriptor.

#include <string>

#include "class_info.h"
#include "color.h"
#include "control.h"
#include "font_descriptor.h"
#include "geometry.h"

class property_test_control : public control {
public:
    static const class_info* record();
    const class_info* get_class_info() const override { return record(); }

    int32_t count() const { return m_count; }
    void set_count(int32_t v) { m_count = v; }
    uint32_t flags() const { return m_flags; }
    void set_flags(uint32_t v) { m_flags = v; }
    double weight() const { return m_weight; }
    void set_weight(double v) { m_weight = v; }
    float alpha() const { return m_alpha; }
    void set_alpha(float v) { m_alpha = v; }
    bool enabled() const { return m_enabled; }
    void set_enabled(bool v) { m_enabled = v; }
    std::string title() const { return m_title; }
    void set_title(std::string v) { m_title = std::move(v); }
    color tint() const { return m_color; }
    void set_tint(color v) { m_color = v; }
    vec2 offset() const { return m_offset; }
    void set_offset(vec2 v) { m_offset = v; }
    rect margin() const { return m_margin; }
    void set_margin(rect v) { m_margin = v; }
    font_descriptor* font() { return &m_font; }

private:
    int32_t m_count = 3;
    uint32_t m_flags = 0;
    double m_weight = 2;
    float m_alpha = 1;
    bool m_enabled = true;
    std::string m_title;
    color m_color = 0xffffffffu;
    vec2 m_offset;
    rect m_margin;
    font_descriptor m_font;
};
