#include "command_loader.h"

#include <algorithm>
#include <utility>

#include "char_buffer.h"
#include "command.h"
#include "utf8_iterator.h"
#include "value.h"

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

command_loader::command_loader(resource_loader& resources)
    : m_strings(std::make_unique<arena>(16384)),
      m_files(resources, file_pattern, max_file_size, "Error loading commands: ",
              [this](const std::vector<value>& files) { apply(files); }) {}

command_loader::~command_loader() = default;

void command_loader::watch() {
    m_files.watch();
}

void command_loader::start() {
    m_files.start();
}

void command_loader::apply(const std::vector<value>& files) {
    m_entries.clear();
    m_strings = std::make_unique<arena>(16384);
    for (const value& file : files)
        command_list_entries_of(file, m_entries, *m_strings);
    sort_command_list(m_entries);
}
