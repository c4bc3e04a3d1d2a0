#pragma once
// settings_loader: turns a settings file name ("Preferences.lumarin-settings") into a stack of
// settings layers: one per package copy of the file in package order (a package's platform
// variant directly above its plain copy), and on top the user's layer "Packages/User/" + name.
// Stacks are cached for the run and only ever refilled, never replaced, so every layer handed out
// stays valid and keeps hearing of changes. A layer reloads when its file changes (the loader is
// a change listener of the resource tree) and the change reaches every layer stacked on it.
//
// Saving writes the user's own keys, tab-indented, to "Packages/User/" + name. A user file that
// could not be taken in (it does not parse, its top-level value is not an object, it cannot be
// read or is larger than max_configuration_file_size) loads as an empty layer, or keeps its
// earlier contents on a reload: while that lasts, saving refuses (and says so), so that the
// user's file is never replaced by the few keys set since. An empty file is an empty object. A
// UTF-8 byte order mark at the start of a file is skipped. File names given to
// save_user_settings must be plain names (no '/', not "." or "..", not empty).
//
// Errors (a file that cannot be read, does not parse or is not an object; a refused or failed
// save) go to the notification target, or to the log when there is none. UI thread only, apart
// from parsing on the I/O threads.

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
#include "value.h"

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
    // One read of a settings file: whether bytes came, and what they parsed as.
    struct settings_text {
        bool read = false;
        bool parsed = false;
        value parsed_value;
        int32_t line = 0;
        int32_t column = 0;
        const char* message = nullptr;
    };
    // Any thread. `bytes` null: the read failed.
    static void parse_settings(const char* bytes, size_t size, settings_text& out);
    // Fills the layer from a read, reports what could not be taken in, and records whether a
    // user's file was (saving refuses while it is not).
    void apply_read(substring path, settings_text& text, settings& layer);
    void report_error(substring path, int32_t line, int32_t column, const char* operation,
                      const std::string& message);
    void show(const std::string& text);
    // Reads of one file are numbered; only the latest is applied.
    uint64_t start_read(substring path);
    bool is_latest_read(substring path, uint64_t generation) const;
    void read_layer(const std::string& path, const SP<settings>& layer,
                    std::shared_ptr<pending_load> pending);

    resource_loader* m_loader;
    notification_target* m_notifications;
    std::map<std::string, SP<settings>, std::less<>> m_layers;
    // The user's files whose contents the layers do not hold.
    std::set<std::string, std::less<>> m_unknown_user_files;
    std::map<std::string, uint64_t, std::less<>> m_read_generation;
    // Cleared when the loader goes, so that reads finishing later leave it alone.
    std::shared_ptr<settings_loader*> m_alive;
};
