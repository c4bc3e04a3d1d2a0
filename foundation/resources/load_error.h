#pragma once
// load_error: what a reader of package files (settings, key bindings, menus, syntaxes, colour
// schemes, build systems) knows about a failure: where, what it was doing, and what the parser
// said, turned into one message for NotificationManager::show_error.

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "substring.h"

struct load_error {
    struct location {
        std::string file;    // a resource path or a native path, as the loader had it
        int32_t line = -1;   // -1 when unknown
        int32_t column = -1; // -1 when unknown
    };

    std::vector<location> locations;
    std::string operation; // follows "Error trying to ", e.g. "parse settings"
    std::string message;   // usually the parser's message

    void add_location(substring file, int32_t line, int32_t column);

    // "Error trying to <operation>: <message>", then " in <native path>:<line>:<column>" for one
    // location, or one indented line per location for several; "Unknown error" when all is empty.
    std::string to_string() const;

    static void write_to_stream(std::ostream& out, const load_error& record);
};
