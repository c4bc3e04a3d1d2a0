#pragma once
// Result navigation: build output and find-in-files results are ordinary views whose settings
// say how to read a location out of a line. "result_file_regex" captures a file (and optionally
// line, column and message); "result_line_regex" captures a line (and optionally column and
// message) belonging to the nearest file line above it; "result_base_dir" is the folder relative
// names are resolved against. A bad pattern in the settings never throws out of here: navigation
// says "No more results", parsing reports nothing, listing logs the error once.
//
// UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ustring.h"

class TextBufferView;

struct view_result {
    std::string path;
    int32_t line = 0;
    int32_t column = 0;
    ustring message;
};

// Receives (path, line, column, message); called at most once per parse.
using result_callback =
    std::function<void(const std::string& path, int32_t line, int32_t column, const ustring&)>;

// When on, parsing writes what it found to the log (switched by plugins).
extern bool result_regex_logging;

// The location on the line of `position`; false when the line is no result.
bool view_parse_result_at(TextBufferView& view, int64_t position, const result_callback& callback);
// Opens the result on the line of `position` through `opener` (path, line, column); false, and
// nothing opened, when the line is no result or there is no opener (a double click then selects a
// word as usual).
bool view_open_result_at(
    TextBufferView& view, int64_t position,
    const std::function<void(const std::string& path, int32_t line, int32_t column)>& opener);
// Selects the next (or previous) result line and parses it; "No more results" at the end.
bool view_goto_next_result(TextBufferView& view, bool forward, const result_callback& callback);
// The same, with "No more results" given to `status` instead of the notification manager.
bool view_goto_next_result(TextBufferView& view, bool forward, const result_callback& callback,
                           const std::function<void(const std::string&)>& status);
// One record per line matching the result pattern, in order (empty fields when a line does not
// resolve to a file).
void view_find_all_results(TextBufferView& view, std::vector<view_result>& out);
