// A command list file's bytes to palette entries: every entry's command string parses back to
// its member's name and arguments, and the entries come sorted by caption.
#include <cstdint>
#include <vector>

#include "arena.h"
#include "command.h"
#include "command_loader.h"
#include "fuzz_check.h"
#include "json.h"
#include "value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    value file;
    if (!parse_json(substring(reinterpret_cast<const char*>(data),
                              reinterpret_cast<const char*>(data) + size),
                    file))
        return 0;
    arena strings(4096);
    std::vector<command_list_entry> entries;
    command_list_entries_of(file, entries, strings);
    // The members that make entries, in order.
    std::vector<const value*> members;
    if (file.is_array())
        for (const value& m : file.as_array()) {
            const value* caption = m.is_object() ? m.find_key("caption") : nullptr;
            const value* name = m.is_object() ? m.find_key("command") : nullptr;
            if (caption && caption->is_string() && name && name->is_string() &&
                command_list_name_valid(name->str()))
                members.push_back(&m);
        }
    CHECK(entries.size() == members.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        substring name;
        value args;
        CHECK(parse_command_string(entries[i].command, name, args));
        CHECK(name == members[i]->find_key("command")->str());
        const value* expected = members[i]->find_key("args");
        if (expected && !expected->is_null())
            CHECK(args == *expected);
        else
            CHECK(args.is_null());
    }
    sort_command_list(entries);
    for (size_t i = 1; i < entries.size(); ++i)
        CHECK(!(entries[i].caption.view() < entries[i - 1].caption.view()));
    return 0;
}
