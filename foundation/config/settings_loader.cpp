/*
 * Loads a named settings file from each place it is found, stacks the results as layers with the
 * previous layer as parent, and refreshes a layer when its file changes. The reads run either
 * directly or on the I/O thread, and both ways end in apply_read, which decides whether a layer
 * takes the new contents or keeps its old ones. Each read raises a counter for its path, which
 * makes a slower, older read void. Layers are kept by path from the moment they are stacked, and
 * the user file's path stands for the whole stack. User files that could not be taken in are
 * remembered, so that saving refuses to overwrite them.
 */
#include "settings_loader.h"

#include <sstream>
#include <vector>

#include "arena.h"
#include "async_file_system.h"
#include "char_buffer.h"
#include "json.h"
#include "load_error.h"
#include "log.h"
#include "notification_manager.h"
#include "resource_loader.h"
#include "resource_variants.h"

namespace {

constexpr substring user_prefix(std::string_view("Packages/User/"));
constexpr substring utf8_bom(std::string_view("\xEF\xBB\xBF"));

// The result is both the path a save writes to and the key under which a finished stack is looked
// up.
std::string user_key(substring name) {
    return user_prefix.to_string() + name.to_string();
}

// A plain file name: no folder, not "." or "..", not empty.
bool plain_file_name(substring name) {
    // A NUL byte is refused too. Its length is given explicitly because a string_view made from
    // the bare literal would be empty.
    return !name.empty() && !name.find(substring("/")) && !(name == substring(".")) &&
           !(name == substring("..")) && !name.find(substring(std::string_view("\0", 1)));
}

} // namespace

// Null `bytes` stands for a failed read, which apply_read treats differently from an empty file.
// Uses no loader state, so it can run on the I/O thread.
void settings_loader::parse_settings(const char* bytes, size_t size, settings_text& out) {
    out.read = bytes != nullptr;
    if (!out.read)
        return;
    substring text(bytes, bytes + size);
    // Some editors begin UTF-8 files with a byte order mark; it is no part of the JSON.
    if (text.starts_with(utf8_bom))
        text.begin += utf8_bom.size();
    out.parsed = parse_json(text, out.parsed_value, &out.line, &out.column, &out.message);
}

// Shared by the reads of one asynchronous load; the callback runs when the count reaches 0. The
// count starts at 1 for the load itself, so it cannot reach 0 while reads are still being started:
// with two files it goes from 1 to 3, and two finished reads plus the load's own count_down end
// it.
struct settings_loader::pending_load {
    loaded_callback callback;
    int32_t count = 1;
    SP<settings> top;

    static void count_down(const std::shared_ptr<pending_load>& p) {
        if (--p->count != 0)
            return;
        // Taken out before the call, so it can run only once and what it captured is released when
        // this function returns.
        loaded_callback done = std::move(p->callback);
        p->callback = nullptr;
        if (done)
            done(p->top);
    }
};

// One read of a settings file: parsed on the I/O thread, applied on the UI thread. Only the
// latest read of a file is applied, so reads finishing out of order never leave older contents
// in place; a read that outlives its loader does nothing.
class settings_loader::read_settings_callback : public read_file_callback {
public:
    read_settings_callback(settings_loader* owner, std::shared_ptr<pending_load> pending,
                           SP<settings> layer, uint64_t generation)
        : m_alive(owner->m_alive), m_pending(std::move(pending)), m_layer(std::move(layer)),
          m_generation(generation) {}

    // Writes only to this read's own m_text and leaves the loader and the layer to on_read.
    void on_read_async(substring, const char* bytes, size_t size) override {
        parse_settings(bytes, size, m_text);
    }

    void on_read(substring path, const char*, size_t) override {
        // The destructor sets the shared pointer to null, so this is how a read learns that its
        // loader is gone; the load's callback is then not called.
        settings_loader* owner = *m_alive;
        if (!owner)
            return;
        if (owner->is_latest_read(path, m_generation)) {
            owner->apply_read(path, m_text, *m_layer);
            // Only a reload notifies here. A first load reports through its callback once all its
            // layers are filled.
            if (!m_pending)
                m_layer->notify_changed();
        }
        // Counted even when a newer read has replaced this one; otherwise the load would never
        // finish.
        if (m_pending)
            pending_load::count_down(m_pending);
    }

private:
    std::shared_ptr<settings_loader*> m_alive;
    std::shared_ptr<pending_load> m_pending;
    SP<settings> m_layer;
    uint64_t m_generation;
    settings_text m_text;
};

// m_alive is a shared cell holding this loader's address. Reads keep the cell rather than the
// loader, so they can outlive it.
settings_loader::settings_loader(resource_loader* loader, notification_target* notifications)
    : m_loader(loader), m_notifications(notifications),
      m_alive(std::make_shared<settings_loader*>(this)) {
    m_loader->add_unowned_change_listener(this, this);
}

settings_loader::~settings_loader() {
    *m_alive = nullptr;
    // The listener registered in the constructor is this object itself, so it must be taken off
    // before the object goes away.
    m_loader->remove_change_listener(this);
}

// Makes every earlier read of the path outdated. Callers that ignore the result want just that
// effect.
uint64_t settings_loader::start_read(substring path) {
    return ++m_read_generation[path.to_string()];
}

bool settings_loader::is_latest_read(substring path, uint64_t generation) const {
    auto it = m_read_generation.find(path.view());
    return it != m_read_generation.end() && it->second == generation;
}

// A null `pending` marks a reload. The number is taken before the read starts: if reads 4 and 5 of
// a path overlap, only 5 is applied, whichever ends first.
void settings_loader::read_layer(const std::string& path, const SP<settings>& layer,
                                 std::shared_ptr<pending_load> pending) {
    uint64_t generation = start_read(path);
    m_loader->read_file_async(
        path, std::make_unique<read_settings_callback>(this, std::move(pending), layer, generation),
        max_configuration_file_size);
}

void settings_loader::show(const std::string& text) {
    if (m_notifications)
        m_notifications->show_error(text);
    else
        log_line() << "error: " << text;
}

// A line and column of -1 are passed when the failure has no place in the text.
void settings_loader::report_error(substring path, int32_t line, int32_t column,
                                   const char* operation, const std::string& message) {
    load_error e;
    e.add_location(path, line, column);
    e.operation = operation;
    e.message = message;
    if (m_notifications) {
        m_notifications->show_error(e.to_string());
    } else {
        std::ostringstream out;
        load_error::write_to_stream(out, e);
        log_line() << out.str();
    }
}

// An object replaces the layer's whole map, and a missing file or a null value empties it. Failed
// reads, parse errors and other top-level values, such as an array, are reported and change
// nothing. Listeners are not notified here; that is left to the caller.
void settings_loader::apply_read(substring path, settings_text& text, settings& layer) {
    // Whether the layer now holds what the file holds, so that saving loses nothing of it.
    bool known = false;
    if (!text.read) {
        std::string why;
        // True means a real failure, with the reason in `why`; false is taken to mean that the
        // file no longer exists.
        if (describe_failed_read(*m_loader, path, max_configuration_file_size, why)) {
            report_error(path, -1, -1, "read settings", why);
        } else {
            layer.assign_map(value_object()); // gone meanwhile: as an empty file
            known = true;
        }
    } else if (!text.parsed) {
        report_error(path, text.line, text.column, "parse settings",
                     text.message ? text.message : "");
    } else if (text.parsed_value.is_object()) {
        layer.assign_map(std::move(text.parsed_value.as_object()));
        known = true;
    } else if (text.parsed_value.is_null()) {
        layer.assign_map(value_object()); // an empty file
        known = true;
    } else {
        report_error(path, -1, -1, "parse settings", "the top-level value must be an object");
    }
    // A file not taken in keeps the layer's earlier contents (empty on the first load).
    if (path.starts_with(user_prefix)) {
        // A later good read takes the file off the list and so allows saving again.
        if (known)
            m_unknown_user_files.erase(path.to_string());
        else
            m_unknown_user_files.insert(path.to_string());
    }
}

SP<settings> settings_loader::layer_at(substring path) const {
    auto it = m_layers.find(path.view());
    return it == m_layers.end() ? nullptr : it->second;
}

// Creates the layers without reading anything. For files A, B and C in that order, B gets A as
// parent, C gets B, and `top` ends as C. Only layers with a file to read are returned, so an added
// empty user layer is missing from the result.
std::vector<std::pair<std::string, SP<settings>>> settings_loader::build_stack(substring name,
                                                                               SP<settings>& top) {
    std::vector<file_info> files;
    arena paths;
    find_resource_variants(*m_loader, name, false, files, paths);
    std::vector<std::pair<std::string, SP<settings>>> layers;
    bool has_user = false;
    auto stack = [&](const std::string& path) {
        SP<settings> layer(new settings());
        if (top)
            layer->add_parent(top);
        top = layer;
        // Registered by path so that a change to the file finds its layer.
        m_layers[path] = layer;
        return layer;
    };
    for (const file_info& f : files) {
        std::string path = f.path.to_string();
        layers.emplace_back(path, stack(path));
        has_user = has_user || f.path.starts_with(user_prefix);
    }
    // Without a user file an empty layer takes its place. The cache lookup by user_key depends on
    // it, and a later change to that path can reach it.
    if (!has_user)
        stack(user_key(name));
    return layers;
}

SP<settings> settings_loader::load_settings_sync(substring name) {
    if (SP<settings> cached = layer_at(user_key(name)))
        return cached;
    SP<settings> top;
    char_buffer bytes;
    for (auto& [path, layer] : build_stack(name, top)) {
        // The number is not needed, but raising it voids an asynchronous read of the same path
        // still under way.
        start_read(path);
        bool read = m_loader->read_file(path, bytes, max_configuration_file_size);
        settings_text text;
        parse_settings(read ? bytes.data() : nullptr, read ? bytes.size() : 0, text);
        apply_read(path, text, *layer);
    }
    return top;
}

// For a stack already known the callback runs before this returns, so callers must be ready for it
// at once.
void settings_loader::load_settings_async(substring name, loaded_callback callback) {
    if (SP<settings> cached = layer_at(user_key(name))) {
        callback(cached);
        return;
    }
    auto pending = std::make_shared<pending_load>();
    pending->callback = std::move(callback);
    SP<settings> top;
    auto reads = build_stack(name, top);
    pending->top = top;
    // Every layer is stacked before the first read starts, whatever order the reads finish in.
    for (auto& [path, layer] : reads) {
        // Raised before the read starts, so that its count_down always has a share to give back.
        ++pending->count;
        read_layer(path, layer, pending);
    }
    // Gives back the load's own share. When there is no file to read, the callback runs here.
    pending_load::count_down(pending);
}

void settings_loader::on_resource_modified(substring path) {
    SP<settings> layer = layer_at(path);
    if (!layer)
        return; // a file new to a package that had none joins no existing stack
    log_line() << "reloading settings " << path.view();
    // The same layer object is refilled, so pointers to it stay valid; without a pending load,
    // on_read notifies the listeners.
    read_layer(path.to_string(), layer, nullptr);
}

// The layer is emptied but stays in its stack, which keeps the parent links and the pointers held
// elsewhere intact.
void settings_loader::on_resource_removed(substring path) {
    SP<settings> layer = layer_at(path);
    if (!layer)
        return;
    log_line() << "reloading settings " << path.view();
    start_read(path); // a read still in flight must not bring the contents back
    // With the file gone there is nothing left that a save could lose.
    m_unknown_user_files.erase(path.to_string());
    layer->assign_map(value_object());
    layer->notify_changed();
}

bool settings_loader::save_user_settings(substring name) {
    if (!plain_file_name(name)) {
        show("Unable to save settings: \"" + name.to_string() + "\" is not a plain file name");
        return false;
    }
    std::string key = user_key(name);
    // The load has to come before the check below, because m_unknown_user_files is filled as files
    // are read in.
    SP<settings> top = load_settings(name);
    if (m_unknown_user_files.count(key)) {
        show("Unable to save settings: " + key +
             " could not be loaded; fix it first, or its settings would be lost");
        return false;
    }
    value object = value::construct_object_move(top->to_map());
    char_buffer text;
    json_pretty_writer::write(object, text);
    if (!m_loader->write_file(key, text.str(), write_atomic)) {
        log_line() << "Unable to write settings file: " << key;
        show("Unable to write settings file: " + key);
        return false;
    }
    return true;
}
