#pragma once
// app_window: what commands, add-ons, overlays and the plugin bridge see of an editor window.
// Operations whose subsystems are not part of the window yet answer null, empty or nothing.
//
// UI thread only.

#include <string>
#include <vector>

#include "ref_counted.h"
#include "substring.h"

class app_addon;
class control;
class sheet;
class sheet_list;
class value;

class app_window {
public:
    virtual ~app_window() = default;

    virtual class sheet_list& sheet_list() = 0;
    // The window as a control (named apart from the type it returns).
    virtual class control* as_control() = 0;
    // The panel registered under the name, or null.
    virtual class control* find_panel(substring name) = 0;
    virtual void show_panel(substring /*name*/, const value& /*args*/) {}
    virtual void hide_panel(bool /*cancel*/) {}
    virtual class control* shown_panel() = 0;
    virtual std::vector<std::string> panel_names() = 0;
    virtual void show_overlay(substring /*name*/, const value& /*args*/) {}
    virtual class control* find_overlay(substring /*name*/) { return nullptr; }
    virtual SP<sheet> open_file(substring path, int32_t group, int32_t flags) = 0;
    virtual SP<sheet> new_file() = 0;
    virtual void save_all_with_files() {}
    virtual void set_result_view(class control* /*view*/) {}
    // The window's add-ons in the order it calls them.
    virtual std::vector<app_addon*> addons() { return {}; }
    // The add-on of that dynamic type, or null.
    template <class T> T* find_addon() {
        for (app_addon* a : addons())
            if (T* t = dynamic_cast<T*>(a))
                return t;
        return nullptr;
    }
};
