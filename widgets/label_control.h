#pragma once
// label_control: one line of UTF-8 text in one font and colour, optionally with a drop shadow,
// sized to its text and drawn from its top-left corner (owners place it; no alignment, no
// eliding). Invalid UTF-8 draws as U+FFFD. The text can follow an observable string. The shaped
// run is made once per change of text, font or theme font options. UI thread only.

#include <memory>
#include <string>

#include "color.h"
#include "control.h"
#include "font_descriptor.h"
#include "fun_listener.h"

struct glyph_run;

class label_control : public control {
public:
    static const class_info* record();

    explicit label_control(std::string text);
    ~label_control() override;

    // Nothing when equal; else stores, drops the run, invalidates and tells the parent.
    void set_text(std::string text);
    const std::string& text() const { return m_text; }
    // Follows the source from now on, taking its current value at once; replaces an older binding.
    void bind_text(stream_source<std::string>* source);

    color text_color() const { return m_text_color; }
    void set_color(color c);
    color shadow_color() const { return m_shadow_color; }
    void set_shadow_color(color c);
    vec2 shadow_offset() const { return m_shadow_offset; }
    void set_shadow_offset(vec2 offset);

    font_descriptor* font() { return &m_font; }
    // For theme writes to "font.*": drops the run and invalidates before the font changes.
    font_descriptor* font_for_write();

    std::string tooltip;

    // ---- control ----
    const class_info* get_class_info() const override;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    size_constraints get_size_constraints() override;
    void on_theme_changed() override;
    bool has_tooltip() override;
    control* create_tooltip() override;

    // The shaped text (made when missing); never null.
    const glyph_run* run();

private:
    void drop_run();

    std::unique_ptr<fun_listener<std::string>> m_text_binding;
    font_descriptor m_font;
    color m_text_color = 0xff000000u;
    color m_shadow_color = 0xff000000u;
    vec2 m_shadow_offset;
    glyph_run* m_run = nullptr;
    std::string m_text;
};

// Keeps the control's origin and gives it the minimum size of its constraints.
void resize_to_fit(control& c);
