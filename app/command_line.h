#pragma once
// command_line: this start's arguments as one record (files, projects, workspaces, commands and
// nine flags), and its hand-off form: the bytes a second launch sends to the running instance.
//
// Hand-off form, little-endian, no padding: u32 version 7; the four lists in field order, each a
// u32 count and per string a u32 length and its bytes; then the nine flags, one byte each, in
// field order from `debug` to `version`. A default record is 29 bytes.
//
// Paths keep the bytes they were given (a name that is not UTF-8 is not converted); a relative
// path is made absolute against the current directory, one trailing '/' is dropped (not from
// "/" itself), and an absolute path is kept as it is. A ":line" or ":line:column" suffix stays
// part of the path.

#include <string>
#include <vector>

struct command_line {
    std::vector<std::string> files;
    std::vector<std::string> projects;
    std::vector<std::string> workspaces;
    std::vector<std::string> commands;
    bool debug = false;
    bool hand_off = true;
    bool new_window = false;
    bool add = false;
    bool wait = false;
    bool background = false;
    bool stay = false;
    bool help = false;
    bool version = false;

    bool operator==(const command_line& other) const;
    bool operator!=(const command_line& other) const { return !(*this == other); }
};

constexpr unsigned command_line_format_version = 7;

// Fills `record` from arguments 1 to count - 1. Never fails; unknown arguments are skipped.
// Relative paths resolve against `current_directory` (empty: the process's current directory).
void command_line_parse(int count, const char* const* arguments, command_line& record,
                        const std::string& current_directory = std::string());

// The hand-off form of the record.
std::string command_line_serialize(const command_line& record);

// Reads a hand-off record: false (and `record` unspecified) when the bytes are not exactly one
// version-7 record with flag bytes of 0 or 1.
bool command_line_deserialize(const void* bytes, size_t size, command_line& record);

// True when an argument from 1 on is exactly "--crawl" (the indexing worker's role).
bool command_line_selects_crawl(int count, const char* const* arguments);
