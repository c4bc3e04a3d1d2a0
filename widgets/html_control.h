#pragma once
// html_control: shows a mini-HTML document (hover popups, phantoms, rows of lists). It owns the
// text, the parsed and styled document and the last layout, reads fonts through px_font_factory
// and images through px_image_loader, paints through the render context and reports clicks on
// links. It is its own scroll target: a scroll area it sits in moves it and reads its background
// for the bars' tint. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "control.h"
#include "html/html_layout.h"
#include "scroll_target.h"

namespace minihtml {
class document;
}
class px_font_factory;
class px_image_loader;

struct html_control_style_info {
    std::string css;
    std::string classes;
    int32_t font_flags = 0;
};

// Both strings equal; the font flags are not compared.
bool html_style_strings_equal(const html_control_style_info& a, const html_control_style_info& b);

class html_control : public control, public scroll_target {
public:
    enum content_kind : int32_t { html_content = 0, plain_text = 1 };

    html_control();
    ~html_control() override;

    // Rebuilds the document unless the text and kind are those shown already.
    void set_html(substring text, int32_t kind);
    // Rebuilds (when a document exists) unless both strings are equal to the current ones.
    void set_style_info(const html_control_style_info& info);

    const class_info* get_class_info() const override;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    size_constraints get_size_constraints() override;
    void layout() override;
    bool on_event(const px_event& event) override;
    bool get_cursor_at(vec2 point, int32_t& cursor) override;

    // The href of the link under `point` (control coordinates), as written in the HTML.
    bool link_at(vec2 point, substring* href = nullptr);
    // The root's background as `color`; opaque white and false without a document.
    bool background_color(color& out) const override;
    bool is_background_light() const override;

    // ---- scroll_target: the area does the moving; the position is only kept ----
    void set_scroller(scroller*) override {}
    void on_viewport_changed(const rect&, const rect&) override {}
    void set_scroll_position(vec2 p) override { m_scroll_position = p; }
    vec2 scroll_position() const override { return m_scroll_position; }

    // Called with the href of a clicked link.
    std::function<void(substring)> navigate;
    // Called after images finished loading and the layout changed.
    std::function<void()> content_changed;

    minihtml::document* document() const { return m_document.get(); }
    px_image_loader* image_loader() const { return m_images; }
    const minihtml::layout_result& layout_result();
    int32_t rebuild_count() const { return m_rebuilds; }

private:
    void rebuild_document();
    void ensure_layout();
    void on_images_loaded(bool guessed);

    std::string m_text;
    int32_t m_kind = html_content;
    std::string m_root_classes;
    html_control_style_info m_style;
    px_image_loader* m_images = nullptr; // one reference held
    std::unique_ptr<px_font_factory> m_fonts;
    std::unique_ptr<minihtml::document> m_document;
    minihtml::layout_result m_layout;
    vec2 m_cached_size{0, 0};
    vec2 m_scroll_position{0, 0};
    int32_t m_rebuilds = 0;
};
