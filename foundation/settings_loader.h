#pragma once
// settings_loader: turns a settings file name ("Preferences.lumarin-settings") into a stack of
// settings layers: one per package copy of the file in package order (a package's platform
// variant directly above its plain copy), and on top the user's layer "Packages/User/" + name.
// Stacks are cached for the run and only ever refilled, never replaced, so every layer handed out
// stays valid and keeps hearing of changes. A layer reloads when its file changes (the loader is
// a change listener of the resource tree) and the change reaches every layer stacked on it.
//
// Saving writes the user's own keys, tab-indented, to "Packages/User/" + name. A user file that
// does not parse loads as an empty layer: while it does not parse, saving refuses (and says so),
// so that the user's file is never replaced by the few keys set since. File names given to
// save_user_settings must be plain names (no '/', not "." or "..", not empty).
//
// Errors (a file that does not parse, a refused or failed save) go to the notification target,
// or to the log when there is none. UI thread only, apart from parsing on the I/O threads.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ref_counted.h"
#include "resource_volume.h"
#include "settings.h"
#include "substring.h"

class notification_target;
class resource_loader;

class settings_loader : public resource_change_listener {
public:
    using loaded_callback = std::function<void(SP<settings> top)>;

    // Registers itself as a change listener of `loader` (removed again by the destructor).
    settings_loader(resource_loader* loader, notification_target* notifications);
    ~settings_loader() override;

    SP<settings> load_settings(substring name) { return load_settings_sync(name); }
    SP<settings> load_settings_sync(substring name);
    // Delivers the top layer once every file of the stack has been read (at once when cached).
    void load_settings_async(substring name, loaded_callback callback);
    // Writes the user's layer of the stack; false when refused or when the write failed.
    bool save_user_settings(substring name);

    void on_resource_modified(substring path) override;
    void on_resource_added(substring path) override { on_resource_modified(path); }
    void on_resource_removed(substring path) override;

    // The layer loaded from a resource path, or null (tests and diagnostics).
    SP<settings> layer_at(substring path) const;

private:
    struct pending_load;
    class read_settings_callback;

    // Stacks one empty layer per file of the stack (and the user's, when no file is the user's)
    // into the map; returns the files' paths with their layers, bottom first.
    std::vector<std::pair<std::string, SP<settings>>> build_stack(substring name,
                                                                  SP<settings>& top);
    void report_parse_error(substring path, int32_t line, int32_t column, const char* message);
    void show(const std::string& text);
    // Records whether the user's file at `path` parsed (saving refuses while it does not).
    void note_user_parse(substring path, bool parsed);
    // Reads of one file are numbered; only the latest is applied.
    uint64_t start_read(substring path);
    bool is_latest_read(substring path, uint64_t generation) const;
    void read_layer(const std::string& path, const SP<settings>& layer,
                    std::shared_ptr<pending_load> pending);

    resource_loader* m_loader;
    notification_target* m_notifications;
    std::map<std::string, SP<settings>, std::less<>> m_layers;
    std::set<std::string, std::less<>> m_unparsable_user_files;
    std::map<std::string, uint64_t, std::less<>> m_read_generation;
    // Cleared when the loader goes, so that reads finishing later leave it alone.
    std::shared_ptr<settings_loader*> m_alive;
};
