/*
 * Builds the readable text of a load failure from its operation, message and locations. A single
 * location is joined to the sentence with its native path, while several are listed below it with
 * their paths as stored.
 */
#include "load_error.h"

#include <ostream>

#include "path.h"

namespace {

// Line and column are tested separately, so line -1 with column 7 gives just ":7".
void append_line_and_column(std::string& t, const load_error::location& where) {
    if (where.line != -1) {
        t += ':';
        t += std::to_string(where.line);
    }
    if (where.column != -1) {
        t += ':';
        t += std::to_string(where.column);
    }
}

} // namespace

void load_error::add_location(substring file, int32_t line, int32_t column) {
    locations.push_back({file.to_string(), line, column});
}

std::string load_error::to_string() const {
    std::string t;
    if (!operation.empty()) {
        t = "Error trying to " + operation;
        if (!message.empty())
            t += ": ";
    }
    t += message;
    if (locations.size() == 1) {
        t += " in ";
        t += to_native_path(substring(locations[0].file));
        append_line_and_column(t, locations[0]);
    } else {
        // With no locations this loop adds nothing, leaving the text as it is.
        for (const location& where : locations) {
            if (!t.empty())
                t += "\n";
            t += "  ";
            t += where.file;
            append_line_and_column(t, where);
        }
    }
    if (t.empty())
        t = "Unknown error";
    return t;
}

void load_error::write_to_stream(std::ostream& out, const load_error& record) {
    out << record.to_string();
}
