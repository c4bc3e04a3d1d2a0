#pragma once
// The pane of one group of a window's layout: its tab strip (while the window shows tabs) above a
// sheet_container_control that shows the group's selected sheet, and the host of the window's
// overlays for that group. At most one overlay is shown in a pane; it hangs at the top of the
// sheet area, centred with its left edge on a whole pixel. The pane offers "show_overlay" and
// "hide_overlay" and answers the key-binding context key "overlay_visible". UI thread only.

#include <cstdint>
#include <map>
#include <string>

#include "control.h"
#include "sheet_list.h"
#include "themed_control.h"
#include "value.h"

class edit_window;
class sheet_tab_header_control;

// The base of the quick panel, the command palette and the overlays of add-ons.
class overlay_control : public control {
public:
    class handler {
    public:
        virtual ~handler() = default;
        virtual void hide_overlay() = 0;
    };

    // The name it is registered under ("quick_panel", "command_palette", "goto", ...).
    virtual std::string name() const = 0;
    // Shown for the group's selected sheet (null when none) with the command's arguments.
    virtual void show(sheet* s, const value& args) = 0;
    // Whether showing it again with these arguments while it has the focus keeps it open.
    virtual bool keep_on_reshow(const value& /*args*/) { return false; }
    virtual void hide() {}

    // Its own surface, wherever it stands: the sheet under it paints into layers of its own,
    // which would otherwise be composed over an overlay painted into an ancestor's surface.
    std::unique_ptr<layer> create_layer(layer* parent_layer) override;

    handler* overlay_handler() const { return m_handler; }
    void set_overlay_handler(handler* h) { m_handler = h; }

private:
    handler* m_handler = nullptr;
};

// Shows the group's selected sheet's control over its whole area.
class sheet_container_control final : public themed_control {
public:
    sheet_container_control(SP<sheet_list> list, int32_t group);

    // Replaces the shown control (null shows nothing).
    void show(control* content);
    control* content() const { return m_content.get(); }
    void set_group(int32_t group) { m_group = group; }

    void layout() override;
    bool on_event(const px_event& event) override;
    void on_activated() override;
    bool accepts_focus() const override { return true; }

private:
    SP<sheet_list> m_list;
    int32_t m_group;
    SP<control> m_content;
};

class pane_container_control final : public control, public overlay_control::handler {
public:
    // `tabs` may be null (a window without a window factory has no tab strips).
    pane_container_control(edit_window* window, SP<sheet_list> list, int32_t group,
                           SP<sheet_tab_header_control> tabs);
    ~pane_container_control() override;

    int32_t group() const { return m_group; }
    sheet_container_control* container() const { return m_container.get(); }
    sheet_tab_header_control* tab_strip() const { return m_tabs.get(); }
    // Adds or removes the tab strip.
    void show_tabs(bool shown);
    bool tabs_shown() const;

    // A later overlay of the same name replaces an earlier one.
    void register_overlay(SP<overlay_control> overlay);
    overlay_control* find_overlay(substring name) const;
    overlay_control* shown_overlay() const { return m_overlay.get(); }
    void show_overlay(overlay_control* overlay, const value& args);
    // ---- overlay_control::handler ----
    void hide_overlay() override;

    // ---- control ----
    void layout() override;
    void on_child_changed(control& child) override;
    void add_commands(std::vector<command*>& out) override;
    bool query_context(const context_condition& condition) override;
    bool on_event(const px_event& event) override;

private:
    SP<sheet> selected_sheet() const;

    edit_window* m_window;
    SP<sheet_list> m_list;
    int32_t m_group;
    SP<sheet_tab_header_control> m_tabs;
    SP<sheet_container_control> m_container;
    SP<overlay_control> m_overlay;
    std::map<std::string, SP<overlay_control>, std::less<>> m_overlays;
};
