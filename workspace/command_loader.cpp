#include "command_loader.h"

#include <algorithm>
#include <utility>

#include "async_file_system.h"
#include "char_buffer.h"
#include "command.h"
#include "json.h"
#include "load_error.h"
#include "log.h"
#include "resource_loader.h"
#include "resource_volume.h"
#include "utf8_iterator.h"
#include "value.h"

namespace {

void command_loader_report(substring path, int32_t line, int32_t column, const char* message) {
    load_error error;
    error.operation = "parse file";
    error.message = message ? message : "";
    error.add_location(path, line, column);
    log_line() << "Error loading commands: " << error.to_string();
}

} // namespace

bool command_list_name_valid(substring name) {
    // A command string ends its name at the first blank: a name with one, or an empty one, could
    // not be read back as the command it names.
    return !name.empty() && name.view().find(' ') == std::string_view::npos;
}

void command_list_entries_of(const value& file, std::vector<command_list_entry>& out,
                             arena& strings) {
    if (!file.is_array())
        return;
    char_buffer formatted;
    for (const value& member : file.as_array()) {
        if (!member.is_object())
            continue;
        const value* caption = member.find_key("caption");
        const value* name = member.find_key("command");
        if (!caption || !caption->is_string() || !name || !name->is_string() ||
            !command_list_name_valid(name->str()))
            continue;
        const value* args = member.find_key("args");
        substring command = format_command_string(name->str(), args ? *args : value(), formatted);
        command_list_entry entry;
        // Shown and searched: ill-formed bytes read as U+FFFD.
        entry.caption =
            arena_copy_substring(substring(utf8_with_replacements(caption->str())), strings);
        entry.command = arena_copy_substring(command, strings);
        out.push_back(entry);
    }
}

void sort_command_list(std::vector<command_list_entry>& entries) {
    // substring compares as unsigned bytes, a prefix first; stable keeps package, then member,
    // order for equal captions.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const command_list_entry& a, const command_list_entry& b) {
                         return a.caption.view() < b.caption.view();
                     });
}

// The files of one load, one value slot each; deletes itself when the last read is handled.
struct command_loader::load_operation {
    std::shared_ptr<command_loader*> loader;
    std::vector<value> files;
    int32_t pending = 1;

    void finish_one() {
        if (--pending > 0)
            return;
        if (command_loader* l = *loader)
            l->finish_load(std::move(files));
        delete this;
    }
};

class command_loader::read_callback final : public read_file_callback {
public:
    read_callback(load_operation* op, size_t slot) : m_op(op), m_slot(slot) {}

    void on_read_async(substring, const char* bytes, size_t size) override {
        if (!bytes)
            return;
        m_read = true;
        m_parsed =
            parse_json(substring(bytes, bytes + size), m_value, &m_line, &m_column, &m_message);
    }
    void on_read(substring path, const char*, size_t) override {
        if (m_read && !m_parsed) {
            command_loader_report(path, m_line, m_column, m_message);
            m_value = value();
        }
        m_op->files[m_slot] = std::move(m_value);
        m_op->finish_one();
    }

private:
    load_operation* m_op;
    size_t m_slot;
    value m_value;
    bool m_read = false;
    bool m_parsed = false;
    int32_t m_line = -1;
    int32_t m_column = -1;
    const char* m_message = nullptr;
};

command_loader::command_loader(resource_loader& resources)
    : m_resources(resources), m_alive(std::make_shared<command_loader*>(this)),
      m_strings(std::make_unique<arena>(16384)) {}

command_loader::~command_loader() {
    *m_alive = nullptr;
    if (m_watching)
        m_resources.remove_and_delete_change_listener(this);
}

void command_loader::watch() {
    if (m_watching)
        return;
    m_watching = true;
    m_resources.add_change_listener(this, std::make_unique<coalesced_change_listener>(
                                              substring(file_pattern), [this] { start(); }));
}

void command_loader::start() {
    if (m_loading) {
        m_stale = true;
        return;
    }
    start_load();
}

void command_loader::start_load() {
    m_loading = true;
    m_stale = false;
    arena paths;
    std::vector<file_info> found;
    m_resources.find_files(substring(file_pattern), found, paths);
    auto* op = new load_operation{m_alive, {}, 1};
    op->files.resize(found.size());
    for (size_t i = 0; i < found.size(); ++i) {
        ++op->pending;
        m_resources.read_file_async(found[i].path, std::make_unique<read_callback>(op, i),
                                    max_file_size);
    }
    op->finish_one();
}

void command_loader::finish_load(std::vector<value> files) {
    apply(files);
    m_loading = false;
    ++m_loads_applied;
    if (m_stale)
        start_load();
}

void command_loader::apply(const std::vector<value>& files) {
    m_entries.clear();
    m_strings = std::make_unique<arena>(16384);
    for (const value& file : files)
        command_list_entries_of(file, m_entries, *m_strings);
    sort_command_list(m_entries);
}
