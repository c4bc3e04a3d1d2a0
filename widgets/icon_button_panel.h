#pragma once
// icon_button_panel: a row of icon buttons (option toggles). Each icon_toggle_button_control
// shows an observable bool as "selected" and toggles it when clicked; the buttons carry "left" and
// "right" by position so that a theme can draw the row as one segmented group. UI thread only.

#include <memory>
#include <string>

#include "button_control.h"
#include "stream_source.h"

class icon_toggle_button_control : public button_control {
public:
    static const class_info* record();

    // Observes the source for its whole life (not owned; must outlive the button or go first).
    explicit icon_toggle_button_control(observable<bool>* source);
    ~icon_toggle_button_control() override;

    // "selected" follows the source's value.
    void update_state();
    observable<bool>* state_source() const { return m_state_source; }

    const class_info* get_class_info() const override;

private:
    observable<bool>* m_state_source;
    std::unique_ptr<observer> m_state_observer;
};

class icon_button_panel : public control {
public:
    static const class_info* record();

    icon_button_panel();

    // A toggle for the observable: its click toggles the value and tells the listeners; the
    // tooltip names the option and the command's key binding.
    icon_toggle_button_control* add_toggle_button(const char* icon_class, observable<bool>* value,
                                                  std::string tooltip, std::string command_name);
    // Adds a themed control of the icon class to the button, the button to the row, and renews
    // every button's "left" and "right".
    void add_button(const char* icon_class, button_control* button);

    double spacing() const { return m_spacing; }
    // Through the UI scale's rounding.
    void set_spacing(double spacing);

    // ---- control ----
    const class_info* get_class_info() const override;
    size_constraints get_size_constraints() override;
    void layout() override;
    void on_child_changed(control& child) override;

private:
    double m_spacing = 0;
};
