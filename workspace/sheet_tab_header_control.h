#pragma once
// The tab strip of a pane: a sheet_tab_header_control holding a pane_tabset_control (the tab set
// over the group's group_data_source), either directly or, while "enable_tab_scrolling" is on
// (the default), inside a scroll area between two scroll buttons, with a button that drops down a
// list of the group's tabs. A pane_tabset_handler turns clicks, close requests, context menus,
// drops outside every window and requests for a new tab into calls on the sheet list.
//
// Theme properties of the header ("tab_width", "tab_min_width", "tab_height", "tab_overlap",
// "mouse_wheel_switch") are forwarded to its tab set; a real property also takes an integer, and
// a value of another kind leaves it as it was. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "settings.h"
#include "sheet_list.h"
#include "tab_control.h"
#include "tabset_control.h"
#include "themed_control.h"
#include "value.h"

class button_control;
class default_window_factory;
class grid_container_control;
class resource_loader;
class scroll_area_control;
class sheet_tab_header_control;

// Sets every member named "group" (at any depth of objects and arrays) to the group and every
// member named "index" to the tab index: a tab's context menu runs its commands for that tab.
void set_tab_menu_arguments(value& menu, int32_t group, int32_t index);

// A tab of a pane's strip, with the sheet's accent colour.
class sheet_tab_control final : public tab_control {
public:
    static const class_info* record();

    sheet_tab_control(tabset_control* owner, control* content);

    color accent = 0;
    int32_t accent_tint_index() const { return m_accent_tint_index; }
    void set_accent_tint_index(int32_t index);
    color accent_tint_modifier() const { return m_accent_tint_modifier; }
    void set_accent_tint_modifier(color modifier);
    void apply_accent();

    const class_info* get_class_info() const override;

private:
    int32_t m_accent_tint_index = -1;
    color m_accent_tint_modifier = 0;
};

class pane_tabset_handler final : public tabset_control_handler {
public:
    // `focus_target`: the window's layout control, focused after a tab click and whose native
    // window parents questions and menus.
    pane_tabset_handler(SP<sheet_list> list, int32_t group, control* focus_target,
                        resource_loader* resources);

    void set_group(int32_t group) { m_group = group; }

    void on_tab_selected(int32_t index) override;
    void on_tab_close(int32_t index) override;
    void on_tab_context_menu(vec2 point, int32_t index) override;
    void on_tab_dropped_outside(vec2 point, drag_data* data) override;
    void on_double_click() override;

    // The tab context menu with the tab's group and index; null when the menu file is missing or
    // does not parse.
    bool tab_menu(int32_t index, value& out) const;

private:
    SP<sheet_list> m_list;
    int32_t m_group;
    control* m_focus_target;
    resource_loader* m_resources;
};

class pane_tabset_control final : public tabset_control {
public:
    pane_tabset_control(default_window_factory& factory, SP<table_data_source> tabs,
                        sheet_tab_header_control* owner);

    SP<tab_control> create_tab_control(control* content) override;

private:
    sheet_tab_header_control* m_owner;
};

class sheet_tab_header_control final : public themed_control {
public:
    static const class_info* record();

    // `preferences` (may be null) is watched for "enable_tab_scrolling".
    sheet_tab_header_control(default_window_factory& factory, SP<sheet_list> list, int32_t group,
                             control* focus_target, resource_loader* resources,
                             SP<settings> preferences);
    ~sheet_tab_header_control() override;

    pane_tabset_control* tabset() const { return m_tabset.get(); }
    pane_tabset_handler* handler() const { return m_handler.get(); }
    bool scrolling() const { return m_scrolling; }
    // The scrolling layout's buttons; null in the plain layout.
    button_control* scroll_left_button() const { return m_left.get(); }
    button_control* scroll_right_button() const { return m_right.get(); }
    button_control* dropdown_button() const { return m_dropdown.get(); }
    // The items of the drop-down list: (caption, index text) per tab, in tab order.
    std::vector<std::pair<std::string, std::string>> dropdown_items() const;
    // What choosing an item of the drop-down list does.
    void choose_dropdown_item(substring text);

    // ---- properties, forwarded to the tab set ----
    double tab_width() const { return m_tab_width; }
    void set_tab_width(double w);
    double tab_min_width() const { return m_tab_min_width; }
    void set_tab_min_width(double w);
    double tab_height() const { return m_tab_height; }
    void set_tab_height(double h);
    double tab_overlap() const { return m_tab_overlap; }
    void set_tab_overlap(double o);
    bool mouse_wheel_switch() const { return m_wheel; }
    void set_mouse_wheel_switch(bool on);

    // ---- control ----
    const class_info* get_class_info() const override;
    void layout() override;
    size_constraints get_size_constraints() override;
    void on_child_changed(control& child) override;

private:
    void build_layout();
    void scroll_strip(double delta, bool animate);
    void show_dropdown();

    SP<sheet_list> m_list;
    int32_t m_group;
    SP<settings> m_preferences;
    std::unique_ptr<pane_tabset_handler> m_handler;
    SP<pane_tabset_control> m_tabset;
    SP<scroll_area_control> m_area;
    SP<grid_container_control> m_grid;
    SP<button_control> m_left;
    SP<button_control> m_right;
    SP<button_control> m_dropdown;
    bool m_scrolling = true;
    double m_tab_width = 180.0;
    double m_tab_min_width = 48.0;
    double m_tab_height = 35.0;
    double m_tab_overlap = 17.0;
    bool m_wheel = false;
};
