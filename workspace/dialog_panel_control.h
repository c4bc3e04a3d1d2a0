#pragma once
// dialog_panel_control: the base of every bottom panel of a window (output panels, the input
// panel, the console, the find panels). The window registers panels by name, shows one at a time
// above its status bar, resizes it by its top edge and keeps its height in the session. The base
// holds the window as its handler, the height, the Tab rule that cycles the focus through the
// panel's fields, and the height rule that keeps a set height at or above the panel's minimum.
//
// Also here: plugin_text_widget_control, the widget text field plugins see like a sheet's view,
// and the tinted scroll areas that panels put their text views in.
//
// UI thread only.

#include <string>

#include "control.h"
#include "scroll_area_control.h"
#include "value.h"
#include "widget_text_control.h"

class sheet;

class dialog_panel_control : public control {
public:
    class handler {
    public:
        virtual ~handler() = default;
        // Hides the shown panel, not as a cancel.
        virtual void close_panel() = 0;
    };

    static const class_info* static_class_info();
    const class_info* get_class_info() const override;

    dialog_panel_control();
    ~dialog_panel_control() override;

    handler* panel_handler() const { return m_handler; }
    void set_handler(handler* h) { m_handler = h; }
    // 0 until the window first shows the panel; then what the user gave it by dragging.
    double panel_height() const { return m_height; }
    void set_panel_height(double h) { m_height = h; }
    // The stored height, for the window's resize handle.
    double* panel_height_slot() { return &m_height; }

    virtual std::string name() const = 0;
    virtual bool is_unlisted() const { return false; }
    // `selected` is the active group's selected sheet, or null.
    virtual void show(sheet* selected, const value& args) = 0;
    virtual bool show_caption_only(const value& /*args*/) { return false; }
    virtual bool show_again(const value& /*args*/) { return false; }
    virtual void on_hidden() = 0;
    virtual void on_cancel() {}
    virtual void on_active_sheet_changed(sheet* /*s*/) {}
    // Writes "height"; true.
    virtual bool save_state(value_object& out);
    // Reads "height" when it is a finite number not below 0 (a broken session entry is ignored).
    virtual void load_state(const value_object& in);

    // ---- control ----
    // The Tab rule: with two or more focus candidates, Tab and Shift+Tab move among them.
    bool preview_event(const px_event& event) override;
    // The height rule, then the parent is told.
    void on_child_changed(control& child) override;
    // Those of the first child, which fills the panel.
    size_constraints get_size_constraints() override;
    void layout() override;

private:
    handler* m_handler = nullptr;
    double m_height = 0;
};

// Controls that take the focus, children in order, depth first, not descending into a candidate.
void collect_focus_candidates(control& root, std::vector<control*>& out);

class plugin_text_widget_control : public dozudev_widget_control {
public:
    plugin_text_widget_control(text_control_environment& environment, int32_t option,
                               SP<settings> layer);
};

// A scroll area around a text control that tints the control's colour scheme with the two theme
// colours "color_scheme_tint" and "color_scheme_tint_2".
class dozudev_scroll_area_control : public scroll_area_control, public dozudev_tinter {
public:
    dozudev_scroll_area_control(dozudev_text_control* text, scroll_target* target);
    ~dozudev_scroll_area_control() override;

    // Restore, apply, repaint when tinted.
    void retint();
    TextBufferView* tinted_view() override;
    void on_theme_changed() override;

private:
    dozudev_text_control* m_text;
};

// Output and console areas: preferred height six times the minimum.
class output_scroll_area_control : public dozudev_scroll_area_control {
public:
    using dozudev_scroll_area_control::dozudev_scroll_area_control;
    size_constraints get_size_constraints() override;
};
class console_scroll_area_control : public output_scroll_area_control {
public:
    using output_scroll_area_control::output_scroll_area_control;
};
