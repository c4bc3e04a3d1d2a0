#pragma once
// history_text_control: the one-line field with a history that the console and the find panels
// use. Up on the field's first line shows the next older entry, Down on its last line the next
// newer one and finally what the user had typed; the dropdown button lists the 8 newest entries;
// a push onto the history clears the field or shows the new entry, as the history's flags say.
//
// UI thread only.

#include <functional>
#include <string>
#include <vector>

#include "dialog_panel_control.h"
#include "history_list.h"
#include "px_menu.h"

class button_control;
struct menu_item;

class history_text_control : public control, public history_list::listener {
public:
    // Entries the dropdown lists at most.
    static constexpr size_t dropdown_entries = 8;
    static constexpr double field_margin = 4;
    static constexpr double dropdown_size = 16;

    // The history is not owned and must outlive the control.
    history_text_control(history_list& history, text_control_environment& environment,
                         int32_t option);
    ~history_text_control() override;

    plugin_text_widget_control* widget() const { return m_widget.get(); }
    text_line_control* field() const { return m_field.get(); }
    button_control* dropdown_button() const { return m_button.get(); }
    // The history index shown, -1 while the field shows the user's own text.
    int32_t browse_index() const { return m_browse_index; }

    std::string text() const;
    // One edit: the whole text replaced, the caret at its end.
    void set_text(const std::string& text);

    // Caption and command text of each dropdown entry, newest first.
    std::vector<std::pair<std::string, std::string>> dropdown_items() const;
    // Shows the dropdown menu at the button's bottom-left corner.
    void open_dropdown();
    // Test seam: how the menu is shown (default: a native context menu of the control's window).
    using menu_shower =
        std::function<void(const menu_item& model, px_menu_delegate& delegate, vec2 point)>;
    void set_menu_shower(menu_shower shower) { m_show_menu = std::move(shower); }

    // ---- history_list::listener ----
    void on_changed(bool reset) override;

    // ---- control ----
    bool preview_event(const px_event& event) override;
    size_constraints get_size_constraints() override;
    void layout() override;

private:
    void show_older();
    void show_newer();

    history_list& m_history;
    SP<plugin_text_widget_control> m_widget;
    SP<text_line_control> m_field;
    SP<button_control> m_button;
    std::string m_typed;
    int32_t m_browse_index = -1;
    menu_shower m_show_menu;
};

// Puts the chosen entry into the field.
class history_text_popup_menu_delegate final : public px_menu_delegate {
public:
    explicit history_text_popup_menu_delegate(history_text_control& field) : m_field(field) {}
    void on_item_chosen(const char* command, px_window* window) override;
    void item_state(const char*, px_window*, px_menu_item_state&) override {}

private:
    history_text_control& m_field;
};
