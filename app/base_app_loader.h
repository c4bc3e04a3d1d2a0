#pragma once
// base_app_loader: brings up everything that comes from packages before a window can exist: the
// asynchronous file system, the resource tree with the shipped and installed packages, the
// ignored packages, key bindings, mouse bindings, the main menu, the settings with the global
// "Preferences.lumarin-settings", the widget settings and the theme. The steps come back on the UI
// thread and are counted; when the count reaches zero the global settings are applied and the
// derived class is told (loading_finished). Afterwards it reloads bindings, menus, the theme and
// the packages when their files or the global settings change.
//
// A damaged file never stops loading: its part stays empty (or keeps what parsed), the error is
// logged with the file's name and, for bindings and menus, shown in an error box. No user file is
// written from what was read here, except the ignored-packages cache, which is derived data.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "key_bindings.h"
#include "load_error.h"
#include "menus.h"
#include "pointer_bindings.h"
#include "ref_counted.h"
#include "resource_volume.h"

class async_file_system;
class NotificationManager;
class resource_loader;
class settings;
class settings_loader;
class theme;
class value;

struct app_loader_config {
    int32_t io_worker_count = 2;
    std::string executable_dir;
    std::string data_dir;
    std::string packages_dir;
    std::string extra_packages_dir;
    std::string cache_dir;
    std::vector<std::string> default_ignored_packages;
};

// The font option names of "theme_font_options" as a mask (ASCII case folded, whole names);
// unknown names add nothing, a value that is not a list gives 0.
int32_t theme_font_options_mask(const value& list);
// "ignored_packages" as the loader takes it: the strings, without "Default", "User" (any ASCII
// case) and empty names.
std::vector<std::string> effective_ignored_packages(const value& list);

class base_app_loader : public resource_change_listener {
public:
    explicit base_app_loader(const app_loader_config& config);
    ~base_app_loader() override;

    // False (and nothing started) for an unusable configuration.
    bool start();

    resource_loader* packages() const { return m_packages.get(); }
    async_file_system* file_system() const { return m_file_system.get(); }
    settings_loader* settings_loader_() const { return m_settings_loader.get(); }
    const SP<settings>& global_settings() const { return m_global_settings; }
    const SP<settings>& widget_settings() const { return m_widget_settings; }
    const SP<theme>& current_theme() const { return m_theme; }
    key_binding_set& key_bindings() { return m_key_bindings; }
    pointer_binding_set& mouse_bindings() { return m_mouse_bindings; }
    menu_loader& menus() { return m_menus; }
    const std::vector<std::string>& ignored_packages() const { return m_ignored_packages; }
    bool loading() const { return m_pending != 0; }
    bool started() const { return m_started; }

    // ---- resource_change_listener ----
    void begin_changes() override {}
    void end_changes() override;
    void on_resource_modified(substring path) override { on_resource_changed(path); }
    void on_resource_added(substring path) override { on_resource_changed(path); }
    void on_resource_removed(substring path) override { on_resource_changed(path); }

    // Runs once at the end of loading and on every change of the global settings.
    void apply_global_settings();

    // Seams for tests: the clock of the ignore-loop guard (milliseconds), and where error boxes
    // go (default: the toolkit's error box).
    void set_clock_for_testing(std::function<int64_t()> clock) { m_clock = std::move(clock); }
    void set_error_box_for_testing(std::function<void(const std::string&)> box) {
        m_error_box = std::move(box);
    }
    int32_t remount_count() const { return m_remount_count; }
    int32_t theme_font_options() const { return m_font_options; }

protected:
    virtual void key_bindings_reloaded() {}
    virtual void start_reading_state() {}
    virtual void packages_mounted(const std::vector<std::string>& /*archives*/) {}
    virtual void resources_ready() {}
    virtual void global_settings_loaded() {}
    virtual void loading_finished() {}
    virtual void theme_loaded() {}
    virtual void global_settings_applied() {}

    void add_pending() { ++m_pending; }
    void step_done();
    void on_resource_changed(substring path);
    void report_load_errors(const std::vector<load_error>& errors);
    void show_error_box(const std::string& text);
    // Font options of the theme from "theme_font_options"; marks the theme for reload when they
    // change after the first computation.
    void update_font_options();
    void reload_theme();

    const app_loader_config& config() const { return m_config; }

private:
    void mount_done();
    void mount_packages(std::function<void()> done);
    void load_resources();
    void on_global_settings_loaded(SP<settings> top);
    void apply_overlay_scroll_bars();
    std::string theme_file_name() const;
    void global_settings_changed();
    void load_keymap(bool reload);
    void load_mousemap();
    void load_menus();

    app_loader_config m_config;
    bool m_started = false;
    int32_t m_pending = 0;
    int32_t m_mounts_pending = 0;
    std::unique_ptr<async_file_system> m_file_system;
    std::unique_ptr<resource_loader> m_packages;
    std::unique_ptr<resource_loader> m_archive_folders;
    std::vector<std::string> m_ignored_packages;
    std::unique_ptr<NotificationManager> m_notifications;
    std::unique_ptr<settings_loader> m_settings_loader;
    SP<settings> m_global_settings;
    SP<settings> m_widget_settings;
    std::string m_theme_name;
    SP<theme> m_theme;
    bool m_theme_reload_marked = false;
    int32_t m_font_options = -1;
    key_binding_set m_key_bindings;
    pointer_binding_set m_mouse_bindings;
    menu_loader m_menus;
    bool m_keymap_changed = false;
    bool m_mousemap_changed = false;
    bool m_menu_changed = false;
    bool m_listening = false;
    // The ignore-loop guard.
    double m_last_ignore_change = 0;
    int32_t m_ignore_change_count = 0;
    int32_t m_remount_count = 0;
    std::function<int64_t()> m_clock;
    std::function<void(const std::string&)> m_error_box;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
