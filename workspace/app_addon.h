#pragma once
// app_addon: a feature that lives in every editor window (find, build, index, goto anything). The
// window asks its addon_factory for them when it is built, keeps them in that order for its whole
// life and calls each, in that order, at fixed points: for commands, panels, overlays per pane
// and palette entries, when the project data changes, when a sheet becomes active, when the
// session is written and read, and just before the application quits.
//
// UI thread only.

#include <cstdint>
#include <memory>
#include <vector>

#include "command_palette_command_source.h"
#include "ref_counted.h"
#include "ustring.h"
#include "value.h"

class command;
class dialog_panel_control;
class overlay_control;
class pane_container_control;
class sheet;

class app_addon : public command_palette_command_source {
public:
    ~app_addon() override;
    // Commands that join the window's own, made anew each time the window builds its command
    // table (the table owns them).
    virtual std::vector<std::unique_ptr<command>> register_commands();
    // Panels the window registers under their names when it is built.
    virtual std::vector<SP<dialog_panel_control>> create_panels();
    // Overlays for a pane, asked once when the pane is made.
    virtual std::vector<SP<overlay_control>> create_overlays(pane_container_control& pane);
    // After the window applied new project data (an object, or null without a project).
    virtual void on_project_data_changed(const value& project_data);
    // Writes this add-on's keys into the window's session map.
    virtual void save_session(value_object& session) = 0;
    // Reads this add-on's keys from a window's session map; missing keys change nothing.
    virtual void load_session(const value_object& session) = 0;
    // Just before the application quits: 0 for an ordinary or hot exit, 1 when it quits at once
    // for the update installer.
    virtual void on_exit(int32_t flag);
    // A group's selected sheet became the active one (null: none).
    virtual void on_sheet_activated(sheet* s);
    // The active sheet was chosen again by the user (its tab clicked).
    virtual void on_sheet_chosen_again(sheet* s);
    // Another add-on (goto anything's word search) sets the window's find text; the find add-on
    // takes it, the others ignore it.
    virtual void take_find_text(const ustring& text);
};
