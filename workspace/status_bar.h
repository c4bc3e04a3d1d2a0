#pragma once
// status_bar: the strip along the bottom of an edit window. From left to right: the panel
// switcher button, the status text, the progress label and one button per status element (spell
// check, encoding, line endings, indentation, syntax). The status text joins the active view's
// status values and position text with a timed message; an element's button leaves the bar while
// its text is empty (or its gate setting, "show_encoding" or "show_line_endings", is false).
//
// The timed message disappears 4000 ms after it was last shown; the timer and the status callback
// handed to the NotificationManager hold only weak references, so both do nothing once the bar
// is gone.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "layout_containers.h"
#include "menus.h"
#include "ref_counted.h"
#include "status_bar_element.h"

class app_window;
class button_control;
class label_control;
class progress_controller;
class progress_label_control;
class resource_loader;
class settings;
class sheet;
class observer;

// The status text: each status value (in key order) followed by ", ", the view's position text,
// then "; " (when anything came before) and the message.
std::string compose_status_text(const std::map<std::string, std::string>& values,
                                const std::string& position, const std::string& message);

// One entry of the panel switcher, as a caption and a command string.
struct panel_switcher_entry {
    std::string caption;
    std::string command;
};
// A registered panel as the switcher sees it.
struct panel_switcher_panel {
    std::string name;
    bool unlisted = false;
    bool empty = false; // an output panel without text
};
// The switcher's entries in order; "-" captions are separators.
std::vector<panel_switcher_entry>
panel_switcher_entries(const std::vector<panel_switcher_panel>& panels, bool a_panel_is_shown);

class status_bar final : public themed_container_control {
public:
    static constexpr int32_t message_duration_ms = 4000;

    struct services {
        // Display name of a syntax path.
        std::function<std::string(substring)> syntax_name;
        // Runs a command chosen from a menu or the progress label (the application's menu
        // delegate); may be empty.
        std::function<void(const std::string&)> run_command;
        // Opens an element's menu file at a control; may be empty (no menus, as in tests).
        std::function<void(control&, const char*)> show_menu;
        // Describes the window's panels for the switcher; may be empty.
        std::function<std::vector<panel_switcher_panel>()> panels;
    };

    // `window_settings` gates the encoding and line-ending buttons; `progress` is the window's
    // progress controller (both may be null).
    status_bar(app_window& window, SP<settings> window_settings, SP<progress_controller> progress,
               services s);
    ~status_bar() override;

    // Follows the sheet (none detaches).
    void set_sheet(const SP<sheet>& s);
    void show_message(const std::string& text);
    void update_text();
    // Installs the bar as the NotificationManager's status callback (the window was activated).
    void on_window_activated();
    // Runs one progress step (the animation's); false once no task remains.
    bool update_progress(double now_seconds);

    const std::string& text() const;
    const std::string& message() const { return m_message; }
    // The displayed text of element i, empty while hidden.
    std::string element_text(size_t i) const;
    // Whether element i's button is in the bar now.
    bool element_shown(size_t i) const;
    size_t element_count() const { return m_elements.size(); }
    status_bar_element& element(size_t i) { return *m_elements[i]; }
    button_control& element_button(size_t i) { return *m_buttons[i]; }
    progress_label_control& progress_label() { return *m_progress_label; }
    // Until a theme dresses the bar: a plain strip with dark text.
    static constexpr uint32_t plain_fill = 0xffdededeu;
    static constexpr uint32_t plain_text = 0xff303030u;
    static constexpr double plain_spacing = 14;
    void draw(px_render_context& context, const rect& dirty, vec2 offset) override;
    bool is_opaque() const override { return true; }

    // The switcher's menu as it would open now.
    std::vector<panel_switcher_entry> panel_switcher_menu() const;
    void show_panel_switcher();

private:
    void refresh_element(size_t i);
    bool gate_open(size_t i) const;

    app_window& m_window;
    SP<settings> m_window_settings;
    SP<progress_controller> m_progress;
    services m_services;
    SP<grid_container_control> m_grid;
    SP<button_control> m_switcher;
    SP<label_control> m_text;
    SP<progress_label_control> m_progress_label;
    std::vector<std::unique_ptr<status_bar_element>> m_elements;
    std::vector<SP<button_control>> m_buttons;
    std::vector<std::unique_ptr<observer>> m_element_observers;
    std::vector<const char*> m_gates; // setting names, or null
    std::string m_message;
    int64_t m_generation = 0;
    SP<sheet> m_sheet;
};

// Loads a menu file through the resources (every package's, merged), splices named menus and
// opens it under the control; a single top-level item opens with its children. Nothing for an
// empty name; a file that does not load or parse shows nothing (one log line).
void show_status_menu(resource_loader& resources, const menu_loader* menus, control& at,
                      const char* menu_name);
// The items such a menu would show (for tests); false when the file does not load.
bool load_status_menu(resource_loader& resources, const menu_loader* menus, const char* menu_name,
                      menu_item& out, arena& strings);
