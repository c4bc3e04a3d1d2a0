/*
 * Brings up the package tree and loads the keymap, mousemap, menus, settings and theme from it,
 * then reloads them when they change. Two counters drive start-up: when m_mounts_pending reaches
 * zero the packages are mounted and load_resources runs, and when m_pending reaches zero step_done
 * attaches the change listeners and reports loading_finished. A step must be added to its counter
 * before its work starts, since the callback may come at once. Callbacks that hold a copy of
 * m_alive return early after the loader is destroyed. Later changes to bindings and menus are
 * flagged by on_resource_changed and reloaded together in end_changes.
 */
#include "base_app_loader.h"

#include <algorithm>
#include <cstring>
#include <sstream>

#include "animation_settings.h"
#include "arena.h"
#include "async_file_system.h"
#include "char_buffer.h"
#include "clock.h"
#include "file_pattern.h"
#include "file_system.h"
#include "geometry.h"
#include "json.h"
#include "log.h"
#include "named_event.h"
#include "notification_manager.h"
#include "package_mounts.h"
#include "path.h"
#include "px_error_message_box.h"
#include "resource_loader.h"
#include "settings.h"
#include "settings_loader.h"
#include "theme.h"
#include "ui_settings.h"
#include "url_protocols.h"
#include "value.h"
#include "value_files.h"
#include "work_queue.h"

namespace {

// Folds only A to Z, so the result does not depend on the locale. The lengths are compared first,
// which lets the loop index both strings.
bool ascii_equal_nocase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = char(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

// Builds text for the log, such as ["A", "B"], or [] for an empty list. Quotes inside a name are
// not escaped.
std::string quoted_list(const std::vector<std::string>& names) {
    std::string out = "[";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i)
            out += ", ";
        out += "\"" + names[i] + "\"";
    }
    return out + "]";
}

// Accepts any value: something other than an array gives an empty list, and elements that are not
// strings are skipped, so callers need no type checks.
std::vector<std::string> strings_of(const value& list) {
    std::vector<std::string> out;
    if (!list.is_array())
        return out;
    for (const value& v : list.as_array())
        if (v.is_string())
            out.push_back(v.as_string());
    return out;
}

} // namespace

int32_t theme_font_options_mask(const value& list) {
    static const struct {
        const char* name;
        int32_t bit;
    } names[] = {{"no_antialias", 0x4},
                 {"gray_antialias", 0x8},
                 {"subpixel_antialias", 0x10},
                 {"directwrite", 0x20},
                 {"gdi", 0x40},
                 {"dwrite_cleartype_classic", 0x200},
                 {"dwrite_cleartype_natural", 0x400},
                 {"no_liga", 0x800},
                 {"no_clig", 0x1000},
                 {"no_calt", 0x2000},
                 {"dlig", 0x4000},
                 {"ss01", 1 << 15},
                 {"ss02", 1 << 16},
                 {"ss03", 1 << 17},
                 {"ss04", 1 << 18},
                 {"ss05", 1 << 19},
                 {"ss06", 1 << 20},
                 {"ss07", 1 << 21},
                 {"ss08", 1 << 22},
                 {"ss09", 1 << 23},
                 {"ss10", 1 << 24}};
    int32_t mask = 0;
    // Names match in any letter case and unknown ones add nothing. ["gdi", "NO_LIGA"] gives 0x40 |
    // 0x800 = 0x840, and a repeated name changes nothing.
    for (const std::string& s : strings_of(list))
        for (const auto& n : names)
            if (ascii_equal_nocase(s, n.name))
                mask |= n.bit;
    return mask;
}

std::vector<std::string> effective_ignored_packages(const value& list) {
    std::vector<std::string> names = strings_of(list);
    // "Default" and "User" can't be ignored, in whatever case they are written. The remaining
    // names keep their order and spelling, which matters because mount_packages compares them
    // exactly.
    std::erase_if(names, [](const std::string& n) {
        return n.empty() || ascii_equal_nocase(n, "Default") || ascii_equal_nocase(n, "User");
    });
    return names;
}

base_app_loader::base_app_loader(const app_loader_config& config)
    : m_config(config), m_ignored_packages(config.default_ignored_packages), m_clock(clock_now_ms) {
    // Clamping lets the file system be built from any configured count. start() still tests the
    // original number, so a count of 0 gets one worker here and is refused there.
    int workers = std::clamp(config.io_worker_count, 1, 256);
    m_file_system = std::make_unique<default_file_system>(&ui_work_queue, workers);
    m_packages = make_main_tree(m_file_system.get());
    m_archive_folders = make_listing_tree(m_file_system.get());
    register_application_url_protocols(*m_packages);
}

// m_alive is cleared before anything is torn down, so callbacks still waiting find it false. The
// members then go in order of use: the settings loader points to m_packages, and both trees point
// to the file system, which is therefore released last.
base_app_loader::~base_app_loader() {
    *m_alive = false;
    clear_url_protocols();
    // The listener is attached only when step_done finishes start-up, so a loader destroyed
    // earlier has none to remove.
    if (m_listening)
        m_packages->remove_change_listener(this);
    m_settings_loader.reset();
    // load_resources may have found a manager installed by someone else, so the global pointer is
    // cleared only when it is this loader's own.
    if (m_notifications && notification_manager() == m_notifications.get())
        set_notification_manager(nullptr);
    m_packages.reset();
    m_archive_folders.reset();
    m_file_system.reset();
}

bool base_app_loader::start() {
    const app_loader_config& c = m_config;
    // Checked before any work is queued or counted, so a refused start leaves nothing pending.
    if (c.io_worker_count < 1 || c.io_worker_count > 256 || c.executable_dir.empty() ||
        c.data_dir.empty() || c.packages_dir.empty() || c.cache_dir.empty())
        return false;
    m_started = true;
    // One step is for the cache read posted below and one for start() itself, released at its end.
    // Holding its own step keeps start-up from finishing before start_reading_state has been
    // called.
    m_pending += 2;
    m_mounts_pending += 2;

    // The ignored packages of the last run; a missing or damaged file leaves the defaults.
    ui_work_queue.post_function(
        [this, alive = m_alive] {
            if (!*alive)
                return;
            std::string path = m_config.cache_dir + "/Default/Ignored Packages.cache";
            std::string bytes;
            if (read_file_to_string(substring(path), bytes, 1 << 20)) {
                value v;
                int32_t line = 0, column = 0;
                if (parse_json(substring(bytes), v, &line, &column) && v.is_array()) {
                    m_ignored_packages = strings_of(v);
                    log_line() << "ignored_packages: " << quoted_list(m_ignored_packages);
                } else {
                    log_line() << "error: " << path << " does not parse (line " << line << ")";
                }
            }
            // Reached whether or not the file was usable, otherwise start-up would never complete.
            // mount_done goes first because it may add the step for the package mount; in the
            // reverse order m_pending could touch zero too early.
            mount_done();
            step_done();
        },
        0);

    ++m_pending;
    ++m_mounts_pending;
    std::string shipped = path_join(substring(c.executable_dir), "Packages");
    std::string installed = path_join(substring(c.data_dir), "Installed Packages");
    log_line() << "zip path: " << shipped;
    log_line() << "zip path: " << installed;
    // Both folders are mounted at the same root, so one search lists the archives of both.
    m_archive_folders->mount(
        {{"/", shipped}, {"/", installed}}, [this, alive = m_alive](resource_loader&) {
            if (!*alive)
                return;
            m_archive_folders->add_change_listener(
                this, std::make_unique<coalesced_change_listener>("*.lumarin-package", [this] {
                    // An archive added or removed later only rebuilds the mounts. The null
                    // callback keeps load_resources from running a second time.
                    ++m_remount_count;
                    mount_packages(nullptr);
                }));
            mount_done();
            step_done();
        });
    start_reading_state();
    mount_done();
    step_done();
    return true;
}

// Waits for three parties: the cache read, the archive folders and start() itself. Only the last
// one goes on, so the ignored list is settled before packages are mounted.
void base_app_loader::mount_done() {
    if (--m_mounts_pending != 0)
        return;
    m_packages->set_ignored_packages(m_ignored_packages);
    // This step is released by the final step_done in load_resources and keeps m_pending above
    // zero while the packages mount.
    ++m_pending;
    mount_packages([this] { load_resources(); });
}

// Rebuilds the whole mount list from the archives present now. An archive Foo.lumarin-package that
// is not ignored goes to "Packages/Foo/", followed by the loose package folders and the cache.
// done may be null and otherwise runs once the mount has completed.
void base_app_loader::mount_packages(std::function<void()> done) {
    std::vector<file_info> found;
    arena paths;
    m_archive_folders->find_files("*.lumarin-package", found, paths);
    mount_list list;
    std::vector<std::string> archives;
    char_buffer disk;
    for (const file_info& f : found) {
        // An entry that does not resolve to a path on disk cannot be mounted and is left out.
        if (!m_archive_folders->resolve_path(f.path, disk))
            continue;
        std::string name = path_stem(f.path).to_string();
        if (std::find(m_ignored_packages.begin(), m_ignored_packages.end(), name) !=
            m_ignored_packages.end())
            continue;
        archives.push_back(disk.to_string());
        list.emplace_back("Packages/" + name + "/", disk.to_string());
    }
    list.emplace_back("Packages/", m_config.packages_dir);
    if (!m_config.extra_packages_dir.empty())
        list.emplace_back("Packages/", m_config.extra_packages_dir);
    list.emplace_back("Cache/", m_config.cache_dir);
    m_packages->mount(list, [alive = m_alive, done = std::move(done)](resource_loader&) {
        if (*alive && done)
            done();
    });
    // Called as soon as mount returns, without waiting for its callback, so overrides must not
    // rely on the new contents being readable.
    packages_mounted(archives);
}

// Ends one start-up step; the last one attaches the listeners. Changes seen during loading
// therefore trigger no reloads. The settings are applied once by hand because they were loaded
// before their listener existed.
void base_app_loader::step_done() {
    if (--m_pending != 0)
        return;
    m_packages->add_unowned_change_listener(this, this);
    m_listening = true;
    if (m_global_settings) {
        m_global_settings->add_change_listener(this, [this] {
            apply_global_settings();
            global_settings_changed();
        });
    }
    apply_global_settings();
    loading_finished();
}

// A handler in m_error_box takes the place of the message box.
void base_app_loader::show_error_box(const std::string& text) {
    if (m_error_box)
        m_error_box(text);
    else
        px_error_message_box(nullptr, text.c_str());
}

// Uses two passes so that the log holds all the errors before the first box opens.
void base_app_loader::report_load_errors(const std::vector<load_error>& errors) {
    for (const load_error& e : errors) {
        std::ostringstream line;
        load_error::write_to_stream(line, e);
        log_line() << line.str();
    }
    for (const load_error& e : errors)
        show_error_box(e.to_string());
}

// At start-up the load counts as a step and whatever could be combined is used, even with errors.
// A reload is not counted, and any error leaves the current bindings in place.
void base_app_loader::load_keymap(bool reload) {
    if (!reload)
        ++m_pending;
    load_value_operation::start(
        "Default.lumarin-keymap", false, *m_packages,
        [this, reload, alive = m_alive](substring, value combined, std::vector<load_error> errors) {
            if (!*alive)
                return;
            if (reload) {
                if (!errors.empty()) {
                    report_load_errors(errors);
                    return;
                }
                // Cleared only now that the new keymap is known to be free of errors, because
                // add_from_value adds to what is there.
                m_key_bindings.clear();
                m_key_bindings.add_from_value(combined);
                key_bindings_reloaded();
                return;
            }
            m_key_bindings.add_from_value(combined);
            report_load_errors(errors);
            step_done();
        });
}

// Serves both start-up and reloads. At start-up the caller adds the step to m_pending first.
void base_app_loader::load_mousemap() {
    load_value_operation::start(
        "Default.lumarin-mousemap", false, *m_packages,
        [this, alive = m_alive](substring, value combined, std::vector<load_error> errors) {
            if (!*alive)
                return;
            m_mouse_bindings.load(combined);
            report_load_errors(errors);
            // Tells start-up from a reload. After start-up m_listening is true and no step was
            // added, so calling step_done would push the counter below zero.
            if (m_pending > 0 && !m_listening)
                step_done();
        });
}

void base_app_loader::load_menus() {
    load_value_operation::start(
        "Main.lumarin-menu", true, *m_packages,
        [this, alive = m_alive](substring, value combined, std::vector<load_error> errors) {
            if (!*alive)
                return;
            m_menus.begin_batch();
            // Anything other than an array is replaced by an empty one, so the menu is always set
            // from an array.
            m_menus.set_main_menu(combined.is_array() ? combined
                                                      : value::construct_empty(value_kind::array));
            m_menus.end_batch();
            report_load_errors(errors);
            if (m_pending > 0 && !m_listening)
                step_done();
        });
}

// Entered with the step added by mount_done still held. Seven more are added: keymap, mousemap,
// menus, global settings, two widget settings and the theme. The held one is released on the last
// line, so loads that finish at once cannot end start-up halfway through.
void base_app_loader::load_resources() {
    load_keymap(false);
    ++m_pending;
    load_mousemap();
    ++m_pending;
    load_menus();

    NotificationManager* notifications = notification_manager();
    // The settings loader needs a manager. An existing one is shared; otherwise one is made, owned
    // here and installed for everybody.
    if (!notifications) {
        m_notifications = std::make_unique<NotificationManager>(false, &ui_work_queue);
        set_notification_manager(m_notifications.get());
        notifications = m_notifications.get();
    }
    m_settings_loader = std::make_unique<settings_loader>(m_packages.get(), notifications);
    ++m_pending;
    m_settings_loader->load_settings_async("Preferences.lumarin-settings",
                                           [this, alive = m_alive](SP<settings> top) {
                                               if (*alive)
                                                   on_global_settings_loaded(std::move(top));
                                           });
    // notify_changed makes the settings' listeners run on request, including the one that
    // step_done attaches.
    add_named_event_listener(
        nullptr, "reload_file_settings", [this, alive = m_alive](const value&) {
            if (!*alive)
                return;
            SP<settings> s = m_settings_loader->load_settings_sync("Preferences.lumarin-settings");
            if (s)
                s->notify_changed();
        });
    for (const char* name : {"Widget.lumarin-settings", "Widget - Theme.lumarin-settings"}) {
        ++m_pending;
        // The loaded settings are not kept here; the callback only makes start-up wait for them.
        m_settings_loader->load_settings_async(name, [this, alive = m_alive](SP<settings>) {
            if (*alive)
                step_done();
        });
    }
    // Finished by the theme load that the global settings start.
    ++m_pending;
    // Runs while this function still holds its step, so loading_finished cannot come before it
    // returns.
    resources_ready();
    step_done();
}

// Falls back to the default name while no settings are loaded or when they hold no theme name.
std::string base_app_loader::theme_file_name() const {
    substring name;
    if (m_global_settings && m_global_settings->get_string("theme", name))
        return name.to_string();
    return "Default.lumarin-theme";
}

// Turns the text setting into a bool stored in the widget settings. Only "enabled" gives true;
// "system", which is also the default, and other values give false. m_widget_settings must exist
// already.
void base_app_loader::apply_overlay_scroll_bars() {
    substring mode("system");
    if (m_global_settings)
        m_global_settings->get_string("overlay_scroll_bars", mode);
    m_widget_settings->set("overlay_scroll_bars",
                           value::construct_from_bool(mode == substring("enabled")));
}

void base_app_loader::on_global_settings_loaded(SP<settings> top) {
    // A failed load gives null; an empty settings object takes its place so that the code below
    // has something to read.
    m_global_settings = top ? top : make_sp<settings>();
    m_widget_settings = make_sp<settings>();
    m_widget_settings->add_parent(m_global_settings);
    // Must follow the creation of the widget settings and come before the theme load, which
    // receives them.
    apply_overlay_scroll_bars();
    m_theme_name = theme_file_name();
    m_theme = make_sp<theme>();
    m_theme->load(
        substring(m_theme_name), *m_packages, m_widget_settings,
        [](void* user, SP<theme>) {
            auto* self = static_cast<base_app_loader*>(user);
            self->step_done();
        },
        this);
    apply_loading_ui_settings(*m_global_settings);
    global_settings_loaded();
    // Releases the step of the settings load. The theme load has its own step, released in its
    // callback.
    step_done();
}

void base_app_loader::apply_global_settings() {
    if (!m_global_settings)
        return;
    apply_ui_settings(*m_global_settings);
    const value* listed = m_global_settings->get("ignored_packages");
    std::vector<std::string> list =
        listed ? effective_ignored_packages(*listed) : std::vector<std::string>();
    // The current list came from the last run's cache file or the defaults, so an unchanged
    // setting causes no second mount at start-up.
    if (list != m_ignored_packages) {
        log_line() << "ignored packages updated to: " << quoted_list(list);
        // Stored before mount_packages is called, since that reads the member to decide which
        // archives to skip.
        m_ignored_packages = list;
        double t = double(m_clock()) / 1000.0;
        bool looping = false;
        // A change more than 2 seconds after the previous one resets the count. Otherwise the
        // count is tested before it grows, so after a reset the first eleven quick changes raise
        // it from 0 to 11 and the twelfth is reported as a loop.
        if (t - m_last_ignore_change > 2) {
            m_ignore_change_count = 0;
        } else {
            looping = m_ignore_change_count > 10;
            ++m_ignore_change_count;
        }
        m_last_ignore_change = t;
        // A reported loop neither saves the list nor remounts, which breaks the cycle of a mount
        // changing the setting that causes the next mount.
        if (looping) {
            show_error_box("It appears a package is trying to ignore itself, causing a loop.\n"
                           "Please resolve by removing the offending ignored_packages setting.");
        } else {
            char_buffer json;
            // Saved for the next start, which reads this file before mounting anything.
            value::from_string_list(list).to_json(json);
            std::string path = m_config.cache_dir + "/Default/Ignored Packages.cache";
            write_bytes_to_file(substring(path), json.data(), json.size(), 0);
            m_packages->set_ignored_packages(list);
            ++m_remount_count;
            mount_packages(nullptr);
        }
    }
    global_settings_applied();
}

void base_app_loader::update_font_options() {
    int32_t mask = 0;
    if (m_global_settings)
        if (const value* v = m_global_settings->get("theme_font_options"))
            mask = theme_font_options_mask(*v);
    // While the stored mask is -1 there is nothing to compare with, so no reload is marked. A
    // later change, say from 0 to 0x8, marks one, which global_settings_changed carries out.
    if (m_font_options != -1 && m_font_options != mask)
        m_theme_reload_marked = true;
    m_font_options = mask;
    if (m_theme)
        m_theme->set_font_options_tag(mask);
}

// Does nothing while steps are pending. The theme is reloaded when its name differs, or under the
// same name when update_font_options has marked it.
void base_app_loader::global_settings_changed() {
    if (m_pending != 0)
        return;
    apply_overlay_scroll_bars();
    std::string name = theme_file_name();
    if (!m_theme || name != m_theme_name || m_theme_reload_marked) {
        m_theme_name = name;
        m_theme_reload_marked = false;
        reload_theme();
    }
}

// Loads into a new object while m_theme keeps the old theme, which stays in use until the callback
// swaps them.
void base_app_loader::reload_theme() {
    SP<theme> next = make_sp<theme>();
    struct context {
        base_app_loader* self;
        std::shared_ptr<bool> alive;
        SP<theme> next;
    };
    // The context keeps the new theme and the alive flag valid until the callback, which owns and
    // frees the context even if the loader is gone. self may be used only after the alive check.
    auto* c = new context{this, m_alive, next};
    next->load(
        substring(m_theme_name), *m_packages, m_widget_settings,
        [](void* user, SP<theme>) {
            std::unique_ptr<context> c(static_cast<context*>(user));
            if (!*c->alive)
                return;
            c->self->m_theme = c->next;
            c->self->theme_loaded();
        },
        c);
}

// Bindings and menus only set a flag here, so many changed files in one batch cause one reload
// each. A change to the current theme's file, in whichever folder, starts its reload at once.
void base_app_loader::on_resource_changed(substring path) {
    if (m_pending != 0)
        return;
    if (file_pattern_matches("*.lumarin-keymap", false, path))
        m_keymap_changed = true;
    if (file_pattern_matches("*.lumarin-mousemap", false, path))
        m_mousemap_changed = true;
    if (file_pattern_matches("*/Main.lumarin-menu", false, path))
        m_menu_changed = true;
    if (file_pattern_matches(substring("*/" + theme_file_name()), false, path))
        reload_theme();
}

// Each flag is cleared before its load starts, so a change arriving during the load sets it again
// for the next batch.
void base_app_loader::end_changes() {
    if (m_keymap_changed) {
        m_keymap_changed = false;
        load_keymap(true);
    }
    if (m_mousemap_changed) {
        m_mousemap_changed = false;
        load_mousemap();
    }
    if (m_menu_changed) {
        m_menu_changed = false;
        load_menus();
    }
}
