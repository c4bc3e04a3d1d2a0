#pragma once
// command_map: a control's commands by name, built on first use. Open addressing over the
// foundation's probing (MurmurHash2, seed 7, triangular steps), doubling when more than three
// quarters would be in use. Owns its commands; a later command of an existing name replaces (and
// deletes) the earlier one.

#include <cstdint>
#include <memory>
#include <vector>

#include "substring.h"

class command;

class command_map {
public:
    command_map() = default;
    ~command_map();
    command_map(const command_map&) = delete;
    command_map& operator=(const command_map&) = delete;

    // Takes ownership. A command without a name (null or empty) is deleted.
    void add(command* c);
    command* find(substring name) const;
    uint32_t size() const { return m_used; }

private:
    struct entry {
        substring key; // over the command's own name
        command* value = nullptr;
    };
    void grow();

    std::vector<entry> m_slots;
    uint32_t m_used = 0;
};
