#pragma once
// button_control: the push button. A themed control with one content child (a label or an icon)
// centred in its content margins. A left press starts a button_drag_handler that follows the
// pointer until the release, so a click counts only when released over the button; a hold
// callback turns the press into a repeating action instead. UI thread only.

#include <functional>
#include <string>

#include "drag_handler.h"
#include "themed_control.h"

class button_control : public themed_control {
public:
    static const class_info* record();

    button_control();
    ~button_control() override;

    // Runs on a completed click (ignoring the modifier bits); replaces the previous one.
    void set_callback(std::function<void()> callback);
    // Runs on every drag tick while held with the pointer over the button, with the seconds since
    // the previous step; a held button's release is then no click.
    void set_drag_callback(std::function<void(double)> callback);
    // The text of the last child when it is a label; a button without children gets a new label.
    void set_text(const std::string& text);

    vec2 min_size() const { return m_min_size; }
    // Each component through the UI scale's rounding.
    void set_min_size(vec2 size);

    // The click with its modifier bits (owners that need the modifiers set it directly).
    std::function<void(int32_t)> click_callback;
    std::function<void(double)> hold_callback;
    // A command whose key binding the tooltip shows; empty for none.
    std::string command_name;
    std::string tooltip;

    // ---- control ----
    const class_info* get_class_info() const override;
    bool on_event(const px_event& event) override;
    bool has_tooltip() override;
    control* create_tooltip() override;
    void layout() override;
    size_constraints get_size_constraints() override;
    void on_child_changed(control& child) override;

    // Whether a point in window coordinates is over the button (window, frame and hit test).
    bool holds_window_point(vec2 point);
    // The tooltip's text: the text, the command's key binding in parentheses, or either alone.
    std::string tooltip_text();

private:
    vec2 m_min_size;
};

// Follows a button's press until the release: "hover" while over it, a click on a release inside.
class button_drag_handler : public drag_handler {
public:
    button_drag_handler(button_control* button, double now);
    ~button_drag_handler() override;

    int32_t on_pointer_event(const px_event& event) override;
    void on_tick(double now) override;

    bool inside() const { return m_inside; }
    bool held() const { return m_held; }

private:
    SP<button_control> m_button;
    bool m_inside = true;
    bool m_held = false;
    double m_last_tick;
};
