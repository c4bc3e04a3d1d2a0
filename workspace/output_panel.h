#pragma once
// output_panel: a bottom panel holding one text view that builds and plugins write to ("output."
// followed by their name). Activating it offers its text control to the window as the result view,
// so next_result walks the locations its lines name.
//
// input_panel: the one-line prompt of plugins ("input"): a caption and a field whose text goes
// back through three callbacks. On change runs at once after every edit of the field; on done
// (Enter) and on cancel (hidden, or replaced by the next prompt) always run later, from the UI
// work queue, never inside the key handling that caused them.
//
// UI thread only.

#include <functional>
#include <string>
#include <string_view>

#include "dialog_panel_control.h"
#include "ustring.h"

class label_control;
class settings_loader;
class themed_container_control;

class output_panel : public dialog_panel_control {
public:
    using activation = std::function<void(dozudev_text_control* text)>;

    // `activate` must not be empty.
    output_panel(std::string name, bool unlisted, activation activate,
                 text_control_environment& environment);
    ~output_panel() override;

    plugin_text_widget_control* text_control() const { return m_widget.get(); }
    output_scroll_area_control* scroll_area() const { return m_area.get(); }

    // Empties the view, scrolls to the origin, empties "match" and offers the control again.
    void clear();
    // Appends bytes as build output comes, in chunks cut anywhere (a sequence split between two
    // chunks is joined; a bad UTF-8 sequence shows as U+FFFD), without undo history. The
    // selection stays where it was.
    void append(std::string_view chunk);

    // ---- dialog_panel_control ----
    std::string name() const override { return m_name; }
    bool is_unlisted() const override { return m_unlisted; }
    void show(sheet*, const value&) override {}
    void on_hidden() override {}
    void on_activated() override;

private:
    std::string m_name;
    bool m_unlisted;
    activation m_activate;
    // The start of a UTF-8 sequence whose end has not come yet.
    std::string m_pending;
    SP<plugin_text_widget_control> m_widget;
    SP<output_scroll_area_control> m_area;
};

class input_panel : public dialog_panel_control {
public:
    using text_callback = std::function<void(const ustring& text)>;
    using cancel_callback = std::function<void()>;

    // `loader` may be null (then the prompt's view gets no settings parents).
    input_panel(text_control_environment& environment, settings_loader* loader);
    ~input_panel() override;

    // Starts a prompt: the old prompt's on cancel is posted, the field gets the initial text (on
    // change hears it at once) and the caption. Null, keeping the current prompt, while the
    // field's buffer is inside an edit.
    TextBufferView* show_input(const std::string& caption, const std::string& initial,
                               text_callback on_done, text_callback on_change,
                               cancel_callback on_cancel);

    plugin_text_widget_control* text_control() const { return m_widget.get(); }
    label_control* caption() const { return m_label.get(); }

    // ---- dialog_panel_control ----
    std::string name() const override { return "input"; }
    bool is_unlisted() const override { return true; }
    void show(sheet*, const value&) override;
    void on_hidden() override;
    bool preview_event(const px_event& event) override;
    size_constraints get_size_constraints() override;
    void layout() override;

private:
    void drop_callbacks();

    text_control_environment& m_environment;
    settings_loader* m_loader;
    SP<label_control> m_label;
    SP<plugin_text_widget_control> m_widget;
    SP<text_line_control> m_field;
    text_callback m_on_done;
    text_callback m_on_change;
    cancel_callback m_on_cancel;
};

// Whether the key event is a press of Enter or keypad Enter without modifiers.
bool is_plain_enter_press(const px_event& event);
