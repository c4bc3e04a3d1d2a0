#pragma once
// Widget text controls: the small fields of panels and overlays that edit like the main text.
//   dozudev_widget_control  a text control over a private buffer, configured by the widget
//                           settings chain rather than a file's syntax, single- or multi-line;
//   make_widget_scroll_area the scroll area such a field sits in;
//   dozudev_tinter          lays two theme colours over the view's background so that a field
//                           blends with the panel it sits in, and takes them off again;
//   text_line_control       the themed frame around a one-line field, tinting it.
//
// A single-line field never holds a line break: typed, input-method and pasted text is cut at the
// first CR or LF, so a CR LF text from another program leaves no CR behind.
//
// UI thread only.

#include <memory>
#include <string>

#include "color.h"
#include "layout_containers.h"
#include "ref_counted.h"
#include "text_control.h"

class scroll_area_control;
class settings;
struct view_color;

class dozudev_widget_control : public dozudev_text_control {
public:
    // `layer` (may be null: a new empty one) gets the widget chain as its parents: lookups search
    // its own keys, then "Widget - Theme", "Widget", "Preferences" and "Base File".
    dozudev_widget_control(text_control_environment& environment, bool multi_line,
                           SP<settings> layer);
    ~dozudev_widget_control() override;

    const SP<settings>& settings_layer() const { return m_layer; }
    // Replaces the whole text in one edit with the caret at its end.
    void set_text(const std::string& utf8);

    bool is_multi_line() override { return m_multi_line; }
    bool run_command(substring name, const value& args) override;
    void insert_text(std::string_view text, px_text_range range) override;
    // A one-line field paints into a plain layer of its own size.
    std::unique_ptr<layer> create_layer(layer* parent_layer) override;

private:
    bool m_multi_line;
    SP<settings> m_layer;
};

// The text before the first CR or LF.
std::string first_line_of(std::string_view text);

// A scroll area around the widget that does not pin the view to its start.
SP<scroll_area_control> make_widget_scroll_area(dozudev_text_control* widget);

class dozudev_tinter {
public:
    virtual ~dozudev_tinter() = default;
    // The view whose colours are tinted; may be null.
    virtual TextBufferView* tinted_view() = 0;

    // RGBA colours; 0 means none.
    color scheme_tint = 0;
    color scheme_tint_2 = 0;

    bool has_tint() const { return scheme_tint != 0 || scheme_tint_2 != 0; }
    bool applied() const { return m_applied; }
    // Each set tint laid over the colour by its alpha; the colour's own alpha stays.
    view_color tint_color(view_color c) const;
    void apply_tint();
    // Puts back the saved colours unless the view has re-read its scheme meanwhile.
    void restore_colors();

private:
    bool m_applied = false;
    std::string m_scheme_path;
    float m_tinted[4] = {};
    float m_saved_background[4] = {};
    float m_saved_gutter[4] = {};
};

class text_line_control : public themed_container_control, public dozudev_tinter {
public:
    explicit text_line_control(SP<dozudev_text_control> widget);
    ~text_line_control() override;

    dozudev_text_control* widget() const { return m_widget.get(); }
    scroll_area_control* scroll_area() const { return m_area.get(); }
    // Restore, apply, repaint when tinted, and tint the frame with the field's background.
    void update_tint();
    void on_theme_changed() override;
    TextBufferView* tinted_view() override;

private:
    SP<dozudev_text_control> m_widget;
    SP<scroll_area_control> m_area;
};

SP<text_line_control> create_text_line_control(SP<dozudev_text_control> widget);
